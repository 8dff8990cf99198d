// The event-driven top level: the prompt stack and the annotate and prompt
// hooks over it, and the hand-over of input around a synchronous run of the
// target.

#include "core/top/event_top.h"

#include "capture_fixture.h"

#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/cli_out.h"
#include "core/event_loop.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "lineedit/lineedit.h"
#include "lineedit/pty_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string annotated_prompt = "\n\032\032pre-prompt\n(wyr) \n\032\032prompt\n";

int shows_prompt(void *)
{
  return 1;
}

constexpr interp_operations prompting_operations = {nullptr, nullptr, nullptr,
                                                    nullptr, shows_prompt, nullptr};

// Prompts are shown only through an interpreter that shows them.
void make_prompting_interpreter_current()
{
  const char *name = "event-top-test";
  interp *record = interp_lookup(name);
  if (!record) {
    record = new_interpreter(name, nullptr, new_console_uiout(new_memory_stream()),
                             &prompting_operations);
    interp_add(record);
  }
  if (!current_interpreter_is(name))
    switch_interpreter(record);
}

class event_top : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_annotation_level = annotation_level;
    saved_event_loop = event_loop_enabled;
    saved_escape = prompt_escape_char;
    annotation_level = 0;
    event_loop_enabled = 1;
    prompt_escape_char = 0;
    init_prompt_stack("(wyr) ");
    make_prompting_interpreter_current();
    // The switch clears the hooks, the fixture's question answerer too.
    query_override_fn = answer_query;
    clear_captured();
  }

  void TearDown() override
  {
    init_prompt_stack("(wyr) ");
    annotation_level = saved_annotation_level;
    event_loop_enabled = saved_event_loop;
    prompt_escape_char = saved_escape;
    capture_fixture::TearDown();
  }

  static void set_annotate(int level)
  {
    annotation_level = level;
    on_set_async_annotate(nullptr, 0, nullptr);
  }

  static void set_prompt(const char *text)
  {
    std::free(prompt_text);
    prompt_text = strdup(text);
    on_set_async_prompt(nullptr, 0, nullptr);
  }

private:
  int saved_annotation_level = 0;
  int saved_event_loop = 0;
  unsigned saved_escape = 0;
};

TEST_F(event_top, a_prompt_set_while_a_level_is_pushed_survives_the_pop)
{
  enter_prompt_level("<", nullptr, ">");
  EXPECT_EQ(full_prompt(), "<(wyr) >");
  set_prompt("(new) ");
  EXPECT_EQ(full_prompt(), "<(new) >");
  leave_prompt_level();
  EXPECT_EQ(prompt_stack_depth(), 0);
  EXPECT_EQ(full_prompt(), "(new) ");
  EXPECT_STREQ(prompt_text, "(new) ");

  // An empty prompt (a continuation line's) leaves the one below alone.
  enter_prompt_level("", "", "");
  EXPECT_EQ(full_prompt(), "");
  leave_prompt_level();
  EXPECT_EQ(full_prompt(), "(new) ");
}

