// The option parser, driven over whole argument vectors: each case lists
// what every call returned (with its argument), the messages printed, the
// final order of the vector and where the non-options start.

#include "support/long_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The verbose row of the table points here, and the parser stores the row's value 7 in it instead
// of returning that value. It outlives a test, so tests clear it first.
int verbose_flag = 0;

// The names share prefixes: --ba fits both batch and baud, while s is a whole name as well as the
// start of se and symbols. Row order matters to the flag test, which expects verbose at index 6.
// The null name ends the table.
const long_option test_table[] = {
    {"batch", arg_none, nullptr, 'B'},
    {"baud", arg_required, nullptr, 'b'},
    {"s", arg_required, nullptr, 's'},
    {"se", arg_required, nullptr, 'E'},
    {"symbols", arg_required, nullptr, 'S'},
    {"level", arg_optional, nullptr, 'l'},
    {"verbose", arg_none, &verbose_flag, 7},
    {nullptr, 0, nullptr, 0},
};

enum class table_use { none, double_dash, single_dash };

struct parse_case {
  const char *title;
  std::vector<std::string> args; // after the program name "prog"
  const char *optstring;
  table_use table;
  bool posixly_correct;
  // One entry per call up to and including -1: the result, then "=arg" when
  // an argument came with it.
  std::vector<std::string> results;
  std::string messages;
  std::vector<std::string> final_order; // empty: unchanged
  // Index of the first non-option in the final vector, with the program name at 0.
  int final_index;
};

void PrintTo(const parse_case &c, std::ostream *out)
{
  *out << c.title;
}

// Option characters, ? and : become themselves. 0 and 1 are unprintable as characters, so they are
// spelled out: 0 reports a flag row, 1 a non-option returned in order.
std::string describe(int result)
{
  if (result == -1)
    return "-1";
  if (result == 0 || result == 1)
    return std::to_string(result);
  return std::string(1, static_cast<char>(result));
}

class long_options_test : public ::testing::TestWithParam<parse_case> {
protected:
  // The parser keeps its state in globals, so it is reset before each case; index 0 makes the next
  // call start a new scan. A POSIXLY_CORRECT inherited from the environment would change the
  // ordering and the message text.
  void SetUp() override
  {
    next_argument_index = 0;
    report_option_errors = 1;
    verbose_flag = 0;
    unsetenv("POSIXLY_CORRECT");
  }
  // Keeps the variable set by one case from reaching later tests, including those outside this
  // fixture.
  void TearDown() override { unsetenv("POSIXLY_CORRECT"); }
};

TEST_P(long_options_test, parses_the_vector)
{
  const parse_case &c = GetParam();
  if (c.posixly_correct)
    setenv("POSIXLY_CORRECT", "1", 1);
  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), c.args.begin(), c.args.end());
  // Pointers are taken once storage is complete, because growing that vector later could move the
  // strings and leave the pointers dangling.
  std::vector<char *> argv;
  for (std::string &s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());

  const long_option *table = c.table == table_use::none ? nullptr : test_table;
  std::vector<std::string> results;
  testing::internal::CaptureStderr();
  // The limit makes a parser that fails to reach -1 end in a failed comparison instead of a hang.
  for (int calls = 0; calls < 50; calls++) {
    int index = -1;
    int r = parse_options_core(argc, argv.data(), c.optstring, table, &index,
                               c.table == table_use::single_dash);
    std::string entry = describe(r);
    // The parser reports the argument through this global, null meaning none. It is looked at for
    // -1 too, so the expected plain "-1" also demands that no argument is left over from the call
    // before.
    if (option_argument != nullptr)
      entry += "=" + std::string(option_argument);
    results.push_back(entry);
    if (r == -1)
      break;
  }
  std::string messages = testing::internal::GetCapturedStderr();

  EXPECT_EQ(results, c.results);
  EXPECT_EQ(messages, c.messages);
  // The parser permutes the pointers in argv, not storage, so the order is read from there,
  // without the program name and the closing null.
  std::vector<std::string> order(argv.begin() + 1, argv.end() - 1);
  EXPECT_EQ(order, c.final_order.empty() ? c.args : c.final_order);
  EXPECT_EQ(next_argument_index, c.final_index);
}

using T = table_use;

