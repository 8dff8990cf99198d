// The ring of format cells and the number and address formatters that
// write into it.  Every formatter takes exactly one cell, whatever it
// builds on, so the "valid for 15 more calls" promise holds for each.

#include "core/format_cells.h"

#include "core/errors.h"

#include <cinttypes>
#include <cstdio>

// Turns numbers and addresses into text held in static storage, so callers receive a pointer they
// must not free. The public formatters claim a slot through next_format_cell and pass it to a
// writer, which fills it and returns the same pointer. The address variants first derive a byte
// size from target_address_bits, which decides the width of the text. parse_address_text goes the
// other way, from text to an address, and uses no slot.
static char format_cells[format_cell_count][format_cell_size];
static int format_cell_index = 0;

char *next_format_cell()
{
  // The index moves before it is used, so the first call hands out cell 1, and cell 0 comes up
  // only after the wrap.
  format_cell_index++;
  if (format_cell_index == format_cell_count)
    format_cell_index = 0;
  return format_cells[format_cell_index];
}

// Groups of nine digits, least significant first; a 64-bit value needs at
// most three.
char *format_decimal_u64(char *cell, const char *prefix, std::uint64_t value)
{
  constexpr std::uint64_t group = 1000000000;
  unsigned long parts[3];
  int count = 0;
  // The body runs at least once, so zero still yields one group and prints as "0".
  do {
    parts[count++] = static_cast<unsigned long>(value % group);
    value /= group;
  } while (value != 0 && count < 3);
  switch (count) {
  case 1:
    std::snprintf(cell, format_cell_size, "%s%lu", prefix, parts[0]);
    break;
  case 2:
    // Lower groups need their leading zeros: 5000000042 splits into 5 and 42 and must print as "5"
    // followed by "000000042".
    std::snprintf(cell, format_cell_size, "%s%lu%09lu", prefix, parts[1], parts[0]);
    break;
  default:
    std::snprintf(cell, format_cell_size, "%s%lu%09lu%09lu", prefix, parts[2], parts[1], parts[0]);
    break;
  }
  return cell;
}

char *decimal_unsigned(core_addr addr)
{
  return format_decimal_u64(next_format_cell(), "", addr);
}

// The magnitude is taken in unsigned arithmetic: negating the most
// negative value as a signed number would overflow.
char *decimal_signed(std::int64_t value)
{
  // For -5 the unsigned subtraction gives 5, and for the most negative value it gives 2^63, which
  // a signed 64-bit integer cannot hold.
  if (value < 0)
    return format_decimal_u64(next_format_cell(), "-", 0 - static_cast<std::uint64_t>(value));
  return format_decimal_u64(next_format_cell(), "", static_cast<std::uint64_t>(value));
}

static char *write_hex_padded(char *cell, const char *prefix, std::uint64_t value, int size)
{
  // Each half fits an unsigned long even where that type has only 32 bits.
  unsigned long low = static_cast<unsigned long>(value & 0xffffffffu);
  unsigned long high = static_cast<unsigned long>(value >> 32);
  // The size counts bytes, and higher bits are dropped: 0x12345 with size 2 prints "2345". Any
  // size other than 2 or 4 takes the sixteen-digit form.
  switch (size) {
  case 2:
    std::snprintf(cell, format_cell_size, "%s%04x", prefix, static_cast<unsigned>(value & 0xffff));
    break;
  case 4:
    std::snprintf(cell, format_cell_size, "%s%08lx", prefix, low);
    break;
  default:
    std::snprintf(cell, format_cell_size, "%s%08lx%08lx", prefix, high, low);
    break;
  }
  return cell;
}

static char *write_hex_short(char *cell, const char *prefix, std::uint64_t value, int size)
{
  unsigned long low = static_cast<unsigned long>(value & 0xffffffffu);
  unsigned long high = static_cast<unsigned long>(value >> 32);
  switch (size) {
  case 2:
    std::snprintf(cell, format_cell_size, "%s%x", prefix, static_cast<unsigned>(value & 0xffff));
    break;
  case 4:
    std::snprintf(cell, format_cell_size, "%s%lx", prefix, low);
    break;
  default:
    // The low half is padded only behind a printed high half: 0x100000002 gives "100000002", while
    // 2 gives just "2".
    if (high != 0)
      std::snprintf(cell, format_cell_size, "%s%lx%08lx", prefix, high, low);
    else
      std::snprintf(cell, format_cell_size, "%s%lx", prefix, low);
    break;
  }
  return cell;
}

char *hex_padded(std::uint64_t value, int size)
{
  return write_hex_padded(next_format_cell(), "", value, size);
}

char *hex_short(std::uint64_t value, int size)
{
  return write_hex_short(next_format_cell(), "", value, size);
}

char *hex_padded_0x(std::uint32_t value)
{
  return write_hex_padded(next_format_cell(), "0x", value, 4);
}

char *hex_short_0x(std::uint32_t value)
{
  return write_hex_short(next_format_cell(), "0x", value, 4);
}

// Replaceable hook that reports 32 bits until another function is assigned, which means 4 bytes
// and 8 hex digits.
int (*target_address_bits)() = [] { return 32; };

static int address_bytes()
{
  return target_address_bits() / 8;
}

int address_hex_digits()
{
  return address_bytes() * 2;
}

char *address_hex_padded(core_addr addr)
{
  return hex_padded(addr, address_bytes());
}

char *address_hex_short(core_addr addr)
{
  return hex_short(addr, address_bytes());
}

static int hex_digit_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

core_addr parse_address_text(const char *text)
{
  core_addr addr = 0;
  // The prefix alone selects the base: "0x10" yields 16 and "10" yields 10, while "1f" is reported
  // as invalid decimal. With no digits at all, as in "0x" or an empty text, the result is 0.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char *p = text + 2; *p; p++) {
      int digit = hex_digit_value(*p);
      if (digit < 0)
        report_internal_error(__FILE__, __LINE__, "invalid hex");
      addr = addr * 16 + static_cast<core_addr>(digit);
    }
    return addr;
  }
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9')
      report_internal_error(__FILE__, __LINE__, "invalid decimal");
    addr = addr * 10 + static_cast<core_addr>(*p - '0');
  }
  return addr;
}
