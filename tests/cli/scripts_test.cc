// Script bodies, user-defined commands, hooks and command files, driven
// through the dispatcher with a few commands registered by the test: "say"
// prints its argument, "tick" counts and fails on its fourth call, and
// define, document, while, if and show user are the real ones.

#include "cli/scripts.h"

#include "command_fixture.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/cli_out.h"
#include "core/errors.h"
#include "core/top/top.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Kept across calls so that a loop can be seen to advance; SetUp resets it for each test.
int tick_count = 0;

// A bare "say" prints an empty line, since the missing argument arrives as a null pointer.
void say_command(const char *args, int)
{
  print_paged("%s\n", args ? args : "");
}

// Gives "while 1" loops a way to end. The count goes up before it is checked, so three calls print
// tick1 to tick3 and the next raises "enough" without printing.
void tick_command(const char *, int)
{
  if (++tick_count > 3)
    report_error("enough");
  print_paged("tick%d\n", tick_count);
}

// Compares whole names with case significant, so it tells whether a command was stored under
// exactly this name. Null means it was not.
command_list_element *find_exact_command(const char *name)
{
  for (command_list_element *c = command_list_roots.top_list; c; c = c->next)
    if (std::strcmp(c->name, name) == 0)
      return c;
  return nullptr;
}

// Each test gets an empty command state: no input, call depth and control level at zero, and a
// small set of registered commands. Body lines come from a temporary file that feed makes the
// current input, and run ties that input to one dispatched line.
class scripts_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_instream = instream;
    instream = nullptr;
    saved_uiout = uiout;
    // Bodies are printed through uiout, so it is pointed at out_stream; that way they land in the
    // same captured text as the output of "say".
    console = new_console_uiout(out_stream);
    uiout = console;
    saved_depth_limit = max_user_call_depth;
    // Set explicitly so that the recursion tests do not depend on a value left by other code.
    max_user_call_depth = 1024;
    user_call_depth = 0;
    control_level = 0;
    tick_count = 0;
    register_top_command("say", hc_support, say_command, "Say it.");
    register_top_command("tick", hc_support, tick_command, "Count.");
    register_top_command("define", hc_support, define_user_command, "Define.");
    register_top_command("document", hc_support, document_user_command, "Document.");
    register_top_command("while", hc_support, handle_while_loop, "Loop.");
    register_top_command("if", hc_support, handle_if_block, "Choose.");
    // Registered as one word, so that it can be dispatched without a "show" prefix in the top
    // list.
    register_top_command("show-user", hc_support, show_user_commands, "Show.");
  }

  // The order matters. Bodies are freed while the command list can still be walked, and
  // close_input comes before instream is restored because it sets instream to null.
  void TearDown() override
  {
    // The tables do not own bodies: free them before the lists go.
    for (command_list_element *c = command_list_roots.top_list; c; c = c->next)
      free_control_nodes(&c->user_lines);
    close_input();
    instream = saved_instream;
    // uiout must stop pointing at the console before the console is deleted.
    uiout = saved_uiout;
    delete_console_uiout(console);
    max_user_call_depth = saved_depth_limit;
    command_fixture::TearDown();
  }

  // Makes TEXT the input that bodies are read from.
  void feed(const std::string &text)
  {
    // Closes the input of the previous call, so a test may feed any number of times without
    // leaking files.
    close_input();
    input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    std::fputs(text.c_str(), input);
    // The same stream was just written, and C requires a repositioning before it may be read. It
    // also puts the reader at the first line.
    std::rewind(input);
    instream = input;
  }

  // Callable with no file open, as happens in the first feed of a test. instream is cleared along
  // with input because it may point to the file just closed.
  void close_input()
  {
    if (input)
      std::fclose(input);
    input = nullptr;
    instream = nullptr;
  }

  // Runs LINE with INPUT as what follows it; the output, with the error
  // (if any) appended after "|".
  std::string run(const std::string &line, const std::string &input_text = "")
  {
    // Fed even when there is no text, so that a command which reads a body meets the end of the
    // input and not lines left from an earlier call.
    feed(input_text);
    stream_rewind(out_stream);
    std::string error = error_of([&] { dispatch_command_line(line.c_str(), 0); });
    mark_wrap_point(nullptr);
    std::string out = captured_out();
    // "(no error)" is what error_of returns when nothing was raised. The bar keeps output and
    // error apart: "a\n|x" printed a line and then failed, while "|x" failed before printing.
    if (error != "(no error)")
      out += "|" + error;
    return out;
  }

  // Defines NAME with the body lines of TEXT.
  void define(const std::string &name, const std::string &text)
  {
    // Any output or error counts as a failed definition. The assertion leaves only this helper, so
    // the test itself goes on. Redefining an existing command asks a question, so the test must
    // queue an answer beforehand.
    std::string error = run("define " + name, text);
    ASSERT_EQ(error, "") << "defining " << name;
  }

  bool err_has(const std::string &text) { return captured_err().find(text) != std::string::npos; }

  // The body read from TEXT as printed by show user (without its heading),
  // or "(failed)".
  std::string read_back(const std::string &text)
  {
    // There are three ways out, and the cases tell them apart: an error was raised, the read
    // returned false for a malformed or unfinished body, or a body was read. An empty body prints
    // as "" and is not a failure.
    feed(text);
    control_node *lines = nullptr;
    bool read = false;
    std::string error = error_of([&] { read = read_command_body("prompt", 0, &lines); });
    if (error != "(no error)")
      return "error: " + error;
    if (!read)
      return "(failed)";
    std::string printed = output_of([&] { print_control_nodes(uiout, lines, 0); });
    // read_command_body hands the body over to the caller, which has to free it.
    free_control_nodes(&lines);
    return printed;
  }

  // Owned by the fixture. Tests compare instream with it to see that a command put the input
  // stream back.
  FILE *input = nullptr;

