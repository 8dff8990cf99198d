// The MI input side: lines split into token, command and arguments, the
// command table's index, the C-quoted argument splitter and the option
// parser.

#include "mi/mi_cmds.h"
#include "mi/mi_parse.h"

#include "common/debugger_start.h"
#include "core/errors.h"
#include "core/ui_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Feeds input lines and argument strings to the MI parser and compares the resulting records,
// vectors and error text. The fixture swaps mi_raw_stdout for a memory stream, and written() hands
// back what a parse wrote and rewinds the stream for the next case. The command table and option
// tests run without the fixture and need only start_debugger_once() first. options_of drives
// mi_getopt_long until it returns a negative value or raises an error, and folds the calls into
// one string to compare.
class mi_parser : public testing::Test {
protected:
  void SetUp() override
  {
    start_debugger_once();
    saved_raw = mi_raw_stdout;
    mi_raw_stdout = new_memory_stream();
  }
  void TearDown() override
  {
    // The global still points at the test's stream here; it gets the saved one back on the next
    // line, before anything else can write.
    delete_stream(mi_raw_stdout);
    mi_raw_stdout = saved_raw;
  }
  std::string written()
  {
    std::string text = stream_to_string(mi_raw_stdout);
    // Without the rewind a loop over cases would see the earlier cases' records in front of its
    // own.
    stream_rewind(mi_raw_stdout);
    return text;
  }

  ui_file *saved_raw = nullptr;
};

struct line_case {
  const char *line;
  mi_line_kind kind;
  const char *token;
  const char *command;
  const char *args;
};

TEST_F(mi_parser, a_line_is_a_token_and_an_mi_or_console_command)
{
  // In "  42 -x" the blank between digits and dash makes it a console command, so the dash stays
  // in the command. Blanks before the arguments are dropped and those after them kept, as "now  "
  // shows. The long token exceeds a 64-bit integer and must come back digit for digit, so tokens
  // are text.
  const line_case cases[] = {
      {"123-break-list", mi_line_kind::mi_command, "123", "break-list", ""},
      {"-exec-run", mi_line_kind::mi_command, "", "exec-run", ""},
      {"  42 -x", mi_line_kind::console_command, "42", "-x", ""},
      {"info frame", mi_line_kind::console_command, "", "info frame", ""},
      {"7-exec-continue   now  ", mi_line_kind::mi_command, "7", "exec-continue", "now  "},
      {"-break-after 1 2", mi_line_kind::mi_command, "", "break-after", "1 2"},
      {"99999999999999999999999999999999999999999999999999-wyr-version",
       mi_line_kind::mi_command, "99999999999999999999999999999999999999999999999999",
       "wyr-version", ""},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.line);
    owned_mi_parse_record record = parse_mi_line(c.line);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, c.kind);
    EXPECT_EQ(record->token, c.token);
    EXPECT_EQ(record->command, c.command);
    EXPECT_EQ(record->args, c.args);
  }
  // One check after the loop is enough, because anything an accepted line wrote would still be in
  // the stream.
  EXPECT_EQ(written(), "");
}

TEST_F(mi_parser, split_arguments_are_kept_for_vector_handlers_only)
{
  // The parser sees console "echo \"a\"": two arguments, the second losing its outer quotes and
  // the backslashes before the inner ones.
  owned_mi_parse_record record = parse_mi_line("-interpreter-exec console \"echo \\\"a\\\"\"");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->argc, 2);
  EXPECT_STREQ(record->argv[0], "console");
  EXPECT_STREQ(record->argv[1], "echo \"a\"");
  EXPECT_EQ(record->argv[2], nullptr);
  EXPECT_EQ(record->args, "");

  record = parse_mi_line("-exec-continue \"a b\"");
  ASSERT_NE(record, nullptr);
  // The reverse of the case above: no vector is made and args keeps the text with its quotes.
  EXPECT_EQ(record->argc, 0);
  EXPECT_EQ(record->args, "\"a b\"");
}

TEST_F(mi_parser, lines_it_cannot_take_get_an_escaped_error_record)
{
  // An unknown command is reported by its name alone, so the x after foo\bar is absent, while a
  // splitting error quotes the command with its arguments. Quotes and backslashes in either gain a
  // backslash, and the token stands before ^error.
  const std::pair<const char *, const char *> cases[] = {
      {"-foo", "^error,msg=\"Undefined MI command: foo\"\n"},
      {"-fo\"o", "^error,msg=\"Undefined MI command: fo\\\"o\"\n"},
      {"-", "^error,msg=\"Undefined MI command: \"\n"},
      {"123-", "123^error,msg=\"Undefined MI command: \"\n"},
      {"5-foo\\bar x", "5^error,msg=\"Undefined MI command: foo\\\\bar\"\n"},
      {"-interpreter-exec console \"x\"y",
       "^error,msg=\"Problem parsing arguments: interpreter-exec console \\\"x\\\"y\"\n"},
      {"8-thread-select \"unclosed",
       "8^error,msg=\"Problem parsing arguments: thread-select \\\"unclosed\"\n"},
  };
  for (const auto &[line, record] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_mi_line(line), nullptr);
    EXPECT_EQ(written(), record);
  }
}

