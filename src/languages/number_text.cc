// Numbers written in the active language's notation.  Texts are built from
// a group's prefix, conversion letter and suffix, never from its complete
// printf format, whose width need not match a 64-bit value.

#include "languages/languages.h"

#include "core/errors.h"
#include "core/format_cells.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// A prefix or suffix as literal text inside a printf format.
std::string format_literal(const char *text)
{
  std::string out;
  // A percent sign is doubled, or printf would take it for the start of a conversion.
  for (const char *p = text; *p; p++) {
    out += *p;
    if (*p == '%')
      out += '%';
  }
  return out;
}

void build_format(std::string &buffer, const radix_format &group, const char *modifier)
{
  // In Modula-2 notation the hexadecimal group with modifier "08l" gives 0%08lXH.
  buffer = format_literal(group.prefix);
  buffer += '%';
  buffer += modifier;
  buffer += group.letter;
  buffer += format_literal(group.suffix);
}

}  // namespace

const char *local_hex_string_custom(std::uint64_t value, const char *modifier)
{
  static std::string res;
  const radix_format &hex = active_language->hex_format;
  std::string digits = hex_short(value, 8);
  if (std::strcmp(hex.letter, "X") == 0)
    for (char &c : digits)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Reads the modifier as printf would: an optional minus, an optional 0, then the width. What
  // follows, such as "l", is ignored because the value is already 64 bits wide.
  const char *p = modifier;
  bool pad_right = *p == '-';
  if (pad_right)
    p++;
  char pad = ' ';
  if (*p == '0') {
    // After a minus the 0 is skipped without effect, as zeros on the right would change the
    // number.
    if (!pad_right)
      pad = '0';
    p++;
  }
  std::size_t width = 0;
  // Stopping at 1000 keeps a long run of digits from overflowing; the check below then rejects the
  // width.
  for (; std::isdigit(static_cast<unsigned char>(*p)) && width < 1000; p++)
    width = width * 10 + static_cast<std::size_t>(*p - '0');

  if (std::strlen(hex.prefix) + width > 49)
    report_internal_error(__FILE__, __LINE__,
                          "local_hex_string_custom: insufficient space to store result");
  // The width covers the digits alone. 255 with "08l" in Modula-2 gets six zeros between prefix
  // and digits: 0000000FFH.
  std::size_t fill = width > digits.size() ? width - digits.size() : 0;
  res = hex.prefix;
  if (!pad_right)
    res.append(fill, pad);
  res += digits;
  res += hex.suffix;
  if (pad_right)
    res.append(fill, ' ');
  return res.c_str();
}

const char *local_hex_string_default(std::uint64_t value)
{
  return local_hex_string_custom(value, "l");
}

const char *hex_format_with_modifier(const char *modifier)
{
  static std::string res;
  build_format(res, active_language->hex_format, modifier);
  return res.c_str();
}

const char *octal_format_with_modifier(const char *modifier)
{
  static std::string res;
  build_format(res, active_language->octal_format, modifier);
  return res.c_str();
}

const char *decimal_format_with_modifier(const char *modifier)
{
  static std::string res;
  build_format(res, active_language->decimal_format, modifier);
  return res.c_str();
}
