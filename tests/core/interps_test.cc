// Interpreters: the registry, switching (initialised once, suspended and
// resumed on every switch, announced unless quiet, restored when a resume
// fails), the choice of command loop, the guarded console command and the
// interpreter-exec command with its completer.

#include "core/top/interps.h"

#include "cli/command_fixture.h"
#include "cli/command_tables.h"
#include "core/cli_out.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "mi/mi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the fake interpreters were asked to do, in order.
std::vector<std::string> events;

// A nonzero result counts as success; 0 makes the switch or the command fail. SetUp puts all three
// back to 1, so a test that stops halfway with one of them at 0 does not spoil the next.
int resume_result = 1;
int suspend_result = 1;
int exec_result = 1;

// Only its address matters: fake_init hands it out and fake_resume checks that the same pointer
// comes back.
int fake_data = 7;

void *fake_init()
{
  events.push_back("init");
  return &fake_data;
}

int fake_resume(void *data)
{
  events.push_back(data == &fake_data ? "resume" : "resume without data");
  return resume_result;
}

int fake_suspend(void *)
{
  events.push_back("suspend");
  return suspend_result;
}

int fake_exec(void *, const char *command)
{
  events.push_back(std::string("exec ") + command);
  return exec_result;
}

// A null interpreter stands for the current one, so the answer follows the quiet mark of whichever
// interpreter is current, not of one fixed record.
int fake_shows_prompt(void *)
{
  return !interpreter_is_quiet(nullptr);
}

int failing_resume(void *)
{
  events.push_back("failed resume");
  return 0;
}

void fake_loop(void *)
{
  events.push_back("own loop");
}

// The members are positional: init, resume, suspend, exec, shows-prompt, own loop. The fakes below
// leave out what their tests need absent; with no exec member, looping_operations gives an
// interpreter that cannot run commands.
constexpr interp_operations fake_operations = {fake_init,    fake_resume,       fake_suspend,
                                               fake_exec,    fake_shows_prompt, nullptr};
constexpr interp_operations failing_operations = {nullptr, failing_resume, nullptr,
                                                  nullptr, nullptr,        nullptr};
constexpr interp_operations looping_operations = {nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, fake_loop};

// The standard interpreters, registered once for the whole run over the
// process's own out_stream (each test points the console at its captured
// stream).
void register_standard_interpreters()
{
  // The first test and each SetUp call this, but interp_add raises an internal error on a name
  // already registered, so only the first call may do the work.
  static bool done = false;
  if (done)
    return;
  done = true;
  if (!out_stream)
    init_standard_streams();
  ui_out *saved = uiout;
  uiout = nullptr;
  register_console_interpreter();
  register_mi_interpreters();
  uiout = saved;
}

// A fake interpreter registered once under each name.
interp *fake_interpreter(const char *name, const interp_operations *operations = &fake_operations)
{
  // Records stay registered from one test to the next, so a name is looked up before it is added.
  // For a known name the operations argument is ignored: each name has to be used with the same
  // table throughout.
  if (interp *known = interp_lookup(name))
    return known;
  ui_out *out = new_console_uiout(new_memory_stream());
  interp *record = new_interpreter(name, nullptr, out, operations);
  interp_add(record);
  return record;
}

// Logs the argument and from_tty together, so "rec x" run with from_tty 0 gives "command x 0".
void record_command(const char *args, int from_tty)
{
  events.push_back(std::string("command ") + (args ? args : "(none)") + " " +
                   std::to_string(from_tty));
}

void quitting_command(const char *, int)
{
  raise_quit();
}

class interps : public command_fixture {
protected:
  // The standard interpreters are registered before the base fixture sets up its capturing,
  // because they are to be built over the process's own stream; the console is pointed at the
  // captured one afterwards.
  void SetUp() override
  {
    register_standard_interpreters();
    command_fixture::SetUp();
    saved_uiout = uiout;
    saved_console_stream = swap_console_stream(console_uiout, out_stream);
    saved_prompt = prompt_text;
    // On the heap because TearDown releases it with free.
    prompt_text = strdup("(test) ");
    resume_result = suspend_result = exec_result = 1;
    register_interpreter_exec_command();
    register_command("rec", hc_support, record_command, "Record.",
                     &command_list_roots.top_list);
    register_command("quitting", hc_support, quitting_command, "Quit.",
                     &command_list_roots.top_list);
    console = interp_lookup("console");
    // The very first switch of a process prints nothing, so with no interpreter current the
    // console is switched to twice. Each test thus starts from an ordinary switch, whose events
    // and output are then cleared.
    if (!current_interpreter_name())
      switch_interpreter(console);
    switch_interpreter(console);
    events.clear();
    clear_captured();
    // Has to follow the switches, which clear the interface hooks, this one included.
    query_override_fn = answer_query;
  }