TEST_F(mi_parser, quoted_arguments_decode_c_escapes)
{
  // Octal 101 is 65, the letter A, and \e becomes 0x1b. Outside quotes a backslash or an inner
  // quote is an ordinary character. A pair of quotes makes one empty argument, whereas empty text
  // makes none.
  const std::pair<const char *, std::vector<std::string>> cases[] = {
      {"- * \"b c\"", {"-", "*", "b c"}},
      {"v \"a\\tb\"", {"v", "a\tb"}},
      {"\"\\101\\e\" back\\slash q\"uote", {"A\x1b", "back\\slash", "q\"uote"}},
      {"\"\"  \t", {""}},
      {"", {}},
  };
  for (const auto &[text, arguments] : cases) {
    SCOPED_TRACE(text);
    mi_parse_record record;
    ASSERT_TRUE(split_mi_arguments(text, &record));
    ASSERT_EQ(record.argc, static_cast<int>(arguments.size()));
    for (int i = 0; i < record.argc; i++)
      EXPECT_EQ(record.argv[i], arguments[i]);
    EXPECT_EQ(record.argv[record.argc], nullptr);
  }
}

TEST_F(mi_parser, unsplittable_arguments_leave_no_vector)
{
  // In the third text a good argument precedes the bad one, yet the vector must still end up
  // empty.
  for (const char *text : {"\"open", "\"x\"y", "a \"\\0\"", "\"a\\\nb\"", "\"ends\\"}) {
    SCOPED_TRACE(text);
    mi_parse_record record;
    EXPECT_FALSE(split_mi_arguments(text, &record));
    EXPECT_TRUE(record.argv.empty());
    EXPECT_EQ(record.argc, 0);
  }
}

TEST(mi_command_index, every_row_is_found_through_its_hash)
{
  start_debugger_once();
  std::map<int, std::vector<const char *>> by_slot;
  int rows = 0;
  for (const mi_command_row *row = mi_command_table; row->name; row++, rows++) {
    // Compares row addresses, so a second row with the same name would fail by finding the first.
    EXPECT_EQ(find_mi_command(row->name), row) << row->name;
    by_slot[mi_command_hash(row->name)].push_back(row->name);
  }
  EXPECT_EQ(rows, mi_command_count);
  // Names that share a slot are found by probing past each other.
  auto shared = std::find_if(by_slot.begin(), by_slot.end(),
                             [](const auto &slot) { return slot.second.size() > 1; });
  // At least one shared slot must exist, or the probing would go untested and shared could not be
  // dereferenced.
  ASSERT_NE(shared, by_slot.end());
  for (const char *name : shared->second)
    EXPECT_STREQ(find_mi_command(name)->name, name);
  EXPECT_EQ(find_mi_command("break"), nullptr);
  EXPECT_EQ(find_mi_command(""), nullptr);
  EXPECT_EQ(find_mi_command("break-list-"), nullptr);
  // With ASCII codes this is (97 * 64 + 98) % 227 = 6306 % 227 = 177.
  EXPECT_EQ(mi_command_hash("ab"), ('a' * 64 + 'b') % 227);
}

// The options of ARGUMENTS one call at a time: "index:argument" for each,
// then "end@" and where the positional arguments start, or the error.
std::string options_of(const char *command, std::vector<std::string> arguments,
                       const mi_option_row *table)
{
  // The pointers lead into the by-value strings, which stay put until the function returns.
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  std::string seen;
  int index = 0;
  // An error raised inside makes the result 0, and seen keeps the options read before it because
  // the lambda captures by reference.
  bool ok = guarded_call(
      [&] {
        for (;;) {
          const char *argument = nullptr;
          int option = mi_getopt_long(command, argc, argv.data(), table, &index, &argument);
          if (option < 0)
            break;
          seen += std::to_string(option) + ":" + (argument ? argument : "-") + " ";
        }
        return 1;
      },
      "", RETURN_MASK_ERROR);
  if (!ok) {
    char *text = last_error_text();
    seen += text;
    std::free(text);
    return seen;
  }
  return seen + "end@" + std::to_string(index);
}

TEST(mi_options, options_end_at_a_double_dash_or_the_first_other_argument)
{
  start_debugger_once();
  // The double dash is consumed: -o, 4 and -- take indexes 0 to 2, so the positionals start at 3.
  EXPECT_EQ(options_of("data-read-memory", {"-o", "4", "--", "100", "x"},
                       data_read_memory_options),
            "0:4 end@3");
  // main at index 4 ends the options, so the -t behind it is not read.
  EXPECT_EQ(options_of("break-insert", {"-t", "-i", "3", "-h", "main", "-t"},
                       break_insert_options),
            "1:- 3:3 0:- end@4");
  EXPECT_EQ(options_of("break-insert", {}, break_insert_options), "end@0");
  EXPECT_EQ(options_of("break-insert", {"-t", "-c"}, break_insert_options),
            "1:- break-insert: Option -c requires an argument");
  EXPECT_EQ(options_of("break-insert", {"-z"}, break_insert_options),
            "break-insert: Unknown option ``z''");
  EXPECT_EQ(options_of("data-disassemble", {"-s", "0", "-e", "8", "--", "0"},
                       data_disassemble_options),
            "3:0 4:8 end@5");
}

}  // namespace