TEST_F(event_top, the_tenth_push_is_an_internal_error_and_changes_nothing)
{
  for (int i = 1; i < prompt_stack_size; ++i)
    enter_prompt_level("", std::to_string(i).c_str(), "");
  EXPECT_EQ(prompt_stack_depth(), prompt_stack_size - 1);
  EXPECT_EQ(catch_kind([] { enter_prompt_level("", "10", ""); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: The prompt stack is full"), std::string::npos)
      << captured_err();
  EXPECT_EQ(prompt_stack_depth(), prompt_stack_size - 1);
  EXPECT_EQ(full_prompt(), "9");
  for (int i = 1; i < prompt_stack_size; ++i)
    leave_prompt_level();
  // Each level's prompt survived into the one below it.
  EXPECT_EQ(full_prompt(), "9");

  clear_captured();
  EXPECT_EQ(catch_kind([] { leave_prompt_level(); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: The prompt stack has no level to leave"),
            std::string::npos)
      << captured_err();
}

TEST_F(event_top, annotate_two_and_back_leaves_the_stack_as_it_was)
{
  struct step {
    int level;
    const char *prompt;  // set after the level, when not null
    std::string shown;
    int depth;
  };
  const std::string renamed = "\n\032\032pre-prompt\n(x) \n\032\032prompt\n";
  const std::vector<step> steps = {
      {2, nullptr, annotated_prompt, 1},
      {2, nullptr, annotated_prompt, 1},  // no second level
      {1, nullptr, "(wyr) ", 0},
      {1, nullptr, "(wyr) ", 0},
      {2, "(x) ", renamed, 1},
      {0, nullptr, "(x) ", 0},
  };
  for (const step &s : steps) {
    set_annotate(s.level);
    if (s.prompt)
      set_prompt(s.prompt);
    EXPECT_EQ(full_prompt(), s.shown) << "level " << s.level;
    EXPECT_EQ(prompt_stack_depth(), s.depth) << "level " << s.level;
  }
}

// A message ending near the width leaves a wrap point; the line read after
// the prompt prints on the prompt's line all the same.
TEST_F(event_top, output_after_a_read_line_does_not_wrap_with_the_text_before_it)
{
  int saved_height = screen_height, saved_width = chars_per_line;
  set_screen(-1, 80);
  const std::string message(78, 'm');
  print_paged("%s", message.c_str());
  mark_wrap_point("");
  handle_input_line(strdup(""));
  print_paged("ok\n");
  EXPECT_EQ(captured_out(), message + "(wyr) ok\n");
  set_screen(saved_height, saved_width);
}

TEST_F(event_top, the_prompt_shown_is_the_top_level_s)
{
  set_annotate(2);
  display_command_prompt(nullptr);
  display_command_prompt("> ");
  EXPECT_EQ(captured_out(), annotated_prompt + "> ");
}

// Terminal hand-overs recorded by the stub target operations.
std::vector<std::string> handovers;

class sync_run : public event_top {
protected:
  void SetUp() override
  {
    event_top::SetUp();
    saved_terminal = input_terminal;
    input_terminal = {[] { handovers.push_back("inferior"); },
                      [] { handovers.push_back("ours"); }};
    handovers.clear();
    saved_executing = program_running_async;
  }

  void TearDown() override
  {
    drop_exec_error_cleanups(nullptr);
    sync_execution = 0;
    program_running_async = saved_executing;
    input_terminal = saved_terminal;
    event_top::TearDown();
  }

private:
  input_terminal_operations saved_terminal{};
  int saved_executing = 0;
};

TEST_F(sync_run, no_prompt_while_the_target_runs_then_the_prompt_comes_back)
{
  suspend_input_while_running();
  EXPECT_EQ(sync_execution, 1);
  EXPECT_EQ(prompt_stack_depth(), 1);
  program_running_async = 1;
  display_command_prompt(nullptr);
  EXPECT_EQ(captured_out(), "");
  program_running_async = 0;

  resume_input_after_run();
  EXPECT_EQ(sync_execution, 0);
  EXPECT_EQ(prompt_stack_depth(), 0);
  display_command_prompt(nullptr);
  EXPECT_EQ(captured_out(), "(wyr) ");

  // Its exec-error clean-up comes too late to leave a level again.
  run_exec_error_cleanups(nullptr);
  EXPECT_EQ(prompt_stack_depth(), 0);
  std::vector<std::string> expected = {"inferior", "ours"};
  EXPECT_EQ(handovers, expected);
}

TEST_F(sync_run, an_error_during_the_run_gives_the_terminal_back)
{
  set_annotate(2);
  suspend_input_while_running();
  set_prompt("(during) ");
  run_exec_error_cleanups(nullptr);
  EXPECT_EQ(sync_execution, 0);
  std::vector<std::string> expected = {"inferior", "ours"};
  EXPECT_EQ(handovers, expected);
  EXPECT_EQ(prompt_stack_depth(), 1);
  EXPECT_EQ(full_prompt(), "\n\032\032pre-prompt\n(during) \n\032\032prompt\n");
}

}  // namespace

namespace {

// Each case runs in a child process: the handlers are the process's own.
class async_signals : public capture_fixture {};

TEST_F(async_signals, a_signal_marks_its_handler_for_the_loop_to_run)
{
  struct signal_case {
    const char *name;
    int sig;
    int requests_quit;    // what quit_requested holds right after the signal
    int kind;             // what running the marked handlers throws, or 0
    const char *message;  // the error's text, when it is one
  };
  const std::vector<signal_case> cases = {
      {"interrupt while a command runs", SIGINT, 1, RETURN_QUIT, nullptr},
      {"quit signal", SIGQUIT, 0, 0, nullptr},
      {"arithmetic signal", SIGFPE, 0, RETURN_ERROR, "Erroneous arithmetic operation."},
  };
  for (const signal_case &c : cases) {
    EXPECT_EXIT(
        {
          install_async_signal_handlers();
          quit_at_once_depth = 0;
          raise(c.sig);
          bool marked = quit_requested == c.requests_quit && deferred_handlers_pending == 1;
          int kind = catch_kind([] { run_marked_signal_handlers(); });
          bool message_right = !c.message || last_error() == c.message;
          std::exit(marked && kind == c.kind && message_right ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// A command that never returns to the loop stops at its next check; the
// loop then has no second quit to raise for the same interrupt.
TEST_F(async_signals, an_interrupt_stops_a_running_command_at_its_next_check_once)
{
  EXPECT_EXIT(
      {
        install_async_signal_handlers();
        quit_at_once_depth = 0;
        int kind = catch_kind([] {
          for (int pass = 0; pass < 1000; pass++) {
            if (pass == 10)
              raise(SIGINT);
            check_quit();
          }
        });
        int second = catch_kind([] { run_marked_signal_handlers(); });
        bool one_quit = captured_err() == "Quit\n";
        std::exit(kind == RETURN_QUIT && second == 0 && one_quit ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(async_signals, an_interrupt_during_a_blocking_read_asks_for_the_quit_at_once)
{
  EXPECT_EXIT(
      {
        install_async_signal_handlers();
        quit_at_once_depth = 1;
        raise(SIGINT);
        bool asked = quit_requested == 1 && deferred_handlers_pending == 0;
        int kind = catch_kind([] { check_quit(); });
        std::exit(asked && kind == RETURN_QUIT ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Output that arrives while a line is edited at a terminal is followed by
// the prompt and the line drawn again, once; none arriving draws nothing.
TEST(event_top_output, output_while_a_line_is_edited_is_followed_by_the_line)
{
  pty_session session({}, [] {
    async_editing = 1;
    out_stream = wrap_stdio_stream(stdout);
    err_stream = wrap_stdio_stream(stderr);
    tessel_callback_install("(p) ", [](char *line) { std::free(line); });
    while (tq_line_end < 2)
      tessel_callback_read_char();
    redraw_line_after_output();
    report(std::to_string(tq_cursor));
    stream_fputs("note", out_stream);
    redraw_line_after_output();
    redraw_line_after_output();
    while (tq_line_end < 3)
      tessel_callback_read_char();
    tessel_callback_remove();
  });
  session.settle();
  session.type("ab");
  session.settle();
  session.wait_for_report("2");
  session.type("c");
  std::string written = session.settle();
  session.finish();
  std::string screen = session.terminal_bytes();
  EXPECT_NE(screen.find("note\r\n(p) ab"), std::string::npos) << testing::PrintToString(screen);
  EXPECT_EQ(screen.find("(p) ab", screen.find("note") + 11), std::string::npos)
      << "drawn again once: " << testing::PrintToString(screen);
  EXPECT_EQ(written, "c");
}

}  // namespace
