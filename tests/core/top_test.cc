// The top level: prompt formatting with a fake evaluator, the assembly of
// logical lines from an input file, the dispatcher on a command table built
// here (and fuzzed over the built-in one), the history list and file, the
// top settings, quitting and the signal handlers.

#include "core/top/top.h"

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/command_fixture.h"
#include "cli/command_tables.h"
#include "cli/scripts.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/cli_out.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/prompt.h"
#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The caller has to close the file; use_input does that for tests with the fixture.
FILE *input_of(const std::string &text)
{
  FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // Written by length and not as a C string, because some inputs contain NUL bytes.
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

// The process id keeps test runs that share /tmp apart.
std::string temp_path(const char *stem)
{
  return std::string("/tmp/wyr-top-") + stem + "-" + std::to_string(getpid());
}

// A file that cannot be opened gives the empty text, so a comparison with the expected content
// fails instead of crashing.
std::string file_text(const std::string &path)
{
  std::string text;
  if (FILE *file = std::fopen(path.c_str(), "r")) {
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::getc(file)) != EOF)
      text.push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return text;
}

// Keeps a malloc'd setting's text and puts it back at the end.
struct saved_text {
  char **variable;
  // Empty when the setting was null, which is not the same as an empty string.
  std::optional<std::string> text;
  explicit saved_text(char **var) : variable(var)
  {
    if (*var)
      text = *var;
  }
  ~saved_text()
  {
    // Frees whatever the test left in the setting, so a test may store only null or malloc'd text
    // there, such as the result of strdup.
    std::free(*variable);
    *variable = text ? strdup(text->c_str()) : nullptr;
  }
};

// The command fixture with the top level's state saved and put back, a
// console structured output over the captured out_stream, and input files
// that are closed at the end.
class top_fixture : public command_fixture {
protected:
  // Gives each test the same start: no input, no error prefix, no line to repeat, confirmation on
  // and an empty history without a limit.
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_uiout = uiout;
    // Built after the base SetUp, because it writes to the captured out_stream that the base
    // provides.
    console = new_console_uiout(out_stream);
    uiout = console;
    saved_instream = instream;
    instream = nullptr;
    saved_prefix = error_prefix;
    error_prefix = nullptr;
    saved_line = saved_command_line;
    saved_command_line.clear();
    server_command = 0;
    caution = 1;
    history_clear_entries();
    history_unlimit_entries();
  }

  // The settings are put back to fixed values. The console goes before the base TearDown, since it
  // was built over the base's stream.
  void TearDown() override
  {
    for (FILE *file : files)
      std::fclose(file);
    instream = saved_instream;
    error_prefix = saved_prefix;
    saved_command_line = saved_line;
    server_command = 0;
    caution = 1;
    history_save = 0;
    history_size = 0;
    history_expansion = 0;
    prompt_escape_char = 0;
    annotation_level = 0;
    history_clear_entries();
    history_unlimit_entries();
    source_file_name.clear();
    source_error_text.clear();
    source_line_number = 0;
    // Put back first, so that uiout does not point to the deleted console.
    uiout = saved_uiout;
    delete_console_uiout(console);
    command_fixture::TearDown();
  }

  // Makes TEXT the input; the file is closed at the end of the test.
  FILE *use_input(const std::string &text)
  {
    FILE *file = input_of(text);
    files.push_back(file);
    instream = file;
    return file;
  }

  ui_out *console = nullptr;
  // Members are built before SetUp and destroyed after TearDown, so these two hold the values from
  // before the fixture touched anything and restore them last.
  saved_text prompt_saved{&prompt_text};
  saved_text history_file_saved{&history_filename};

private:
  ui_out *saved_uiout = nullptr;
  FILE *saved_instream = nullptr;
  const char *saved_prefix = nullptr;
  std::string saved_line;
  std::vector<FILE *> files;
};

// Prompt formatting.

// Names stand for values of every kind; anything else is unknown.
prompt_value fake_value(const char **cursor, std::size_t)
{
  // The cursor is moved past the letters and digits of the name, and the formatter goes on from
  // there. At the end of the text the name is empty, which gives the error about symbol "".
  const char *end = *cursor;
  while (std::isalnum(static_cast<unsigned char>(*end)))
    end++;
  std::string name(*cursor, end);
  *cursor = end;
  // The default value is an integer, so the names i, neg and c only set the number.
  prompt_value value;
  if (name == "i")
    value.integer = 42;
  else if (name == "neg")
    value.integer = -1;
  else if (name == "big")
    value = {prompt_value_kind::integer, 1LL << 40, 8, 0, ""};
  else if (name == "c")
    value.integer = 'A';
  else if (name == "f")
    value = {prompt_value_kind::floating, 0, 8, 2.5, ""};
  else if (name == "s")
    value = {prompt_value_kind::string, 0, 4, 0, "main"};
  else if (name == "p")
    value = {prompt_value_kind::pointer, 0x1234, 4, 0, ""};
  else if (name == "e")
    value = {prompt_value_kind::enumeration, 1, 4, 0, "RED"};
  else if (name == "e9")
    value = {prompt_value_kind::enumeration, 9, 4, 0, ""};
  else if (name == "t")
    value = {prompt_value_kind::boolean, 1, 1, 0, ""};
  else if (name == "v")
    value = {prompt_value_kind::void_value, 0, 0, 0, ""};
  else if (name == "x")
    value = {prompt_value_kind::other, 0, 0, 0, ""};
  else
    report_error("No symbol \"%s\" in current context.", name.c_str());
  return value;
}

using top_prompt = top_fixture;

