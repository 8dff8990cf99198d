// The MI executor under the "mi" interpreter: one result record and the
// prompt for each line, the handlers' refusals, console lines, and the
// download progress records timed by a clock the test sets.

#include "mi/mi_main.h"
#include "mi/mi_session_fixture.h"
#include "mi/mi_parse.h"

#include "common/debugger_start.h"
#include "cli/command_tables.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/interps.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

double fake_now = 0;

double fake_clock()
{
  return fake_now;
}

class mi_executor : public mi_session_fixture {};

TEST_F(mi_executor, each_line_gets_one_record_and_the_prompt)
{
  const std::pair<const char *, const char *> cases[] = {
      {"-thread-list-ids 1",
       "^error,msg=\"mi_cmd_thread_list_ids: No arguments required.\"\n(wyr) \n"},
      {"3-thread-select", "3^error,msg=\"mi_cmd_thread_select: USAGE: threadnum.\"\n(wyr) \n"},
      // The pending text was written once: the next refusal writes only
      // its own record.
      {"4-file-clear",
       "4^error,msg=\"Undefined mi command: file-clear (missing implementation)\"\n(wyr) \n"},
      {"7-exec-interrupt",
       "7^error,msg=\"mi_cmd_exec_interrupt: Inferior not executing.\"\n(wyr) \n"},
      {"-thread-list-ids", "^done,thread-ids={},number-of-threads=\"0\"\n(wyr) \n"},
      {"-interpreter-exec foo x",
       "^error,msg=\"mi_cmd_interpreter_exec: could not find interpreter \\\"foo\\\"\"\n"
       "(wyr) \n"},
      {"12echo hi\\n", "&\"echo hi\\\\n\\n\"\n~\"hi\\n\"\n12^done\n(wyr) \n"},
      {"-interpreter-exec console \"echo a\\\\n\" \"echo b\\\\n\"",
       "~\"a\\n\"\n~\"b\\n\"\n^done\n(wyr) \n"},
      {"-interpreter-exec console nosuch \"echo b\\\\n\"",
       "&\"Undefined command: \\\"nosuch\\\".  Try \\\"help\\\".\\n\"\n"
       "^error,msg=\"Undefined command: \\\"nosuch\\\".  Try \\\"help\\\".\"\n(wyr) \n"},
      {"-wyr-set width 0", "^done\n(wyr) \n"},
      {"5nosuch", "&\"nosuch\\n\"\n&\"Undefined command: \\\"nosuch\\\".  Try \\\"help\\\".\\n\"\n"
                  "5^error,msg=\"Undefined command: \\\"nosuch\\\".  Try \\\"help\\\".\"\n(wyr) \n"},
  };
  for (const auto &[line, records] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), records);
  }
}

int answers_yes()
{
  return 1;
}

// What the questions of "ask" were answered, and whether anyone but the
// MI answered them.
std::string answers;

int answers_no(const char *, va_list)
{
  answers += "asked ";
  return 0;
}

void ask_command(const char *, int)
{
  answers += ask_yes_no("Really? ") ? "yes " : "no ";
}

TEST_F(mi_executor, interpreter_exec_answers_every_question_yes)
{
  static bool registered = false;
  if (!registered)
    register_command("ask", hc_support, ask_command, "Ask.", &command_list_roots.top_list);
  registered = true;
  int (*saved)(const char *, va_list) = query_override_fn;
  query_override_fn = answers_no;
  answers.clear();
  EXPECT_EQ(run("-interpreter-exec console ask ask"), "^done\n(wyr) \n");
  EXPECT_EQ(answers, "yes yes ");
  // Afterwards the questions are the debugger's again.
  EXPECT_EQ(query_override_fn, answers_no);
  EXPECT_EQ(run("ask"), "&\"ask\\n\"\n^done\n(wyr) \n");
  EXPECT_EQ(answers, "yes yes asked no ");
  query_override_fn = saved;
}

// The active target runs the program in the background for the scope's
// lifetime, as far as the executor can tell.
struct background_run {
  int (*saved_can_async)() = active_target.can_async;
  background_run()
  {
    active_target.can_async = answers_yes;
    program_running_async = 1;
  }
  void stop() { program_running_async = 0; }
  ~background_run()
  {
    program_running_async = 0;
    active_target.can_async = saved_can_async;
  }
};

TEST_F(mi_executor, while_the_program_runs_commands_answer_at_once)
{
  background_run program;
  running_command_token = "6";
  EXPECT_EQ(run("8-thread-list-ids"),
            "8^error,msg=\"Cannot execute command thread-list-ids while target running\"\n"
            "(wyr) \n");
  // A template-only command runs, and its results are its own record,
  // not fields of the stop.
  std::string listing = run("9-break-list");
  ASSERT_EQ(listing.rfind("9^done,BreakpointTable={nr_rows=\"0\",", 0), 0u) << listing;
  EXPECT_EQ(listing.substr(listing.size() - 10), "]}\n(wyr) \n");
  program.stop();
  write_mi_stopped_record();
  EXPECT_EQ(written(), "6*stopped\n");

  // The next run's interrupt hands the stop that run's token, not the one
  // saved while the first run went on.
  program_running_async = 1;
  running_command_token = "10";
  EXPECT_EQ(run("11-exec-interrupt"), "11^done\n(wyr) \n");
  program.stop();
  write_mi_stopped_record();
  EXPECT_EQ(written(), "10*stopped\n");
  running_command_token.reset();
}

TEST_F(mi_executor, download_progress_is_written_per_section_and_half_second)
{
  ASSERT_NE(download_progress_hook, nullptr);
  download_progress_clock = fake_clock;
  reset_download_progress();
  running_command_token = "9";
  fake_now = 100.0;
  download_progress_hook(".text", 10, 300, 10, 500);
  EXPECT_EQ(written(),
            "9+download,{section=\".text\",section-size=\"300\",total-size=\"500\"}\n"
            "9+download,{section=\".text\",section-sent=\"10\",section-size=\"300\","
            "total-sent=\"10\",total-size=\"500\"}\n");
  fake_now = 100.4;
  download_progress_hook(".text", 20, 300, 20, 500);
  EXPECT_EQ(written(), "");
  fake_now = 100.5;
  download_progress_hook(".text", 30, 300, 30, 500);
  EXPECT_EQ(written(), "9+download,{section=\".text\",section-sent=\"30\",section-size=\"300\","
                       "total-sent=\"30\",total-size=\"500\"}\n");
  // A new section always announces itself.
  fake_now = 100.6;
  download_progress_hook(".data", 0, 200, 300, 500);
  EXPECT_EQ(written(), "9+download,{section=\".data\",section-size=\"200\",total-size=\"500\"}\n");
  running_command_token.reset();

  // Only an MI interpreter writes progress records.
  switch_interpreter(console);
  EXPECT_EQ(download_progress_hook, nullptr);
  report_download_progress(".bss", 0, 1, 1, 1);
  EXPECT_EQ(written(), "");
}

}  // namespace
