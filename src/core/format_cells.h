// Number and address formatting into a ring of 16 static cells of 32 bytes.
// Each formatter uses one cell, so a result stays valid for the 15
// formatting calls after it and several can appear in one printf.
#pragma once

#include <cstdint>

// A target address; targets here have 32-bit addresses.
using core_addr = std::uint32_t;

constexpr int format_cell_count = 16;
constexpr int format_cell_size = 32;

// The next cell of the ring.
char *next_format_cell();
// PREFIX and the decimal text of VALUE, written into CELL (truncated to the
// cell's size); returns CELL.
char *format_decimal_u64(char *cell, const char *prefix, std::uint64_t value);
char *decimal_unsigned(core_addr addr);
char *decimal_signed(std::int64_t value);
// Hexadecimal of the low SIZE bytes (2, 4 or 8; anything else counts as 8):
// zero-padded to the full width, or without leading zeros.
char *hex_padded(std::uint64_t value, int size);
char *hex_short(std::uint64_t value, int size);
// "0x" and the 4-byte form.
char *hex_padded_0x(std::uint32_t value);
char *hex_short_0x(std::uint32_t value);
// The address width in bits of the current architecture.  The
// architecture layer sits above core and installs its own answer
// (install_architecture_hooks); until then addresses are 32 bits wide.
extern int (*target_address_bits)();
// Digits of a full-width address of the current architecture.
int address_hex_digits();
char *address_hex_padded(core_addr addr);
char *address_hex_short(core_addr addr);
// "0x" and hexadecimal digits, or decimal digits (empty is 0), accumulated
// in 32 bits; anything else is an internal error.
core_addr parse_address_text(const char *text);
