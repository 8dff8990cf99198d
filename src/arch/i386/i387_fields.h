// What the i387 files share: the fields of an 80-bit value, the x87
// register numbers of the current vector, little-endian image fields and
// the hexadecimal notation of the printouts.
#pragma once

#include <cstdint>
#include <string>

struct i387_ext_fields {
  bool negative;
  unsigned exponent;
  // The explicit integer bit (significand bit 63) and the 63 bits below it.
  bool integer_bit;
  std::uint64_t fraction;
};
i387_ext_fields i387_split_value(const unsigned char *value);

// Register numbers relative to the vector's fp0_regnum.
enum : int {
  i387_fctrl_offset = 8,
  i387_fstat_offset = 9,
  i387_ftag_offset = 10,
  i387_fiseg_offset = 11,
  i387_fioff_offset = 12,
  i387_foseg_offset = 13,
  i387_fooff_offset = 14,
  i387_fop_offset = 15,
  i387_xmm0_offset = 16,
  i387_mxcsr_offset = 24,
};
int i387_fp0_regnum();
// Whether the current vector has xmm0 ... xmm7 and mxcsr after the unit.
bool i387_vector_has_sse();

// The top of stack: bits 11-13 of the status word.
inline int i387_top_of(unsigned status)
{
  return static_cast<int>((status >> 11) & 7);
}

std::uint32_t i387_read_le(const unsigned char *bytes, int length);
void i387_write_le(unsigned char *bytes, int length, std::uint32_t value);

// VALUE in the current language's hexadecimal notation with at least
// DIGITS digits (0: as few as needed).
std::string i387_hex_text(std::uint64_t value, int digits);
