// Growable strings: the doubling growth rule, insertion at every position,
// text that lives inside the string's own buffer, and the misuse that aborts.

#include "support/growable_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Returns the contents after checking two rules of the string: a NUL sits at buffer[length], and
// allocated has room for length + 1 bytes.
std::string text_of(const growable_string &s)
{
  EXPECT_EQ(s.buffer[s.length], '\0');
  EXPECT_LE(s.length + 1, s.allocated);
  return std::string(s.buffer, s.length);
}

TEST(GrowableString, SizeZeroAllocatesOneByteAndOneCharacterDoublesIt)
{
  // A request for 0 still yields one byte, which the NUL takes. Appending 'x' needs two, so 1
  // doubles to 2.
  growable_string s(0);
  EXPECT_EQ(s.allocated, 1u);
  EXPECT_EQ(text_of(s), "");
  growable_string_append_char(s, 'x');
  EXPECT_EQ(s.allocated, 2u);
  EXPECT_EQ(text_of(s), "x");
}

TEST(GrowableString, AFullBufferDoublesUntilTheNewTextAndItsNulFit)
{
  // Three characters and the NUL fill four bytes exactly, so nothing grows. Adding five needs 8 +
  // 1 = 9, and 4 doubles twice to 16. Resizing counts characters without the NUL: 15 fits in 16
  // bytes, while 16 needs 17 and doubles to 32.
  growable_string s(4);
  growable_string_append_text(s, "abc");
  EXPECT_EQ(s.allocated, 4u);
  growable_string_append_text(s, "defgh");
  EXPECT_EQ(s.allocated, 16u);
  EXPECT_EQ(text_of(s), "abcdefgh");
  growable_string_resize(s, 15);
  EXPECT_EQ(s.allocated, 16u);
  growable_string_resize(s, 16);
  EXPECT_EQ(s.allocated, 32u);
}

TEST(GrowableString, EditsProduceTheExpectedText)
{
  struct edit_case {
    const char *what;
    std::function<void(growable_string &)> edit;
    const char *expected;
  };
  const std::vector<edit_case> cases = {
      {"insert in the middle", [](growable_string &s) { growable_string_insert_text(s, 2, "XY"); }, "heXYld"},
      {"insert at the length appends", [](growable_string &s) { growable_string_insert_text(s, 4, "!"); }, "held!"},
      {"insert at 0 prepends", [](growable_string &s) { growable_string_insert_char(s, 0, '>'); }, ">held"},
      {"prepend text", [](growable_string &s) { growable_string_prepend_text(s, "be"); }, "beheld"},
      {"copy text", [](growable_string &s) { growable_string_copy_text(s, "x"); }, "x"},
      {"clear", [](growable_string &s) { growable_string_clear(s); }, ""},
      {"substring", [](growable_string &s) { growable_string_substring(s, s, 1, 3); }, "el"},
      {"empty substring", [](growable_string &s) { growable_string_substring(s, s, 2, 2); }, ""},
      // The source overlaps the destination: a copy from the last character
      // to the first would repeat the tail.
      {"overlapping self substring", [](growable_string &s) { growable_string_substring(s, s, 1, 4); }, "eld"},
      {"append itself", [](growable_string &s) { growable_string_append(s, s); }, "heldheld"},
      {"insert own text while growing",
       [](growable_string &s) { growable_string_insert_text(s, 1, s.buffer); }, "hheldeld"},
  };
  for (const edit_case &c : cases) {
    // Appending "held" grows the buffer from 4 to 8 bytes. Inserting the string's own four
    // characters then needs 9, so the buffer must grow while the source pointer refers to the old
    // one; the result must still be h + held + eld.
    growable_string s(4);
    growable_string_append_text(s, "held");
    c.edit(s);
    EXPECT_EQ(text_of(s), c.expected) << c.what;
  }
}

TEST(GrowableString, OperationsBetweenTwoStrings)
{
  growable_string a(0);
  growable_string b(0);
  growable_string_copy_text(a, "tail");
  growable_string_copy_text(b, "head-");
  growable_string_prepend(a, b);
  EXPECT_EQ(text_of(a), "head-tail");
  growable_string_insert(a, 5, b);
  EXPECT_EQ(text_of(a), "head-head-tail");
  growable_string_append(b, a);
  EXPECT_EQ(text_of(b), "head-head-head-tail");
  // The end index is excluded: 5 to 9 of "head-head-tail" is "head". The longer text b held before
  // is replaced.
  growable_string_substring(b, a, 5, 9);
  EXPECT_EQ(text_of(b), "head");
  growable_string_copy(a, b);
  EXPECT_TRUE(growable_string_equal(a, b));
  growable_string_append_char(a, 's');
  EXPECT_FALSE(growable_string_equal(a, b));
}

TEST(GrowableString, ReleaseHandsOverTheBuffer)
{
  std::unique_ptr<growable_string> s = growable_string_new(2);
  growable_string_append_text(*s, "kept");
  // Ownership of the buffer passes to the caller, who must give it back with std::free.
  char *buffer = growable_string_release(std::move(s));
  EXPECT_STREQ(buffer, "kept");
  std::free(buffer);
}

// A string as its own source aborts for insert, prepend and copy, although append and substring
// accept it. With length 3, an end or position of 4 is one past the last permitted value, and a
// start above the end is rejected too.
TEST(GrowableStringDeathTest, MisuseAborts)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  growable_string s(0);
  growable_string_append_text(s, "abc");
  EXPECT_DEATH(growable_string_insert(s, 1, s), "");
  EXPECT_DEATH(growable_string_prepend(s, s), "");
  EXPECT_DEATH(growable_string_copy(s, s), "");
  EXPECT_DEATH(growable_string_substring(s, s, 2, 1), "");
  EXPECT_DEATH(growable_string_substring(s, s, 1, 4), "");
  EXPECT_DEATH(growable_string_insert_char(s, 4, 'x'), "");
}

} // namespace
