// Table-driven CRC-32 (the reflected form of polynomial 0x04C11DB7).

#include "support/crc32.h"

#include <array>

// Computes a CRC one byte at a time from a 256-entry table built at compile time.
static constexpr std::array<std::uint32_t, 256> crc32_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; n++) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; bit++)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32_update(std::uint32_t crc, const void *bytes, std::size_t count)
{
  const auto *p = static_cast<const unsigned char *>(bytes);
  // Undoes the previous call's final complement, so data fed in pieces gives the same CRC as in
  // one call.
  crc = ~crc;
  for (std::size_t i = 0; i < count; i++)
    crc = crc32_table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}
