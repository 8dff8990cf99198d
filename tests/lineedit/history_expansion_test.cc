// History expansion: every kind of event, word selector and modifier, the
// quick substitution, the error texts, the numbers after the list was
// limited and the history cursor put back.  Expansion remembers its last
// search and substitution, so the cases that need none forget them first.

#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The limit goes first, since one left by an earlier test would drop entries as they are appended.
// Setting the cursor last puts it just past the newest entry, the place run_cases expects to find
// it again after an expansion.
void set_history(const std::vector<std::string> &entries)
{
  history_unlimit_entries();
  history_clear_entries();
  for (const std::string &entry : entries)
    history_append_line(entry.c_str());
  history_start_using();
}

// The code is 1 when something was expanded, 0 when the line came back as it was, and -1 when it
// failed, in which case output holds the error text instead of a line. The value 2, for a line to
// be printed and not run, has its own test.
struct expansion_case {
  std::vector<std::string> history;
  const char *line;
  int code;
  std::string output;
};

// A new history is set for each case, but the remembered search and substitution are not forgotten
// in between, so a case can inherit them from the one before it.
void run_cases(const std::vector<expansion_case> &cases)
{
  for (const expansion_case &c : cases) {
    set_history(c.history);
    // The filler shows that output is written even when the code is 0: a call that left it alone
    // would fail the comparison.
    std::string output = "untouched";
    int code = history_expand_line(c.line, &output);
    EXPECT_EQ(code, c.code) << c.line;
    EXPECT_EQ(output, c.output) << c.line;
    // Looking up an event may move the cursor, so it has to be back at the end after failures as
    // well as successes.
    EXPECT_EQ(history_position(), history_length()) << c.line;
  }
}

// Entries are numbered from 1, so "!2" is "two", while "!-1" counts back from the end to "three"
// and "!-3" reaches "one".
const std::vector<std::string> three = {"one", "two", "three"};
const std::vector<std::string> words = {"cmd a1 b2 c3"};
const std::vector<std::string> path = {"/usr/lib/libc.so.6"};

TEST(history_expansion, events)
{
  // A prefix search takes the newest match: "!t" gives "three" although "two" also fits, and "!tw"
  // is needed to reach the older one. "!#" stands for the line so far, so "echo !#" doubles "echo
  // " with its blank.
  run_cases({
      {{"a b"}, "!!", 1, "a b"},
      {{}, "!!", -1, "!!: event not found"},
      {three, "!2", 1, "two"},
      {three, "!-1", 1, "three"},
      {three, "!-3", 1, "one"},
      {three, "!-0", -1, "!-0: event not found"},
      {three, "!4", -1, "!4: event not found"},
      {three, "!99999999999999999999", -1, "!99999999999999999999: event not found"},
      {three, "!?wo?", 1, "two"},
      {three, "x !?wo? y", 1, "x two y"},
      {three, "!?hre", 1, "three"},
      {three, "!t", 1, "three"},
      {three, "!o", 1, "one"},
      {three, "!tw:s/w/x/", 1, "txo"},
      {three, "!x", -1, "!x: event not found"},
      {three, "echo \"!o\"", 1, "echo \"one\""},
      {three, "echo !#", 1, "echo echo "},
      {three, "!!!!", 1, "threethree"},
  });
}

TEST(history_expansion, lines_left_alone)
{
  // A "!" before a blank, "=" or the end of the line is no reference. The backslash that protects
  // one is kept in the output.
  run_cases({
      {three, "echo !", 0, "echo !"},
      {three, "!=", 0, "!="},
      {three, "! x", 0, "! x"},
      {three, "a\\!b", 0, "a\\!b"},
      {three, "no reference", 0, "no reference"},
      {{}, "", 0, ""},
  });
}

TEST(history_expansion, word_selectors)
{
  // Words count from 0. "2-" stops before the last word and gives "b2", while "2*" runs through it
  // and gives "b2 c3". On a one-word entry ":*" is an empty success, not an error. "%" is the
  // whole word the last "?" search hit, so "eedl" yields "needle".
  run_cases({
      {words, "!!:0", 1, "cmd"},
      {words, "!^", 1, "a1"},
      {words, "!$", 1, "c3"},
      {words, "!!$", 1, "c3"},
      {words, "!*", 1, "a1 b2 c3"},
      {words, "!!:1-2", 1, "a1 b2"},
      {words, "!!:2-", 1, "b2"},
      {words, "!!:-2", 1, "cmd a1 b2"},
      {words, "!!:2*", 1, "b2 c3"},
      {words, "!!:1-$", 1, "a1 b2 c3"},
      {words, "!!:4", -1, ":4: bad word specifier"},
      {words, "!!:3-1", -1, ":3-1: bad word specifier"},
      {words, "!!:99999999", -1, ":99999999: bad word specifier"},
      {{"a b"}, "!!:3", -1, ":3: bad word specifier"},
      {{"a"}, "!!:*", 1, ""},
      {{"find needle here"}, "!?eedl? !%", 1, "find needle here needle"},
  });
}

