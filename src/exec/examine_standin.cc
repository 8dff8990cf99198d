// The x command until the value printers exist: "/FMT" with a count, the
// integer format letters, "a" and "i" and the four size letters, over an
// address expression, printed line by line with symbolic addresses; the
// next x without an address goes on where the last one stopped.  Also the
// one-instruction disassembly that x/i shares with the value printers.

#include "exec/examine.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/target_memory.h"
#include "objfile-lib/kaz_arch.h"
#include "languages/languages.h"
#include "symtab/symtab.h"
#include "values/builtin_types.h"
#include "values/value_object.h"
#include "values/values.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Parses a count, a format and a size, then reads target memory unit by unit from a moving address
// and prints it in lines. x_command fills a print_format, evaluates an address if one is given and
// hands over to examine_memory, which calls print_unit for each unit. The two last letters and the
// next address outlive a command, so a bare x goes on in the same layout.
char last_format_letter = 'x';
char last_size_letter = 'w';
core_addr next_examine_address = 0;

struct print_format {
  unsigned count = 1;
  char format = 0;
  char size = 0;
};

// The text after "/" up to a blank, with the defaults of x.
print_format parse_format_spec(const char **cursor, char default_format, char default_size)
{
  const char *p = *cursor;
  print_format spec;
  if (std::isdigit(static_cast<unsigned char>(*p))) {
    spec.count = static_cast<unsigned>(std::strtoul(p, nullptr, 10));
    while (std::isdigit(static_cast<unsigned char>(*p)))
      p++;
  }
  char format = '?';
  char size = '?';
  // The letters may come in either order, and the last of each kind wins: 4xb and 4bx both give
  // count 4, format x, size b. The letters b, h, w and g are taken as sizes here and so cannot
  // name a format.
  for (;; p++) {
    if (*p == 'b' || *p == 'h' || *p == 'w' || *p == 'g')
      size = *p;
    else if (*p >= 'a' && *p <= 'z')
      format = *p;
    else
      break;
  }
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  if (format == '?') {
    if (size == '?') {
      format = default_format;
      size = default_size;
    } else {
      // A size without a format makes no sense for instructions, so after x/i a request such as
      // x/4b falls back to hexadecimal.
      format = default_format == 'i' ? 'x' : default_format;
    }
  }
  if (size == '?') {
    // An address unit has to be as wide as a pointer of the current architecture, whatever size
    // was used last.
    if (format == 'a')
      size = wyrarch_ptr_bit(current_wyrarch) == 64 ? 'g' : wyrarch_ptr_bit(current_wyrarch) == 16 ? 'h' : 'w';
    else if (format == 'c')
      size = 'b';
    else
      size = default_size;
  }
  spec.format = format;
  spec.size = size;
  return spec;
}

int size_in_bytes(char size)
{
  switch (size) {
  case 'b':
    return 1;
  case 'h':
    return 2;
  case 'g':
    return 8;
  default:
    return 4;
  }
}

int units_per_line(const print_format &spec)
{
  // An instruction has no fixed width, so it gets a line to itself. Otherwise a line holds 16
  // bytes, except that h and b both stop at 8 units.
  if (spec.format == 'i' || spec.format == 's')
    return 1;
  switch (spec.size) {
  case 'g':
    return 2;
  case 'w':
    return 4;
  default:
    return 8;
  }
}

void print_binary(std::uint64_t value, int bits)
{
  std::string digits;
  for (int bit = bits - 1; bit >= 0; bit--)
    digits.push_back(((value >> bit) & 1) != 0 ? '1' : '0');
  print_paged("%s", digits.c_str());
}

