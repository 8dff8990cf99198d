// Images to host long double and back, field by field, through the shared
// field routines of support/floatformat.  Little-endian bytes in big-endian
// words are read and written as a little-endian image after the two words
// of each 8-byte group are exchanged.

#include "values/float_conversion.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/types.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned piece_bits = 32;
constexpr unsigned max_image_bytes = 32;

unsigned image_bytes(const floatformat *fmt)
{
  return (fmt->total_bits + 7) / 8;
}

void exchange_words(unsigned char *bytes, unsigned count)
{
  for (unsigned group = 0; group + 8 <= count; group += 8)
    std::swap_ranges(bytes + group, bytes + group + 4, bytes + group + 4);
}

// An image the field routines can read in place: layout 2 becomes a
// little-endian copy.
struct field_view {
  const floatformat *fmt;
  floatformat_layout order;
  const unsigned char *bytes;
  std::array<unsigned char, max_image_bytes> scratch;

  field_view(const floatformat *format, const void *image)
      : fmt(format), order(format->layout_order), bytes(static_cast<const unsigned char *>(image))
  {
    if (order != floatformat_layout::littlebyte_bigword)
      return;
    unsigned count = image_bytes(format);
    wyr_assert(count <= max_image_bytes);
    std::memcpy(scratch.data(), bytes, count);
    exchange_words(scratch.data(), count);
    order = floatformat_layout::little;
    bytes = scratch.data();
  }

  std::uint32_t field(unsigned start, unsigned length) const
  {
    return floatformat_read_field(bytes, order, fmt->total_bits, start, length);
  }
};

// Exact powers of two for the exponents of the common formats; scaling by
// one is a single correctly rounded multiplication, as a scaling function
// would give.
constexpr int pow2_low = -1200;
constexpr int pow2_high = 1200;
struct pow2_table {
  long double value[pow2_high - pow2_low + 1];
};
constexpr pow2_table make_pow2_table()
{
  pow2_table table{};
  long double p = 1;
  for (int k = 0; k <= pow2_high; k++, p *= 2)
    table.value[k - pow2_low] = p;
  p = 1;
  for (int k = 0; k >= pow2_low; k--, p /= 2)
    table.value[k - pow2_low] = p;
  return table;
}
constexpr pow2_table pow2 = make_pow2_table();

long double scale_by_pow2(long double value, long k)
{
  if (k >= pow2_low && k <= pow2_high)
    return value * pow2.value[k - pow2_low];
  return std::ldexp(value, static_cast<int>(std::clamp(k, -100000L, 100000L)));
}

bool stores_int_bit(const floatformat *fmt)
{
  return fmt->int_bit_rule == floatformat_int_bit::stored;
}

// Whether the mantissa, without a stored integer bit, has a bit set.
bool fraction_nonzero(const field_view &view)
{
  unsigned pos = view.fmt->man_pos;
  unsigned left = view.fmt->man_len;
  if (stores_int_bit(view.fmt) && left > 0) {
    pos++;
    left--;
  }
  while (left > 0) {
    unsigned n = std::min(left, piece_bits);
    if (view.field(pos, n) != 0)
      return true;
    pos += n;
    left -= n;
  }
  return false;
}

// The largest exponent field of a format; a format without special
// exponent may use it for finite values.
long largest_finite_exponent(const floatformat *fmt)
{
  long all_ones = fmt->exp_width >= 32 ? 0xFFFFFFFFL : (1L << fmt->exp_width) - 1;
  return fmt->exp_special != 0 ? static_cast<long>(fmt->exp_special) - 1 : all_ones;
}

void write_finite(const floatformat *fmt, unsigned char *bytes, long double value)
{
  int x = 0;
  long double m = long_double_frexp(value, &x);
  long biased = static_cast<long>(x) + static_cast<long>(fmt->exp_adjust) - 1;
  if (biased > largest_finite_exponent(fmt)) {
    floatformat_write_infinity(fmt, bytes);
    return;
  }
  // The host's mantissa has 64 bits, so m * 2^64 is an integer that holds
  // every bit the pieces can take from m.
  auto bits = static_cast<std::uint64_t>(scale_by_pow2(m, 64));
  if (biased <= 0) {
    // Below the smallest normal exponent the fraction moves right behind a
    // zero exponent field, losing what falls off its end.
    unsigned shift = static_cast<unsigned>(1 - biased);
    bits = shift >= 64 ? 0 : bits >> shift;
    biased = 0;
  }
  floatformat_write_field(bytes, fmt->layout_order, fmt->total_bits, fmt->exp_pos,
                          fmt->exp_width, static_cast<std::uint32_t>(biased));

  // An implicit integer bit is not written: the mantissa starts after it.
  if (!stores_int_bit(fmt))
    bits <<= 1;
  unsigned pos = fmt->man_pos;
  for (unsigned left = fmt->man_len; left > 0 && bits != 0;) {
    unsigned n = std::min(left, piece_bits);
    floatformat_write_field(bytes, fmt->layout_order, fmt->total_bits, pos, n,
                            static_cast<std::uint32_t>(bits >> (64 - n)));
    bits <<= n;
    pos += n;
    left -= n;
  }
}

}  // namespace

