// Numeric literals of the C family: integers in the input radix or with a
// base prefix, with "u" and "l" suffixes, typed by the size of their value;
// decimal floating literals with an "f" or "l" suffix.

#include "languages/c_grammar.h"

#include "arch/arch.h"
#include "c-exp.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

c_style_number parse_floating(const char *text, int length, semantic_value *out)
{
  std::string copy(text, static_cast<std::size_t>(length));
  // Only decimal notation: the host would read hexadecimal and named forms.
  if (copy.find_first_of("xXnNiI") != std::string::npos)
    return c_style_number::invalid;
  char last = copy.empty() ? '\0' : copy.back();
  type *t = builtin_type_double;
  std::size_t digits = copy.size();
  if (last == 'f' || last == 'F') {
    t = builtin_type_float;
    digits--;
  } else if (last == 'l' || last == 'L') {
    t = builtin_type_long_double;
    digits--;
  } else if (!std::isdigit(static_cast<unsigned char>(last)) && last != '.') {
    return c_style_number::invalid;
  }
  copy.resize(digits);
  if (copy.empty())
    return c_style_number::invalid;
  char *end = nullptr;
  long double value = std::strtold(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size())
    return c_style_number::invalid;
  out->typed_flt = {value, t};
  return c_style_number::floating;
}

// The base of an integer literal and where its digits start.
int integer_base(const char *&p, int &length)
{
  int base = input_radix;
  if (p[0] == '0' && length >= 2) {
    char second = p[1];
    if (second == 'x' || second == 'X') {
      if (length >= 3) {
        base = 16;
        p += 2;
        length -= 2;
      }
    } else if (second == 't' || second == 'T' || second == 'd' || second == 'D') {
      if (length > 2) {
        base = 10;
        p += 2;
        length -= 2;
      }
    } else {
      base = 8;
    }
  }
  return base;
}

}  // namespace

c_style_number convert_c_style_number(const char *text, int length, int is_float,
                                      semantic_value *out)
{
  if (is_float)
    return parse_floating(text, length, out);

  const char *p = text;
  int base = integer_base(p, length);
  std::uint64_t value = 0;
  int longs = 0;
  bool unsigned_suffix = false;
  bool suffix_seen = false;
  for (int i = 0; i < length; i++) {
    int c = std::tolower(static_cast<unsigned char>(p[i]));
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base > 10 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c == 'l') {
      longs++;
      suffix_seen = true;
      continue;
    } else if (c == 'u') {
      unsigned_suffix = true;
      suffix_seen = true;
      continue;
    } else {
      return c_style_number::invalid;
    }
    if (suffix_seen || digit >= base)
      return c_style_number::invalid;
    // Checked before each digit, so that no value wraps past 64 bits.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      report_error("Numeric constant too large.");
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (value > static_cast<std::uint64_t>(INT64_MAX))
    unsigned_suffix = true;

  const int int_bits = wyrarch_int_bit(current_wyrarch);
  const int long_bits = wyrarch_long_bit(current_wyrarch);
  const int long_long_bits = wyrarch_long_long_bit(current_wyrarch);
  // The value fits a type when no bit above the type's sign bit is set.
  auto fits = [value](int bits) { return bits >= 64 || ((value >> 2) >> (bits - 2)) == 0; };
  type *signed_type;
  type *unsigned_type;
  std::uint64_t high_bit;
  if (longs == 0 && fits(int_bits)) {
    high_bit = std::uint64_t{1} << (int_bits - 1);
    signed_type = builtin_type_int;
    unsigned_type = builtin_type_unsigned_int;
  } else if (longs <= 1 && fits(long_bits)) {
    high_bit = std::uint64_t{1} << (long_bits - 1);
    signed_type = builtin_type_long;
    unsigned_type = builtin_type_unsigned_long;
  } else {
    high_bit = std::uint64_t{1} << (long_long_bits > 64 ? 63 : long_long_bits - 1);
    signed_type = builtin_type_long_long;
    unsigned_type = builtin_type_unsigned_long_long;
  }
  out->typed_int.value = static_cast<std::int64_t>(value);
  out->typed_int.type = (unsigned_suffix || (value & high_bit) != 0) ? unsigned_type : signed_type;
  return c_style_number::integer;
}

int c_parse_number(const char *text, int length, int is_float, semantic_value *out)
{
  switch (convert_c_style_number(text, length, is_float, out)) {
  case c_style_number::integer: return INT;
  case c_style_number::floating: return FLOAT;
  case c_style_number::invalid: break;
  }
  return ERROR;
}