// One unit at next_examine_address, which moves past it.
void print_unit(const print_format &spec)
{
  if (spec.format == 'i') {
    mark_wrap_point("    ");
    next_examine_address += static_cast<core_addr>(disassemble_one_for_examine(next_examine_address, out_stream));
    return;
  }
  const int length = size_in_bytes(spec.size);
  const std::uint64_t value = read_memory_unsigned(next_examine_address, length);
  // The address moves on after the read returns, so a read that throws leaves it at the failing
  // unit.
  next_examine_address += static_cast<core_addr>(length);
  // Indexed by the unit's length in bytes: 4 gives 8 digits, so 0x1f prints as 0x0000001f.
  static const char digits_of_size[] = {0, 2, 4, 0, 8, 0, 0, 0, 16};
  switch (spec.format) {
  case 'x':
    print_paged("0x%0*llx", digits_of_size[length], static_cast<unsigned long long>(value));
    break;
  case 'd': {
    // Extends the sign by flipping the top bit and subtracting it: for the byte 0xff, 0xff ^ 0x80
    // is 0x7f, and 0x7f - 0x80 is -1. Eight bytes already fill the type and are just cast.
    const std::uint64_t sign = std::uint64_t{1} << (8 * length - 1);
    print_paged("%lld", length == 8 ? static_cast<long long>(value)
                                    : static_cast<long long>((value ^ sign) - sign));
    break;
  }
  case 'u':
    print_paged("%llu", static_cast<unsigned long long>(value));
    break;
  case 'o':
    // Zero is a case of its own, since the prefix would turn it into 00.
    print_paged(value == 0 ? "0" : "0%llo", static_cast<unsigned long long>(value));
    break;
  case 't':
    print_binary(value, 8 * length);
    break;
  case 'a':
    print_address_with_symbol(static_cast<core_addr>(value), out_stream);
    break;
  default:
    report_error("Undefined output format \"%c\".", spec.format);
  }
}

void examine_memory(const print_format &spec)
{
  unsigned left = spec.count;
  const int per_line = units_per_line(spec);
  while (left > 0) {
    check_quit();
    print_address_with_symbol(next_examine_address, out_stream);
    print_paged(":");
    // Ten units of size w come out as lines of 4, 4 and 2.
    for (int i = 0; i < per_line && left > 0; i++, left--) {
      print_paged("\t");
      print_unit(spec);
    }
    print_paged("\n");
    stream_flush(out_stream);
  }
}

void x_command(const char *args, int from_tty)
{
  print_format spec{1, last_format_letter, last_size_letter};
  const char *text = args;
  if (text != nullptr && *text == '/') {
    text++;
    spec = parse_format_spec(&text, last_format_letter, last_size_letter);
  }
  if (text != nullptr && *text != '\0') {
    // Holds what stands before the address, such as "/4xw ", so the repeated command keeps its
    // format but not its address.
    const std::string format_part(args, text);
    next_examine_address = eval_text_as_address(text);
    // An empty line repeats x from where this one stopped.
    if (from_tty)
      replace_repeated_arguments(format_part.c_str());
  }
  // The parser accepts any lower-case letter. Rejecting the others here comes before any output
  // and before the letters are remembered, so a bad format does not become the default.
  if (spec.format != 'x' && spec.format != 'd' && spec.format != 'u' && spec.format != 'o' &&
      spec.format != 't' && spec.format != 'a' && spec.format != 'i')
    report_error("Undefined output format \"%c\".", spec.format);
  examine_memory(spec);
  last_format_letter = spec.format;
  // Instructions ignore the size, so the one used before x/i is kept for the next data format.
  last_size_letter = spec.format == 'i' ? last_size_letter : spec.size;
}

}  // namespace

void set_next_examine_address(core_addr address)
{
  next_examine_address = address;
  // Publishes the address as $_ too, so that expressions can refer to it.
  set_convenience_var(find_or_create_convenience_var("_"),
                      value_from_target_address(builtin_type_void_data_ptr, address));
}

int disassemble_one_for_examine(core_addr address, ui_file *stream)
{
  disasm_info_record &info = static_disasm_info;
  info.stream = stream;
  info.display_byte_order = wyrarch_byte_order(current_wyrarch) == 0 ? 0 : 1;
  info.machine = wyrarch_kaz_arch_info(current_wyrarch)->machine_code;
  const int length = wyrarch_print_insn(current_wyrarch, address, &info);
  // A result of zero or less counts as one byte, so x/i moves forward even where nothing could be
  // decoded.
  return length > 0 ? length : 1;
}

void register_examine_command()
{
  register_top_command("x", hc_data, x_command,
                       "Examine memory: x/FMT ADDRESS.\n"
                       "ADDRESS is an expression for the memory address to examine.\n"
                       "FMT is a repeat count followed by a format letter and a size letter.");
}