// In permute_with_argument_options, "a -y v b -x c" gives y=v and x and ends as "-y v -x a b c":
// three elements belong to options, so the non-options start at 1 + 3 = 4. A required argument may
// be the next element, but an optional one must be joined: "-d bar" yields d alone and bar stays a
// non-option. With a leading colon in the option string, a missing argument returns : silently
// instead of ? with a message.
const parse_case parse_cases[] = {
    // Long options: abbreviations, exact matches and arguments.
    {"two_letters_are_ambiguous", {"--ba"}, "", T::double_dash, false, {"?", "-1"},
     "prog: option `--ba' is ambiguous\n", {}, 2},
    {"three_letters_pick_batch", {"--bat"}, "", T::double_dash, false, {"B", "-1"}, "", {}, 2},
    {"equals_gives_the_argument", {"--baud=9600"}, "", T::double_dash, false, {"b=9600", "-1"}, "",
     {}, 2},
    {"next_element_is_the_argument", {"--baud", "9600", "x"}, "", T::double_dash, false,
     {"b=9600", "-1"}, "", {}, 3},
    {"an_exact_name_beats_longer_ones", {"--s", "f", "--se", "g", "--sy", "h"}, "", T::double_dash,
     false, {"s=f", "E=g", "S=h", "-1"}, "", {}, 7},
    {"missing_required_argument", {"--baud"}, "", T::double_dash, false, {"?", "-1"},
     "prog: option `--baud' requires an argument\n", {}, 2},
    {"missing_argument_under_a_leading_colon", {"--baud"}, ":", T::double_dash, false, {":", "-1"}, "",
     {}, 2},
    {"no_argument_allowed", {"--batch=1"}, "", T::double_dash, false, {"?", "-1"},
     "prog: option `--batch' doesn't allow an argument\n", {}, 2},
    {"unrecognized", {"--bogus=1", "--verbose"}, "", T::double_dash, false, {"?", "0", "-1"},
     "prog: unrecognized option `--bogus'\n", {}, 3},
    {"optional_argument", {"--level", "--level=3"}, "", T::double_dash, false, {"l", "l=3", "-1"}, "",
     {}, 3},

    // Long options after one dash.
    {"single_dash_long_option", {"-batch", "-baud", "3"}, "", T::single_dash, false,
     {"B", "b=3", "-1"}, "", {}, 4},
    {"single_dash_short_option_stays_short", {"-b", "-batch"}, "b", T::single_dash, false,
     {"b", "B", "-1"}, "", {}, 3},
    {"single_dash_ambiguous", {"-ba"}, "", T::single_dash, false, {"?", "-1"},
     "prog: option `-ba' is ambiguous\n", {}, 2},
    {"single_dash_unrecognized", {"-bogus"}, "", T::single_dash, false, {"?", "-1"},
     "prog: unrecognized option `-bogus'\n", {}, 2},
    {"single_dash_no_argument_allowed", {"-batch=x"}, "", T::single_dash, false, {"?", "-1"},
     "prog: option `-batch' doesn't allow an argument\n", {}, 2},
    {"single_dash_unknown_long_falls_back_to_short", {"-xq"}, "xq", T::single_dash, false,
     {"x", "q", "-1"}, "", {}, 2},
    {"single_dash_flag_row", {"-verbose"}, "", T::single_dash, false, {"0", "-1"}, "", {}, 2},

    // Ordering of non-options.
    {"permute_moves_non_options_last", {"a", "-x", "b"}, "x", T::none, false, {"x", "-1"}, "",
     {"-x", "a", "b"}, 2},
    {"permute_with_argument_options", {"a", "-y", "v", "b", "-x", "c"}, "xy:", T::none, false,
     {"y=v", "x", "-1"}, "", {"-y", "v", "-x", "a", "b", "c"}, 4},
    {"posixly_correct_stops_at_the_first_non_option", {"a", "-x", "b"}, "x", T::none, true, {"-1"},
     "", {}, 1},
    {"plus_prefix_requires_order", {"a", "-x"}, "+x", T::none, false, {"-1"}, "", {}, 1},
    {"minus_prefix_returns_in_order", {"a", "-x", "b"}, "-x", T::none, false, {"1=a", "x", "1=b", "-1"},
     "", {}, 4},
    {"double_dash_makes_the_rest_non_options", {"--", "-x"}, "x", T::none, false, {"-1"}, "", {}, 2},
    {"double_dash_after_skipped_non_options", {"a", "--", "-x"}, "x", T::double_dash, false, {"-1"},
     "", {"--", "a", "-x"}, 2},
    {"lone_dash_is_a_non_option", {"-", "-x"}, "x", T::none, false, {"x", "-1"}, "", {"-x", "-"}, 2},

    // Short options.
    {"grouped_short_options", {"-ab", "-cvalue", "-c", "w"}, "abc:", T::none, false,
     {"a", "b", "c=value", "c=w", "-1"}, "", {}, 5},
    {"optional_short_argument", {"-dfoo", "-d", "bar"}, "d::", T::none, false, {"d=foo", "d", "-1"}, "",
     {"-dfoo", "-d", "bar"}, 3},
    {"invalid_short_option", {"-z"}, "a", T::none, false, {"?", "-1"}, "prog: invalid option -- z\n",
     {}, 2},
    {"illegal_under_posixly_correct", {"-z"}, "a", T::none, true, {"?", "-1"},
     "prog: illegal option -- z\n", {}, 2},
    {"colon_is_never_an_option", {"-:"}, "a:", T::none, false, {"?", "-1"},
     "prog: invalid option -- :\n", {}, 2},
    {"short_option_missing_argument", {"-c"}, "c:", T::none, false, {"?", "-1"},
     "prog: option requires an argument -- c\n", {}, 2},
    {"short_option_missing_argument_colon", {"-c"}, ":c:", T::none, false, {":", "-1"}, "", {}, 2},

    // "-W name" as a long option.
    {"w_with_a_separate_name", {"-W", "batch", "-Wbaud=5"}, "W;", T::double_dash, false,
     {"B", "b=5", "-1"}, "", {}, 4},
    {"w_ambiguous_names_the_name_and_skips_nothing", {"-W", "ba", "rest"}, "W;", T::double_dash, false,
     {"?", "-1"}, "prog: option `-W ba' is ambiguous\n", {}, 3},
    {"w_unknown_name", {"-Wzap"}, "W;", T::double_dash, false, {"W", "-1"}, "", {}, 2},
    {"w_without_a_name", {"-W"}, "W;", T::double_dash, false, {"?", "-1"},
     "prog: option requires an argument -- W\n", {}, 2},
    {"w_without_a_table_is_a_plain_option", {"-W", "x"}, "W;", T::none, false, {"W", "-1"}, "",
     {}, 2},
};

