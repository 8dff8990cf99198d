// Integer texts of the command language: literals in three bases with an
// optional minus, the 64-bit range at both ends, and the errors for what is
// no number or too large for 64 bits.

#include "values/values.h"

#include "core/capture_fixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

class integer_text : public capture_fixture {};

TEST_F(integer_text, literals_read_in_every_base_up_to_both_ends_of_64_bits)
{
  struct literal_case {
    const char *text;
    long long value;
  };
  const std::vector<literal_case> cases = {
      {"0", 0},
      {"42", 42},
      {"  -7  ", -7},
      {"- 7", -7},
      {"0x1F", 31},
      {"017", 15},
      {"9223372036854775807", LLONG_MAX},
      // The most negative value is read without overflowing on the way.
      {"-9223372036854775808", LLONG_MIN},
      {"-0x8000000000000000", LLONG_MIN},
      // Every 64-bit pattern is a value; above the signed range it wraps.
      {"18446744073709551615", -1},
      {"-18446744073709551615", 1},
  };
  for (const literal_case &c : cases) {
    long long value = 0;
    EXPECT_EQ(catch_kind([&] { value = eval_text_as_integer(c.text); }), 0) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(integer_text, a_literal_beyond_64_bits_is_too_large)
{
  for (const char *text : {"99999999999999999999999", "18446744073709551616",
                           "-99999999999999999999999", "0x10000000000000000",
                           "02000000000000000000000"}) {
    EXPECT_EQ(catch_kind([&] { eval_text_as_integer(text); }), RETURN_ERROR) << text;
    EXPECT_EQ(last_error(), "Numeric constant too large.") << text;
  }
}

TEST_F(integer_text, other_texts_are_no_numbers)
{
  struct error_case {
    const char *text;
    const char *message;
  };
  const std::vector<error_case> cases = {
      {"12abc", "Invalid number \"12a\"."},
      {"99999999999999999999999x", "Invalid number \"99999999999999999999999x\"."},
      {"1 2", "A syntax error in expression, near `2'."},
      {"-", "A syntax error in expression, near `'."},
      {"counter", "No symbol table is loaded.  Use the \"file\" command."},
  };
  for (const error_case &c : cases) {
    EXPECT_EQ(catch_kind([&] { eval_text_as_integer(c.text); }), RETURN_ERROR) << c.text;
    EXPECT_EQ(last_error(), c.message) << c.text;
  }
}

}  // namespace
