// The regex engine through its native, POSIX-style and static interfaces:
// one table of compile results and matches, then the behaviours that do not
// fit a row (split texts, registers, work limits, error texts).

#include "support/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks a regular expression engine by compiling patterns and comparing what it finds with
// expected offsets. A table supplies plain cases: one test walks it and sends each row either to
// the native calls or to the POSIX-style ones, depending on a flag in the row. Cases that need
// several calls in a fixed order have their own tests, some on a fixture that keeps one pattern,
// its first-byte map and its registers together. The native calls read a syntax setting shared by
// the whole process, so the code selects a syntax just before compiling and puts the old one back
// afterwards.
constexpr int no_match = -1;

// One row of the table. When error is nonzero the checks stop after compiling, so start, length
// and groups of such a row are never compared.
struct regex_case {
  const char *what;
  bool posix;     // BITS are REG_* compile flags; otherwise syntax bits
  unsigned bits;
  // Read only by check_posix; a native row leaves it 0.
  int eflags;     // POSIX-style execute flags
  std::string pattern;
  std::string text;
  int error;      // expected compile result
  int start;      // expected match start, or no_match
  int length;
  // Each pair is a start and an end offset, not a length, and {-1, -1} means the group took no
  // part. An empty list skips the group checks; it does not claim that the pattern has no groups.
  std::vector<std::pair<int, int>> groups;  // groups 1.. when given
};

// The parentheses matter: braces would make std::string read the two values as a list of
// characters instead of a count and a fill character.
std::string repeated(char c, std::size_t n)
{
  return std::string(n, c);
}

