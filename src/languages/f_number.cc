// Numeric constants of Fortran expressions: integers in the input radix or
// with a base prefix and an "l" or "u" suffix, typed by their value as C
// does; floating constants whose exponent may be written with 'd'.

#include "languages/c_grammar.h"
#include "languages/fortran.h"
#include "languages/languages.h"

#include "f-exp.h"
#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Converts the whole of TEXT or answers ERROR, so trailing characters are refused instead of being
// dropped. The result is typed real*8 whichever exponent letter was used.
int parse_floating(const char *text, int length, semantic_value *out)
{
  // The host reads 'e' exponents only; the text itself stays as typed.
  std::string scratch(text, static_cast<std::size_t>(length));
  // strtold does not know the Fortran exponent letter: "1.5d3" becomes "1.5e3" here and reads as
  // 1500.
  for (char &c : scratch)
    if (c == 'd' || c == 'D')
      c = 'e';
  // strtold also accepts hexadecimal floats, "nan" and "inf", none of which is a Fortran constant,
  // so their letters are turned away first.
  if (scratch.find_first_of("xXnNiIpP") != std::string::npos)
    return ERROR;
  char *end = nullptr;
  const long double value = std::strtold(scratch.c_str(), &end);
  if (scratch.empty() || end != scratch.c_str() + scratch.size())
    return ERROR;
  out->typed_flt = {value, builtin_type_f_real_s8};
  return FLOAT;
}

}  // namespace

int f_parse_number(const char *text, int length, int is_float, semantic_value *out)
{
  if (is_float)
    return parse_floating(text, length, out);

  const char *p = text;
  int base = input_radix;
  // Three characters are the least a prefix and one digit need. A bare "0x" therefore falls to the
  // octal branch, where the 'x' is no digit and gives ERROR.
  if (p[0] == '0' && length >= 3 &&
      (p[1] == 'd' || p[1] == 'D' || p[1] == 't' || p[1] == 'T')) {
    base = 10;
    p += 2;
    length -= 2;
  } else if (p[0] == '0' && length >= 3 && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
    length -= 2;
  } else if (p[0] == '0') {
    base = 8;
  }

  std::uint64_t value = 0;
  bool long_suffix = false;
  bool marked_unsigned = false;
  for (int i = 0; i < length; i++) {
    const int c = std::tolower(static_cast<unsigned char>(p[i]));
    const bool last = i == length - 1;
    // A suffix counts only as the last character, so at most one is taken: in "10ul" the 'u' is
    // not last and ends in ERROR.
    if (last && c == 'l') {
      long_suffix = true;
      continue;
    }
    if (last && c == 'u') {
      marked_unsigned = true;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return ERROR;
    if (digit >= base)
      return ERROR;
    // Tested before the multiplication, since unsigned arithmetic would wrap silently and leave a
    // small, plausible value.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      report_error("Numeric constant too large.");
    const std::uint64_t previous = value;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Holds once bit 63 is set, as the value then reads as negative: 9223372036854775808 no longer
    // fits a signed 64-bit integer and is marked unsigned.
    if (value != 0 && static_cast<std::int64_t>(value) <= static_cast<std::int64_t>(previous))
      marked_unsigned = true;
    if (range_check_setting != check_off && value != 0 && marked_unsigned &&
        static_cast<std::uint32_t>(previous) >= static_cast<std::uint32_t>(value))
      range_check_error("Overflow on numeric constant.");
  }

  const int int_bits = wyrarch_int_bit(current_wyrarch);
  const int long_bits = wyrarch_long_bit(current_wyrarch);
  type *signed_type;
  type *unsigned_type;
  std::uint64_t high_bit;
  // The shift is split in two because shifting a 64-bit value by 64 is undefined. With a 32-bit
  // int and 64-bit long, 4294967296 leaves 1 and becomes long, while 3000000000 leaves 0, stays
  // int-sized and turns unsigned through its high bit.
  if ((int_bits != long_bits && ((value >> 2) >> (int_bits - 2)) != 0) || long_suffix) {
    high_bit = std::uint64_t{1} << (long_bits - 1);
    signed_type = builtin_type_long;
    unsigned_type = builtin_type_unsigned_long;
  } else {
    high_bit = std::uint64_t{1} << (int_bits - 1);
    signed_type = builtin_type_int;
    unsigned_type = builtin_type_unsigned_int;
  }
  out->typed_int.value = static_cast<std::int64_t>(value);
  out->typed_int.type = marked_unsigned || (value & high_bit) != 0 ? unsigned_type : signed_type;
  return INT;
}
