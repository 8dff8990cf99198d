// Floating-point format descriptions: where sign, exponent and mantissa sit
// in a target's byte image, for the sixteen formats the debugger knows, with
// field access and host-double conversion.  Floating types carry these; the
// i387 register code converts its images through them.
#pragma once

#include <algorithm>
#include <cstdint>

enum class floatformat_layout : std::uint32_t {
  little = 0,
  big = 1,
  // Little-endian bytes in big-endian-ordered 32-bit words.  The routines
  // here read and write it as big; the value layer converts it itself.
  littlebyte_bigword = 2,
};

enum class floatformat_int_bit : std::uint32_t {
  stored = 0,
  implicit = 1,
};

// Bit positions count from the most significant bit of the value: position
// 0 is the first bit of the big-endian reading of the image.
struct floatformat {
  floatformat_layout layout_order;
  std::uint32_t total_bits;
  std::uint32_t sign_pos;
  std::uint32_t exp_pos;
  std::uint32_t exp_width;
  std::uint32_t exp_adjust;   // the exponent bias
  std::uint32_t exp_special;  // the exponent of infinities and NaNs
  std::uint32_t man_pos;
  std::uint32_t man_len;
  floatformat_int_bit int_bit_rule;
  const char *layout_name;
};

// name, layout, bits, sign, exponent position, width, bias, special,
// mantissa position, length, integer bit.
#define WYR_FLOATFORMATS(X)                                                       \
  X(ieee_single_big, big, 32, 0, 1, 8, 127, 255, 9, 23, implicit)                 \
  X(ieee_single_little, little, 32, 0, 1, 8, 127, 255, 9, 23, implicit)           \
  X(ieee_double_big, big, 64, 0, 1, 11, 1023, 2047, 12, 52, implicit)             \
  X(ieee_double_little, little, 64, 0, 1, 11, 1023, 2047, 12, 52, implicit)       \
  X(ieee_double_littlebyte_bigword, littlebyte_bigword, 64, 0, 1, 11, 1023, 2047, \
    12, 52, implicit)                                                             \
  X(i387_ext, little, 80, 0, 1, 15, 16383, 32767, 16, 64, stored)                 \
  X(m68881_ext, big, 96, 0, 1, 15, 16383, 32767, 32, 64, stored)                  \
  X(i960_ext, little, 96, 16, 17, 15, 16383, 32767, 32, 64, stored)               \
  X(m88110_ext, big, 80, 0, 1, 15, 16383, 32767, 16, 64, stored)                  \
  X(m88110_ext_harris, big, 128, 0, 1, 11, 1023, 2047, 12, 52, implicit)          \
  X(arm_ext_big, big, 96, 0, 17, 15, 16383, 32767, 32, 64, stored)                \
  X(arm_ext_littlebyte_bigword, littlebyte_bigword, 96, 0, 17, 15, 16383, 32767,  \
    32, 64, stored)                                                               \
  X(ia64_spill_big, big, 128, 0, 1, 17, 65535, 131071, 18, 64, stored)            \
  X(ia64_spill_little, little, 128, 0, 1, 17, 65535, 131071, 18, 64, stored)      \
  X(ia64_quad_big, big, 128, 0, 1, 15, 16383, 32767, 16, 112, implicit)           \
  X(ia64_quad_little, little, 128, 0, 1, 15, 16383, 32767, 16, 112, implicit)

#define WYR_FLOATFORMAT_DEFINE(name, layout, bits, sign, exp_pos, exp_width, bias, special,   \
                               man_pos, man_len, int_bit)                                    \
  inline constexpr floatformat floatformat_##name{                                           \
      floatformat_layout::layout, bits, sign, exp_pos, exp_width, bias, special, man_pos,    \
      man_len, floatformat_int_bit::int_bit, "floatformat_" #name};
WYR_FLOATFORMATS(WYR_FLOATFORMAT_DEFINE)
#undef WYR_FLOATFORMAT_DEFINE

#define WYR_FLOATFORMAT_ADDRESS(name, ...) &floatformat_##name,
inline constexpr const floatformat *floatformat_descriptions[] = {
    WYR_FLOATFORMATS(WYR_FLOATFORMAT_ADDRESS)};
#undef WYR_FLOATFORMAT_ADDRESS

// Fields of at most 32 bits of a TOTAL_BITS image; bits past the image
// read as 0 and are never written.  Only the little layout mirrors bytes.
// A field lies in at most five bytes: they are gathered into one word in
// big-endian reading order and the field is cut out of it, or put into it
// and the bytes scattered back.  Inline, since conversions call them for
// every field of every value.
namespace floatformat_detail {

struct field_window {
  unsigned first;   // first byte of the window, in reading order
  unsigned count;   // bytes of the window
  unsigned shift;   // bits after the field in the window
  std::uint64_t mask;
};

inline field_window window_of(unsigned start, unsigned length)
{
  unsigned first = start / 8;
  unsigned end_bit = start + length;
  unsigned count = (end_bit + 7) / 8 - first;
  return {first, count, count * 8 - (end_bit - first * 8), ((std::uint64_t{1} << length) - 1)};
}

}  // namespace floatformat_detail

inline std::uint32_t floatformat_read_field(const unsigned char *image, floatformat_layout order,
                                            unsigned total_bits, unsigned start, unsigned length)
{
  length = std::min(length, 32u);
  if (length == 0)
    return 0;
  floatformat_detail::field_window w = floatformat_detail::window_of(start, length);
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

// Stores the low LENGTH bits of VALUE and leaves every other bit as it was.
inline void floatformat_write_field(unsigned char *image, floatformat_layout order,
                                    unsigned total_bits, unsigned start, unsigned length,
                                    std::uint32_t value)
{
  length = std::min(length, 32u);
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
  floatformat_detail::field_window w = floatformat_detail::window_of(start, length);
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

// The special images, written into a cleared image (the sign as it is):
// the special exponent with an empty fraction (a stored integer bit set),
// and the quiet NaN: a stored integer bit and the first fraction bit set,
// the rest of the fraction empty.
void floatformat_write_infinity(const floatformat *fmt, unsigned char *image);
void floatformat_write_nan(const floatformat *fmt, unsigned char *image);

// Denormals, infinities and NaNs come out as their IEEE values.
void floatformat_decode_double(const floatformat *fmt, const void *image, double *out);
// Writes total_bits / 8 bytes.  Zero of either sign is all zero bytes; a
// NaN is the quiet NaN of its sign; the mantissa is truncated; a value too large for the format becomes an
// infinity and one too small a denormal (or zero).
void floatformat_encode_double(const floatformat *fmt, const double *in, void *image);