TEST_F(top_prompt, formats_each_kind_and_refuses_unsafe_formats)
{
  // Either the shown text or the error is null. The escape character is part of the case because
  // it may also occur in the format itself.
  struct prompt_case {
    const char *text;
    char escape;
    const char *shown;  // null: the error is expected
    const char *error;
  };
  // The text between two escape characters is the format and what follows is the expression:
  // "%5d%i|" prints 42 in five columns and then the bar. A comma right after the expression only
  // ends it, so "%d%i,%d%i" gives "4242". Formats that take a further argument or write through
  // one, such as %*d and %n, are refused, as are conversions that do not fit the kind. Positions
  // count from 0: in "ab%d%i%" the last escape character stands at 6.
  const std::vector<prompt_case> cases = {
      {"(%d%i) ", '%', "(42) ", nullptr},
      {"%5d%i|", '%', "   42|", nullptr},
      {"%-4d%i|", '%', "42  |", nullptr},
      {"%x%neg", '%', "ffffffff", nullptr},
      {"%u%neg", '%', "4294967295", nullptr},
      {"%d%neg", '%', "-1", nullptr},
      {"%d%big", '%', "1099511627776", nullptr},
      {"%#o%i", '%', "052", nullptr},
      {"%c%c", '%', "A", nullptr},
      {"%%i", '%', "42", nullptr},  // an empty format takes the kind's own
      {"%d%i,%d%i", '%', "4242", nullptr},
      {"%%s,!", '%', "main!", nullptr},  // the comma after the expression goes
      {"%.2s%s", '%', "ma", nullptr},
      {"%-6s%s|", '%', "main  |", nullptr},
      {"%%p", '%', "0x1234", nullptr},
      {"%X%p", '%', "1234", nullptr},
      {"%%e", '%', "RED", nullptr},
      {"%%e9", '%', "9", nullptr},
      {"%%t", '%', "<true>", nullptr},
      {"<%%v>", '%', "<>", nullptr},
      {"%.1f%f", '%', "2.5", nullptr},
      {"%%f", '%', "2.5", nullptr},
      {"$%d$i", '$', "$42", nullptr},  // the format starts at the escape character
      {"$100%%=%d$i", '$', "$100%=42", nullptr},
      {"$literal$i", '$', "$literal", nullptr},
      {"no escapes", '%', "no escapes", nullptr},
      {"%d", '%', nullptr, "Syntax error at prompt position 0"},
      {"%d%", '%', nullptr, "No symbol \"\" in current context."},
      {"ab%d%i%", '%', nullptr, "Syntax error at prompt position 6"},
      {"ab%s%i", '%', nullptr, "bad format at prompt position 2"},
      {"%n%i", '%', nullptr, "bad format at prompt position 0"},
      {"%*d%i", '%', nullptr, "bad format at prompt position 0"},
      {"%ld%i", '%', nullptr, "bad format at prompt position 0"},
      {"%f%i", '%', nullptr, "bad format at prompt position 0"},
      {"%d%f", '%', nullptr, "bad format at prompt position 0"},
      {"%d%s", '%', nullptr, "bad format at prompt position 0"},
      {"%#s%s", '%', nullptr, "bad format at prompt position 0"},
      {"%05s%s", '%', nullptr, "bad format at prompt position 0"},
      {"%.3c%c", '%', nullptr, "bad format at prompt position 0"},
      {"$%d%d$i", '$', nullptr, "bad format at prompt position 0"},
      {"$%d %s$s", '$', nullptr, "bad format at prompt position 0"},
      {"%%x", '%', nullptr, "bad data type at prompt position 0"},
      {"%%nosuch", '%', nullptr, "No symbol \"nosuch\" in current context."},
  };
  for (const prompt_case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string shown;
    std::string error = error_of([&] {
      shown = format_prompt(c.text, static_cast<unsigned char>(c.escape), fake_value);
    });
    if (c.shown) {
      EXPECT_EQ(error, "(no error)");
      EXPECT_EQ(shown, c.shown);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST_F(top_prompt, stays_within_its_room)
{
  std::string long_text(300, 'a');
  // The result holds at most 255 characters; the rest of the text is dropped.
  EXPECT_EQ(format_prompt(long_text.c_str(), '%', fake_value), std::string(255, 'a'));

  // A width past the room is printed into the room only.
  std::string wide = format_prompt("%300d%i", '%', fake_value);
  // The digits are kept, as if the width were 255: 253 blanks and "42". Below, ten characters are
  // already used, so only 245 of those 255 fit, the digits fall off and the z's find no room.
  EXPECT_EQ(wide, std::string(253, ' ') + "42");
  std::string late = format_prompt(("0123456789%300d%i," + std::string(20, 'z')).c_str(), '%',
                                   fake_value);
  EXPECT_EQ(late, "0123456789" + std::string(245, ' '));

  // A string is cut at the room left; a number needs 16 characters of it.
  std::string near_end(253, 'x');
  // With 253 characters used, two remain, which is enough for "ma" of "main".
  EXPECT_EQ(format_prompt((near_end + "%%s").c_str(), '%', fake_value), near_end + "ma");
  std::string fifteen_left(240, 'x');
  // With 240 used, 15 remain, one too few for a number. The number is left out, but the plain text
  // after it still follows.
  EXPECT_EQ(format_prompt((fifteen_left + "%%i!").c_str(), '%', fake_value),
            fifteen_left + "!");

  // A format is at most 39 characters, so a longer one loses its conversion.
  std::string long_format = "%" + std::string(38, '-') + "d%i";
  EXPECT_EQ(error_of([&] { format_prompt(long_format.c_str(), '%', fake_value); }),
            "bad format at prompt position 0");
}

TEST_F(top_prompt, current_prompt_falls_back_to_the_plain_text)
{
  set_prompt_text("(%d%7,) ");
  // The escape character is 0 here, which turns formatting off, so the text comes back as it is.
  EXPECT_EQ(current_prompt(), "(%d%7,) ");
  prompt_escape_char = '%';
  // Unlike the cases above, this goes through the program's own evaluator: the expression 7 is
  // printed by %d and its comma is dropped.
  EXPECT_EQ(current_prompt(), "(7) ");
  EXPECT_EQ(captured_err(), "");

  set_prompt_text("(%s%7,) ");
  // An integer does not fit %s. A prompt must still be shown, so the plain text is used and the
  // error is reported beside it.
  EXPECT_EQ(current_prompt(), "(%s%7,) ");
  EXPECT_EQ(captured_err(), "bad formatted prompt: bad format at prompt position 1\n");

  // Cut down to a byte, 300 would become 44, the comma, which this text contains; the value has to
  // be compared whole.
  prompt_escape_char = 300;  // no character is the escape
  EXPECT_EQ(current_prompt(), "(%s%7,) ");
}

// Reading logical lines.

using top_reading = top_fixture;

TEST_F(top_reading, assembles_logical_lines)
{
  // Each expected line is one call, and nullopt stands for the end of the input. The last field is
  // the line that an empty one would repeat from then on.
  struct reading_case {
    std::string input;
    int repeat;
    std::vector<std::optional<std::string>> lines;  // up to and with the end
    const char *saved_after;
  };
  // A backslash joins lines, but one at the very end of the input leaves no complete line. An
  // empty or blank line gives the saved one only when repeat is set. The "server " prefix is cut
  // off only when something follows it. A comment is dropped only where it starts the line, and
  // the blanks before it remain as the command. A carriage return before the newline goes, and a
  // NUL stays in the line.
  const std::vector<reading_case> cases = {
      {"echo b\\\nc\n", 0, {"echo bc", std::nullopt}, ""},
      {"abc\n\n  \t\n", 1, {"abc", "abc", "abc", std::nullopt}, "abc"},
      {"abc\n\n", 0, {"abc", "", std::nullopt}, ""},
      {"server x y\n\n", 1, {"x y", "", std::nullopt}, ""},
      {"server \n", 0, {"server ", std::nullopt}, ""},
      {"   # note\n\n", 1, {"   ", "   ", std::nullopt}, "   "},
      {"cmd # not a comment\n", 1, {"cmd # not a comment", std::nullopt}, "cmd # not a comment"},
      {"dos\r\n", 0, {"dos", std::nullopt}, ""},
      {"last", 0, {"last", std::nullopt}, ""},
      {"half\\", 0, {std::nullopt}, ""},
      {std::string("ab\0cd\n", 6), 0, {std::string("ab\0cd", 5), std::nullopt}, ""},
      {"", 1, {std::nullopt}, ""},
  };
  for (const reading_case &c : cases) {
    SCOPED_TRACE(c.input);
    // Otherwise an empty line in this case could repeat a command from the one before.
    saved_command_line.clear();
    use_input(c.input);
    for (const auto &expected : c.lines)
      EXPECT_EQ(read_command_line(nullptr, c.repeat), expected);
    EXPECT_EQ(saved_command_line, c.saved_after);
  }
}

// The empty third line repeats "first", because the server line in between was not saved. The flag
// is set for that one line and cleared again by the next read.
TEST_F(top_reading, server_lines_are_neither_repeated_nor_kept)
{
  use_input("first\nserver second\n\n");
  EXPECT_EQ(read_command_line(nullptr, 1), "first");
  EXPECT_EQ(server_command, 0);
  EXPECT_EQ(read_command_line(nullptr, 1), "second");
  EXPECT_EQ(server_command, 1);
  EXPECT_EQ(read_command_line(nullptr, 1), "first");
  EXPECT_EQ(server_command, 0);
}

TEST_F(top_reading, prompts_once_per_logical_line)
{
  // The second physical line only continues the first, so it is read without a prompt of its own.
  use_input("a\\\nb\n");
  EXPECT_EQ(read_command_line("P> ", 0), "ab");
  EXPECT_EQ(captured_out(), "P> ");

  clear_captured();
  annotation_level = 2;
  instream = stdin;  // annotations are for the terminal's reader only
  use_input("x\n");
  EXPECT_EQ(read_command_line("P> ", 0, "prompt"), "x");
  EXPECT_EQ(captured_out(), "P> ");
}

// A message that ends near the width leaves a wrap point; the command read
// after the prompt starts its output on the prompt's line all the same.
TEST_F(top_reading, output_after_a_prompt_does_not_wrap_with_the_text_before_it)
{
  int saved_width = chars_per_line;
  chars_per_line = 80;
  // The width was assigned directly, so the buffer for held text has to be fitted to it, here and
  // again when the old width returns.
  resize_held_text();
  // The 78 characters and the 3 of the prompt make 81, just past the width. If the wrap point were
  // still active, a newline would appear between the message and the prompt.
  const std::string message(78, 'm');
  print_paged("%s", message.c_str());
  mark_wrap_point("");
  use_input("echo ok\n");
  EXPECT_EQ(read_command_line("P> ", 0), "echo ok");
  print_paged("ok\n");
  EXPECT_EQ(captured_out(), message + "P> ok\n");
  chars_per_line = saved_width;
  resize_held_text();
}

TEST_F(top_reading, takes_a_one_megabyte_line_whole)
{
  // Far longer than any fixed line buffer would be likely to hold. The second read shows that
  // nothing of it spills into the next line.
  std::string line(1 << 20, 'x');
  use_input(line + "\nnext\n");
  EXPECT_EQ(read_command_line(nullptr, 0), line);
  EXPECT_EQ(read_command_line(nullptr, 0), "next");
}

TEST_F(top_reading, numbers_the_lines_of_a_sourced_file)
{
  use_input("one\ntwo\n");
  // A source name switches on the counting of lines. Each line read rebuilds the error prefix from
  // the saved text, the name and the number, so after two lines it says "cmds:2".
  source_file_name = "cmds";
  source_error_text = "saved ";
  read_command_line(nullptr, 0);
  read_command_line(nullptr, 0);
  ASSERT_NE(error_prefix, nullptr);
  EXPECT_STREQ(error_prefix, "saved cmds:2: Error in sourced command file:\n");
}

// Commands of the tables below record what they were given.
struct recorded_call {
  // Empty when the command got a null argument, as it does for a line with nothing but its name.
  std::optional<std::string> args;
  int from_tty;
  bool operator==(const recorded_call &) const = default;
};
// Command functions are plain pointers without a context, so they share this list; the fixture
// clears it on both sides of a test.
std::vector<recorded_call> calls;

void record_call(const char *args, int from_tty)
{
  calls.push_back({args ? std::optional<std::string>(args) : std::nullopt, from_tty});
}

void fail_call(const char *, int)
{
  report_error("boom");
}

// Runs the file named by its argument as a command file.
void nest_call(const char *args, int)
{
  // Run from within another command file, this gives the nested reading that the error prefix
  // tests need.
  FILE *file = std::fopen(args, "r");
  ASSERT_NE(file, nullptr);
  run_script_file(file, args);
}

// Fails after the inner file has been read to its end, while the outer file is still on the same
// line.
void nest_then_fail_call(const char *args, int from_tty)
{
  nest_call(args, from_tty);
  report_error("after");
}

// Registers a small command table for the dispatcher. Besides the recording and failing commands
// it holds a topic, which has no function, and a set command that stores its text in literal.
class top_dispatch : public top_fixture {
protected:
  void SetUp() override
  {
    top_fixture::SetUp();
    calls.clear();
    top = &command_list_roots.top_list;
    register_command("rec", hc_support, record_call, "Record.", top);
    register_command("fail", hc_support, fail_call, "Fail.", top);
    register_command("nest", hc_support, nest_call, "Nest.", top);
    register_command("nestfail", hc_support, nest_then_fail_call, "Nest, then fail.", top);
    // Has the same function as rec, so a difference in the recorded arguments comes from the
    // dispatcher, which keeps trailing blanks for this name.
    register_command("complete", hc_obscure, record_call, "Complete.", top);
    register_command("topic", hc_support, nullptr, "A help topic.", top);
    command_list_element *set = register_set_command("lit", hc_support, var_literal_string,
                                                     &literal, "Set lit.", top);
    (void)set;
  }

  void TearDown() override
  {
    // The set command stores allocated text here, or nothing was set and the pointer is still
    // null.
    std::free(literal);
    calls.clear();
    top_fixture::TearDown();
  }

  // A user-defined command of one body line.
  command_list_element *user_command(const char *name, const char *line)
  {
    // A user-defined command has no function; the dispatcher runs the lines of its body instead.
    command_list_element *c = register_command(name, hc_user_defined, nullptr, "User.", top);
    c->user_lines = new control_node;
    c->user_lines->line = line;
    // Remembered for free_bodies, which a test has to call itself before it ends.
    owned_bodies.push_back(c);
    return c;
  }

  // Frees the bodies only; the commands stay in the table. Links to them as hooks have to be
  // cleared first.
  void free_bodies()
  {
    for (command_list_element *c : owned_bodies)
      free_control_nodes(&c->user_lines);
    owned_bodies.clear();
  }

  command_list_element **top = nullptr;
  char *literal = nullptr;
  std::vector<command_list_element *> owned_bodies;
};

TEST_F(top_dispatch, hands_each_command_its_arguments)
{
  struct dispatch_case {
    const char *line;
    int from_tty;
    int confirm;
    std::vector<recorded_call> expected;
  };
  // Blanks around the argument go, upper case and a unique abbreviation both find the command, and
  // "complete" keeps its trailing blanks. With confirmation off, a typed line reaches the command
  // with from_tty 0. An empty or blank line runs nothing.
  const std::vector<dispatch_case> cases = {
      {"rec", 1, 1, {{std::nullopt, 1}}},
      {"rec  a b \t ", 1, 1, {{"a b", 1}}},
      {" \trec\targ", 0, 1, {{"arg", 0}}},
      {"REC x", 0, 1, {{"x", 0}}},
      {"re x", 0, 1, {{"x", 0}}},
      {"rec x", 1, 0, {{"x", 0}}},  // from_tty goes through "confirm"
      {"complete he  ", 1, 1, {{"he  ", 1}}},
      {"", 1, 1, {}},
      {"   \t", 1, 1, {}},
  };
  for (const dispatch_case &c : cases) {
    SCOPED_TRACE(c.line);
    calls.clear();
    caution = c.confirm;
    EXPECT_EQ(error_of([&] { dispatch_command_line(c.line, c.from_tty); }), "(no error)");
    EXPECT_EQ(calls, c.expected);
  }
  // A null line is accepted like an empty one.
  dispatch_command_line(nullptr, 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(top_dispatch, leaves_set_arguments_untrimmed)
{
  // The blanks before the value go, but the blank and tab behind it are part of a literal string
  // and stay. The same line end is trimmed for rec.
  dispatch_command_line("lit  value \t", 0);
  ASSERT_NE(literal, nullptr);
  EXPECT_STREQ(literal, "value \t");
}

TEST_F(top_dispatch, reports_what_is_not_a_command)
{
  struct error_case {
    const char *line;
    const char *error;
  };
  // "%%%" has no character that can belong to a command name, so the name in the message is empty.
  // A topic is found in the table but cannot be run.
  const std::vector<error_case> cases = {
      {"nosuch", "Undefined command: \"nosuch\".  Try \"help\"."},
      {"topic", "That is not a command, just a help topic."},
      {"fail now", "boom"},
      {"%%%", "Undefined command: \"\".  Try \"help\"."},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(error_of([&] { dispatch_command_line(c.line, 1); }), c.error);
  }
}

TEST_F(top_dispatch, runs_hooks_and_user_commands)
{
  // Walks the list from its head. The loop has no check for the end, so it relies on SetUp having
  // registered rec.
  command_list_element *rec = *top;
  while (std::strcmp(rec->name, "rec") != 0)
    rec = rec->next;
  command_list_element *pre = user_command("hook-rec", "rec before");
  command_list_element *post = user_command("hookpost-rec", "rec after");
  // A hook is linked in both directions, from the command to its hook and back, and this has to be
  // done by hand because register_command does not look at the hook names here.
  rec->run_before = pre;
  pre->runs_before = rec;
  rec->run_after = post;
  post->runs_after = rec;
  user_command("greet", "rec hello $arg0");

  dispatch_command_line("rec x", 1);
  dispatch_command_line("greet world", 1);
  // Hooks run around the typed rec and also around the one inside greet. The rec within a hook
  // does not start the hooks again, or "before" would call itself without end. Only the typed line
  // has from_tty 1; lines from a body have 0, and $arg0 becomes "world".
  std::vector<recorded_call> expected = {{"before", 0}, {"x", 1},     {"after", 0},
                                         {"before", 0}, {"hello world", 0}, {"after", 0}};
  EXPECT_EQ(calls, expected);
  // Unlinked before the bodies are freed, so that rec does not keep pointing to hooks without a
  // body.
  rec->run_before = rec->run_after = nullptr;
  free_bodies();
}

TEST_F(top_dispatch, warns_once_about_a_deprecated_command)
{
  command_list_element *old = register_command("old", hc_support, record_call, "Old.", top);
  mark_command_deprecated(old, "rec");
  dispatch_command_line("old 1", 0);
  dispatch_command_line("old 2", 0);
  // The warning comes with the first use only, while both uses still run the command.
  EXPECT_EQ(captured_out(), "Warning: command 'old' is deprecated.\nUse 'rec'.\n\n");
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(top_dispatch, a_typed_empty_line_repeats_until_suppressed)
{
  // Records its call and then asks not to be repeated, so the empty line after it must do nothing.
  register_command("dont", hc_support, [](const char *a, int t) {
    record_call(a, t);
    suppress_command_repeat();
  }, "Dont.", top);
  // Repetition and its suppression are for lines from standard input.
  set_prompt_text("(wyr) ");
  std::FILE *input = use_input("rec 1\n\ndont\n\n");
  std::FILE *saved_stdin = stdin;
  // The loop treats lines as typed only when instream is stdin itself, so stdin is pointed to the
  // test's file and put back before the checks.
  stdin = input;
  instream = stdin;
  synchronous_command_loop();
  stdin = saved_stdin;
  std::vector<recorded_call> expected = {{"1", 1}, {"1", 1}, {std::nullopt, 1}};
  EXPECT_EQ(calls, expected);
  // One prompt for each of the four lines and one for the read that meets the end of the input.
  EXPECT_EQ(captured_out(), "(wyr) (wyr) (wyr) (wyr) (wyr) ");
}

TEST_F(top_dispatch, a_listing_typed_with_an_argument_continues_when_repeated)
{
  register_command("hist", hc_support, show_command_history, "History.", top);
  for (int i = 1; i <= 40; i++)
    history_append_line(("line " + std::to_string(i)).c_str());

  // Runs a listing and gives the numbers of its first and last line.
  auto numbers_shown = [&](const char *line, int from_tty) {
    stream_rewind(out_stream);
    dispatch_command_line(line, from_tty);
    std::string out = captured_out();
    std::vector<int> numbers;
    // Reads the number at the start of each line. The output has to end with a newline: find plus
    // one then equals the size and ends the loop, whereas a failed find would give 0 and start
    // over.
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
      numbers.push_back(std::atoi(out.c_str() + at));
    return std::make_pair(numbers.front(), numbers.back());
  };

  // The loop that reads commands normally saves the line. The dispatcher is called directly here,
  // so the test does it.
  saved_command_line = "hist 20";
  // Ten entries are shown around the one asked for, 15 to 24 for 20. The typed command changes the
  // line to repeat into "hist +", which continues with 25 to 34.
  EXPECT_EQ(numbers_shown("hist 20", 1), std::make_pair(15, 24));
  EXPECT_EQ(saved_command_line, "hist +");
  EXPECT_EQ(numbers_shown(saved_command_line.c_str(), 1), std::make_pair(25, 34));
  EXPECT_EQ(numbers_shown("hist +", 1), std::make_pair(31, 40));  // never past the end
  EXPECT_EQ(numbers_shown("hist", 1), std::make_pair(31, 40));
  // Centred on 2 the window would start before the first entry, so it is moved to 1 to 10.
  EXPECT_EQ(numbers_shown("hist 2", 0), std::make_pair(1, 10));
  EXPECT_EQ(error_of([&] { dispatch_command_line("hist x", 0); }),
            "No symbol table is loaded.  Use the \"file\" command.");
}

TEST_F(top_dispatch, an_error_in_a_nested_command_file_names_its_own_line)
{
  std::string inner = temp_path("inner");
  std::string outer = temp_path("outer");
  auto write = [](const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
  };
  auto run_outer = [&] {
    clear_captured();
    std::FILE *file = std::fopen(outer.c_str(), "r");
    // Catching the error here lets its message, with the prefix in front, reach the captured error
    // stream.
    catch_kind([&] { run_script_file(file, outer.c_str()); });
  };
  const std::string outer_prefix = ": Error in sourced command file:\n";

  // The inner file's prefix follows the outer one in force when it opened.
  write(inner, "rec in\nfail\n");
  write(outer, "rec out\nnest " + inner + "\nrec unreached\n");
  run_outer();
  // Both files failed on their second line: the outer one where it calls nest, the inner one at
  // fail.
  EXPECT_EQ(captured_err(), outer + ":2" + outer_prefix + inner + ":2" + outer_prefix + "boom\n");

  // Once the inner file is done, the outer line's prefix is whole again,
  // also for an error on the very line that read the inner file.
  write(inner, "rec in\n");
  write(outer, "nest " + inner + "\nfail\n");
  run_outer();
  EXPECT_EQ(captured_err(), outer + ":2" + outer_prefix + "boom\n");
  write(outer, "nestfail " + inner + "\n");
  run_outer();
  EXPECT_EQ(captured_err(), outer + ":1" + outer_prefix + "after\n");
  std::remove(inner.c_str());
  std::remove(outer.c_str());
}

TEST_F(top_dispatch, survives_nul_and_random_bytes_in_a_command_file)
{
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string bytes;
  for (int i = 0; i < 20000; i++)
    bytes.push_back(static_cast<char>(random() % 256));
  // The length is given because the piece contains NULs: two at the start of a line's text and one
  // between a command name and its argument.
  bytes.insert(100, std::string("\0\0rec\0x\n", 8));
  FILE *file = input_of(bytes);
  // An error leaves the command loop early. The file keeps its position, so the next round goes on
  // behind the failing line until the whole input is used.
  while (!std::feof(file)) {
    catch_kind([&] {
      FILE *saved = instream;
      instream = file;
      synchronous_command_loop();
      instream = saved;
    });
  }
  std::fclose(file);
  // After an error the assignment at the end of the lambda is skipped, so instream could still
  // point to the closed file.
  instream = nullptr;
}

// The built-in command table, fuzzed.

bool is_forbidden(const std::string &line)
{
  // Commands that would act outside the test or, like quit, end its process.
  static const char *const forbidden[] = {"shell", "make", "edit", "cd", "source", "quit"};
  command_list_element *alias, *prefix, *command;
  // Any place of the line may start a command (interpreter-exec, quotes,
  // escapes), so every one is tried.
  for (std::size_t start = 0; start < line.size(); start++) {
    // Resolving also catches abbreviations, which a search for the full names would miss. Every
    // hit rejects the line, even where the name would only have been an argument.
    if (resolve_command(line.c_str() + start, &alias, &prefix, &command))
      for (const char *name : forbidden)
        if (std::strcmp(command->name, name) == 0)
          return true;
  }
  // Catches a full name inside a longer word, where no command is resolved.
  for (const char *name : forbidden)
    if (line.find(name) != std::string::npos)
      return true;
  return false;
}

// Works on the real command table and settings, so the random lines can reach any built-in command
// that is_forbidden lets through.
class top_fuzz : public top_fixture {
protected:
  void SetUp() override
  {
    top_fixture::SetUp();
    register_builtin_commands();
    init_top_settings();
  }
  void TearDown() override
  {
    set_prompt_text("(wyr) ");
    top_fixture::TearDown();
  }
};

TEST_F(top_fuzz, random_lines_raise_errors_and_never_crash)
{
  // Names of commands and settings are mixed with values at the limits, such as 4294967296, which
  // is one past the largest unsigned 32-bit number, and with quotes and brackets that are left
  // open.
  const std::vector<std::string> words = {
      "echo", "help", "show", "set", "info", "pwd", "dont-repeat", "complete", "apropos",
      "define", "document", "if", "while", "end", "else", "prompt", "confirm", "history", "size",
      "save", "filename", "expansion", "editing", "annotate", "prompt-escape-char", "version",
      "commands", "user", "debug", "all", "on", "off", "0", "-1", "42", "4294967296", "\\",
      "\\n", "\"", "'", "#", "+", "%d%", "$arg0", "$arg9", "interpreter-exec", "console", "mi",
      "foo", "x", ",", "*", "[", "(", "verbose", "max-user-call-depth", "remotebaud"};
  std::mt19937 random(2024);
  int runs = 0;
  // Commands such as define or while read further lines; with an empty file they meet the end of
  // the input at once instead of waiting.
  use_input("");
  for (int i = 0; i < 3000; i++) {
    std::string line;
    // One line in five is made of random bytes from 1 to 255. NUL is left out because the line is
    // passed on as a C string.
    if (random() % 5 == 0) {
      for (int n = random() % 40; n > 0; n--)
        line.push_back(static_cast<char>(1 + random() % 255));
    } else {
      for (int n = random() % 7; n > 0; n--) {
        line += words[random() % words.size()];
        // Three words in four are followed by a space, one in eight by a tab, and one in eight by
        // nothing, which joins it to the next.
        line += random() % 4 ? " " : (random() % 2 ? "\t" : "");
      }
    }
    if (is_forbidden(line))
      continue;
    int kind = catch_kind([&] { dispatch_command_line(line.c_str(), random() % 2); });
    // An error is a proper answer to a random line; a quit is not, since no interrupt was sent.
    EXPECT_TRUE(kind == 0 || kind == RETURN_ERROR) << line;
    EXPECT_EQ(quit_at_once_depth, 0) << line;
    runs++;
    // A line may have changed these two settings, and the lines after it should not depend on
    // that.
    caution = 1;
    max_user_call_depth = 1024;
  }
  // Guards the test itself: a filter that rejected nearly everything would otherwise let it pass
  // without trying much.
  EXPECT_GT(runs, 1000);
}

// The history list and file.

using top_history = top_fixture;

TEST_F(top_history, limits_and_numbers_the_entries)
{
  for (int i = 1; i <= 5; i++)
    history_append_line(("e" + std::to_string(i)).c_str());
  history_limit_entries(3);
  // Five entries cut to three leave e3 to e5. Entries keep their numbers when older ones go, so
  // the base moves to 3 and number 2 finds nothing.
  EXPECT_EQ(history_base(), 3);
  EXPECT_EQ(history_length(), 3);
  EXPECT_EQ(history_entry_by_number(2), nullptr);
  ASSERT_NE(history_entry_by_number(3), nullptr);
  EXPECT_EQ(history_entry_by_number(3)->text, "e3");
  history_append_line("e6");
  // The limit stays in force for later entries: adding e6 pushes out e3.
  EXPECT_EQ(history_base(), 4);
  EXPECT_EQ(history_entry_by_number(6)->text, "e6");
  EXPECT_EQ(history_entry_by_number(7), nullptr);
  history_unlimit_entries();
  history_append_line("e7");
  // Lifting the limit brings nothing back, so the list holds e4 to e7.
  EXPECT_EQ(history_length(), 4);
  history_limit_entries(0);
  EXPECT_EQ(history_length(), 0);
  std::string expansion;
  // On failure the result is -1, and the message takes the place of the expanded line.
  EXPECT_EQ(history_expand_line("!!", &expansion), -1);
  EXPECT_EQ(expansion, "!!: event not found");
}

TEST_F(top_history, file_round_trip)
{
  std::string path = temp_path("history");
  history_append_line("first");
  history_append_line("second line");
  EXPECT_EQ(history_save_file(path.c_str()), 0);
  EXPECT_EQ(file_text(path), "first\nsecond line\n");
  history_clear_entries();
  std::FILE *file = std::fopen(path.c_str(), "a");
  // Adds an empty line, which makes no entry, and a last line without its newline, which is not
  // read. Two entries remain.
  std::fputs("\nthird", file);
  std::fclose(file);
  EXPECT_EQ(history_load_file(path.c_str()), 0);
  EXPECT_EQ(history_length(), 2) << "a last line without its newline is not read";
  // Clearing the list also starts the numbering over, so the second loaded line is number 2.
  EXPECT_EQ(history_entry_by_number(2)->text, "second line");
  std::remove(path.c_str());
  EXPECT_NE(history_load_file(path.c_str()), 0);
  EXPECT_NE(history_save_file("/nonexistent-dir/history"), 0);
}

TEST_F(top_history, setup_takes_the_environment_then_the_settings)
{
  // HISTSIZE wins over a size that is already set. Without a usable value the earlier size stays,
  // and a size of 0 becomes 256; "abc" and "-3" count as unusable. A number too large for an int
  // is cut to 0x7FFFFFFF.
  struct setup_case {
    const char *histsize;
    int size_before;
    int size_after;
    int entries_kept;  // of 300 appended
  };
  const std::vector<setup_case> cases = {
      {nullptr, 0, 256, 256},      {"5", 0, 5, 5},      {"5", 100, 5, 5},
      {nullptr, 100, 100, 100},    {"abc", 0, 256, 256}, {"-3", 0, 256, 256},
      {"99999999999", 0, 0x7FFFFFFF, 300}, {nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 300},
  };
  std::string path = temp_path("histfile");
  setenv("WYRHISTFILE", path.c_str(), 1);
  for (const setup_case &c : cases) {
    SCOPED_TRACE(c.histsize ? c.histsize : "(unset)");
    if (c.histsize)
      setenv("HISTSIZE", c.histsize, 1);
    else
      unsetenv("HISTSIZE");
    history_size = c.size_before;
    history_clear_entries();
    // Lifts the limit set by the case before, so that entries_kept depends on this case alone.
    history_unlimit_entries();
    setup_command_history();
    EXPECT_EQ(history_size, c.size_after);
    // More lines than the default of 256, so that the smaller limits show in the length, while the
    // largest one keeps all 300.
    for (int i = 0; i < 300; i++)
      history_append_line("x");
    EXPECT_EQ(history_length(), c.entries_kept);
  }
  unsetenv("HISTSIZE");
  EXPECT_STREQ(history_filename, path.c_str());

  unsetenv("WYRHISTFILE");
  std::free(history_filename);
  // With neither the variable nor a name set, the setup falls back to a file in the current
  // directory. Null also keeps the freed pointer from being used again.
  history_filename = nullptr;
  setup_command_history();
  EXPECT_EQ(history_filename, current_directory + "/.wyr_history");
}

// The settings.

class top_settings : public top_fixture {
protected:
  void SetUp() override
  {
    top_fixture::SetUp();
    roots = &command_list_roots;
    // The set and show prefixes come before the two history prefixes, which are placed in their
    // lists, and the settings come last because they are added to all four.
    register_prefix_command("set", hc_support, nullptr, "Set.", &roots->set_list, "set ", 0,
                            &roots->top_list);
    register_prefix_command("show", hc_support, nullptr, "Show.", &roots->show_list, "show ", 0,
                            &roots->top_list);
    register_prefix_command("history", hc_support, set_history_command, "Set history.",
                            &roots->set_history_list, "set history ", 0, &roots->set_list);
    register_prefix_command("history", hc_support, nullptr, "Show history.",
                            &roots->show_history_list, "show history ", 0, &roots->show_list);
    init_top_settings();
  }

  void TearDown() override
  {
    set_prompt_text("(wyr) ");
    top_fixture::TearDown();
  }

  // Runs a line as if from a command file and returns the ordinary output followed by the error
  // output. An error is caught, so its message is part of the result.
  std::string run(const char *line)
  {
    stream_rewind(out_stream);
    stream_rewind(err_stream);
    catch_kind([&] { dispatch_command_line(line, 0); });
    // Text behind a wrap point is still held at this stage and would be missing from the captured
    // output.
    mark_wrap_point(nullptr);
    return captured_out() + captured_err();
  }

  command_roots *roots = nullptr;
};

TEST_F(top_settings, show_and_set_through_the_dispatcher)
{
  struct setting_case {
    const char *line;
    const char *output;
  };
  // The lines build on one another, so their order matters: each show reports what the sets before
  // it left. The prompt is stored with a real tab and shown with the escape again. The size -5 is
  // read as unsigned, 4294967296 - 5 = 4294967291, and refused; a size of 0 means unlimited.
  const std::vector<setting_case> cases = {
      {"show confirm", "Whether to confirm potentially dangerous operations is on.\n"},
      {"set confirm offx", "\"on\" or \"off\" expected.\n"},
      {"set confirm off", ""},
      {"show confirm", "Whether to confirm potentially dangerous operations is off.\n"},
      {"show prompt", "Wyr's prompt is \"(wyr) \".\n"},
      {"set prompt >\\t ", ""},
      {"show prompt", "Wyr's prompt is \">\\t \".\n"},
      {"set history size -5", "integer 4294967291 out of range\n"},
      {"set history size 0", ""},
      {"show history size", "The size of the command history is unlimited.\n"},
      {"show history save", "Saving of the history record on exit is off.\n"},
      {"show editing", "Editing of command lines as they are typed is on.\n"},
      {"set annotate 1", ""},
      {"show annotate", "Annotation_level is 1.\n"},
      {"show prompt-escape-char", "Escape character for formatting of wyr's prompt is 0.\n"},
      {"dont-repeat", ""},
  };
  for (const setting_case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), c.output);
  }
  EXPECT_EQ(caution, 0);
  EXPECT_STREQ(prompt_text, ">\t ");
  EXPECT_EQ(annotation_level, 1);
}

TEST_F(top_settings, the_history_size_limits_the_list)
{
  for (int i = 0; i < 10; i++)
    history_append_line("x");
  run("set history size 4");
  // Setting the size cuts the existing list at once instead of waiting for the next entry.
  EXPECT_EQ(history_length(), 4);
  run("set history size 0");
  for (int i = 0; i < 10; i++)
    history_append_line("x");
  // The four entries left and ten new ones: size 0 lifts the limit and does not empty the list,
  // unlike history_limit_entries(0).
  EXPECT_EQ(history_length(), 14);
}

TEST_F(top_settings, set_history_alone_lists_its_subcommands)
{
  // The expected text depends on the width: the line up to "for full " takes 73 columns, and the
  // 14 of "documentation." would pass 80.
  chars_per_line = 80;
  resize_held_text();
  std::string listing = run("set history");
  EXPECT_EQ(listing,
            "\"set history\" must be followed by the name of a history subcommand.\n"
            "List of set history subcommands:\n\n"
            "set history filename -- Set the filename in which to record the command history\n"
            "set history save -- Set saving of the history record on exit\n"
            "set history size -- Set the size of the command history\n\n"
            "Type \"help set history\" followed by set history subcommand name for full \n"
            "documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
}

TEST_F(top_settings, verbose_changes_its_help_texts)
{
  // The registered setting writes through this address, so it may be used only while the test
  // runs.
  int verbose = 0;
  register_set_show_on_off("verbose", hc_support, &verbose, "Set verbosity.", "Show verbosity.",
                           on_set_verbose, nullptr, &roots->set_list, &roots->show_list);
  run("set verbose on");
  // The notifier replaces the help text that show prints from, which is why the two sentences
  // differ in more than their last word.
  EXPECT_EQ(run("show verbose"), "Verbose printing of informational messages is on.\n");
  run("set verbose off");
  EXPECT_EQ(run("show verbose"), "Verbosity is off.\n");
}

// Quitting.

using top_quit = top_fixture;

TEST_F(top_quit, exits_with_the_status_given)
{
  // The exit happens in a child process, so the test goes on. The argument is evaluated as an
  // expression and gives the status; without one it is 0.
  EXPECT_EXIT(quit_command("3", 0), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(quit_command(nullptr, 1), testing::ExitedWithCode(0), "");
  // An argument that cannot be evaluated must raise an error and not end the program, so no child
  // is needed.
  EXPECT_EQ(error_of([] { quit_command("nosuch", 1); }),
            "No symbol table is loaded.  Use the \"file\" command.");
}

TEST_F(top_quit, saves_the_history_when_asked)
{
  std::string path = temp_path("quit-history");
  // Removes a file left by an earlier run, so that the text found later was written by this one.
  std::remove(path.c_str());
  history_append_line("kept");
  history_save = 1;
  // Allocated, because the fixture's saved_text frees it at the end.
  history_filename = strdup(path.c_str());
  // The child has its own copy of the history and writes the file on its way out; the parent then
  // reads it from disk.
  EXPECT_EXIT(quit_debugger_now(nullptr, 0), testing::ExitedWithCode(0), "");
  EXPECT_EQ(file_text(path), "kept\n");
  std::remove(path.c_str());
}

// Signals.

class top_signals : public top_fixture {
protected:
  // The signals whose handling is saved and restored around each test; saved uses the same
  // indexes.
  static constexpr int handled[] = {SIGINT, SIGTRAP, SIGQUIT, SIGHUP, SIGFPE, SIGTSTP};
  void SetUp() override
  {
    top_fixture::SetUp();
    // With a null new action the call only reads the current one.
    for (std::size_t i = 0; i < std::size(handled); i++)
      sigaction(handled[i], nullptr, &saved[i]);
  }
  void TearDown() override
  {
    for (std::size_t i = 0; i < std::size(handled); i++)
      sigaction(handled[i], &saved[i], nullptr);
    // An interrupt recorded but not acted on would otherwise raise a quit in a later test.
    quit_requested = 0;
    top_fixture::TearDown();
  }
  struct sigaction saved[std::size(handled)] = {};
};

TEST_F(top_signals, handlers_only_record_and_reads_act)
{
  install_signal_handlers();
  kill(getpid(), SIGQUIT);  // ignored
  // The signal arrives before kill returns, as the test has one thread here. The handler only
  // records it, and the error is raised by the call below, which also clears the record.
  kill(getpid(), SIGFPE);
  EXPECT_EQ(error_of([] { act_on_recorded_signals(); }), "Erroneous arithmetic operation.");
  EXPECT_EQ(error_of([] { act_on_recorded_signals(); }), "(no error)");

  kill(getpid(), SIGFPE);
  use_input("line\n");
  // The recorded signal is acted on before the line is consumed, so the same line is still there
  // for the next read.
  EXPECT_EQ(error_of([] { read_command_line(nullptr, 0); }), "Erroneous arithmetic operation.");
  EXPECT_EQ(read_command_line(nullptr, 0), "line");
}

TEST_F(top_signals, a_hangup_quits_through_the_quit_path)
{
  std::string path = temp_path("hangup-history");
  std::remove(path.c_str());
  history_append_line("before hangup");
  history_save = 1;
  history_filename = strdup(path.c_str());
  // The whole sequence runs in the child. Status 9 is reached only if the hangup did not quit, and
  // so differs from the 0 expected.
  EXPECT_EXIT(
      {
        install_signal_handlers();
        kill(getpid(), SIGHUP);
        act_on_recorded_signals();
        std::_Exit(9);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(file_text(path), "before hangup\n");
  std::remove(path.c_str());
}

TEST_F(top_signals, an_ignored_hangup_stays_ignored)
{
  // Set before the handlers are installed, as for a program started to outlive its terminal.
  // Installing must leave this choice alone; otherwise the hangup would end the test process.
  std::signal(SIGHUP, SIG_IGN);
  install_signal_handlers();
  kill(getpid(), SIGHUP);
  act_on_recorded_signals();
  EXPECT_EQ(quit_requested, 0);
}

TEST_F(top_signals, an_interrupt_breaks_a_waiting_read)
{
  install_signal_handlers();
  // Nothing is written to the pipe and its write end stays open, so the read neither gets data nor
  // meets an end and has to wait.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE *reading = fdopen(fds[0], "r");
  instream = reading;
  // The signal has to go to this thread. Sent to the process, it could be taken by the
  // interrupting thread and leave the read waiting.
  pthread_t reader = pthread_self();
  // Atomic because one thread sets it while the other polls it.
  std::atomic<bool> done = false;
  // Repeated, since a signal that comes before the read waits is only
  // recorded; the next one breaks the wait.
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(reader, SIGINT);
      usleep(10000);
    }
  });
  int kind = catch_kind([] { read_command_line(nullptr, 0); });
  done = true;
  // Joined before the checks and before the stream is closed, so that no further interrupt arrives
  // during them.
  interrupter.join();
  EXPECT_EQ(kind, RETURN_QUIT);
  EXPECT_EQ(quit_at_once_depth, 0);
  // Also closes fds[0], which the stream owns; the write end is a bare descriptor and is closed on
  // its own.
  std::fclose(reading);
  close(fds[1]);
  instream = nullptr;
}

}  // namespace
