// Floating-point images and the host long double: one table of images over
// the sixteen formats, the host's own float, double and x87 bit patterns as
// oracles, a randomised round trip of normal images, the image tests, and
// the size- and type-driven entry points with their warnings.

#include "values/float_conversion.h"

#include "arch/arch.h"
#include "core/capture_fixture.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Skips spaces and takes the digits two at a time, so "3f 80" gives the bytes 3f and 80. Digits
// must come in pairs: each step reads two characters and moves past both.
bytes parse_hex(const char *text)
{
  bytes out;
  for (const char *p = text; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// The reverse of parse_hex, in one fixed form: lower case, one space between bytes, none in front.
// Comparing such texts makes a failure show both images in full. An expected image compared as a
// bare string has to be written in exactly this form.
std::string hex(const bytes &b)
{
  std::string s;
  // Holds the longest cell: a space, two digits and the terminator.
  char cell[4];
  for (unsigned char c : b) {
    std::snprintf(cell, sizeof cell, "%s%02x", s.empty() ? "" : " ", c);
    s += cell;
  }
  return s;
}

// Counts whole bytes of the format itself, which may be fewer than the object that holds it: an
// i387 image takes 10 bytes, though a long double object may take 12.
std::size_t image_size(const floatformat *fmt)
{
  return fmt->total_bits / 8;
}

// Writes the image between guard bytes and checks they survive.
bytes from_host(const floatformat *fmt, long double value)
{
  constexpr std::size_t guard = 8;
  // The room for the image is filled with the guard byte too, so an image byte that the conversion
  // leaves unwritten shows up as a5 in the caller's comparison. For the i387 format the buffer is
  // 8 + 10 + 8 = 26 bytes.
  bytes buffer(image_size(fmt) + 2 * guard, 0xA5);
  floatformat_from_doublest(fmt, &value, buffer.data() + guard);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + guard,
                          [](unsigned char c) { return c == 0xA5; }) &&
              std::all_of(buffer.end() - guard, buffer.end(),
                          [](unsigned char c) { return c == 0xA5; }))
      << fmt->layout_name << " wrote outside its image";
  return bytes(buffer.begin() + guard, buffer.end() - guard);
}

long double to_host(const floatformat *fmt, const bytes &image)
{
  // A start value that no case expects, so a conversion that writes no result can't pass by luck.
  long double value = -12345;
  floatformat_to_doublest(fmt, image.data(), &value);
  return value;
}

