// Storing integers and addresses in the target's byte order: big-endian
// targets put the most significant byte first, every other order is read
// as little-endian.

#include "values/target_integers.h"

#include "arch/arch.h"

namespace {

// Writes N bytes of VALUE, least significant first in the target's order;
// SIGNED_FILL makes the bytes past the eighth copies of the sign.
void store_target_bytes(void *buffer, int n, std::uint64_t value, bool signed_fill)
{
  auto *bytes = static_cast<unsigned char *>(buffer);
  bool big_endian = wyrarch_byte_order(current_wyrarch) == 0;
  std::uint64_t fill = signed_fill && (value >> 63) != 0 ? ~std::uint64_t{0} : 0;
  for (int i = 0; i < n; i++) {
    unsigned char byte = static_cast<unsigned char>(i < 8 ? value >> (8 * i) : fill);
    bytes[big_endian ? n - 1 - i : i] = byte;
  }
}

}  // namespace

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
