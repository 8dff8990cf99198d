// The hex helpers every packet is encoded with and the escaping of binary
// packet bodies.

#include "cli/command_fixture.h"
#include "remote/packet_framing.h"

#include <cstring>

namespace {

using hex_helpers_test = command_fixture;

TEST_F(hex_helpers_test, digits_of_both_cases_have_values_and_others_are_errors)
{
  const char digits[] = "0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  // The bound comes from values, with 22 entries, because digits also holds the terminating NUL,
  // which is not a digit.
  for (std::size_t i = 0; i < std::size(values); i++)
    EXPECT_EQ(hex_digit_value(digits[i]), values[i]) << digits[i];
  // The message gives the character's code in decimal, so 'g' is reported as 103. Zero is refused
  // here, although hex_to_bytes takes a NUL as the end of its text.
  for (int c : {int{'g'}, int{'z'}, int{'G'}, int{' '}, 0, 0xA4, int{'-'}})
    EXPECT_EQ(error_of([c] { hex_digit_value(c); }),
              "Reply contains invalid hex digit " + std::to_string(c));
}

TEST_F(hex_helpers_test, nibbles_become_lower_case_digits)
{
  std::string text;
  for (int n = 0; n < 16; n++)
    text.push_back(static_cast<char>(nibble_to_hex(n)));
  EXPECT_EQ(text, "0123456789abcdef");
}

TEST_F(hex_helpers_test, hex_pairs_convert_until_the_count_or_a_nul)
{
  unsigned char bytes[8] = {};
  EXPECT_EQ(hex_to_bytes("00ff7Aa5", bytes, 8), 4);
  EXPECT_EQ(std::memcmp(bytes, "\x00\xff\x7a\xa5", 4), 0);
  EXPECT_EQ(hex_to_bytes("0102030405", bytes, 2), 2);
  // "12" makes one byte and the '3' left over is dropped without an error.
  EXPECT_EQ(hex_to_bytes("123", bytes, 8), 1) << "a lone last digit is not a byte";
  EXPECT_EQ(hex_to_bytes("", bytes, 8), 0);
  EXPECT_EQ(error_of([&] { hex_to_bytes("0x", bytes, 8); }), "Reply contains invalid hex digit 120");
}

TEST_F(hex_helpers_test, bytes_become_hex_pairs)
{
  char text[32];
  const unsigned char bytes[] = {0x00, 0xff, 0x10, 0x09};
  EXPECT_EQ(bytes_to_hex(bytes, text, 4), 4);
  EXPECT_STREQ(text, "00ff1009");
  // A count of 0 means the length of the string, so "main" gives 4 bytes and not an empty text.
  EXPECT_EQ(bytes_to_hex(reinterpret_cast<const unsigned char *>("main"), text, 0), 4);
  EXPECT_STREQ(text, "6d61696e");
}

TEST_F(hex_helpers_test, numbers_are_written_without_leading_zeros_or_at_a_width)
{
  struct number_case {
    std::uint64_t value;
    const char *text;
  };
  const number_case cases[] = {
      {0, "0"}, {0xf, "f"}, {0x10, "10"}, {0x8048400, "8048400"}, {~std::uint64_t{0}, "ffffffffffffffff"},
  };
  char buffer[32];
  for (const number_case &c : cases) {
    EXPECT_EQ(hex_number_length(c.value), static_cast<int>(std::strlen(c.text)));
    EXPECT_EQ(hex_number_text(buffer, c.value), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buffer, c.text);
  }
  hex_number_text_width(buffer, 0x1f, 4);
  EXPECT_STREQ(buffer, "001f");
  // The width also cuts: the low digits stay and the high ones are lost, so 0x12345 at width 2 is
  // "45".
  hex_number_text_width(buffer, 0x12345, 2);
  EXPECT_STREQ(buffer, "45");
}

TEST_F(hex_helpers_test, binary_bodies_escape_the_frame_characters)
{
  const unsigned char bytes[] = {'$', 'A', '#', '}', '*', 0x00, 0xff};
  std::string packet = "X0,7:";
  // The result counts source bytes taken, 7 here, not the 10 characters they become.
  EXPECT_EQ(append_escaped_binary(packet, bytes, 7, 100), 7);
  // An escape is '}' and the byte xor 0x20: '$' (0x24) becomes 0x04 and '}' (0x7d) becomes ']'.
  // '*' goes in as it is. The literal is split before 'A', which would otherwise be read as part
  // of the hex escape, and its length is given because it holds a NUL.
  EXPECT_EQ(packet, std::string("X0,7:}\x04" "A}\x03}]*\0\xff", 15));
}

TEST_F(hex_helpers_test, binary_bodies_stop_short_of_the_size_limit)
{
  const unsigned char bytes[] = {'a', 'b', '$', 'c', 'd'};
  std::string packet = "X";
  // Bytes go in while the packet is shorter than the limit less two, so
  // an escape may end the body below it.
  EXPECT_EQ(append_escaped_binary(packet, bytes, 5, 6), 3);
  EXPECT_EQ(packet, "Xab}\x04");
  packet = "X";
  // With limit 5 the packet must be shorter than 3: 'a' goes in at length 1 and 'b' at 2, then the
  // body ends.
  EXPECT_EQ(append_escaped_binary(packet, bytes, 5, 5), 2);
  EXPECT_EQ(packet, "Xab");
  packet = "XYZ";
  EXPECT_EQ(append_escaped_binary(packet, bytes, 5, 2), 0);
}

}  // namespace