// Plain equality is not enough for two kinds of value: 0 equals -0, and a NaN equals nothing,
// itself included. The sign bits are therefore compared as well, and two NaNs of the same sign
// count as the same whatever their fraction bits are.
bool same_value(long double a, long double b)
{
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The second kind marks rows whose image doesn't read back as the value it came from: 1e39 becomes
// an infinity in a single, and 1e-50 becomes zero.
enum class way { both, from_host_only };

// Each row is checked as value to image and, when marked both, as image to value too. The two
// directions are compared with the written image rather than with each other, so errors that
// cancel out in a round trip still show.
TEST(float_conversion_test, images_of_every_format)
{
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  struct image_case {
    const floatformat *fmt;
    long double value;
    const char *image;
    way direction;
  };
  // A worked row: -2.5 is -1.25 * 2^1, so a single has the exponent field 127 + 1 and the image
  // c0200000, lowest byte first 00 00 20 c0. The denormal 2^-127 is 2^22 units of 2^-149, hence
  // mantissa 400000. With big words of little bytes, the double 3fb99999 9999999a keeps its high
  // word in front: 99 99 b9 3f 9a 99 99 99. The 0.1 rows use a double constant, since 0.1L has
  // more bits than a double keeps and would not read back equal.
  const std::vector<image_case> cases = {
      {&floatformat_ieee_single_little, 1.0L, "00 00 80 3f", way::both},
      {&floatformat_ieee_single_little, -2.5L, "00 00 20 c0", way::both},
      {&floatformat_ieee_single_little, std::ldexp(1.0L, -149), "01 00 00 00", way::both},
      {&floatformat_ieee_single_little, std::ldexp(1.0L, -127), "00 00 40 00", way::both},
      {&floatformat_ieee_single_little, inf, "00 00 80 7f", way::both},
      {&floatformat_ieee_single_little, -inf, "00 00 80 ff", way::both},
      {&floatformat_ieee_single_little, nan, "00 00 c0 7f", way::both},
      {&floatformat_ieee_single_little, -nan, "00 00 c0 ff", way::both},
      {&floatformat_ieee_single_little, -0.0L, "00 00 00 00", way::from_host_only},
      // Beyond the range: an infinity, below it a denormal or a signed zero.
      {&floatformat_ieee_single_little, 1e39L, "00 00 80 7f", way::from_host_only},
      {&floatformat_ieee_single_little, -1e39L, "00 00 80 ff", way::from_host_only},
      {&floatformat_ieee_single_little, 1e-50L, "00 00 00 00", way::from_host_only},
      {&floatformat_ieee_single_little, -1e-50L, "00 00 00 80", way::from_host_only},
      {&floatformat_ieee_single_little, 3e-39L, "c7 aa 20 00", way::from_host_only},
      {&floatformat_ieee_single_big, 1.0L, "3f 80 00 00", way::both},
      {&floatformat_ieee_single_big, -2.5L, "c0 20 00 00", way::both},
      {&floatformat_ieee_double_little, 1.0L, "00 00 00 00 00 00 f0 3f", way::both},
      {&floatformat_ieee_double_little, 0.1, "9a 99 99 99 99 99 b9 3f", way::both},
      {&floatformat_ieee_double_little, nan, "00 00 00 00 00 00 f8 7f", way::both},
      {&floatformat_ieee_double_little, 1e309L, "00 00 00 00 00 00 f0 7f", way::from_host_only},
      {&floatformat_ieee_double_big, -2.5L, "c0 04 00 00 00 00 00 00", way::both},
      {&floatformat_ieee_double_littlebyte_bigword, 1.0L, "00 00 f0 3f 00 00 00 00", way::both},
      {&floatformat_ieee_double_littlebyte_bigword, -2.5L, "00 00 04 c0 00 00 00 00", way::both},
      {&floatformat_ieee_double_littlebyte_bigword, 0.1, "99 99 b9 3f 9a 99 99 99", way::both},
      {&floatformat_i387_ext, 1.0L, "00 00 00 00 00 00 00 80 ff 3f", way::both},
      {&floatformat_i387_ext, -2.5L, "00 00 00 00 00 00 00 a0 00 c0", way::both},
      {&floatformat_i387_ext, inf, "00 00 00 00 00 00 00 80 ff 7f", way::both},
      // The unit's own quiet NaNs: the integer bit and the top fraction bit.
      {&floatformat_i387_ext, nan, "00 00 00 00 00 00 00 c0 ff 7f", way::both},
      {&floatformat_i387_ext, -nan, "00 00 00 00 00 00 00 c0 ff ff", way::both},
      {&floatformat_m68881_ext, nan, "7f ff 00 00 c0 00 00 00 00 00 00 00", way::both},
      {&floatformat_m68881_ext, 1.0L, "3f ff 00 00 80 00 00 00 00 00 00 00", way::both},
      {&floatformat_m68881_ext, -2.5L, "c0 00 00 00 a0 00 00 00 00 00 00 00", way::both},
      {&floatformat_i960_ext, 1.0L, "00 00 00 00 00 00 00 80 ff 3f 00 00", way::both},
      {&floatformat_i960_ext, -2.5L, "00 00 00 00 00 00 00 a0 00 c0 00 00", way::both},
      {&floatformat_m88110_ext, 1.0L, "3f ff 80 00 00 00 00 00 00 00", way::both},
      {&floatformat_m88110_ext_harris, 1.0L,
       "3f f0 00 00 00 00 00 00 00 00 00 00 00 00 00 00", way::both},
      {&floatformat_arm_ext_big, 1.0L, "00 00 3f ff 80 00 00 00 00 00 00 00", way::both},
      {&floatformat_arm_ext_big, -2.5L, "80 00 40 00 a0 00 00 00 00 00 00 00", way::both},
      {&floatformat_arm_ext_littlebyte_bigword, 1.0L, "00 00 00 80 00 00 00 00 ff 3f 00 00",
       way::both},
      {&floatformat_ia64_spill_big, 1.0L, "3f ff e0 00 00 00 00 00 00 00 00 00 00 00 00 00",
       way::both},
      {&floatformat_ia64_spill_little, 1.0L, "00 00 00 00 00 00 00 00 00 00 00 00 00 e0 ff 3f",
       way::both},
      {&floatformat_ia64_quad_big, -2.5L, "c0 00 40 00 00 00 00 00 00 00 00 00 00 00 00 00",
       way::both},
      {&floatformat_ia64_quad_little, 1.0L, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff 3f",
       way::both},
  };
  for (const image_case &c : cases) {
    bytes image = parse_hex(c.image);
    // Stops at a row whose image has the wrong length before to_host can read past its end.
    ASSERT_EQ(image.size(), image_size(c.fmt)) << c.image;
    // The expected image goes through parse_hex and hex again, so spacing and letter case in the
    // table don't matter.
    EXPECT_EQ(hex(from_host(c.fmt, c.value)), hex(image))
        << c.fmt->layout_name << " of " << static_cast<double>(c.value);
    // Rows that lose range, precision or a sign on the way out are left out here, as the value
    // can't come back.
    if (c.direction == way::both) {
      long double back = to_host(c.fmt, image);
      EXPECT_TRUE(same_value(back, c.value))
          << c.fmt->layout_name << " " << c.image << " gave " << static_cast<double>(back);
    }
  }
}

// The host's own images: IEEE float and double in either byte order (and
// in swapped words), and the x87 long double for the i387 format.
bytes host_image(const void *object, std::size_t size, floatformat_layout order)
{
  auto *p = static_cast<const unsigned char *>(object);
  // The host is taken to be little-endian, so the bytes as they lie in memory are already the
  // little image and the other orders are derived from it.
  bytes little(p, p + size);
  if (order == floatformat_layout::big)
    return bytes(little.rbegin(), little.rend());
  // Exchanges the two four-byte halves and leaves the bytes within each as they are. This needs an
  // object of eight bytes, which holds because the one format here with this order is a double.
  if (order == floatformat_layout::littlebyte_bigword)
    std::swap_ranges(little.begin(), little.begin() + 4, little.begin() + 4);
  return little;
}

// Here the processor's own representation gives the expected image, so the values need no images
// worked out by hand. Each value goes both ways and must come back exactly, including the
// denormals and the ends of the range.
TEST(float_conversion_test, host_bit_patterns)
{
  // FLT_TRUE_MIN is the last bit of a denormal, so -FLT_TRUE_MIN * 77 has exponent field 0 and
  // mantissa 77, which is 4d: the little image is 4d 00 00 80.
  const std::vector<float> floats = {1.0f,     -2.5f,   1.0f / 3,  FLT_MAX,   -FLT_MAX,
                                     FLT_MIN,  FLT_TRUE_MIN,       -FLT_TRUE_MIN * 77,
                                     12345.678f, std::numeric_limits<float>::infinity()};
  for (float f : floats)
    for (const floatformat *fmt : {&floatformat_ieee_single_little, &floatformat_ieee_single_big}) {
      // The format's own layout order selects the arrangement, so one loop body serves the little
      // and the big single.
      bytes image = host_image(&f, sizeof f, fmt->layout_order);
      EXPECT_EQ(hex(from_host(fmt, f)), hex(image)) << fmt->layout_name << " " << f;
      EXPECT_TRUE(same_value(to_host(fmt, image), f)) << fmt->layout_name << " " << f;
    }

  // DBL_TRUE_MIN, -DBL_MIN / 3 and -1e-310 lie below the normal range, where a double has no
  // implied integer bit and the exponent field is 0.
  const std::vector<double> doubles = {1.0,     0.1,     -1.0 / 3,     M_PI,   DBL_MAX,
                                       DBL_MIN, DBL_TRUE_MIN, -DBL_MIN / 3, 1e300, -1e-310};
  for (double d : doubles)
    for (const floatformat *fmt : {&floatformat_ieee_double_little, &floatformat_ieee_double_big,
                                   &floatformat_ieee_double_littlebyte_bigword}) {
      bytes image = host_image(&d, sizeof d, fmt->layout_order);
      EXPECT_EQ(hex(from_host(fmt, d)), hex(image)) << fmt->layout_name << " " << d;
      EXPECT_TRUE(same_value(to_host(fmt, image), d)) << fmt->layout_name << " " << d;
    }

  static_assert(LDBL_MANT_DIG == 64, "the i387 oracle needs the host's x87 long double");
  const std::vector<long double> longs = {1.0L,     -1.0L / 3,     LDBL_MAX,  LDBL_MIN,
                                          LDBL_TRUE_MIN, -LDBL_MIN / 5, 1e4000L, 0.1L,
                                          std::numeric_limits<long double>::infinity()};
  for (long double v : longs) {
    // Ten bytes, not sizeof v: the object is padded beyond its 80 bits, and the contents of the
    // padding are not fixed by the value.
    bytes image = host_image(&v, 10, floatformat_layout::little);
    // The narrowing to double is for the message alone. It prints 1e4000L as an infinity, while
    // the comparison still uses the full value.
    EXPECT_EQ(hex(from_host(&floatformat_i387_ext, v)), hex(image)) << static_cast<double>(v);
    EXPECT_TRUE(same_value(to_host(&floatformat_i387_ext, image), v)) << static_cast<double>(v);
  }
}

// A format with its layout-2 images written as little-endian ones.
bytes random_normal_image(const floatformat *fmt, std::mt19937_64 &random)
{
  // The fields are written through a copy of the description, so the format itself keeps its
  // order. An image with big words of little bytes is first built as a plain little-endian one,
  // and its halves are exchanged at the end.
  floatformat view = *fmt;
  bool exchanged = view.layout_order == floatformat_layout::littlebyte_bigword;
  if (exchanged)
    view.layout_order = floatformat_layout::little;
  // Bits that no field covers, and mantissa bits beyond what the host can hold, stay zero. The
  // round trip compares whole images, so a random bit in those places would be reported as a
  // difference.
  bytes image(image_size(fmt), 0);
  auto put = [&](unsigned start, unsigned length, std::uint32_t value) {
    floatformat_write_field(image.data(), view.layout_order, view.total_bits, start, length,
                            value);
  };
  // Exponents the host's long double holds as normal numbers; mantissa
  // bits no further than its 64.
  long low = std::max(1L, static_cast<long>(fmt->exp_adjust) - 16382);
  // Stays below exp_special, the exponent of infinities and NaNs, just as the lower end stays
  // above 0, that of zeros and denormals. For a single, with 127 and 255, the range is 1 to 254. A
  // format with a wider exponent than the host's is cut down to the normal range of the long
  // double.
  long high = std::min(static_cast<long>(fmt->exp_special) - 1,
                       static_cast<long>(fmt->exp_adjust) + 16383);
  std::uniform_int_distribution<long> exponent(low, high);
  put(fmt->sign_pos, 1, random() & 1);
  put(fmt->exp_pos, fmt->exp_width, static_cast<std::uint32_t>(exponent(random)));
  bool stored = fmt->int_bit_rule == floatformat_int_bit::stored;
  // A stored integer bit is one of the host's 64 mantissa bits. An implied one takes up a bit of
  // the host without being in the image, which leaves 63 for the fraction. A single has 23
  // mantissa bits, so it gets 23.
  unsigned random_bits = std::min(fmt->man_len, stored ? 64u : 63u);
  // One call takes at most 32 bits of value, so a longer mantissa goes in pieces from its top: 52
  // bits are written as 32 and then 20.
  for (unsigned pos = 0; pos < random_bits; pos += 32) {
    unsigned n = std::min(32u, random_bits - pos);
    put(fmt->man_pos + pos, n, static_cast<std::uint32_t>(random()));
  }
  // Has to follow the loop, which put a random bit in this place. With the integer bit clear the
  // number would not be normal, and the conversion back could give a different image.
  if (stored)
    put(fmt->man_pos, 1, 1);
  // Turns the little-endian image into the format's real order; the conversions under test are
  // given the real description, not the view.
  if (exchanged)
    std::swap_ranges(image.begin(), image.begin() + 4, image.begin() + 4);
  return image;
}

// Starts from an image rather than a value, so every bit that random_normal_image sets has to
// survive the trip to the host and back. No rounding is allowed for, since the generator keeps to
// what a long double holds exactly.
TEST(float_conversion_test, random_normal_images_round_trip)
{
  // The fixed seed gives the same images on each run, so a failure can be repeated. The generator
  // is shared by all the formats: changing their order or the count changes the images of the
  // formats that follow.
  std::mt19937_64 random(20030315);
  // The formats come from the library's own list, so one added there is tested without a change
  // here.
  for (const floatformat *fmt : floatformat_descriptions)
    for (int i = 0; i < 2000; i++) {
      bytes image = random_normal_image(fmt, random);
      bytes back = from_host(fmt, to_host(fmt, image));
      // An assertion that ends the test, since a broken format would otherwise report up to 2000
      // differences.
      ASSERT_EQ(hex(back), hex(image)) << fmt->layout_name;
    }
}

// Asks about the raw bytes without converting them to a host number: whether they are a NaN,
// whether they are negative, and the mantissa as hexadecimal text.
TEST(float_conversion_test, image_tests_and_mantissa_text)
{
  struct probe_case {
    const floatformat *fmt;
    const char *image;
    int nan;
    int negative;
    const char *mantissa;
  };
  // In a single, 7f800001 has the highest exponent and a mantissa of 1, so it is a NaN; with
  // mantissa 0 it is an infinity. The expected texts drop leading zeros in the first group of bits
  // alone. A double's 52 bits are a group of 20 and one of 32, so a zero mantissa reads as "0" and
  // eight more zeros.
  const std::vector<probe_case> cases = {
      {&floatformat_ieee_single_little, "01 00 80 7f", 1, 0, "1"},
      {&floatformat_ieee_single_little, "00 00 80 7f", 0, 0, "0"},
      {&floatformat_ieee_single_little, "00 00 80 ff", 0, 1, "0"},
      {&floatformat_ieee_single_little, "00 00 c0 ff", 1, 1, "400000"},
      {&floatformat_ieee_single_big, "7f 80 00 01", 1, 0, "1"},
      {&floatformat_i387_ext, "00 00 00 00 00 00 00 80 ff 3f", 0, 0, "8000000000000000"},
      // The stored integer bit alone is no NaN.
      {&floatformat_i387_ext, "00 00 00 00 00 00 00 80 ff 7f", 0, 0, "8000000000000000"},
      {&floatformat_i387_ext, "00 00 00 00 00 00 00 c0 ff ff", 1, 1, "c000000000000000"},
      {&floatformat_ieee_double_littlebyte_bigword, "00 00 f8 7f 00 00 00 00", 1, 0,
       "8000000000000"},
      {&floatformat_ieee_double_littlebyte_bigword, "00 00 f0 ff 00 00 00 00", 0, 1,
       "000000000"},
      {&floatformat_arm_ext_big, "00 00 3f ff 80 00 00 00 00 00 00 01", 0, 0, "8000000000000001"},
      {&floatformat_ia64_quad_big, "7f ff 00 00 00 00 00 00 00 00 00 00 00 00 00 01", 1, 0,
       "0000000000000000000000001"},
  };
  for (const probe_case &c : cases) {
    bytes image = parse_hex(c.image);
    ASSERT_EQ(image.size(), image_size(c.fmt)) << c.image;
    EXPECT_EQ(floatformat_is_nan(c.fmt, image.data()), c.nan)
        << c.fmt->layout_name << " " << c.image;
    EXPECT_EQ(floatformat_is_negative(c.fmt, image.data()), c.negative) << c.image;
    EXPECT_STREQ(floatformat_mantissa(c.fmt, image.data()), c.mantissa) << c.image;
  }
}

// The mantissa is expected in the range from 0.5 up to 1 and without the sign: 8 is 0.5 * 2^4, and
// -8 gives the same pair, where the standard frexp would keep the minus. Zero and infinity come
// back as themselves with exponent 0.
TEST(float_conversion_test, long_double_frexp_values)
{
  struct frexp_case {
    long double value;
    long double mantissa;
    int exponent;
  };
  // LDBL_TRUE_MIN is 2^-16445, so with mantissa 0.5 its exponent is -16444, beyond that of any
  // normal number.
  const std::vector<frexp_case> cases = {
      {8, 0.5L, 4},   {0.375L, 0.75L, -1}, {1, 0.5L, 1},
      {-8, 0.5L, 4},  {0, 0, 0},           {LDBL_TRUE_MIN, 0.5L, -16444},
      {std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::infinity(),
       0},
  };
  for (const frexp_case &c : cases) {
    // No row expects 99, so an exponent left unset is noticed, also for zero and infinity, where 0
    // has to be stored.
    int exponent = 99;
    EXPECT_EQ(long_double_frexp(c.value, &exponent), c.mantissa) << static_cast<double>(c.value);
    EXPECT_EQ(exponent, c.exponent) << static_cast<double>(c.value);
  }
}

// The sizes of the boot vector with an i386's formats.
class sized_float_test : public capture_fixture {
protected:
  // The architecture is shared by the whole test program, so its formats are saved before they are
  // replaced. The long double gets 96 bits for an 80-bit format: 12 bytes, of which the image
  // fills 10.
  void SetUp() override
  {
    capture_fixture::SetUp();
    wyrarch *arch = current_wyrarch;
    saved = {wyrarch_float_format(arch), wyrarch_double_format(arch),
             wyrarch_long_double_format(arch)};
    saved_long_double_bit = wyrarch_long_double_bit(arch);
    set_wyrarch_float_format(arch, &floatformat_ieee_single_little);
    set_wyrarch_double_format(arch, &floatformat_ieee_double_little);
    set_wyrarch_long_double_format(arch, &floatformat_i387_ext);
    set_wyrarch_long_double_bit(arch, 96);
  }
  // Puts back the formats in the order SetUp saved them: float, double, long double. This comes
  // before the base class takes down its own state.
  void TearDown() override
  {
    wyrarch *arch = current_wyrarch;
    set_wyrarch_float_format(arch, saved[0]);
    set_wyrarch_double_format(arch, saved[1]);
    set_wyrarch_long_double_format(arch, saved[2]);
    set_wyrarch_long_double_bit(arch, saved_long_double_bit);
    capture_fixture::TearDown();
  }

  // Looks for the text anywhere in what has been captured so far, so a test clears the capture
  // first when an earlier message could satisfy the search.
  bool err_has(const std::string &text) { return captured_err().find(text) != std::string::npos; }

  std::vector<const floatformat *> saved;
  int saved_long_double_bit = 0;
};

// A length selects a format through the architecture's sizes: 4, 8 and 12 bytes here. Ten bytes
// also give the i387 format, being the length of its image without padding.
TEST_F(sized_float_test, formats_by_length)
{
  EXPECT_EQ(floatformat_for_length(4), &floatformat_ieee_single_little);
  EXPECT_EQ(floatformat_for_length(8), &floatformat_ieee_double_little);
  EXPECT_EQ(floatformat_for_length(12), &floatformat_i387_ext);
  EXPECT_EQ(floatformat_for_length(10), &floatformat_i387_ext);
  EXPECT_EQ(floatformat_for_length(6), nullptr);
  // A long double size too small for its format has none: its image would
  // run past the object.
  set_wyrarch_long_double_bit(current_wyrarch, 72);
  // 72 bits are 9 bytes, one fewer than the i387 image needs. TearDown restores the size.
  EXPECT_EQ(floatformat_for_length(9), nullptr);
}

TEST_F(sized_float_test, extract_and_store_by_length)
{
  bytes single = parse_hex("00 00 80 3f");
  EXPECT_EQ(extract_floating(single.data(), 4), 1.0L);
  // The filler shows which bytes are written: a store by length sets the ten bytes of the image
  // and leaves the last two at ee.
  bytes twelve(12, 0xEE);
  store_floating(twelve.data(), 12, -2.5L);
  EXPECT_EQ(hex(twelve), "00 00 00 00 00 00 00 a0 00 c0 ee ee");

  bytes six(6, 0xEE);
  // No format has six bytes. The store then clears the object and warns, so no filler is left
  // behind.
  store_floating(six.data(), 6, 1.0L);
  EXPECT_EQ(hex(six), "00 00 00 00 00 00");
  EXPECT_TRUE(err_has("warning: Can't store a floating-point number of 6 bytes.\n"));
  // Drops the warning of the store, so the next search sees what the extraction prints.
  clear_captured();
  EXPECT_EQ(extract_floating(six.data(), 6), 0.0L);
  EXPECT_TRUE(err_has("warning: Can't extract a floating-point number of 6 bytes.\n"));
}

// With OWN null the type names no format and its length has to select one; otherwise the type
// carries its own.
type *floating_type(int length, const floatformat *own)
{
  type *t = create_type(TYPE_CODE_FLT, length, 0, "test float", nullptr);
  t->core->type_specific.float_format = own;
  return t;
}

TEST_F(sized_float_test, typed_extract_store_and_convert)
{
  type *own_i387 = floating_type(12, &floatformat_i387_ext);
  type *by_length_double = floating_type(8, nullptr);
  type *by_length_float = floating_type(4, nullptr);
  type *big_single = floating_type(4, &floatformat_ieee_single_big);
  type *six = floating_type(6, nullptr);

  // Unlike the store by length above, a store through a type clears the padding: the last two
  // bytes change from ee to 00.
  bytes image(12, 0xEE);
  store_typed_floating(image.data(), own_i387, 1.0L);
  EXPECT_EQ(hex(image), "00 00 00 00 00 00 00 80 ff 3f 00 00");
  EXPECT_EQ(extract_typed_floating(image.data(), own_i387), 1.0L);

  struct conversion_case {
    type *from;
    const char *from_image;
    type *to;
    const char *to_image;
  };
  // The first row narrows -2.5 from c004000000000000 to c0200000. In the last row both types have
  // the i387 format, so ten of the twelve bytes are copied and the 11 22 behind them is dropped.
  const std::vector<conversion_case> cases = {
      {by_length_double, "00 00 00 00 00 00 04 c0", by_length_float, "00 00 20 c0"},
      {by_length_float, "00 00 20 c0", big_single, "c0 20 00 00"},
      {by_length_float, "00 00 80 3f", own_i387, "00 00 00 00 00 00 00 80 ff 3f 00 00"},
      // One format on both sides: the bytes, the shorter length of them.
      {own_i387, "00 00 00 00 00 00 00 80 ff 3f 11 22",
       floating_type(10, &floatformat_i387_ext), "00 00 00 00 00 00 00 80 ff 3f"},
  };
  for (const conversion_case &c : cases) {
    bytes from = parse_hex(c.from_image);
    bytes to(c.to->length, 0xEE);
    convert_typed_floating(from.data(), c.from, to.data(), c.to);
    // The expected text is compared as it stands, without parse_hex, so these rows must use the
    // spacing and lower case that hex writes.
    EXPECT_EQ(hex(to), c.to_image) << c.from_image;
  }

  clear_captured();
  bytes to(6, 0xEE);
  // The source is a good number, but six bytes have no format, so the target is cleared and a
  // warning is given.
  convert_typed_floating(image.data(), own_i387, to.data(), six);
  EXPECT_EQ(hex(to), "00 00 00 00 00 00");
  EXPECT_TRUE(err_has("warning: Can't convert floating-point number to desired type.\n"));

  // A format wider than its type's bytes is not used for them.
  type *short_i387 = floating_type(8, &floatformat_i387_ext);
  // The i387 image needs ten bytes and the type has eight, so the length decides instead and gives
  // the double.
  EXPECT_EQ(floatformat_from_type(short_i387), &floatformat_ieee_double_little);
}

TEST_F(sized_float_test, non_floating_type_is_an_internal_error)
{
  // Four bytes long like a float, so it is the type code that is refused and not the length.
  type *integer = create_type(TYPE_CODE_INT, 4, 0, "int", nullptr);
  bytes image(4, 0);
  EXPECT_EQ(catch_kind([&] { extract_typed_floating(image.data(), integer); }), RETURN_ERROR);
  EXPECT_TRUE(err_has("Assertion `TYPE_CODE (type) == TYPE_CODE_FLT' failed."));
  clear_captured();
  // A valid source, so that the check of the target is the one that fails; the message names
  // to_type.
  type *single = floating_type(4, nullptr);
  EXPECT_EQ(catch_kind([&] {
              convert_typed_floating(image.data(), single, image.data(), integer);
            }),
            RETURN_ERROR);
  EXPECT_TRUE(err_has("Assertion `TYPE_CODE (to_type) == TYPE_CODE_FLT' failed."));
}

}  // namespace