long double long_double_frexp(long double value, int *exponent)
{
  *exponent = 0;
  value = std::fabs(value);
  if (value == 0 || !std::isfinite(value))
    return value;
  if (value < DBL_MIN || value > DBL_MAX)
    return std::frexp(value, exponent);
  // The double nearest the value has its exponent or the next one up.
  int e = 0;
  std::frexp(static_cast<double>(value), &e);
  long double m = scale_by_pow2(value, -e);
  if (m >= 1) {
    m *= 0.5L;
    e++;
  } else if (m < 0.5L) {
    m *= 2;
    e--;
  }
  *exponent = e;
  return m;
}

void floatformat_to_doublest(const floatformat *fmt, const void *image, long double *out)
{
  wyr_assert(fmt != NULL);
  field_view view(fmt, image);
  std::uint32_t exponent = view.field(fmt->exp_pos, fmt->exp_width);
  bool negative = view.field(fmt->sign_pos, 1) != 0;

  if (fmt->exp_special != 0 && exponent == fmt->exp_special) {
    long double special = fraction_nonzero(view) ? std::numeric_limits<long double>::quiet_NaN()
                                                 : std::numeric_limits<long double>::infinity();
    *out = std::copysign(special, negative ? -1.0L : 1.0L);
    return;
  }

  long e = exponent == 0 ? 1 - static_cast<long>(fmt->exp_adjust)
                         : static_cast<long>(exponent) - static_cast<long>(fmt->exp_adjust);
  bool implicit_one = !stores_int_bit(fmt) && exponent != 0;
  // A stored integer bit scales like the implicit one, also behind a zero
  // exponent field, so that denormals keep their value.
  if (stores_int_bit(fmt))
    e++;

  long double value = 0;
  unsigned pos = fmt->man_pos;
  if (fmt->man_len + (implicit_one ? 1 : 0) <= 64) {
    // Every bit fits the host's mantissa: gather them, then scale once.
    std::uint64_t bits = implicit_one ? 1 : 0;
    for (unsigned left = fmt->man_len; left > 0;) {
      unsigned n = std::min(left, piece_bits);
      bits = (bits << n) | view.field(pos, n);
      pos += n;
      left -= n;
    }
    value = scale_by_pow2(static_cast<long double>(bits), e - static_cast<long>(fmt->man_len));
  } else {
    if (implicit_one)
      value = scale_by_pow2(1.0L, e);
    for (unsigned left = fmt->man_len; left > 0;) {
      unsigned n = std::min(left, piece_bits);
      e -= n;
      std::uint32_t piece = view.field(pos, n);
      if (piece != 0)
        value += scale_by_pow2(static_cast<long double>(piece), e);
      pos += n;
      left -= n;
    }
  }
  *out = negative ? -value : value;
}

void floatformat_from_doublest(const floatformat *fmt, const long double *in, void *image)
{
  wyr_assert(fmt != NULL);
  auto *bytes = static_cast<unsigned char *>(image);
  unsigned count = image_bytes(fmt);
  std::memset(bytes, 0, count);
  long double value = *in;
  // Zero of either sign, before the sign test: the all-zero image.
  if (value == 0)
    return;

  // Layout 2 is written as a little-endian image, then its words exchanged.
  floatformat little;
  const floatformat *work = fmt;
  bool exchanged = fmt->layout_order == floatformat_layout::littlebyte_bigword;
  if (exchanged) {
    little = *fmt;
    little.layout_order = floatformat_layout::little;
    work = &little;
  }

  if (std::isnan(value)) {
    if (std::signbit(value))
      floatformat_write_field(bytes, work->layout_order, work->total_bits, work->sign_pos, 1, 1);
    floatformat_write_nan(work, bytes);
  } else {
    if (value < 0) {
      floatformat_write_field(bytes, work->layout_order, work->total_bits, work->sign_pos, 1, 1);
      value = -value;
    }
    if (std::isinf(value))
      floatformat_write_infinity(work, bytes);
    else
      write_finite(work, bytes, value);
  }
  if (exchanged)
    exchange_words(bytes, count);
}

int floatformat_is_negative(const floatformat *fmt, const void *image)
{
  wyr_assert(fmt != NULL);
  field_view view(fmt, image);
  return view.field(fmt->sign_pos, 1) != 0;
}

int floatformat_is_nan(const floatformat *fmt, const void *image)
{
  wyr_assert(fmt != NULL);
  if (fmt->exp_special == 0)
    return 0;
  field_view view(fmt, image);
  if (view.field(fmt->exp_pos, fmt->exp_width) != fmt->exp_special)
    return 0;
  return fraction_nonzero(view) ? 1 : 0;
}

