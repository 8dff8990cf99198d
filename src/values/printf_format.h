// The format strings of printf, cut into conversions: each with the
// literal text before it, its flags, width and precision, length modifier
// and letter, and the kind of argument it formats.
#pragma once

#include <string>
#include <vector>

enum class printf_argument { integer, floating, string, pointer };

struct printf_conversion {
  std::string before;  // literal text ("%%" still doubled)
  std::string flags;
  std::string width_and_precision;
  std::string length;  // "", "h", "hh", "l", "ll" or "L"
  char letter = 0;
  printf_argument kind = printf_argument::integer;
};

struct printf_format {
  std::vector<printf_conversion> conversions;
  std::string tail;  // the text after the last conversion
};

// The quoted format string at *CURSOR with its escapes decoded and cut
// into conversions; *CURSOR is left at the first argument.  Bad formats
// raise errors.
printf_format parse_printf_format(const char **cursor);
void register_printf_command();