private:
  // Values found by SetUp and put back by TearDown.
  FILE *saved_instream = nullptr;
  ui_out *saved_uiout = nullptr;
  ui_out *console = nullptr;
  int saved_depth_limit = 0;
};

struct read_case {
  const char *what;
  std::string input;
  std::string printed;
};

TEST_F(scripts_test, reads_bodies_up_to_end)
{
  // Printing normalises the body: blanks are trimmed and each level is indented by two more. In
  // "whilex 1" the kept condition is " 1" with its blank; printed after "while " it gives two
  // blanks. "whilex" alone has six characters, so nothing is left for a condition and an error is
  // raised. Such an error differs from a false return, which marks bad structure or input that ran
  // out.
  const std::vector<read_case> cases = {
      {"blanks trimmed, blank and comment lines skipped", "  say a  \n\n# note\n \t \nsay b\nend\n",
       "say a\nsay b\n"},
      {"nested while, if and else", "while 1\nif 0\nsay a\nelse\nsay b\nend\nloop_break\nend\nend\n",
       "while 1\n  if 0\n    say a\n  else\n    say b\n  end\n  loop_break\nend\n"},
      // The condition is the text from the seventh character on.
      {"a word glued to while still starts a loop", "whilex 1\nloop_continue\nend\nend\n",
       "while  1\n  loop_continue\nend\n"},
      {"an empty body", "end\n", ""},
      {"lines after end stay unread", "say a\nend\nsay b\n", "say a\n"},
      {"two else lines", "if 1\nsay a\nelse\nsay b\nelse\nsay c\nend\nend\n", "(failed)"},
      {"else outside an if", "say a\nelse\nend\n", "(failed)"},
      {"else in a while", "while 1\nelse\nend\nend\n", "(failed)"},
      {"input ends at top level", "say a\nsay b\n", "(failed)"},
      {"input ends inside a body", "say a\nwhile 1\nsay b\n", "(failed)"},
      {"no input at all", "", "(failed)"},
      {"while without condition", "whilex\nend\n",
       "error: if/while commands require arguments.\n"},
  };
  for (const read_case &c : cases)
    EXPECT_EQ(read_back(c.input), c.printed) << c.what;
}

TEST_F(scripts_test, nesting_deeper_than_the_limit_fails_and_frees_the_body)
{
  std::string deep;
  // No "end" follows, but the depth error must come before the end of the input is noticed, or the
  // result would be "(failed)".
  for (int i = 0; i < 260; i++)
    deep += "if 1\n";
  EXPECT_EQ(read_back(deep), "error: Control nesting too deep!\n");

  std::string allowed;
  for (int i = 0; i < 250; i++)
    allowed += "if 1\n";
  allowed += "say deep\n";
  // One "end" for each of the 250 ifs and one more for the body itself. Together with the 260 that
  // fail above, this places the limit between the two depths.
  for (int i = 0; i < 251; i++)
    allowed += "end\n";
  EXPECT_NE(read_back(allowed).find("say deep"), std::string::npos);
}

