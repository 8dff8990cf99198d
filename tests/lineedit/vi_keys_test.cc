// Vi mode's keys at a fresh editor on a pseudo-terminal.  Each case types
// a line, leaves insertion with ESC, types its commands and then "iX": the
// X shows where the commands left the point.

#include "key_cases.h"

#include <gtest/gtest.h>

namespace {

const std::string ESC = "\x1b";

struct vi_case {
  const char *name;
  std::string typed;     // inserted first
  std::string commands;  // typed in the movement keymap
  std::string line;      // the line read, with X at the point
};

void check_vi_cases(const std::vector<vi_case> &cases)
{
  std::vector<key_case> keys;
  for (const vi_case &c : cases)
    keys.push_back({c.name, meta(ctrl('j')) + c.typed + ESC + c.commands + "iX" + RET, {c.line}});
  check_cases(keys);
}

TEST(vi_keys, movement_and_operators)
{
  check_vi_cases({
      {"ESC leaves the point on the last character", "abc", "", "abXc"},
      {"0 and $", "abc def", "0", "Xabc def"},
      {"w and b", "abc def ghi", "0wwb", "abc Xdef ghi"},
      {"e goes to the end of the word", "abc def", "0e", "abXc def"},
      {"dw deletes the first word", "abc def", "0dw", "Xdef"},
      {"dw on the last word", "abc def", "$dw", "abc dXe"},
      {"db at the start rings and keeps the line", "abc def", "0db", "Xabc def"},
      {"d$ at the end deletes the last character", "abc", "$d$", "aXb"},
      {"dd empties the line", "abc def", "dd", "X"},
      {"3x deletes three", "abcdef", "03x", "Xdef"},
      {"3x on two characters deletes both", "ab", "03x", "X"},
      {"x on the last character steps back", "abc", "$x", "aXb"},
      {". repeats 3x", "abcdefg", "03x.", "Xg"},
      {"cw changes only the word", "abc def", "0cwxyz" + ESC, "xyXz def"},
      {"D deletes to the end", "abc def", "0wD", "abcX "},
      {"yw then P puts the word back", "ab cd", "0ywP", "abX ab cd"},
      {"r replaces and ~ changes case", "abc", "0rx~", "XXbc"},
      {"f and ; search for a character", "a-b-c-d", "0f-;", "a-bX-c-d"},
      {"t stops before the character", "abc,d", "0t,", "abXc,d"},
      {"u undoes the last change", "abc def", "0dwu", "abc Xdef"},
      {"| goes to a column", "abcdef", "4|", "abcXdef"},
      {"a count of 0 is no count", "abc", "00x", "Xbc"},
  });
}

TEST(vi_keys, marks_brackets_and_counts)
{
  check_vi_cases({
      {"% goes to the matching bracket", "(a[b]c)", "0%", "(a[b]cX)"},
      {"% back from a closing bracket", "(a[b]c)", "$%", "X(a[b]c)"},
      {"% without brackets stays", "abc", "0l%", "aXbc"},
      {"% on an unbalanced bracket stays", "(a[b", "0%", "X(a[b"},
      {"a mark is gone back to", "abc def", "0llmaw`a", "abXc def"},
      {"a mark past the end of a shortened line", "abcdef", "$ma0d$`a", "X"},
      {"an unset mark rings", "abc", "0`b", "Xabc"},
      {"a count past a million after d rings", "abc def", "0d1000001w", "Xabc def"},
      {"a count inside an operator multiplies", "a b c d e", "0d2w", "Xc d e"},
  });
}

TEST(vi_keys, replace_mode)
{
  check_vi_cases({
      {"R overwrites and DEL takes it back", "abcd", "0Rxy" + DEL + ESC, "Xxbcd"},
      {"R past the end appends", "ab", "0Rwxyz" + ESC, "wxyXz"},
      // A key replace mode leaves unbound is dropped with the bell.
      {"an unbound key in replace mode", "abc", "0R" + ctrl('s') + "x" + ESC, "Xxbc"},
  });
}

}  // namespace
