// Floating-point formats: encoding and decoding checked against the host's
// own float, double and x87 long double images, round trips through all
// sixteen formats, special values, and bit fields across byte boundaries.
// Every image sits between guard bytes that must survive.

#include "support/floatformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// A stray write is caught up to eight bytes past either end of an image; one that lands further
// away goes unnoticed.
constexpr std::size_t guard_size = 8;
constexpr unsigned char guard_byte = 0xA5;

std::string hex(const bytes &b)
{
  std::string s;
  // Two hex digits, a space and the terminating NUL fill the four bytes exactly.
  char cell[4];
  for (unsigned char c : b) {
    std::snprintf(cell, sizeof cell, "%02X ", c);
    s += cell;
  }
  return s;
}

// An image buffer with guard bytes on both sides.
struct guarded_image {
  explicit guarded_image(std::size_t size, unsigned char fill = 0)
      : buffer(size + 2 * guard_size, guard_byte), size(size)
  {
    std::fill_n(data(), size, fill);
  }
  explicit guarded_image(const bytes &image) : guarded_image(image.size())
  {
    std::copy(image.begin(), image.end(), data());
  }
  unsigned char *data() { return buffer.data() + guard_size; }
  bytes image() const
  {
    return bytes(buffer.begin() + guard_size, buffer.begin() + guard_size + size);
  }
  bool guards_intact() const
  {
    auto intact = [](auto first, auto last) {
      return std::all_of(first, last, [](unsigned char c) { return c == guard_byte; });
    };
    return intact(buffer.begin(), buffer.begin() + guard_size) &&
           intact(buffer.end() - guard_size, buffer.end());
  }

  bytes buffer;
  std::size_t size;
};

std::size_t image_size(const floatformat *fmt)
{
  return fmt->total_bits / 8;
}

bytes encode(const floatformat *fmt, double value)
{
  // The 0x5A fill exposes bytes the encoder leaves alone: padding that must be zero, as in the
  // m68881 image, would come out as 5A.
  guarded_image out(image_size(fmt), 0x5A);
  floatformat_encode_double(fmt, &value, out.data());
  EXPECT_TRUE(out.guards_intact()) << fmt->layout_name << " wrote outside its image";
  return out.image();
}

double decode(const floatformat *fmt, const bytes &image)
{
  guarded_image in(image);
  // A decoder that stores nothing leaves -12345.0, which is not among the values the tests expect.
  double value = -12345.0;
  floatformat_decode_double(fmt, in.data(), &value);
  return value;
}

// The same value, NaNs and the sign of zero included.
bool same_double(double a, double b)
{
  // Comparing bits tells 0.0 from -0.0, which == would not. NaNs match by sign alone, because
  // encoding replaces the payload with a fixed quiet pattern.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b));
}