// Titles become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, long_options_test, ::testing::ValuesIn(parse_cases),
                         [](const auto &info) { return std::string(info.param.title); });

TEST(long_options_state, flag_rows_store_their_value_and_report_their_index)
{
  // "--verb" is an unambiguous abbreviation of verbose. The call returns 0 and stores 7 through
  // the flag pointer, and index receives the zero-based row, 6.
  std::string prog = "prog", verbose = "--verb";
  char *argv[] = {prog.data(), verbose.data(), nullptr};
  next_argument_index = 0;
  verbose_flag = 0;
  int index = -1;
  EXPECT_EQ(parse_long_options(2, argv, "", test_table, &index), 0);
  EXPECT_EQ(verbose_flag, 7);
  EXPECT_EQ(index, 6);
  EXPECT_EQ(parse_long_options(2, argv, "", test_table, &index), -1);
}

TEST(long_options_state, messages_are_silent_without_report_option_errors)
{
  std::string prog = "prog", bad = "-z";
  char *argv[] = {prog.data(), bad.data(), nullptr};
  next_argument_index = 0;
  // Turning messages off changes the output alone: the call still returns ? and records the
  // character z.
  report_option_errors = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse_short_options(2, argv, "a"), '?');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rejected_option_char, 'z');
  // Restored because the setting is global and the plain tests do not all set it themselves.
  report_option_errors = 1;
}

TEST(long_options_state, rejected_option_char_names_the_cause)
{
  struct rejection_case {
    const char *element;
    int expected;
  };
  // For a known option the cause is its row's value: batch refuses an argument and gives B, baud
  // lacks one and gives b. An unknown or ambiguous name settles on no row, so 0 is reported.
  const rejection_case cases[] = {{"--batch=1", 'B'}, {"--baud", 'b'}, {"--bogus", 0}, {"--ba", 0}};
  report_option_errors = 0;
  for (const rejection_case &c : cases) {
    SCOPED_TRACE(c.element);
    std::string prog = "prog", element = c.element;
    char *argv[] = {prog.data(), element.data(), nullptr};
    next_argument_index = 0;
    // Starts at a value no case expects, so a call that leaves it untouched is noticed.
    rejected_option_char = '?';
    EXPECT_EQ(parse_long_options(2, argv, "", test_table, nullptr), '?');
    EXPECT_EQ(rejected_option_char, c.expected);
  }
  report_option_errors = 1;
}

TEST(long_options_state, permutation_exchanges_blocks_of_unequal_length)
{
  // Three non-options in front of two options change places in one exchange.
  std::vector<std::string> storage = {"prog", "n1", "n2", "n3", "-a", "-b"};
  std::vector<char *> argv;
  for (std::string &s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  next_argument_index = 0;
  std::vector<int> results;
  int r;
  while ((r = parse_short_options(6, argv.data(), "ab")) != -1)
    results.push_back(r);
  EXPECT_EQ(results, (std::vector<int>{'a', 'b'}));
  std::vector<std::string> order(argv.begin(), argv.end() - 1);
  EXPECT_EQ(order, (std::vector<std::string>{"prog", "-a", "-b", "n1", "n2", "n3"}));
  // The program name and two options come before the non-options: 1 + 2 = 3.
  EXPECT_EQ(next_argument_index, 3);
}

// For the terminator strchr would return a pointer to the end of the text, where this lookup must
// give null. The comparisons are between addresses, not texts, so the position found is checked as
// well.
TEST(long_options_state, find_char_in_never_finds_the_terminator)
{
  const char text[] = "ab:c";
  EXPECT_EQ(find_char_in(text, 'b'), text + 1);
  EXPECT_EQ(find_char_in(text, ':'), text + 2);
  EXPECT_EQ(find_char_in(text, '\0'), nullptr);
  EXPECT_EQ(find_char_in(text, 'z'), nullptr);
}

} // namespace
