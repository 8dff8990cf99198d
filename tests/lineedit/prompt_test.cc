// Preparing the prompt: the markers around its invisible bytes, its
// visible length and wrap offset, and a prompt of several lines.

#include "lineedit/display.h"

#include <gtest/gtest.h>

namespace {

// Prompts are prepared into one process-wide record, which tq_prepared_prompt gives back, and its
// fields are compared with a table of wanted values. The second test moves that record through
// stash and unstash, which work as a stack, last in first out. Its steps build on one another, so
// their order matters.
TEST(prompt, markers_around_invisible_bytes)
{
  struct prompt_case {
    const char *name;
    std::string prompt;
    int returned;
    std::string text;
    int visible;
    int wrap_offset;
    std::string prefix;
  };
  const std::string bold = "\x01\x1b[1m\x02";
  const std::string plain = "\x01\x1b[0m\x02";
  // Hidden bytes count in the wrap offset, their markers do not: two escapes of four bytes give 8.
  // In the row of several lines the 9 returned is the length of "line one\n", while the 2 visible
  // are "> ". The literal "a\x02" "b" is split because \x would take the b as another hex digit.
  const std::vector<prompt_case> cases = {
      {"plain", "(wyr) ", 6, "(wyr) ", 6, 0, ""},
      {"two escapes of four bytes", bold + "(wyr) " + plain, 6,
       "\x1b[1m(wyr) \x1b[0m", 6, 8, ""},
      {"an end marker without a start is a character", "a\x02" "b", 3, "a\x02" "b", 3, 0, ""},
      {"a start marker never ended hides the rest", "ab\x01xyz", 2, "abxyz", 2, 3, ""},
      {"several lines: the last is redrawn", "line one\n" + bold + "> " + plain, 9,
       "\x1b[1m> \x1b[0m", 2, 8, "line one\n"},
      {"empty", "", 0, "", 0, 0, ""},
  };
  for (const prompt_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tq_prepare_prompt(c.prompt.c_str()), c.returned);
    const prepared_prompt &prepared = tq_prepared_prompt();
    EXPECT_EQ(prepared.text, c.text);
    EXPECT_EQ(prepared.visible_length, c.visible);
    EXPECT_EQ(prepared.wrap_offset(), c.wrap_offset);
    EXPECT_EQ(prepared.prefix, c.prefix);
  }
  EXPECT_EQ(tq_prepare_prompt(nullptr), 0);
  EXPECT_FALSE(tq_prepared_prompt().present);
  EXPECT_EQ(tq_prompt_without_markers((bold + "(wyr) " + plain).c_str()),
            "\x1b[1m(wyr) \x1b[0m");
}

TEST(prompt, set_aside_and_back)
{
  tq_prepare_prompt("(wyr) ");
  tq_stash_prompt();
  EXPECT_FALSE(tq_prepared_prompt().present);
  tq_prepare_prompt("(inner) ");
  tq_stash_prompt();
  tq_unstash_prompt();
  EXPECT_EQ(tq_prepared_prompt().text, "(inner) ");
  tq_unstash_prompt();
  EXPECT_EQ(tq_prepared_prompt().text, "(wyr) ");
  tq_unstash_prompt();
  EXPECT_EQ(tq_prepared_prompt().text, "(wyr) ") << "nothing set aside: nothing changes";

  tq_stash_prompt();
  tq_stash_prompt();
  tq_unstash_every_prompt();
  EXPECT_EQ(tq_prepared_prompt().text, "(wyr) ");

  // The search prompt sets the former one aside itself; its 6 visible characters and the colon
  // make 7.
  EXPECT_EQ(tq_search_prompt(':'), "(wyr) :");
  EXPECT_EQ(tq_prepared_prompt().text, "(wyr) :");
  EXPECT_EQ(tq_prepared_prompt().visible_length, 7);
  tq_unstash_prompt();
  EXPECT_EQ(tq_prepared_prompt().text, "(wyr) ");
  // The record outlives the test, so it is cleared here.
  tq_prepare_prompt(nullptr);
}

}  // namespace