TEST(history_expansion, modifiers)
{
  // Modifiers apply from left to right: ":t:r:r" goes from "libc.so.6" to "libc.so" to "libc".
  // Replaced text is not searched again, so "gs/a/aa/" turns three letters into six and stops. An
  // empty old text reuses the previous one: "xaa" becomes "xya".
  run_cases({
      {path, "!!:h", 1, "/usr/lib"},
      {path, "!!:t", 1, "libc.so.6"},
      {path, "!!:r", 1, "/usr/lib/libc.so"},
      {path, "!!:e", 1, ".6"},
      {path, "!!:t:r:r", 1, "libc"},
      {{"plain"}, "!!:h:e", 1, "plain"},
      {{"it's"}, "!!:q", 1, "'it'\\''s'"},
      {{"a b"}, "!!:x", 1, "'a' 'b'"},
      {{"a b"}, "!!:q:x", 1, "'a' 'b'"},
      {{"a b"}, "!!:x:q", 1, "'a b'"},
      {{"aaa"}, "!!:s/a/x/", 1, "xaa"},
      {{"aaa"}, "!!:gs/a/x/", 1, "xxx"},
      {{"aaa"}, "!!:gs/a/aa/", 1, "aaaaaa"},
      {{"aaa"}, "!!:s/a/x/:&", 1, "xxa"},
      {{"aaa"}, "!!:s/a/x/:g&", 1, "xxx"},
      {{"aaa"}, "!!:s/a/x/:s//y/", 1, "xya"},
      {{"a&b"}, "!!:s/a/[&]/", 1, "[a]&b"},
      {{"a&b"}, "!!:s/a/\\&/", 1, "&&b"},
      {{"a/b"}, "!!:s/\\//-/", 1, "a-b"},
      {{"a b"}, "!!:s/b/c", 1, "a c"},
      {{"a b"}, "!!:s/z/y/", -1, ":s/z/y/: substitution failed"},
      {{"a b"}, "!!:z", -1, "z: unrecognized history modifier"},
      {{"a b"}, "^b^c", 1, "a c"},
      {{"a b"}, "^b^c^ d", 1, "a c d"},
  });
}

TEST(history_expansion, substitutions_with_nothing_remembered)
{
  // Earlier tests leave a substitution and a search behind, with which these three cases would not
  // fail as expected.
  history_forget_expansions();
  run_cases({
      {{"aaa"}, "!!:&", -1, ":&: no previous substitution"},
      {{"aaa"}, "!!:s", -1, ":s: no previous substitution"},
      {{"aaa"}, "!?", -1, "!?: event not found"},
  });
  // The last search's text stands for an empty old text.
  run_cases({{{"xyz", "abc"}, "!?b? !!:s//B/", 1, "abc aBc"}});
}

TEST(history_expansion, print_only_is_remembered_and_not_run)
{
  set_history({"a b"});
  std::string output;
  EXPECT_EQ(history_expand_line("!!:p", &output), 2);
  EXPECT_EQ(output, "a b");
  // The expanded text joins the list as a second entry, so it can be recalled although it was not
  // run.
  ASSERT_EQ(history_length(), 2);
  EXPECT_EQ(history_entries().back()->text, "a b");
}

TEST(history_expansion, numbers_after_limiting)
{
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; i++)
    ten.push_back("line " + std::to_string(i));
  set_history(ten);
  // Ten entries cut to seven leave numbers 4 to 10, so "!4" is the oldest that can still be
  // reached and "!3" is gone.
  history_limit_entries(7);
  std::string output;
  EXPECT_EQ(history_expand_line("!4", &output), 1);
  EXPECT_EQ(output, "line 4");
  EXPECT_EQ(history_expand_line("!3", &output), -1);
  EXPECT_EQ(output, "!3: event not found");
  history_unlimit_entries();
}

TEST(history_expansion, word_36_is_a_word_like_any_other)
{
  std::string forty;
  for (int i = 0; i < 40; i++)
    forty += (i ? " w" : "w") + std::to_string(i);
  run_cases({
      {{forty}, "!!:36", 1, "w36"},
      {{forty}, "!!:$", 1, "w39"},
      {{forty}, "!!:35-36", 1, "w35 w36"},
  });
}

TEST(history_expansion, the_cursor_and_settings)
{
  set_history(three);
  // The cursor is put away from the end so that a expansion which merely reset it to the end would
  // be noticed, both after a match and after a failure.
  history_seek_position(1);
  std::string output;
  EXPECT_EQ(history_expand_line("!o", &output), 1);
  EXPECT_EQ(history_position(), 1);
  EXPECT_EQ(history_expand_line("!zz", &output), -1);
  EXPECT_EQ(history_position(), 1);
  EXPECT_EQ(history_expand_line("!!", nullptr), 0);

  // These settings are globals shared with the other tests, so each block puts its own back before
  // the next one starts.
  history_expansion_char = 0;
  EXPECT_EQ(history_expand_line("!!", &output), 0);
  EXPECT_EQ(output, "!!");
  history_expansion_char = '!';

  history_quotes_inhibit_expansion = 1;
  set_history(three);
  EXPECT_EQ(history_expand_line("'!!' !!", &output), 1);
  EXPECT_EQ(output, "'!!' three");
  history_quotes_inhibit_expansion = 0;

  history_comment_char = '#';
  EXPECT_EQ(history_expand_line("!! #!!", &output), 1);
  EXPECT_EQ(output, "three #!!");
  history_comment_char = 0;

  // The hook gets the index of the reference and a nonzero answer leaves it alone. Here that holds
  // for index 0, so the second "!!", at index 3, still expands.
  history_inhibit_expansion_hook = [](const char *, int index) { return index == 0 ? 1 : 0; };
  EXPECT_EQ(history_expand_line("!! !!", &output), 1);
  EXPECT_EQ(output, "!! three");
  history_inhibit_expansion_hook = nullptr;
}

}  // namespace