const char *floatformat_mantissa(const floatformat *fmt, const void *image)
{
  static char res[50];
  wyr_assert(fmt != NULL);
  wyr_assert(sizeof res > ((fmt->man_len + 7) / 8) * 2);
  field_view view(fmt, image);

  unsigned pos = fmt->man_pos;
  unsigned left = fmt->man_len;
  unsigned first = left % piece_bits != 0 ? left % piece_bits : piece_bits;
  first = std::min(first, left);
  int used = std::snprintf(res, sizeof res, "%lx",
                           static_cast<unsigned long>(view.field(pos, first)));
  pos += first;
  left -= first;
  for (; left > 0 && used > 0 && static_cast<unsigned>(used) < sizeof res; left -= piece_bits) {
    used += std::snprintf(res + used, sizeof res - used, "%08lx",
                          static_cast<unsigned long>(view.field(pos, piece_bits)));
    pos += piece_bits;
  }
  return res;
}

namespace {

const floatformat *format_of_size(int length)
{
  wyrarch *arch = current_wyrarch;
  int bits = length * 8;
  if (bits == wyrarch_float_bit(arch))
    return wyrarch_float_format(arch);
  if (bits == wyrarch_double_bit(arch))
    return wyrarch_double_format(arch);
  const floatformat *long_double = wyrarch_long_double_format(arch);
  if (bits == wyrarch_long_double_bit(arch) ||
      (long_double && static_cast<unsigned>(bits) == long_double->total_bits))
    return long_double;
  return nullptr;
}

}  // namespace

const floatformat *floatformat_for_length(int length)
{
  // A vector whose size and format disagree would have its image written
  // past the object's bytes.
  const floatformat *fmt = format_of_size(length);
  if (fmt && length >= 0 && image_bytes(fmt) > static_cast<unsigned>(length))
    return nullptr;
  return fmt;
}

long double extract_floating(const void *bytes, int length)
{
  const floatformat *fmt = floatformat_for_length(length);
  if (!fmt) {
    report_warning("Can't extract a floating-point number of %d bytes.", length);
    return 0;
  }
  long double value = 0;
  floatformat_to_doublest(fmt, bytes, &value);
  return value;
}

void store_floating(void *bytes, int length, long double value)
{
  const floatformat *fmt = floatformat_for_length(length);
  if (!fmt) {
    report_warning("Can't store a floating-point number of %d bytes.", length);
    std::memset(bytes, 0, static_cast<std::size_t>(std::max(length, 0)));
    return;
  }
  floatformat_from_doublest(fmt, &value, bytes);
}

namespace {

#define require_floating(t, expression)                                                    \
  ((type_code(t) == TYPE_CODE_FLT)                                                         \
       ? static_cast<void>(0)                                                              \
       : report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, \
                               ": ", expression))

// The type's own format, when its image fits the type's bytes.
const floatformat *own_format(const type *t)
{
  const floatformat *fmt = t->core->type_specific.float_format;
  return fmt && image_bytes(fmt) <= t->length ? fmt : nullptr;
}

}  // namespace

const floatformat *floatformat_from_type(const type *t)
{
  require_floating(t, "TYPE_CODE (type) == TYPE_CODE_FLT");
  if (const floatformat *fmt = own_format(t))
    return fmt;
  return floatformat_for_length(static_cast<int>(t->length));
}

long double extract_typed_floating(const void *bytes, const type *t)
{
  require_floating(t, "TYPE_CODE (type) == TYPE_CODE_FLT");
  const floatformat *fmt = own_format(t);
  if (!fmt)
    return extract_floating(bytes, static_cast<int>(t->length));
  long double value = 0;
  floatformat_to_doublest(fmt, bytes, &value);
  return value;
}

void store_typed_floating(void *bytes, const type *t, long double value)
{
  require_floating(t, "TYPE_CODE (type) == TYPE_CODE_FLT");
  std::memset(bytes, 0, t->length);
  const floatformat *fmt = own_format(t);
  if (!fmt) {
    store_floating(bytes, static_cast<int>(t->length), value);
    return;
  }
  floatformat_from_doublest(fmt, &value, bytes);
}

void convert_typed_floating(const void *from, const type *from_type, void *to,
                            const type *to_type)
{
  require_floating(from_type, "TYPE_CODE (from_type) == TYPE_CODE_FLT");
  require_floating(to_type, "TYPE_CODE (to_type) == TYPE_CODE_FLT");
  const floatformat *from_fmt = floatformat_from_type(from_type);
  const floatformat *to_fmt = floatformat_from_type(to_type);
  if (!from_fmt || !to_fmt) {
    report_warning("Can't convert floating-point number to desired type.");
    std::memset(to, 0, to_type->length);
    return;
  }
  if (from_fmt == to_fmt) {
    std::memset(to, 0, to_type->length);
    std::memcpy(to, from, std::min(from_type->length, to_type->length));
    return;
  }
  long double value = 0;
  floatformat_to_doublest(from_fmt, from, &value);
  std::memset(to, 0, to_type->length);
  floatformat_from_doublest(to_fmt, &value, to);
}