const std::vector<regex_case> &regex_cases()
{
  // Built once, on the first call, and valid until the program ends. Some rows traced:
  // "(a|ab)(c|bcd)" on "abcd" could take "ab" and "c" for 3 bytes, but "a" and "bcd" give the
  // longest, 4. "[A-c]+" ignoring case takes all of "_D[" because "[" and "_" lie between "Z" and
  // "a" in ASCII. ".*\nb" on "xx\nc\nb" fails from offset 0, where "c" follows the first newline,
  // and matches 3 bytes from offset 3.
  static const std::vector<regex_case> cases = {
    // Longest match, and first match when asked.
    {"alternation takes the longer", true, REG_EXTENDED, 0, "a|ab", "abc", 0, 0, 2, {}},
    {"first match mode", false, SYN_POSIX_EXTENDED | SYN_NO_POSIX_BACKTRACKING, 0, "a|ab", "abc", 0, 0, 1, {}},
    {"longest through a loop", true, REG_EXTENDED, 0, "(a|ab)(c|bcd)", "abcd", 0, 0, 4, {}},

    // The grep preset.
    {"grep: backslash bar alternates", false, SYN_GREP, 0, "a\\|b", "xb", 0, 1, 1, {}},
    {"grep: bar is literal", false, SYN_GREP, 0, "a|b", "xa|b", 0, 1, 3, {}},
    {"grep: bar is literal, no match", false, SYN_GREP, 0, "a|b", "ab", 0, no_match, 0, {}},
    {"grep: braces with backslashes", false, SYN_GREP, 0, "a\\{2\\}", "baaab", 0, 1, 2, {}},
    {"grep: plus is literal", false, SYN_GREP, 0, "a+", "aaa+", 0, 2, 2, {}},
    {"grep: backslash plus repeats", false, SYN_GREP, 0, "a\\+", "baaa", 0, 1, 3, {}},
    {"grep: newline alternates", false, SYN_GREP, 0, "x\ny", "ay", 0, 1, 1, {}},
    {"grep: word boundaries", false, SYN_GREP, 0, "\\<foo\\>", "afoo foo", 0, 5, 3, {}},
    {"grep: anchored name", false, SYN_GREP, 0, "^main", "main (void)", 0, 0, 4, {}},

    // Compile errors, one pattern per code.
    {"invalid collation", true, REG_EXTENDED, 0, "[[.ab.]]", "", 3, 0, 0, {}},
    {"unknown class", true, REG_EXTENDED, 0, "[[:foo:]]", "", 4, 0, 0, {}},
    {"class name too long", true, REG_EXTENDED, 0, "[[:alphabet:]]", "", 4, 0, 0, {}},
    {"trailing backslash", true, REG_EXTENDED, 0, "a\\", "", 5, 0, 0, {}},
    {"back reference to no group", true, 0, 0, "\\(a\\)\\2", "", 6, 0, 0, {}},
    {"unmatched bracket", true, REG_EXTENDED, 0, "[", "", 7, 0, 0, {}},
    {"unmatched bracket after members", true, REG_EXTENDED, 0, "[ab", "", 7, 0, 0, {}},
    {"unmatched open group", true, REG_EXTENDED, 0, "(a", "", 8, 0, 0, {}},
    {"unmatched close group, POSIX-style", true, 0, 0, "a\\)", "", 8, 0, 0, {}},
    {"unmatched close group, native", false, SYN_POSIX_BASIC, 0, "a\\)", "", 16, 0, 0, {}},
    {"interval open at the end", true, REG_EXTENDED, 0, "a{1", "", 9, 0, 0, {}},
    {"reversed interval at the end", true, REG_EXTENDED, 0, "a{2,1}", "", 9, 0, 0, {}},
    {"reversed interval", true, REG_EXTENDED, 0, "a{2,1}b", "", 10, 0, 0, {}},
    {"interval bound too big", true, REG_EXTENDED, 0, "a{1,40000}", "", 10, 0, 0, {}},
    {"reversed range", true, REG_EXTENDED, 0, "[z-a]", "", 11, 0, 0, {}},
    {"range at the end", true, REG_EXTENDED, 0, "[a-", "", 11, 0, 0, {}},
    {"range from a class", true, REG_EXTENDED, 0, "[[:alpha:]-z]", "", 11, 0, 0, {}},
    {"operator at the start", true, REG_EXTENDED, 0, "*a", "", 13, 0, 0, {}},
    {"far jump", true, REG_EXTENDED, 0, repeated('b', 40000) + "|a", "", 15, 0, 0, {}},
    {"far count offset", true, REG_EXTENDED, 0, "(" + repeated('b', 33000) + "){2}", "", 15, 0, 0, {}},
    {"program too big", true, REG_EXTENDED, 0, repeated('a', 70000), "", 15, 0, 0, {}},
    {"near jump still fine", true, REG_EXTENDED, 0, repeated('b', 30000) + "|a", "xa", 0, 1, 1, {}},

    // Ordinary where an operator cannot be.
    {"unmatched close is ordinary", true, REG_EXTENDED, 0, "a)", "xa)", 0, 1, 2, {}},
    {"basic: star at the start is ordinary", true, 0, 0, "*a", "x*a", 0, 1, 2, {}},
    {"basic: reference inside its group is a digit", true, 0, 0, "\\(a\\1\\)", "xa1", 0, 1, 2, {{1, 3}}},
    {"zero repetitions match empty", true, REG_EXTENDED, 0, "x{0}", "x", 0, 0, 0, {}},
    {"zero repetitions skip", true, REG_EXTENDED, 0, "x{0}y", "xy", 0, 1, 1, {}},

    // Anchors and execute flags.
    {"not-bol", true, REG_EXTENDED, REG_NOTBOL, "^a", "a", 0, no_match, 0, {}},
    {"not-eol", true, REG_EXTENDED, REG_NOTEOL, "a$", "a", 0, no_match, 0, {}},
    {"newline anchors", true, REG_EXTENDED | REG_NEWLINE, 0, "^b", "a\nb", 0, 2, 1, {}},
    {"newline not an anchor", true, REG_EXTENDED, 0, "^b", "a\nb", 0, no_match, 0, {}},
    {"dot crosses newlines", true, REG_EXTENDED, 0, "a.b", "a\nb", 0, 0, 3, {}},
    {"dot stops at newlines", true, REG_EXTENDED | REG_NEWLINE, 0, "a.b", "a\nb", 0, no_match, 0, {}},
    {"negated list stops at newlines", true, REG_EXTENDED | REG_NEWLINE, 0, "a[^x]b", "a\nb", 0, no_match, 0, {}},

    // Case folding.
    {"ignoring case", true, REG_EXTENDED | REG_ICASE, 0, "ABC", "xabcx", 0, 1, 3, {}},
    {"ignoring case in a list", true, REG_EXTENDED | REG_ICASE, 0, "[X-Z]+", "axYzb", 0, 1, 3, {}},
    {"ignoring case: a range spans the bytes written", true, REG_EXTENDED | REG_ICASE, 0, "[A-c]+", "_D[", 0, 0, 3, {}},

    // Groups.
    {"a group that takes no part", true, REG_EXTENDED, 0, "(a)|b", "b", 0, 0, 1, {{-1, -1}}},
    {"an optional group", true, REG_EXTENDED, 0, "(a)(b)?", "a", 0, 0, 1, {{0, 1}, {-1, -1}}},
    {"back reference", true, 0, 0, "\\(a*\\)b\\1", "xaabaa", 0, 1, 5, {{1, 3}}},
    {"back reference ignoring case", true, REG_ICASE, 0, "\\(a\\)\\1", "aA", 0, 0, 2, {}},
    {"loop around an empty group ends", true, REG_EXTENDED, 0, "(a*)*b", "ab", 0, 0, 2, {}},

    // Counted loops must undo their counts when they backtrack.
    {"interval retried after a failed alternative", true, REG_EXTENDED, 0, "(a|ab){2}", "abab", 0, 0, 4, {}},
    {"interval with an optional body", true, REG_EXTENDED, 0, "(ab?){2,3}c", "aababc", 0, 0, 6, {}},

    // A loop may drop only its own failure point, not one of a choice inside.
    {"loop around an interval", true, REG_EXTENDED, 0, "(.{2,3})*", "abcd", 0, 0, 4, {}},
    {"loop around an optional", true, REG_EXTENDED, 0, "(a.?)*", "aab", 0, 0, 3, {}},
    // A forward jump is no loop's end, even when a loop follows it.
    {"skipped expression before a loop", true, REG_EXTENDED, 0, "ba*A{0}x*", "bxAac", 0, 0, 2, {}},

    // ".*" before a newline.
    {"dot loop before a literal newline", true, REG_EXTENDED | REG_NEWLINE, 0, ".*\nb", "xx\nc\nb", 0, 3, 3, {}},
    {"dot loop before an optional newline", true, REG_EXTENDED | REG_NEWLINE, 0, ".*\n*x", "abx", 0, 0, 3, {}},
    {"dot loop before a newline alternation", false, SYN_GREP, 0, "\\(.*\nb\\)c", "abc", 0, 0, 3, {}},

    // The first-byte map.
    {"a newline and a dot in one map", true, REG_EXTENDED | REG_NEWLINE, 0, "\n|.", "\n", 0, 0, 1, {}},
    {"an empty match at the end", true, REG_EXTENDED, 0, "x*$", "ab", 0, 2, 0, {}},
  };
  return cases;
}