  void TearDown() override
  {
    // The order matters: the switch back prints a message and a prompt, so the console must still
    // write to the captured stream and prompt_text must still be valid. Only then are the stream
    // and the prompt put back.
    mark_interpreter_quiet(console, 0);
    switch_interpreter(console);
    query_override_fn = answer_query;
    swap_console_stream(console_uiout, saved_console_stream);
    std::free(prompt_text);
    prompt_text = saved_prompt;
    uiout = saved_uiout;
    command_fixture::TearDown();
  }

  // Gives stdout and stderr joined by "|", for this line alone. The kind of a thrown error is
  // dropped, so a failure shows only through its text: a silent success is just "|".
  std::string run(const char *line)
  {
    clear_captured();
    catch_kind([&] { dispatch_command_line(line, 1); });
    return captured_out() + "|" + captured_err();
  }

  interp *console = nullptr;

private:
  ui_out *saved_uiout = nullptr;
  ui_file *saved_console_stream = nullptr;
  char *saved_prompt = nullptr;
};

TEST(interps_first, the_first_switch_says_nothing)
{
  register_standard_interpreters();
  // Earlier tests in the same process leave an interpreter current, and then there is no first
  // switch left to observe.
  if (current_interpreter_name())
    GTEST_SKIP() << "an interpreter is already current";
  // The switch is made in a child process, so the parent still has no current interpreter
  // afterwards. The child exits with 0 only if the switch succeeded, printed nothing and made the
  // console current.
  EXPECT_EXIT(
      {
        ui_file *memory = new_memory_stream();
        swap_console_stream(console_uiout, memory);
        int switched = switch_interpreter(interp_lookup("console"));
        bool silent = stream_to_string(memory).empty();
        std::exit(switched == 1 && silent && current_interpreter_is("console") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(interps, the_registry_finds_names_exactly)
{
  EXPECT_EQ(interp_lookup(nullptr), nullptr);
  EXPECT_EQ(interp_lookup(""), nullptr);
  EXPECT_EQ(interp_lookup("consol"), nullptr);
  ASSERT_NE(interp_lookup("mi1"), nullptr);
  EXPECT_EQ(interp_lookup("mi1")->name, "mi1");
  EXPECT_TRUE(current_interpreter_is("console"));
  EXPECT_FALSE(current_interpreter_is("mi"));

  // The refused twin does not enter the registry, so it still belongs to the test, which deletes
  // it and then checks that the name finds the original record.
  interp *twin = new_interpreter("console", nullptr, nullptr, &fake_operations);
  EXPECT_EQ(catch_kind([&] { interp_add(twin); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("interp_add: Assertion `interp_lookup (interp->name) == NULL'"),
            std::string::npos)
      << captured_err();
  delete twin;
  EXPECT_EQ(interp_lookup("console"), console);
}

TEST_F(interps, switching_initialises_once_and_announces_unless_quiet)
{
  // The first switch gives init and resume, the switch to itself suspend and resume, and the one
  // to the console suspend. The expected "init" relies on no earlier test having switched to
  // "fake", since a record is initialised once per process.
  interp *fake = fake_interpreter("fake");
  EXPECT_EQ(switch_interpreter(fake), 1);
  EXPECT_EQ(uiout, interpreter_output(fake));
  EXPECT_EQ(interpreter_output(nullptr), interpreter_output(fake));
  EXPECT_EQ(switch_interpreter(fake), 1);  // to itself: suspended and resumed
  EXPECT_EQ(switch_interpreter(console), 1);
  std::vector<std::string> expected = {"init", "resume", "suspend", "resume", "suspend"};
  EXPECT_EQ(events, expected);
  // The fake's messages go to its own output; the prompt after each switch
  // and the console's message are captured.
  EXPECT_EQ(captured_out(), "(test) (test) Switching to interpreter \"console\".\n(test) ");

  clear_captured();
  // A quiet console prints neither the message nor the prompt, even when switched to itself.
  // Setting the mark returns its former value, hence the 1 below.
  mark_interpreter_quiet(console, 1);
  EXPECT_EQ(switch_interpreter(console), 1);
  EXPECT_EQ(captured_out(), "");
  EXPECT_EQ(mark_interpreter_quiet(console, 0), 1);
}

TEST_F(interps, a_long_name_is_cut_in_the_message)
{
  // The 36-character name is cut to its first 24, which end in "-a-ve". The message goes to the
  // interpreter's own output, so that is given a stream the test can read; the previous one is put
  // back before the delete because the record outlives the test.
  interp *long_named = fake_interpreter("an-interpreter-with-a-very-long-name");
  ui_file *memory = new_memory_stream();
  ui_file *previous = swap_console_stream(interpreter_output(long_named), memory);
  switch_interpreter(long_named);
  EXPECT_EQ(stream_to_string(memory), "Switching to interpreter \"an-interpreter-with-a-ve\".\n");
  switch_interpreter(console);
  swap_console_stream(interpreter_output(long_named), previous);
  delete_stream(memory);
}

TEST_F(interps, a_failed_resume_restores_the_previous_interpreter)
{
  interp *fake = fake_interpreter("fake");
  interp *failing = fake_interpreter("fake-failing", &failing_operations);
  switch_interpreter(fake);
  // Drops the events of getting to "fake", so the list holds only the failed switch: the old
  // interpreter is suspended, the new one fails to resume, and the old one is resumed.
  events.clear();
  EXPECT_EQ(switch_interpreter(failing), 0);
  EXPECT_TRUE(current_interpreter_is("fake"));
  std::vector<std::string> expected = {"suspend", "failed resume", "resume"};
  EXPECT_EQ(events, expected);

  // When going back fails too, the switch ends with an internal error
  // rather than going back and forth.
  resume_result = 0;
  // The child's err_stream is pointed at the real stderr, since that is where EXPECT_EXIT looks
  // for the message. Exit code 9 is reached only if the switch returns, and fails the test. The
  // parent's state is untouched, so "fake" is still current below.
  EXPECT_EXIT(
      {
        err_stream = wrap_stdio_stream(stderr);
        switch_interpreter(failing);
        std::_Exit(9);
      },
      testing::KilledBySignal(SIGABRT),
      "Failed to initialize new interp \"fake-failing\" and could not restore old interp!");
  resume_result = 1;

  ASSERT_TRUE(current_interpreter_is("fake"));
  // A refused suspend raises an error and leaves "fake" current. The result goes back to 1 so that
  // TearDown can switch away from it.
  suspend_result = 0;
  EXPECT_EQ(error_of([&] { switch_interpreter(console); }),
            "Could not suspend interpreter \"fake\"\n");
  suspend_result = 1;
  EXPECT_TRUE(current_interpreter_is("fake"));
}

TEST_F(interps, the_loop_is_the_hook_then_the_interpreter_s_own_then_the_reader)
{
  command_loop_hook = [] { events.push_back("hook"); };
  run_interpreter_loop();
  // Without this the hook would still be set. The two checks show that the reset also clears the
  // question answerer.
  reset_ui_hooks();
  EXPECT_EQ(command_loop_hook, nullptr);
  EXPECT_EQ(query_override_fn, nullptr);

  interp *looping = fake_interpreter("fake-looping", &looping_operations);
  switch_interpreter(looping);
  run_interpreter_loop();
  switch_interpreter(console);
  // With the console current and the hook gone, the loop falls through to the reader; a null
  // instream keeps it from waiting for input. The list of two events shows that this third run
  // called neither the hook nor the fake loop.
  FILE *saved = instream;
  instream = nullptr;
  run_interpreter_loop();  // no input: returns at once
  instream = saved;
  std::vector<std::string> expected = {"hook", "own loop"};
  EXPECT_EQ(events, expected);
}

TEST_F(interps, the_console_shows_prompts_unless_quiet)
{
  EXPECT_EQ(current_interpreter_shows_prompt(), 1);
  mark_interpreter_quiet(console, 1);
  EXPECT_EQ(current_interpreter_shows_prompt(), 0);
  EXPECT_EQ(interpreter_is_quiet(nullptr), 1);
  display_command_prompt(nullptr);
  EXPECT_EQ(captured_out(), "");
  mark_interpreter_quiet(console, 0);
  display_command_prompt(nullptr);
  // Null shows prompt_text and a given text is shown in its place, so the two calls add up to
  // "(test) > ".
  display_command_prompt("> ");
  EXPECT_EQ(captured_out(), "(test) > ");
}

TEST_F(interps, a_guarded_command_reports_and_gives_its_outcome)
{
  // A command that finishes gives 2, while one that throws gives the kind of its error or quit.
  EXPECT_EQ(run_command_guarded(console_uiout, "rec x", 0), 2);
  EXPECT_EQ(run_command_guarded(console_uiout, "nosuch", 0), RETURN_ERROR);
  EXPECT_EQ(captured_err(), "Undefined command: \"nosuch\".  Try \"help\".\n");
  EXPECT_EQ(run_command_guarded(console_uiout, "quitting", 0), RETURN_QUIT);
  EXPECT_EQ(interpreter_can_exec(console), 1);
  EXPECT_EQ(interpreter_can_exec(interp_lookup("mi")), 1);
  interp *mute = fake_interpreter("fake-looping", &looping_operations);
  EXPECT_EQ(interpreter_can_exec(mute), 0);
  // An interpreter without exec gives 0 and the command is not run: "y" is missing from the
  // events. The console run passes from_tty 1, hence "command z 1".
  EXPECT_EQ(run_in_interpreter(mute, "rec y"), 0);
  EXPECT_EQ(run_in_interpreter(console, "rec z"), 2);
  std::vector<std::string> expected = {"command x 0", "command z 1"};
  EXPECT_EQ(events, expected);
}

TEST_F(interps, interpreter_exec_runs_each_word_quietly)
{
  struct exec_case {
    const char *line;
    const char *output;  // stdout|stderr
    std::vector<std::string> events;
  };
  // Each word, or quoted text, after the interpreter's name is one command. On the console an
  // undefined command is reported and the next word still runs; an interpreter without exec ends
  // in "error in command". The fake's resume and suspend show the switch there and back.
  const std::vector<exec_case> cases = {
      {"interpreter-exec console \"rec hi\"", "|", {"command hi 1"}},
      {"interpreter-exec console nosuch \"rec after\"",
       "|Undefined command: \"nosuch\".  Try \"help\".\n",
       {"command after 1"}},
      {"interpreter-exec fake \"one\" two", "|", {"resume", "exec one", "exec two", "suspend"}},
      {"interpreter-exec", "|usage: interpreter-exec <interpreter> [ <command> ... ]\n", {}},
      {"interpreter-exec console", "|usage: interpreter-exec <interpreter> [ <command> ... ]\n",
       {}},
      {"interpreter-exec foo x", "|Could not find interpreter \"foo\".\n", {}},
      {"interpreter-exec fake-looping x", "|error in command: \"x\".\n", {}},
  };
  interp *fake = fake_interpreter("fake");
  fake_interpreter("fake-looping", &looping_operations);  // one without exec
  switch_interpreter(fake);  // initialised before the cases
  switch_interpreter(console);
  for (const exec_case &c : cases) {
    SCOPED_TRACE(c.line);
    events.clear();
    EXPECT_EQ(run(c.line), c.output);
    EXPECT_EQ(events, c.events);
    // Checked after the failing cases as well: the console is current again and no quiet mark is
    // left behind.
    EXPECT_TRUE(current_interpreter_is("console"));
    EXPECT_FALSE(interpreter_is_quiet(console));
    EXPECT_FALSE(interpreter_is_quiet(fake));
  }

  // An exec that returns 0 turns into an error naming the first word, and the previous interpreter
  // and the quiet mark are restored all the same.
  exec_result = 0;
  EXPECT_EQ(run("interpreter-exec fake good bad"), "|error in command: \"good\".\n");
  EXPECT_TRUE(current_interpreter_is("console"));
  EXPECT_FALSE(interpreter_is_quiet(fake));
}

TEST_F(interps, interpreter_names_complete)
{
  // Both the list and each name in it are heap blocks the caller frees; a null list means no
  // match. Sorting makes the result independent of the registry's order.
  auto completions = [](const char *text, const char *word) {
    std::vector<std::string> names;
    char **list = complete_interpreter_name(text, word);
    if (!list)
      return names;
    for (char **p = list; *p; p++) {
      names.push_back(*p);
      std::free(*p);
    }
    std::free(list);
    std::sort(names.begin(), names.end());
    return names;
  };
  const char *empty = "";
  std::vector<std::string> all = completions(empty, empty);
  // Fakes registered by earlier tests may be listed too, so only the presence of the standard
  // names is checked.
  for (const char *name : {"console", "mi", "mi1"})
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
  const char *m = "m";
  EXPECT_EQ(completions(m, m), (std::vector<std::string>{"mi", "mi1"}));
  const char *text = "cons";
  // The word is a pointer into the text, here two characters in. The match uses the whole of
  // "cons", but the same two characters are cut from the result, so "console" comes back as
  // "nsole".
  EXPECT_EQ(completions(text, text + 2), (std::vector<std::string>{"nsole"}));
  const char *nosuch = "nosuch";
  EXPECT_TRUE(completions(nosuch, nosuch).empty());
}

}  // namespace
