// The words of a history entry: blanks, quotes, backslashes and the
// shell's operators, and words picked out by number with the last word
// a number of its own.

#include "lineedit/lineedit.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::string>;

TEST(history_words, an_entry_split_into_words)
{
  struct split_case {
    const char *text;
    words expected;
  };
  // Quotes and backslashes stay in the words; they just decide where a word ends. Between single
  // quotes a backslash is an ordinary byte, so 'a\' is complete. The longest operator wins: "<<-"
  // is one word and "2>&1" gives three, but "<>" is split in two.
  const std::vector<split_case> cases = {
      {"echo a b", {"echo", "a", "b"}},
      {"  \t lead and trail \t ", {"lead", "and", "trail"}},
      {"", {}},
      {" \t ", {}},
      {"print 'a b' \"c d\" `e f`", {"print", "'a b'", "\"c d\"", "`e f`"}},
      {"x 'open quote runs on", {"x", "'open quote runs on"}},
      {"a\\ b c", {"a\\ b", "c"}},
      {"'a\\' b", {"'a\\'", "b"}},
      {"a\\\nb c", {"a\\\nb", "c"}},
      {"a;b&&c||d", {"a", ";", "b", "&&", "c", "||", "d"}},
      {"cat <<-END >>out 2>&1 <&3 &>all", {"cat", "<<-", "END", ">>", "out", "2", ">&", "1", "<&", "3", "&>", "all"}},
      {"(a)|b", {"(", "a", ")", "|", "b"}},
      {"echo $(ls) $x", {"echo", "$(", "ls", ")", "$x"}},
      {"a\nb", {"a", "\n", "b"}},
      {"ends\\", {"ends\\"}},
      {"x;;y<>z", {"x", ";;", "y", "<", ">", "z"}},
  };
  for (const split_case &c : cases)
    EXPECT_EQ(history_split_words(c.text), c.expected) << testing::PrintToString(c.text);
  EXPECT_EQ(history_split_words(nullptr), words{});
}

TEST(history_words, words_picked_by_number)
{
  // Forty words: word number 36 is a word like any other.
  std::string forty;
  for (int i = 0; i < 40; i++)
    forty += "w" + std::to_string(i) + " ";
  struct range_case {
    int first;
    int last;
    const char *text;
    std::optional<std::string> expected;
  };
  // Negative numbers count back from the last word but do not reach it: -1 in "echo a b" is "a",
  // which is why the last word needs a constant of its own. Words are joined by one blank whatever
  // stood between them. A range that is reversed or leaves the entry gives no value, not a shorter
  // result.
  const std::vector<range_case> cases = {
      {1, 1, "echo a b", "a"},
      {0, 0, "echo a b", "echo"},
      {HISTORY_LAST_WORD, HISTORY_LAST_WORD, "echo a b", "b"},
      {1, HISTORY_LAST_WORD, "echo a  b", "a b"},
      {0, -1, "echo a b", "echo a"},
      {-1, -1, "echo a b", "a"},
      {1, 3, "echo a b", std::nullopt},
      {2, 1, "echo a b", std::nullopt},
      {-3, 0, "echo a b", std::nullopt},
      {3, 3, "echo a b", std::nullopt},
      {0, 0, "", std::nullopt},
      {HISTORY_LAST_WORD, HISTORY_LAST_WORD, "", std::nullopt},
      {36, 36, forty.c_str(), "w36"},
      {35, 36, forty.c_str(), "w35 w36"},
      {HISTORY_LAST_WORD, HISTORY_LAST_WORD, forty.c_str(), "w39"},
      {36, 36, "only four words here", std::nullopt},
  };
  for (const range_case &c : cases)
    EXPECT_EQ(history_words_between(c.first, c.last, c.text), c.expected)
        << c.first << ".." << c.last << " of " << c.text;
}

TEST(history_words, the_word_holding_a_byte)
{
  // "print" covers bytes 0 to 4, the quoted word 6 to 10 and "x" byte 12. Byte 8 is a blank too,
  // but inside the quotes, so it belongs to a word. Byte 13 is the end of the text.
  const char *text = "print 'a b' x";
  EXPECT_EQ(history_word_containing(text, 0), "print");
  EXPECT_EQ(history_word_containing(text, 4), "print");
  EXPECT_EQ(history_word_containing(text, 5), std::nullopt) << "a blank is in no word";
  EXPECT_EQ(history_word_containing(text, 8), "'a b'");
  EXPECT_EQ(history_word_containing(text, 12), "x");
  EXPECT_EQ(history_word_containing(text, 13), std::nullopt);
  EXPECT_EQ(history_word_containing(text, -1), std::nullopt);
}

TEST(history_words, the_comment_character_ends_the_words)
{
  history_comment_char = '#';
  words split = history_split_words("a b #c d");
  // The setting is global, so it is put back before the checks. With it off, "#c" is a word like
  // the others.
  history_comment_char = 0;
  EXPECT_EQ(split, (words{"a", "b"}));
  EXPECT_EQ(history_split_words("a b #c d"), (words{"a", "b", "#c", "d"}));
}

}  // namespace