TEST_F(scripts_test, copies_are_deep)
{
  feed("while 1\nif 0\nsay a\nelse\nloop_break\nend\nend\nsay b\nend\n");
  control_node *lines = nullptr;
  ASSERT_TRUE(read_command_body("prompt", 0, &lines));
  // The text is taken while the original exists, to compare with the copy after the original is
  // gone.
  std::string original = output_of([&] { print_control_nodes(uiout, lines, 0); });
  control_node *copy = copy_control_nodes(lines);
  // The original is freed before the copy is used, so a node or string shared between them would
  // be read after its release. Freeing also sets the caller's pointer to null, as the next line
  // checks.
  free_control_nodes(&lines);
  EXPECT_EQ(lines, nullptr);
  EXPECT_EQ(output_of([&] { print_control_nodes(uiout, copy, 0); }), original);
  free_control_nodes(&copy);
}

struct run_case {
  const char *what;
  std::string body;
  std::string line;
  std::string expected;
};

TEST_F(scripts_test, runs_user_commands)
{
  // Arguments are split at blanks and counted from 0, so "a b c" fills $arg0 to $arg2 and $arg3 is
  // missing. Quotes and backslashes keep blanks inside an argument but are not removed: "a b" in
  // quotes arrives with its quotes. Substitution happens as each line is reached, so output from
  // earlier lines stays when a later one fails. In the loop_continue case "say never" is skipped
  // on each pass, and the fourth tick ends the loop with its error.
  const std::vector<run_case> cases = {
      {"one argument", "say Hello $arg0\nend\n", "greet world", "Hello world\n"},
      {"no arguments", "say plain\nend\n", "greet", "plain\n"},
      {"ten arguments", "say $arg0$arg9\nend\n", "greet a b c d e f g h i j", "aj\n"},
      {"eleven arguments", "say never\nend\n", "greet a b c d e f g h i j k",
       "|user defined function may only have 10 arguments.\n"},
      {"a missing argument", "say $arg0 $arg3\nend\n", "greet a b c",
       "|Missing argument 3 in user function.\n"},
      {"quotes group and stay", "say [$arg0] [$arg1]\nend\n", "greet \"a b\" 'c d'",
       "[\"a b\"] ['c d']\n"},
      {"a backslash escapes a blank", "say [$arg0] [$arg1]\nend\n", "greet a\\ b c",
       "[a\\ b] [c]\n"},
      {"a backslash at the end", "say [$arg0]\nend\n", "greet a\\", "[a\\]\n"},
      {"an unclosed quote runs to the end", "say [$arg0]\nend\n", "greet \"a b",
       "[\"a b]\n"},
      {"$arg followed by no digit is left alone", "say $argx $arg\nend\n", "greet a",
       "$argx $arg\n"},
      {"if takes the first body", "if $arg0\nsay yes\nelse\nsay no\nend\nend\n", "greet 1",
       "yes\n"},
      {"if takes the else body", "if $arg0\nsay yes\nelse\nsay no\nend\nend\n", "greet 0",
       "no\n"},
      {"if without else", "if $arg0\nsay yes\nend\nsay after\nend\n", "greet 0", "after\n"},
      {"loop_break leaves the loop", "while 1\nsay in\nif 1\nloop_break\nend\nsay never\nend\nsay out\nend\n",
       "greet", "in\nout\n"},
      {"loop_continue skips the rest of a pass",
       "while 1\ntick\nloop_continue\nsay never\nend\nend\n", "greet",
       "tick1\ntick2\ntick3\n|enough"},
      {"a false while runs nothing", "while 0\nsay never\nend\nsay done\nend\n", "greet", "done\n"},
      {"loop_continue outside a loop stops the command",
       "say a\nloop_continue\nsay never\nend\n", "greet",
       "a\n"},
      {"loop_break outside a loop is passed over", "say a\nloop_break\nsay b\nend\n", "greet",
       "a\nb\n"},
      {"an error stops the command", "say a\nnosuch\nsay never\nend\n", "greet",
       "a\n|Undefined command: \"nosuch\".  Try \"help\"."},
      {"a bad condition stops the command", "if x\nsay never\nend\nend\n", "greet",
       "|No symbol table is loaded.  Use the \"file\" command."},
  };
  // All cases use the same command name. The first round finds no greet and asks nothing, so the
  // answer is queued after each define, ready for the question of the next round.
  for (const run_case &c : cases) {
    define("greet", c.body);
    answers.push_back(1);  // the next define replaces greet
    EXPECT_EQ(run(c.line), c.expected) << c.what;
  }
}