// Names a row in failure messages. Patterns are cut to 40 bytes because some rows hold tens of
// thousands.
std::string describe(const regex_case &c)
{
  std::string pattern = c.pattern.size() > 40 ? c.pattern.substr(0, 40) + "..." : c.pattern;
  return std::string(c.what) + " (pattern \"" + pattern + "\")";
}

// Runs a row through the native calls, where a compile error comes back as a text and null means
// success. The expected code is therefore turned into its text through regex_error_texts before
// comparing.
void check_native(const regex_case &c)
{
  regex_pattern pattern;
  char fastmap[256];
  // One entry for each byte value. The pattern only points at this array, so the array has to stay
  // alive as long as the pattern is searched with.
  pattern.fastmap = fastmap;
  regex_syntax_bits previous = regex_select_syntax(c.bits);
  const char *error = regex_compile_buffer(c.pattern.data(), c.pattern.size(), pattern);
  // Restored before the first assertion, since a failing ASSERT returns at once and would leave
  // the row's syntax selected for later tests.
  regex_select_syntax(previous);
  if (c.error) {
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, regex_error_texts[c.error]);
    return;
  }
  ASSERT_EQ(error, nullptr) << error;
  regex_registers registers;
  int length = static_cast<int>(c.text.size());
  // The range equals the text length, so the search may move its start from offset 0 up to the end
  // of the text.
  int start = regex_search_string(pattern, c.text.data(), length, 0, length, &registers);
  EXPECT_EQ(start, c.start);
  // A disagreement about whether there is a match has been reported by the line above; without a
  // match on both sides the registers hold nothing to compare.
  if (start < 0 || c.start < 0)
    return;
  EXPECT_EQ(registers.end[0] - registers.start[0], c.length);
  // Register 0 is the whole match, so entry g of the list belongs to register g + 1.
  for (std::size_t g = 0; g < c.groups.size(); g++) {
    EXPECT_EQ(registers.start[g + 1], c.groups[g].first) << "group " << g + 1;
    EXPECT_EQ(registers.end[g + 1], c.groups[g].second) << "group " << g + 1;
  }
}

