// Numbers, strings and quoted characters as the Java and Pascal lexers
// read them.  Every scan stops at the NUL that ends the expression text.

#include "languages/java_style_scan.h"

#include "cli/completion.h"
#include "core/errors.h"
#include "core/pager.h"

#include <cctype>

scanned_number scan_java_style_number(const char *start, int radix)
{
  const char *p = start;
  bool got_dot = false;
  bool got_e = false;
  bool hex = radix > 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    hex = true;
  } else if (p[0] == '0' && (p[1] == 't' || p[1] == 'T' || p[1] == 'd' || p[1] == 'D')) {
    p += 2;
    hex = false;
  }
  for (;; p++) {
    if (!hex && !got_e && (*p == 'e' || *p == 'E')) {
      got_dot = got_e = true;
    } else if (!got_dot && *p == '.') {
      got_dot = true;
    } else if (got_e && p > start && (p[-1] == 'e' || p[-1] == 'E') && (*p == '-' || *p == '+')) {
      // The sign of an exponent.
    } else if (!std::isalnum(static_cast<unsigned char>(*p))) {
      break;
    }
  }
  return {static_cast<int>(p - start), got_dot};
}

const char *scan_java_style_string(const char *start, std::vector<char> &buffer,
                                   const java_style_messages &messages)
{
  buffer.clear();
  const char *p = start + 1;
  for (;;) {
    char c = *p;
    if (c == '\0')
      report_error("%s", messages.unterminated_string);
    p++;
    if (c == '"')
      return p;
    if (c != '\\') {
      buffer.push_back(c);
      continue;
    }
    // A backslash at the very end decodes nothing and leaves the cursor on
    // the NUL, so the next turn reports the missing quote.
    const char *escape = p;
    int decoded = decode_backslash_escape(&p);
    if (p != escape && decoded >= 0)
      buffer.push_back(static_cast<char>(decoded));
  }
}

scanned_quote scan_java_style_quote(const char *start, const java_style_messages &messages)
{
  const char *p = start + 1;
  int value = static_cast<unsigned char>(*p);
  if (value == '\'') {
    report_error("%s", messages.empty_character);
  } else if (value == '\\') {
    p++;
    value = decode_backslash_escape(&p);
  } else if (value != '\0') {
    p++;
  }
  // P has moved past the character unless the text ended there.
  if (p != start + 1 && *p == '\'')
    return {p + 1, true, value, nullptr, 0};

  // Not one character: a name in quotes.
  const char *end = skip_word_honouring_quotes(start);
  int length = static_cast<int>(end - start);
  if (length < 3)
    report_error("%s", messages.invalid_character);
  if (end[-1] != '\'')
    report_error("%s", messages.unmatched_quote);
  return {end, false, 0, start + 1, length - 2};
}