TEST_F(scripts_test, misplaced_loop_continue_warns)
{
  define("greet", "say a\nloop_continue\nsay never\nend\n");
  // Drops what defining the command may have written, so the warning found below comes from the
  // run.
  stream_rewind(err_stream);
  // The command ends early without raising an error: there is no "|" part, and the only sign is
  // the warning on err_stream.
  EXPECT_EQ(run("greet"), "a\n");
  EXPECT_TRUE(err_has("warning: Error in control structure.\n\n"));
}

TEST_F(scripts_test, nested_calls_keep_their_own_arguments)
{
  define("inner", "say in:$arg0\nend\n");
  define("outer", "inner x\nsay out:$arg0\nend\n");
  // outer prints y after inner has run with x, so a return must bring back the caller's arguments.
  // With a single shared set, the second line would show x.
  EXPECT_EQ(run("outer y"), "in:x\nout:y\n");
  // Every frame is gone afterwards, after success and after failure.
  EXPECT_EQ(error_of([] { substitute_user_arguments("$arg0"); }),
            "Missing argument 0 in user function.\n");
  define("failing", "inner $arg0\nnosuch\nend\n");
  // inner completes and prints, then the undefined command raises an error out of failing. The
  // frame, the depth and the input stream must all be restored on this path too.
  EXPECT_EQ(run("failing z"), "in:z\n|Undefined command: \"nosuch\".  Try \"help\".");
  EXPECT_EQ(error_of([] { substitute_user_arguments("$arg0"); }),
            "Missing argument 0 in user function.\n");
  EXPECT_EQ(user_call_depth, 0);
  EXPECT_EQ(instream, input);
}

TEST_F(scripts_test, nested_calls_count_toward_the_depth_limit)
{
  // Two active calls are allowed and a third is refused. "mid" is 1 and its leaf 2, which fits.
  // From "top", mid is 2 and leaf would be 3, so the command is aborted before anything is
  // printed.
  max_user_call_depth = 2;
  define("leaf", "say leaf\nend\n");
  define("mid", "leaf\nleaf\nend\n");
  define("top", "mid\nend\n");
  EXPECT_EQ(run("mid"), "leaf\nleaf\n");
  EXPECT_EQ(user_call_depth, 0);
  EXPECT_EQ(run("top"), "|Max user call depth exceeded -- command aborted\n");
  EXPECT_EQ(user_call_depth, 0);
  // A call that returned still leaves its caller counted.
  define("chain", "leaf\nmid\nend\n");
  // The first leaf runs at depth 2, prints and returns, leaving chain at 1. Then mid is 2 and its
  // leaf would be 3, so one line of output comes before the abort.
  EXPECT_EQ(run("chain"), "leaf\n|Max user call depth exceeded -- command aborted\n");
  EXPECT_EQ(user_call_depth, 0);
}

TEST_F(scripts_test, runaway_recursion_stops_at_the_limit)
{
  // There is no condition to end it, so only the limit of 1024 from SetUp stops it. The checks
  // after it show that the unwinding leaves neither depth nor frames behind.
  define("recurse", "recurse $arg0\nend\n");
  EXPECT_EQ(run("recurse 1"), "|Max user call depth exceeded -- command aborted\n");
  EXPECT_EQ(user_call_depth, 0);
  EXPECT_EQ(error_of([] { substitute_user_arguments("$arg0"); }),
            "Missing argument 0 in user function.\n");
  // A chain that stays within the limit runs to its end.
  max_user_call_depth = 3;
  // "count 1" prints 1 and calls "count 0", which prints 0 and stops at its false condition. The
  // chain is two calls deep, within the limit of 3.
  define("count", "say $arg0\nif $arg0\ncount 0\nend\nend\n");
  EXPECT_EQ(run("count 1"), "1\n0\n");
}