// Hand-written images pin the layouts without help from the host. For -2.5, which is -1.25 * 2^1,
// the sign bit is 1, the biased exponent is 1023 + 1 = 0x400 and the fraction 0.25 gives the hex
// digit 4, so the bytes start C0 04.
TEST(floatformat_test, documented_images)
{
  struct image_case {
    const floatformat *fmt;
    double value;
    bytes image;
  };
  for (const auto &[fmt, value, image] : std::vector<image_case>{
           {&floatformat_ieee_double_big, -2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
           {&floatformat_ieee_single_big, 1.5, {0x3F, 0xC0, 0, 0}},
           {&floatformat_ieee_single_little, 1.0, {0, 0, 0x80, 0x3F}},
           {&floatformat_i387_ext, 1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
           {&floatformat_m68881_ext, -1.0, {0xBF, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
           {&floatformat_ia64_quad_big, 1.5,
            {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
       }) {
    EXPECT_EQ(hex(encode(fmt, value)), hex(image)) << fmt->layout_name << " " << value;
    EXPECT_EQ(decode(fmt, image), value) << fmt->layout_name;
  }
}

// Where a format's image can be had from one of the host's own: the source,
// whether the bytes run the other way, and zero padding inserted at an
// offset of the result.
enum class host_source { float_image, double_image, x87_image };

struct host_oracle {
  const floatformat *fmt;
  host_source source;
  bool reversed;
  // Counted in the image after any reversal, since host_image inserts the padding last.
  std::size_t pad_at;
  std::size_t pad_bytes;
};

// For m68881, 1.0 starts as ten x87 bytes ending in 80 FF 3F. Reversal makes that 3F FF 80 and
// zeros, and two zero bytes at offset 2 turn it into the twelve bytes 3F FF 00 00 80 and zeros.
// The i960 row appends its two bytes at the end instead.
const std::vector<host_oracle> host_oracles = {
    {&floatformat_ieee_single_little, host_source::float_image, false, 0, 0},
    {&floatformat_ieee_single_big, host_source::float_image, true, 0, 0},
    {&floatformat_ieee_double_little, host_source::double_image, false, 0, 0},
    {&floatformat_ieee_double_big, host_source::double_image, true, 0, 0},
    {&floatformat_m88110_ext_harris, host_source::double_image, true, 8, 8},
    {&floatformat_i387_ext, host_source::x87_image, false, 0, 0},
    {&floatformat_m88110_ext, host_source::x87_image, true, 0, 0},
    {&floatformat_m68881_ext, host_source::x87_image, true, 2, 2},
    {&floatformat_i960_ext, host_source::x87_image, false, 10, 2},
};

// Sixty-four mantissa digits with a maximum exponent of 16384 identify the x87 type. Where long
// double is a plain double or a 128-bit quad the digits differ, and the x87 rows are skipped.
bool host_has_x87_long_double()
{
  return std::numeric_limits<long double>::digits == 64 &&
         std::numeric_limits<long double>::max_exponent == 16384;
}

bytes host_image(const host_oracle &oracle, double value)
{
  bytes image;
  auto take = [&image](const auto &v, std::size_t n) {
    auto *p = reinterpret_cast<const unsigned char *>(&v);
    image.assign(p, p + n);
  };
  switch (oracle.source) {
  case host_source::float_image:
    take(static_cast<float>(value), 4);
    break;
  case host_source::double_image:
    take(value, 8);
    break;
  case host_source::x87_image:
    // An x87 long double has ten meaningful bytes, yet its sizeof is larger on common hosts. The
    // rest is padding with no defined content and must stay out of the image.
    take(static_cast<long double>(value), 10);
    break;
  }
  if (oracle.reversed)
    std::reverse(image.begin(), image.end());
  // With pad_bytes 0 nothing is inserted. pad_at must not exceed the image length; the Harris row
  // uses 8 on an 8-byte image, which appends.
  image.insert(image.begin() + static_cast<long>(oracle.pad_at), oracle.pad_bytes, 0);
  return image;
}

// Values each format of the oracle list holds exactly: the float ones also
// fit the single formats, the rest only the wider ones.
const std::vector<double> float_values = {
    1.0,     -2.5,     0.15625, 123456.0, static_cast<double>(-1e-30f), FLT_MAX, FLT_MIN,
    -FLT_MIN, FLT_TRUE_MIN, 0x1.fffffcp-127 /* the largest float denormal */,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
};
const std::vector<double> double_values = {
    1.0 / 3.0, -M_PI, 1e300, DBL_MAX, -DBL_MIN, DBL_TRUE_MIN, 0x1.23456789abcdep-1050,
    0x1.fffffffffffffp-1023, 0x1.0000000000001p0,
};

TEST(floatformat_test, agrees_with_the_host_images)
{
  // host_image takes an unreversed copy as the little-endian image, so on a big-endian host the
  // reversed flags would mean the opposite.
  static_assert(std::endian::native == std::endian::little, "the oracle reads little-endian hosts");
  for (const host_oracle &oracle : host_oracles) {
    if (oracle.source == host_source::x87_image && !host_has_x87_long_double())
      continue;
    std::vector<double> values = float_values;
    // A float source would change these values: 1.0 / 3.0 loses bits, 1e300 overflows and
    // DBL_TRUE_MIN vanishes.
    if (oracle.source != host_source::float_image)
      values.insert(values.end(), double_values.begin(), double_values.end());
    for (double value : values) {
      bytes expected = host_image(oracle, value);
      EXPECT_EQ(hex(encode(oracle.fmt, value)), hex(expected))
          << oracle.fmt->layout_name << " encoding " << value;
      // Decoding starts from the host's bytes, not from encode's result, so matching errors in the
      // two directions cannot cancel out.
      EXPECT_TRUE(same_double(decode(oracle.fmt, expected), value))
          << oracle.fmt->layout_name << " decoding " << value;
    }
  }
}

// Covers formats the oracle list leaves out. An error made alike in both directions would pass
// here; the image tests catch that for the formats they list.
TEST(floatformat_test, every_format_round_trips)
{
  ASSERT_EQ(std::size(floatformat_descriptions), 16u);
  for (const floatformat *fmt : floatformat_descriptions) {
    std::vector<double> values = float_values;
    if (fmt->total_bits > 32)
      values.insert(values.end(), double_values.begin(), double_values.end());
    for (double value : values)
      EXPECT_TRUE(same_double(decode(fmt, encode(fmt, value)), value))
          << fmt->layout_name << " " << value;
  }
}

// Negative zero loses its sign on encoding, so decoding must give +0.0; same_double is needed
// because == would accept -0.0 too. A negative value that underflows is different: -1e-300 keeps
// its sign bit in the out-of-range test.
TEST(floatformat_test, zero_of_either_sign_is_all_zero_bytes)
{
  for (const floatformat *fmt : floatformat_descriptions)
    for (double zero : {0.0, -0.0}) {
      bytes image = encode(fmt, zero);
      EXPECT_EQ(hex(image), hex(bytes(image_size(fmt), 0))) << fmt->layout_name;
      EXPECT_TRUE(same_double(decode(fmt, image), 0.0)) << fmt->layout_name;
    }
}

// A NaN is written as the format's quiet NaN of its sign: the special
// exponent, a stored integer bit, the first fraction bit and nothing else.
TEST(floatformat_test, nans_are_quiet_and_keep_their_sign)
{
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(hex(encode(&floatformat_ieee_single_big, nan)), hex({0x7F, 0xC0, 0x00, 0x00}));
  EXPECT_EQ(hex(encode(&floatformat_ieee_single_big, -nan)), hex({0xFF, 0xC0, 0x00, 0x00}));
  EXPECT_EQ(hex(encode(&floatformat_ieee_double_big, nan)),
            hex({0x7F, 0xF8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(hex(encode(&floatformat_i387_ext, nan)),
            hex({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}));
  EXPECT_EQ(hex(encode(&floatformat_i387_ext, -nan)),
            hex({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}));
  auto field = [](const floatformat *fmt, const bytes &image, unsigned start, unsigned length) {
    return floatformat_read_field(image.data(), fmt->layout_order, fmt->total_bits, start, length);
  };
  for (const floatformat *fmt : floatformat_descriptions)
    for (double value : {nan, -nan}) {
      SCOPED_TRACE(std::string(fmt->layout_name) + (std::signbit(value) ? " -nan" : " nan"));
      bytes image = encode(fmt, value);  // the guards are checked there
      EXPECT_EQ(field(fmt, image, fmt->exp_pos, fmt->exp_width), fmt->exp_special);
      EXPECT_EQ(field(fmt, image, fmt->sign_pos, 1), std::signbit(value) ? 1u : 0u);
      unsigned pos = fmt->man_pos;
      unsigned left = fmt->man_len;
      // A stored integer bit precedes the fraction, so two leading ones are expected, value 3, as
      // in the C0 byte of i387. Otherwise the quiet bit comes first and the expected value is 1.
      unsigned top_bits = fmt->int_bit_rule == floatformat_int_bit::stored ? 2 : 1;
      EXPECT_EQ(field(fmt, image, pos, top_bits), (1u << top_bits) - 1);
      for (pos += top_bits, left -= top_bits; left > 0;) {
        // Fields are read in pieces of at most 32 bits: the 62 bits left in an i387 mantissa go as
        // 32 and then 30.
        unsigned n = std::min(left, 32u);
        EXPECT_EQ(field(fmt, image, pos, n), 0u) << "at " << pos;
        pos += n;
        left -= n;
      }
      double back = decode(fmt, image);
      EXPECT_TRUE(std::isnan(back));
      EXPECT_EQ(std::signbit(back), std::signbit(value));
    }
}

// FF 80 00 01 has the quiet bit clear but is still a NaN, because its fraction is not zero. The
// denormal 80 40 00 00 is -0.5 * 2^-126 = -2^-127. In the i387 infinity the 80 byte is the stored
// integer bit; counted as fraction, it would turn infinity into a NaN.
TEST(floatformat_test, special_images_decode_to_ieee_values)
{
  struct decode_case {
    const floatformat *fmt;
    bytes image;
    double value;
  };
  double inf = std::numeric_limits<double>::infinity();
  double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto &[fmt, image, value] : std::vector<decode_case>{
           {&floatformat_ieee_single_big, {0x7F, 0x80, 0, 0}, inf},
           {&floatformat_ieee_single_big, {0xFF, 0x80, 0, 0}, -inf},
           {&floatformat_ieee_single_big, {0x7F, 0xC0, 0, 0}, nan},
           {&floatformat_ieee_single_big, {0xFF, 0x80, 0, 1}, -nan},
           {&floatformat_ieee_single_big, {0, 0, 0, 1}, 0x1p-149},
           {&floatformat_ieee_single_big, {0x80, 0x40, 0, 0}, -0x1p-127},
           {&floatformat_ieee_double_little, {1, 0, 0, 0, 0, 0, 0, 0}, 0x1p-1074},
           {&floatformat_i387_ext, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, inf},
           {&floatformat_i387_ext, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}, -nan},
           {&floatformat_i387_ext, {1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, nan},
           {&floatformat_ia64_quad_little,
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F}, inf},
       })
    EXPECT_TRUE(same_double(decode(fmt, image), value))
        << fmt->layout_name << " " << hex(image) << " gave " << decode(fmt, image);
}

// Excess bits are cut off, not rounded. 0x1.8p-148 is 3 * 2^-149 and becomes denormal 3, while
// 0x1.fp-149 is 1.9375 units and becomes 1. 0x1.fffffffp127 stays at the largest float, but
// -0x1p128 is beyond the range and becomes -infinity.
TEST(floatformat_test, out_of_range_values_saturate_or_go_denormal)
{
  struct encode_case {
    const floatformat *fmt;
    double value;
    bytes image;
  };
  for (const auto &[fmt, value, image] : std::vector<encode_case>{
           {&floatformat_ieee_single_big, 1e300, {0x7F, 0x80, 0, 0}},
           {&floatformat_ieee_single_big, -0x1p128, {0xFF, 0x80, 0, 0}},
           {&floatformat_ieee_single_big, 0x1.fffffffp127, {0x7F, 0x7F, 0xFF, 0xFF}},
           {&floatformat_ieee_single_big, 0x1.8p-148, {0, 0, 0, 3}},
           {&floatformat_ieee_single_big, 0x1.fp-149, {0, 0, 0, 1}},
           {&floatformat_ieee_single_big, -1e-300, {0x80, 0, 0, 0}},
           {&floatformat_ieee_double_big, 0x1p-1074, {0, 0, 0, 0, 0, 0, 0, 1}},
           {&floatformat_i387_ext, -std::numeric_limits<double>::infinity(),
            {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
           {&floatformat_ieee_double_littlebyte_bigword, 2.0, {0x40, 0, 0, 0, 0, 0, 0, 0}},
       })
    EXPECT_EQ(hex(encode(fmt, value)), hex(image)) << fmt->layout_name << " " << value;
}

// Bit 0 is the most significant. Writing 0xAB at bits 4 to 11 in big order puts A in the low half
// of byte 0 and B in the high half of byte 1, giving 0A B0; little order counts from the last
// byte. Neighbouring bits must survive: 0x02 in three bits at 9 turns FF into 1 010 1111, which is
// AF.
TEST(floatformat_test, fields_across_byte_boundaries)
{
  struct field_case {
    floatformat_layout order;
    bytes before;
    unsigned start;
    unsigned length;
    std::uint32_t value;
    bytes after;
  };
  using L = floatformat_layout;
  const bytes ones = {0xFF, 0xFF, 0xFF, 0xFF};
  for (const auto &[order, before, start, length, value, after] : std::vector<field_case>{
           {L::big, {0, 0, 0, 0}, 4, 8, 0xAB, {0x0A, 0xB0, 0, 0}},
           {L::big, ones, 4, 8, 0x00, {0xF0, 0x0F, 0xFF, 0xFF}},
           {L::little, {0, 0, 0, 0}, 4, 8, 0xAB, {0, 0, 0xB0, 0x0A}},
           {L::little, ones, 4, 8, 0x00, {0xFF, 0xFF, 0x0F, 0xF0}},
           {L::littlebyte_bigword, {0, 0, 0, 0}, 4, 8, 0xAB, {0x0A, 0xB0, 0, 0}},
           {L::big, {0, 0, 0, 0, 0, 0, 0, 0}, 3, 32, 0xFFFFFFFF,
            {0x1F, 0xFF, 0xFF, 0xFF, 0xE0, 0, 0, 0}},
           {L::big, ones, 9, 3, 0x1F, ones},
           {L::big, ones, 9, 3, 0x02, {0xFF, 0xAF, 0xFF, 0xFF}},
           {L::little, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 15, 0x3FFF,
            {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F}},
           {L::big, {0, 0, 0, 0}, 28, 8, 0xFF, {0, 0, 0, 0x0F}},  // stops at the image's end
       }) {
    unsigned total_bits = static_cast<unsigned>(before.size() * 8);
    guarded_image image(before);
    floatformat_write_field(image.data(), order, total_bits, start, length, value);
    EXPECT_EQ(hex(image.image()), hex(after)) << start << "+" << length;
    EXPECT_TRUE(image.guards_intact()) << start << "+" << length;

    // The part of the field within the image: start 28 and length 8 in 32 bits give min(8, 32 -
    // 28) = 4. The inner min keeps the unsigned subtraction from wrapping when start lies past the
    // end.
    unsigned inside = std::min(length, total_bits - std::min(start, total_bits));
    // Shifting a 32-bit 1 by 32 is undefined, so the full width has its own case.
    std::uint32_t mask = length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1;
    // Bits past the end read as zero at the low end: 0xFF with 4 of 8 bits inside gives 0xFF >> 4
    // << 4 = 0xF0. The mask drops value bits above the field.
    std::uint32_t expected = (value & mask) >> (length - inside) << (length - inside);
    EXPECT_EQ(floatformat_read_field(image.data(), order, total_bits, start, length), expected)
        << start << "+" << length;
  }
}

}  // namespace
