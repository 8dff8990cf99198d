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

// A field of at most 32 bits lies in at most five bytes: they are gathered
// into one word in big-endian reading order, the field is cut out of it
// (or put into it and the bytes scattered back).  Bytes past the image
// read as 0 and are never written.
namespace {

struct field_window {
  unsigned first;   // first byte of the window, in reading order
  unsigned count;   // bytes of the window
  unsigned shift;   // bits after the field in the window
  std::uint64_t mask;
};

field_window window_of(unsigned start, unsigned length)
{
  unsigned first = start / 8;
  unsigned end_bit = start + length;
  unsigned count = (end_bit + 7) / 8 - first;
  return {first, count, count * 8 - (end_bit - first * 8), ((std::uint64_t{1} << length) - 1)};
}

}  // namespace

std::uint32_t floatformat_read_field(const unsigned char *image, floatformat_layout order,
                                     unsigned total_bits, unsigned start, unsigned length)
{
  length = std::min(length, piece_bits);
  if (length == 0)
    return 0;
  field_window w = window_of(start, length);
  unsigned image_bytes = (total_bits + 7) / 8;
  std::uint64_t word = 0;
  for (unsigned i = 0; i < w.count; i++) {
    unsigned index = w.first + i;
    unsigned char byte = 0;
    if (index < image_bytes)
      byte = image[order == floatformat_layout::little ? image_bytes - 1 - index : index];
    word = (word << 8) | byte;
  }
  if (start + length > total_bits) {
    // Bits of a partial last byte beyond the image read as 0 too.
    unsigned past = start + length - std::max(start, total_bits);
    word &= ~(((std::uint64_t{1} << past) - 1) << w.shift);
  }
  return static_cast<std::uint32_t>((word >> w.shift) & w.mask);
}

void floatformat_write_field(unsigned char *image, floatformat_layout order, unsigned total_bits,
                             unsigned start, unsigned length, std::uint32_t value)
{
  length = std::min(length, piece_bits);
  if (start >= total_bits)
    return;
  // Bits past the image are dropped from the field's low end.
  if (start + length > total_bits) {
    unsigned past = start + length - total_bits;
    value >>= past;
    length -= past;
  }
  if (length == 0)
    return;
  field_window w = window_of(start, length);
  unsigned image_bytes = (total_bits + 7) / 8;
  auto place = [&](unsigned i) {
    unsigned index = w.first + i;
    return order == floatformat_layout::little ? image_bytes - 1 - index : index;
  };
  std::uint64_t word = 0;
  for (unsigned i = 0; i < w.count; i++)
    word = (word << 8) | image[place(i)];
  word = (word & ~(w.mask << w.shift)) | ((value & w.mask) << w.shift);
  for (unsigned i = w.count; i-- > 0; word >>= 8)
    image[place(i)] = static_cast<unsigned char>(word);
}

void floatformat_write_infinity(const floatformat *fmt, unsigned char *image)
{
  write_field(fmt, image, fmt->exp_pos, fmt->exp_width, fmt->exp_special);
  if (stores_int_bit(fmt))
    write_field(fmt, image, fmt->man_pos, 1, 1);
}

void floatformat_write_nan(const floatformat *fmt, unsigned char *image)
{
  // Never more bits than the mantissa has: a field of 32 would run into
  // the bits after a short mantissa, or past the image.
  write_field(fmt, image, fmt->exp_pos, fmt->exp_width, fmt->exp_special);
  write_field(fmt, image, fmt->man_pos, std::min(fmt->man_len, piece_bits), 1);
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
