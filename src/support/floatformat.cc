// Field access on floating-point images and the conversions between an
// image and a host double.  The mantissa moves in pieces of at most 32 bits
// so that formats wider than the host's double convert the same way.

#include "support/floatformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned piece_bits = 32;

std::uint32_t read_field(const floatformat *fmt, const unsigned char *image, unsigned start,
                         unsigned length)
{
  return floatformat_read_field(image, fmt->layout_order, fmt->total_bits, start, length);
}

void write_field(const floatformat *fmt, unsigned char *image, unsigned start, unsigned length,
                 std::uint32_t value)
{
  floatformat_write_field(image, fmt->layout_order, fmt->total_bits, start, length, value);
}

bool stores_int_bit(const floatformat *fmt)
{
  return fmt->int_bit_rule == floatformat_int_bit::stored;
}

// Whether the fraction (the mantissa without a stored integer bit) is 0.
bool fraction_is_zero(const floatformat *fmt, const unsigned char *image)
{
  unsigned pos = fmt->man_pos;
  unsigned left = fmt->man_len;
  if (stores_int_bit(fmt) && left > 0) {
    pos++;
    left--;
  }
  for (; left > 0;) {
    unsigned n = std::min(left, piece_bits);
    if (read_field(fmt, image, pos, n) != 0)
      return false;
    pos += n;
    left -= n;
  }
  return true;
}

}  // namespace

void floatformat_write_infinity(const floatformat *fmt, unsigned char *image)
{
  write_field(fmt, image, fmt->exp_pos, fmt->exp_width, fmt->exp_special);
  if (stores_int_bit(fmt))
    write_field(fmt, image, fmt->man_pos, 1, 1);
}

void floatformat_write_nan(const floatformat *fmt, unsigned char *image)
{
  // A stored integer bit is set, as in every value a unit with such a
  // format accepts; the first fraction bit marks the NaN quiet.
  write_field(fmt, image, fmt->exp_pos, fmt->exp_width, fmt->exp_special);
  unsigned quiet_bit = fmt->man_pos;
  if (stores_int_bit(fmt)) {
    write_field(fmt, image, fmt->man_pos, 1, 1);
    quiet_bit++;
  }
  if (quiet_bit < fmt->man_pos + fmt->man_len)
    write_field(fmt, image, quiet_bit, 1, 1);
}

void floatformat_decode_double(const floatformat *fmt, const void *image, double *out)
{
  auto *bytes = static_cast<const unsigned char *>(image);
  std::uint32_t exponent = read_field(fmt, bytes, fmt->exp_pos, fmt->exp_width);
  bool negative = read_field(fmt, bytes, fmt->sign_pos, 1) != 0;

  if (exponent == fmt->exp_special) {
    double special = fraction_is_zero(fmt, bytes) ? std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::quiet_NaN();
    *out = std::copysign(special, negative ? -1.0 : 1.0);
    return;
  }

  // A zero exponent field scales like the smallest normal exponent but
  // has no integer bit: zero and the denormals.
  long e = exponent == 0 ? 1 - static_cast<long>(fmt->exp_adjust)
                         : static_cast<long>(exponent) - static_cast<long>(fmt->exp_adjust);
  double result = 0.0;
  if (!stores_int_bit(fmt)) {
    if (exponent != 0)
      result = std::ldexp(1.0, static_cast<int>(e));
  } else {
    e++;
  }

  unsigned pos = fmt->man_pos;
  for (unsigned left = fmt->man_len; left > 0;) {
    unsigned n = std::min(left, piece_bits);
    e -= n;
    result += std::ldexp(static_cast<double>(read_field(fmt, bytes, pos, n)), static_cast<int>(e));
    pos += n;
    left -= n;
  }
  *out = negative ? -result : result;
}

void floatformat_encode_double(const floatformat *fmt, const double *in, void *image)
{
  auto *bytes = static_cast<unsigned char *>(image);
  std::memset(bytes, 0, fmt->total_bits / 8);
  double value = *in;
  if (value == 0)
    return;

  if (std::isnan(value)) {
    if (std::signbit(value))
      write_field(fmt, bytes, fmt->sign_pos, 1, 1);
    floatformat_write_nan(fmt, bytes);
    return;
  }

  if (value < 0) {
    write_field(fmt, bytes, fmt->sign_pos, 1, 1);
    value = -value;
  }
  if (std::isinf(value)) {
    floatformat_write_infinity(fmt, bytes);
    return;
  }

  int e = 0;
  double f = std::frexp(value, &e);
  long biased = static_cast<long>(e) + static_cast<long>(fmt->exp_adjust) - 1;
  if (biased >= static_cast<long>(fmt->exp_special)) {
    floatformat_write_infinity(fmt, bytes);
    return;
  }
  if (biased <= 0) {
    // Below the smallest normal exponent: the fraction moves right behind
    // a zero exponent field and loses what falls off its end.
    f = std::ldexp(f, static_cast<int>(biased - 1));
    biased = 0;
  }
  write_field(fmt, bytes, fmt->exp_pos, fmt->exp_width, static_cast<std::uint32_t>(biased));

  unsigned pos = fmt->man_pos;
  bool drop_leading_bit = !stores_int_bit(fmt);
  for (unsigned left = fmt->man_len; left > 0;) {
    f = std::ldexp(f, piece_bits);
    double whole = std::floor(f);
    f -= whole;
    auto piece = static_cast<std::uint32_t>(whole);
    unsigned available = piece_bits;
    if (drop_leading_bit) {
      piece <<= 1;
      available--;
      drop_leading_bit = false;
    }
    unsigned n = std::min(left, available);
    write_field(fmt, bytes, pos, n, piece >> (piece_bits - n));
    pos += n;
    left -= n;
  }
}