TEST_F(scripts_test, hooks_run_around_their_command)
{
  // A hook is an ordinary user command whose prefix ties it to an existing one: "hook-" runs
  // before the command and "hookpost-" after it.
  define("hook-say", "say [pre]\nend\n");
  define("hookpost-say", "say [post]\nend\n");
  EXPECT_EQ(run("say x"), "[pre]\nx\n[post]\n");
  // A hook that uses its own command does not run itself again.
  answers.push_back(1);
  define("hook-say", "say inside\nend\n");
  // The "say inside" in the hook runs bare. "inside" appears once and no "[post]" follows it, so
  // the inner say triggers neither hook.
  EXPECT_EQ(run("say y"), "inside\ny\n[post]\n");
  // A failing hook leaves the command able to hook again.
  answers.push_back(1);
  define("hook-say", "nosuch\nend\n");
  // An error in the first hook prevents both the command and its second hook: neither "z" nor
  // "[post]" is printed.
  EXPECT_EQ(run("say z"), "|Undefined command: \"nosuch\".  Try \"help\".");
  answers.push_back(1);
  define("hook-say", "say again\nend\n");
  // Shows that the mark against self-hooking was cleared after the failure above; if it had
  // stayed, only "w" would be printed.
  EXPECT_EQ(run("say w"), "again\nw\n[post]\n");
}

TEST_F(scripts_test, hooks_of_missing_commands_ask_first)
{
  // No answer is queued, which counts as a refusal. The warning is written before the question, so
  // it appears even though nothing gets defined.
  EXPECT_EQ(run("define hook-nosuch", "say x\nend\n"), "|Not confirmed.");
  EXPECT_TRUE(
      err_has("warning: Your new `hook-nosuch' command does not hook any existing command.\n"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Proceed? ");
  EXPECT_EQ(find_exact_command("hook-nosuch"), nullptr);

  answers.push_back(1);
  EXPECT_EQ(run("define hook-nosuch", "say x\nend\n"), "");
  EXPECT_NE(find_exact_command("hook-nosuch"), nullptr);
}

TEST_F(scripts_test, define_checks_the_name)
{
  EXPECT_EQ(run("define"), "|Argument required (name of command to define).");
  // The name ends at the first character that cannot belong to one, and the rest, "!b", is
  // reported as junk.
  EXPECT_EQ(run("define a!b"), "|Junk in argument list: \"!b\"");
  // The message is the one define gives, since both commands report a missing name in the same
  // words.
  EXPECT_EQ(run("document"), "|Argument required (name of command to define).");
}

TEST_F(scripts_test, define_folds_the_name_to_lower_case)
{
  define("GrEeT", "say hi\nend\n");
  // The look-up is case-sensitive, so finding "greet" shows that the stored name was folded and
  // not merely matched loosely.
  command_list_element *c = find_exact_command("greet");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->help_class, hc_user_defined);
  EXPECT_STREQ(c->doc, "User-defined.");
  EXPECT_EQ(run("greet"), "hi\n");
  // The folded name is the one that is asked about before it is replaced.
  EXPECT_EQ(run("define GREET", "say other\nend\n"), "|Command \"greet\" not redefined.");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Redefine command \"greet\"? ");
  EXPECT_EQ(run("greet"), "hi\n");
}

TEST_F(scripts_test, redefinition_asks_and_keeps_the_doc)
{
  define("greet", "say one\nend\n");
  EXPECT_EQ(run("document greet", "Says one.\nTwice over.\nend\n"), "");
  // The lines are joined with newlines, with none after the last one.
  EXPECT_STREQ(find_exact_command("greet")->doc, "Says one.\nTwice over.");
  answers.push_back(1);
  define("greet", "say two\nend\n");
  EXPECT_EQ(run("greet"), "two\n");
  // Replacing a body keeps the documentation that was written for the command.
  EXPECT_STREQ(find_exact_command("greet")->doc, "Says one.\nTwice over.");

  // A built-in gets a stronger question than a user command, but a yes is enough to replace it. It
  // then counts as user-defined and runs the new body, here "tick".
  EXPECT_EQ(run("define say", "say never\nend\n"), "|Command \"say\" not redefined.");
  EXPECT_EQ(questions.back(), "Really redefine built-in command \"say\"? ");
  answers.push_back(1);
  define("say", "tick\nend\n");
  EXPECT_EQ(find_exact_command("say")->help_class, hc_user_defined);
  EXPECT_EQ(run("say"), "tick1\n");
}

