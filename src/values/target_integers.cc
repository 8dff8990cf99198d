// Integers in the target's byte order: big-endian targets put the most
// significant byte first, every other order is read as little-endian.

#include "values/target_integers.h"

#include "arch/arch.h"
#include "core/errors.h"

namespace {

bool big_endian_target()
{
  return wyrarch_byte_order(current_wyrarch) == 0;
}

// The byte of significance I (0 the least) among N bytes.
unsigned char byte_of_significance(const unsigned char *bytes, int n, int i, bool big_endian)
{
  return bytes[big_endian ? n - 1 - i : i];
}

void check_integer_size(int n)
{
  if (n > 8)
    report_error("That operation is not available on integers of more than %d bytes.", 8);
}

// Writes N bytes of VALUE, least significant first in the target's order;
// SIGNED_FILL makes the bytes past the eighth copies of the sign.
void store_target_bytes(void *buffer, int n, std::uint64_t value, bool signed_fill)
{
  auto *bytes = static_cast<unsigned char *>(buffer);
  bool big_endian = big_endian_target();
  std::uint64_t fill = signed_fill && (value >> 63) != 0 ? ~std::uint64_t{0} : 0;
  for (int i = 0; i < n; i++) {
    unsigned char byte = static_cast<unsigned char>(i < 8 ? value >> (8 * i) : fill);
    bytes[big_endian ? n - 1 - i : i] = byte;
  }
}

}  // namespace

std::uint64_t target_bytes_to_unsigned(const void *bytes, int n)
{
  check_integer_size(n);
  const auto *in = static_cast<const unsigned char *>(bytes);
  const bool big_endian = big_endian_target();
  std::uint64_t value = 0;
  for (int i = n - 1; i >= 0; i--)
    value = (value << 8) | byte_of_significance(in, n, i, big_endian);
  return value;
}

std::int64_t target_bytes_to_signed(const void *bytes, int n)
{
  const std::uint64_t value = target_bytes_to_unsigned(bytes, n);
  if (n <= 0 || n >= 8)
    return static_cast<std::int64_t>(value);
  const std::uint64_t sign = std::uint64_t{1} << (8 * n - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

int long_target_bytes_to_unsigned(const void *bytes, int n, std::uint64_t *value)
{
  const auto *in = static_cast<const unsigned char *>(bytes);
  const bool big_endian = big_endian_target();
  int significant = n;
  while (significant > 8 && byte_of_significance(in, n, significant - 1, big_endian) == 0)
    significant--;
  if (significant > 8)
    return 0;
  std::uint64_t result = 0;
  for (int i = significant - 1; i >= 0; i--)
    result = (result << 8) | byte_of_significance(in, n, i, big_endian);
  *value = result;
  return 1;
}

core_addr target_bytes_to_address(const void *bytes, int n)
{
  return static_cast<core_addr>(target_bytes_to_unsigned(bytes, n));
}

void signed_to_target_bytes(void *buffer, int n, std::int64_t value)
{
  store_target_bytes(buffer, n, static_cast<std::uint64_t>(value), true);
}

void unsigned_to_target_bytes(void *buffer, int n, std::uint64_t value)
{
  store_target_bytes(buffer, n, value, false);
}

void address_to_target_bytes(void *buffer, int n, core_addr address)
{
  store_target_bytes(buffer, n, address, false);
}
