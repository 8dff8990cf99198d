// Character sets.  Until the tables exist host and target are both ASCII
// with the C escapes of that set.

#include "core/charset.h"

#include <cctype>
#include <cstring>

static const char escape_letters[] = "abefnrtv";
static const char escape_codes[] = {7, 8, 27, 12, 10, 13, 9, 11};

const char *host_charset_name()
{
  return "ascii";
}

const char *target_charset_name()
{
  return "ascii";
}

const char *target_char_c_escape(int target_char)
{
  static const char *names[] = {"a", "b", "e", "f", "n", "r", "t", "v"};
  for (int i = 0; i < 8; i++)
    if (escape_codes[i] == target_char)
      return names[i];
  return nullptr;
}

int parse_c_escape_letter(int letter, int *target_char)
{
  const char *p = letter ? std::strchr(escape_letters, letter) : nullptr;
  if (!p)
    return 0;
  *target_char = escape_codes[p - escape_letters];
  return 1;
}

int host_char_printable(int host_char)
{
  return host_char >= 0 && host_char < 128 && std::isprint(host_char);
}

int target_control_char_of(int target_char, int *control_char)
{
  if (target_char < 0 || target_char > 127)
    return 0;
  *control_char = target_char & 037;
  return 1;
}

int convert_host_char(int host_char, int *target_char)
{
  if (host_char < 0 || host_char > 127)
    return 0;
  *target_char = host_char;
  return 1;
}

int convert_target_char(int target_char, int *host_char)
{
  if (target_char < 0 || target_char > 127)
    return 0;
  *host_char = target_char;
  return 1;
}

void init_charsets()
{
}