TEST_F(scripts_test, a_failed_read_stores_nothing)
{
  define("greet", "say kept\nend\n");
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"two else lines", "if 1\nsay a\nelse\nsay b\nelse\nend\nend\n"},
      {"input ends", "say cut\n"},
      {"input ends in a body", "while 1\nsay cut\n"},
  };
  for (const auto &[what, body] : cases) {
    answers.push_back(1);
    // A failed read raises no error, so the outcome is empty. What matters is that the old body
    // survives, and that no half-read command appears under a new name.
    EXPECT_EQ(run("define greet", body), "") << what;
    EXPECT_EQ(run("greet"), "kept\n") << what;
    answers.push_back(1);
    EXPECT_EQ(run("define fresh", body), "") << what;
    EXPECT_EQ(find_exact_command("fresh"), nullptr) << what;
  }
  EXPECT_EQ(run("document greet", "cut\n"), "");
  // Input that ends before "end" also leaves the documentation as it was.
  EXPECT_STREQ(find_exact_command("greet")->doc, "User-defined.");
}

TEST_F(scripts_test, an_empty_definition_defines_a_command_that_does_nothing)
{
  // An empty body and a failed read both leave no lines, so define has to go by the result of the
  // read. Otherwise this command would not exist.
  define("quiet", "end\n");
  ASSERT_NE(find_exact_command("quiet"), nullptr);
  EXPECT_EQ(run("quiet a b"), "");
  // With no body there is nothing to show, and the heading is left out as well.
  EXPECT_EQ(run("show-user quiet"), "");
}

TEST_F(scripts_test, document_refuses_built_ins_and_keeps_every_line)
{
  EXPECT_EQ(run("document say", "x\nend\n"), "|Command \"say\" is built-in.");
  EXPECT_EQ(run("document nosuch", "x\nend\n"),
            "|Undefined command: \"nosuch\".  Try \"help\".");
  define("greet", "say hi\nend\n");
  // Documentation is read as plain text, so "while 1" opens no block and needs no "end" of its
  // own. The first "end" closes the text, and the second stays unread.
  EXPECT_EQ(run("document greet", "Loops:\nloop_break\nwhile 1\nend\nend\n"), "");
  EXPECT_STREQ(find_exact_command("greet")->doc, "Loops:\nloop_break\nwhile 1");
}

TEST_F(scripts_test, show_user_prints_bodies)
{
  define("greet", "echo Hello $arg0\\n\nend\n");
  define("loops", "while $arg0\nif 1\nloop_break\nelse\nloop_continue\nend\nend\nend\n");
  // The body is shown as stored: $arg0 is not substituted, and the backslash and n stay two
  // characters. An empty line closes each command.
  EXPECT_EQ(run("show-user greet"), "User command greet:\n  echo Hello $arg0\\n\n\n");
  // Without a name all user commands are listed and built-ins such as "say" are passed over. Lines
  // of a body start two blanks in, and each nested level adds two.
  EXPECT_EQ(run("show-user"),
            "User command greet:\n  echo Hello $arg0\\n\n\n"
            "User command loops:\n  while $arg0\n    if 1\n      loop_break\n    else\n"
            "      loop_continue\n    end\n  end\n\n");
  EXPECT_EQ(run("show-user say"), "|Not a user command.");
}

TEST_F(scripts_test, while_and_if_at_top_level)
{
  // "if" takes only the lines up to its own "end", so "say next" stays in the input and is not
  // run.
  EXPECT_EQ(run("if 1", "say yes\nelse\nsay no\nend\nsay next\n"), "yes\n");
  EXPECT_EQ(run("if 0", "say yes\nelse\nsay no\nend\n"), "no\n");
  EXPECT_EQ(run("while 1", "tick\nend\n"), "tick1\ntick2\ntick3\n|enough");
  EXPECT_EQ(run("if"), "|if/while commands require arguments.\n");
  // At top level no call supplies arguments, so substituting the condition fails.
  EXPECT_EQ(run("if $arg0", "say x\nend\n"), "|Missing argument 0 in user function.\n");

  stream_rewind(err_stream);
  // The whole structure is read before any of it runs, so "yes" is not printed although its line
  // comes before the bad one. The result is a warning and not an error.
  EXPECT_EQ(run("if 1", "say yes\nelse\nelse\nend\n"), "");
  EXPECT_TRUE(err_has("warning: error reading in control structure\n\n"));
}

