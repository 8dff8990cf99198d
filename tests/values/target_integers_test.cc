// Integers and addresses stored in the target's byte order: the low-order
// bytes of the value, most significant first on a big-endian target and
// last otherwise, widened past eight bytes by sign or by zeros.

#include "values/target_integers.h"

#include "arch/arch.h"
#include "objfile-lib/kaz_arch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a fresh i386 vector that differs between calls only in byte_order: the expected strings
// below show 1 storing the low byte first and 0 the high byte first.
wyrarch *i386_vector_of_order(int byte_order)
{
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
  info.byte_order = byte_order;
  wyrarch *arch = new_wyrarch(&info, nullptr);
  arch->installed = 1;
  return arch;
}

// Writes two digits a byte in memory order, high nibble first, so the bytes 0x78 0x56 give "7856"
// whatever the order of the host.
std::string hex_of(const unsigned char *bytes, int n)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; i++)
    out += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

TEST(target_integers, stored_in_either_byte_order)
{
  static wyrarch *little = i386_vector_of_order(1);
  static wyrarch *big = i386_vector_of_order(0);
  wyrarch *saved = current_wyrarch;
  struct store_case {
    const char *name;
    int n;
    // A plain function pointer is enough because the lambdas below capture nothing; each carries
    // its own value.
    void (*store)(void *buffer, int n);
    const char *little_bytes;
    const char *big_bytes;
  };
  // The narrow cases drop high-order bytes: 0x12345678 in two bytes keeps 0x5678. The ten-byte
  // cases add two bytes at the high-order end, ff for -2 and 00 for ~0ull.
  const store_case cases[] = {
      {"address", 4, [](void *b, int n) { address_to_target_bytes(b, n, 0x12345678); },
       "78563412", "12345678"},
      {"address in two bytes", 2, [](void *b, int n) { address_to_target_bytes(b, n, 0x12345678); },
       "7856", "5678"},
      {"unsigned", 8, [](void *b, int n) { unsigned_to_target_bytes(b, n, 0x0102030405060708); },
       "0807060504030201", "0102030405060708"},
      {"unsigned widened", 10, [](void *b, int n) { unsigned_to_target_bytes(b, n, ~0ull); },
       "ffffffffffffffff0000", "0000ffffffffffffffff"},
      {"signed widened", 10, [](void *b, int n) { signed_to_target_bytes(b, n, -2); },
       "feffffffffffffffffff", "fffffffffffffffffffe"},
      {"signed in one byte", 1, [](void *b, int n) { signed_to_target_bytes(b, n, -2); }, "fe",
       "fe"},
  };
  for (const store_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen bytes leave room for the longest case, ten, and the second store overwrites every
    // byte the first one wrote.
    unsigned char buffer[16] = {};
    current_wyrarch = little;
    c.store(buffer, c.n);
    EXPECT_EQ(hex_of(buffer, c.n), c.little_bytes);
    current_wyrarch = big;
    c.store(buffer, c.n);
    EXPECT_EQ(hex_of(buffer, c.n), c.big_bytes);
  }
  // The checks are EXPECT, not ASSERT, so a mismatch still reaches this line and later tests get
  // their own vector back.
  current_wyrarch = saved;
}

}  // namespace
