// Bit-fields in target bytes: only the bytes that hold the field are read
// or written, as one integer in the target's byte order, the field's bits
// counted from the low end on little-endian targets and from the high end
// of those bytes on big-endian ones.

#include "values/value_object.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/target_integers.h"
#include "values/types.h"

namespace {

bool big_endian_target()
{
  return wyrarch_byte_order(current_wyrarch) == 0;
}

std::uint64_t low_bits_mask(int count)
{
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The bytes covering FIRST_BIT .. FIRST_BIT + WIDTH - 1, at most 8.
int covering_bytes(int first_bit, int width)
{
  const int bytes = (first_bit + width + 7) / 8;
  return bytes > 8 ? 8 : bytes;
}

// How far the field's low bit lies from the low end of BYTES bytes.
int field_shift(int bytes, int first_bit, int width)
{
  if (!big_endian_target())
    return first_bit;
  const int shift = 8 * bytes - first_bit - width;
  return shift > 0 ? shift : 0;
}

}  // namespace

std::int64_t bitfield_from_bytes(type *struct_type, const void *bytes, int field_index)
{
  const type_field &field = type_field_at(struct_type, field_index);
  const int first_bit = field.bitpos % 8;
  const int width = static_cast<int>(field.bitsize);
  const int count = covering_bytes(first_bit, width);
  const auto *start = static_cast<const unsigned char *>(bytes) + field.bitpos / 8;
  std::uint64_t word = target_bytes_to_unsigned(start, count) >> field_shift(count, first_bit, width);
  if (width > 0 && width < 64) {
    word &= low_bits_mask(width);
    const bool is_unsigned =
        field.field_type != nullptr && type_unsigned(resolve_typedef(field.field_type));
    if (!is_unsigned && (word & (std::uint64_t{1} << (width - 1))) != 0)
      word |= ~low_bits_mask(width);
  }
  return static_cast<std::int64_t>(word);
}

void store_bitfield_bytes(void *bytes, std::int64_t field_value, int bitpos, int bitsize)
{
  if (bitsize <= 0)
    return;
  auto bits = static_cast<std::uint64_t>(field_value);
  if (bitsize < 64) {
    const std::uint64_t above = ~low_bits_mask(bitsize);
    // A negative number that fits as a signed field loses its sign bits.
    const std::uint64_t sign_and_above = ~low_bits_mask(bitsize - 1);
    if (field_value < 0 && (bits & sign_and_above) == sign_and_above)
      bits &= ~above;
    if ((bits & above) != 0) {
      report_warning("Value does not fit in %d bits.", bitsize);
      bits &= ~above;
    }
  }
  const int count = covering_bytes(bitpos, bitsize);
  const int shift = field_shift(count, bitpos, bitsize);
  const std::uint64_t mask = shift >= 64 ? 0 : low_bits_mask(bitsize) << shift;
  std::uint64_t word = target_bytes_to_unsigned(bytes, count);
  word = (word & ~mask) | ((shift >= 64 ? 0 : bits << shift) & mask);
  unsigned_to_target_bytes(bytes, count, word);
}