// A command file of its own, written to a temporary file.
struct script_file {
  // Holds the full path, which tests put into commands and expected messages; the destructor uses
  // it to delete the file.
  std::string path;
  explicit script_file(const std::string &name, const std::string &text)
  {
    path = testing::TempDir() + name;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    // Closing writes out the buffered text, so the file is complete before a command opens it.
    std::fclose(f);
  }
  ~script_file() { std::remove(path.c_str()); }
};

// Opens the file named by its argument and also passes the name on, because the messages about a
// failing line quote it.
void run_file_command(const char *args, int)
{
  FILE *stream = std::fopen(args, "r");
  if (!stream)
    error_with_errno(args);
  run_script_file(stream, args);
}

TEST_F(scripts_test, command_files_stop_at_the_first_error)
{
  register_top_command("run-file", hc_support, run_file_command, "Run a file.");
  script_file inner("inner.cmds", "say inner\nnosuch\nsay never\n");
  script_file outer("outer.cmds", "say one\nrun-file " + inner.path + "\nsay never\n");
  // The pointer itself is kept, to check that the nested files put back the prefix they found and
  // not just an equal text.
  const char *prefix_before = error_prefix;
  stream_rewind(err_stream);
  // The error passes through both files: neither "say never" runs, and the caller sees the
  // original message.
  EXPECT_EQ(run("run-file " + outer.path), "one\ninner\n|Undefined command: \"nosuch\".  Try \"help\".");
  // Both failing lines are the second of their file. The outer position is printed first, then the
  // inner one and then the message, so the text reads as a path to the error.
  EXPECT_EQ(captured_err(), outer.path + ":2: Error in sourced command file:\n" + inner.path +
                                ":2: Error in sourced command file:\n"
                                "Undefined command: \"nosuch\".  Try \"help\".\n");
  EXPECT_EQ(error_prefix, prefix_before);
  // Line number, file name and input stream are global and must go back to their earlier values
  // even when a file is left through an error.
  EXPECT_EQ(source_line_number, 0);
  EXPECT_EQ(source_file_name, "");
  EXPECT_EQ(instream, input);
}

TEST_F(scripts_test, command_files_define_commands)
{
  register_top_command("run-file", hc_support, run_file_command, "Run a file.");
  // The define in the file takes its body from the lines after it in the same file. "twice hi" is
  // then the next command and prints its argument twice.
  script_file file("define.cmds", "define twice\nsay $arg0\nsay $arg0\nend\ntwice hi\n");
  EXPECT_EQ(run("run-file " + file.path), "hi\nhi\n");
}

TEST_F(scripts_test, a_null_command_file_is_an_internal_error)
{
  // Any nonzero kind shows that the call did not return normally; the text on err_stream
  // identifies the reason.
  EXPECT_NE(catch_kind([] { run_script_file(nullptr, "x"); }), 0);
  EXPECT_NE(captured_err().find("called with NULL file pointer!"), std::string::npos);
}

TEST_F(scripts_test, a_body_may_redefine_its_own_command)
{
  // Inside a user-defined command lines come from standard input.
  script_file replacement("replacement.txt", "say new\nend\n");
  // The inner define reads its new body from here, so standard input has to be in place before
  // "self" runs. The change affects the whole process, so the last line of the test points stdin
  // at /dev/null.
  ASSERT_NE(std::freopen(replacement.path.c_str(), "r", stdin), nullptr);
  define("self", "say old\ndefine self\nsay still running\nend\n");
  answers.push_back(1);
  // The running body is replaced by its own second line, yet "still running" is printed. The lines
  // being executed must therefore outlive the stored ones; without that, the third line would be
  // read from freed memory. The new body shows only on the next call.
  EXPECT_EQ(run("self"), "old\nstill running\n");
  EXPECT_EQ(run("self"), "new\n");
  EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

}  // namespace