// Runs a row through the POSIX-style calls, which return number codes. Pattern and text are passed
// as C strings, so a row with a zero byte inside either would be cut there. Only EXPECT checks are
// used, so each path gets to posix_regex_free.
void check_posix(const regex_case &c)
{
  regex_pattern pattern;
  int code = posix_regex_compile(pattern, c.pattern.c_str(), static_cast<int>(c.bits));
  EXPECT_EQ(code, c.error);
  // Either a wanted or an unwanted compile error ends the row, because a pattern that failed to
  // compile must not be executed.
  if (c.error || code) {
    posix_regex_free(pattern);
    return;
  }
  // One entry for the whole match plus one for each listed group. The filler -7 is neither an
  // offset nor the -1 of an unused group, so an entry the engine forgot to write fails the
  // comparison. For "(a)|b" on "b", matches[1] has to change from -7 to -1.
  std::vector<posix_match> matches(c.groups.size() + 1, posix_match{-7, -7});
  int result = posix_regex_execute(pattern, c.text.c_str(), matches.size(), matches.data(), c.eflags);
  // Execution returns 0 for a match and 1 for none.
  EXPECT_EQ(result, c.start < 0 ? 1 : 0);
  if (result == 0 && c.start >= 0) {
    EXPECT_EQ(matches[0].start, c.start);
    EXPECT_EQ(matches[0].end - matches[0].start, c.length);
    for (std::size_t g = 0; g < c.groups.size(); g++) {
      EXPECT_EQ(matches[g + 1].start, c.groups[g].first) << "group " << g + 1;
      EXPECT_EQ(matches[g + 1].end, c.groups[g].second) << "group " << g + 1;
    }
  }
  posix_regex_free(pattern);
}

TEST(regex, table_of_cases)
{
  // An ASSERT that fails inside a check function leaves only that function, so the remaining rows
  // still run.
  for (const regex_case &c : regex_cases()) {
    SCOPED_TRACE(describe(c));
    if (c.posix)
      check_posix(c);
    else
      check_native(c);
  }
}

// The returned size is that of the full text with its terminating zero, however little was copied:
// "Regular expression too big" has 26 characters, so 27. A buffer of 5 takes four characters and
// the zero.
TEST(regex, error_text_is_cut_to_the_buffer)
{
  char buffer[5] = "zzzz";
  EXPECT_EQ(posix_regex_error_text(8, nullptr, buffer, sizeof buffer), 18u);
  EXPECT_STREQ(buffer, "Unma");
  char whole[32];
  EXPECT_EQ(posix_regex_error_text(15, nullptr, whole, sizeof whole), 27u);
  EXPECT_STREQ(whole, "Regular expression too big");
  // A null buffer of size 0 only asks how much room the text needs.
  EXPECT_EQ(posix_regex_error_text(0, nullptr, nullptr, 0), 8u);
}

TEST(regex, static_pattern)
{
  // Null asks whether a pattern is already there instead of compiling one. This holds only if
  // nothing in the process has compiled through the static interface before, so the order of the
  // steps in this test matters.
  EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
  EXPECT_EQ(regex_exec_static("anything"), 0);
  regex_syntax_bits previous = regex_select_syntax(SYN_GREP);
  EXPECT_EQ(regex_compile_static("fo*"), nullptr);
  EXPECT_EQ(regex_exec_static("xfoo"), 1);
  // "o*" may match nothing, so a lone "f" is enough.
  EXPECT_EQ(regex_exec_static("f"), 1);
  EXPECT_EQ(regex_exec_static("bar"), 0);
  // With a pattern present, null reports success and leaves that pattern in place, as the next
  // search shows.
  EXPECT_EQ(regex_compile_static(nullptr), nullptr);
  EXPECT_EQ(regex_exec_static("xfoo"), 1);
  // A pattern that fails to compile leaves nothing to run.
  EXPECT_STREQ(regex_compile_static("a\\{1"), "Unmatched \\{");
  EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
  EXPECT_EQ(regex_exec_static("xfoo"), 0);
  EXPECT_EQ(regex_compile_static("^b"), nullptr);
  EXPECT_EQ(regex_exec_static("a\nb"), 1);  // newlines are anchors here
  regex_select_syntax(previous);
}

// Holds the state that one native pattern needs between calls. Each test gets a fresh object, but
// calls within a test share it, so a second compile reuses the same pattern and registers.
class native_regex : public ::testing::Test {
protected:
  regex_pattern pattern;
  char fastmap[256];
  regex_registers registers;

  void compile(const std::string &text, regex_syntax_bits syntax = SYN_POSIX_EXTENDED)
  {
    pattern.fastmap = fastmap;
    regex_syntax_bits previous = regex_select_syntax(syntax);
    ASSERT_EQ(regex_compile_buffer(text.data(), text.size(), pattern), nullptr);
    regex_select_syntax(previous);
  }
  // Returns the start of the match, -1 for none or -2 when the engine gives up. A negative range
  // moves the start backward.
  int search(const std::string &text, int start, int range)
  {
    return regex_search_string(pattern, text.data(), static_cast<int>(text.size()), start, range,
                               &registers);
  }
};

TEST_F(native_regex, range_zero_tries_only_the_start)
{
  compile("b");
  EXPECT_EQ(search("ab", 0, 0), -1);
  EXPECT_EQ(search("ab", 1, 0), 1);
  EXPECT_EQ(search("ab", 3, 0), -1);  // a start past the text
}

TEST_F(native_regex, backward_search_finds_the_last_start)
{
  compile("a+");
  // Starts are tried at 3, 2, 1 and 0, and the first that matches wins: offset 3 with one "a",
  // although offset 2 would give a longer match.
  EXPECT_EQ(search("aXaa", 3, -3), 3);
  EXPECT_EQ(search("aXaa", 1, -1), 0);
}

TEST_F(native_regex, split_texts_read_as_one)
{
  compile("(bc)+d");
  // The two pieces read as "abcbcd", with offsets running on across the join. The first "bc" takes
  // its "b" from the end of one piece and its "c" from the start of the other; the loop repeats at
  // 3 to 5, and that last pass is what register 1 keeps.
  int start = regex_search_split(pattern, "ab", 2, "cbcd", 4, 0, 6, &registers, 6);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(registers.end[0], 6);
  EXPECT_EQ(registers.start[1], 3);
  EXPECT_EQ(registers.end[1], 5);
  // The stop offset ends the usable text.
  EXPECT_EQ(regex_match_split(pattern, "ab", 2, "cbcd", 4, 1, &registers, 5), -1);
  // Matching returns a length, 5 bytes from offset 1 to 6. With the stop at 5, as above, the
  // closing "d" is out of reach.
  EXPECT_EQ(regex_match_split(pattern, "ab", 2, "cbcd", 4, 1, &registers, 6), 5);
}

TEST_F(native_regex, registers_are_allocated_then_grown)
{
  compile("(a)");
  ASSERT_EQ(search("a", 0, 1), 0);
  EXPECT_EQ(registers.count, 30u);
  EXPECT_EQ(registers.start[1], 0);
  EXPECT_EQ(registers.start[2], -1);
  compile("(a)(b)(c)");
  // Replaces the arrays with ones of two entries, too few for a whole match and three groups. The
  // search has to enlarge them to 4.
  regex_assign_register_arrays(pattern, registers, std::vector<regex_offset>(2),
                               std::vector<regex_offset>(2));
  ASSERT_EQ(search("abc", 0, 3), 0);
  EXPECT_EQ(registers.count, 4u);
  EXPECT_EQ(registers.start[3], 2);
}

TEST_F(native_regex, long_text_does_not_exhaust_the_stack)
{
  // More than a million bytes, ten times the text that makes the next test give up. Here "b" can
  // never be taken by the loop, and the search must succeed instead of returning -2.
  std::string text = repeated('a', 1 << 20) + "b";
  compile("a*b");
  EXPECT_EQ(search(text, 0, static_cast<int>(text.size())), 0);
  EXPECT_EQ(registers.end[0], static_cast<int>(text.size()));
}

TEST_F(native_regex, failure_stack_limit_gives_minus_two)
{
  // Every "a" may be the last one: one failure point per byte.
  std::string text = repeated('a', 100000);
  compile("a*a");
  // Range 0 keeps this to a single start. The result must be -2, which tells a search that gave up
  // from one that found no match.
  EXPECT_EQ(search(text, 0, 0), -2);
}

TEST_F(native_regex, exponential_backtracking_is_cut_off)
{
  // Sixty letters can be divided into ones and twos in about 2.5 trillion ways, and with no "c" in
  // the text each of them fails. The search must stop with -2 long before trying them all.
  std::string text = repeated('a', 60);
  compile("(a|aa)*c");
  EXPECT_EQ(search(text, 0, static_cast<int>(text.size())), -2);
}

}  // namespace
