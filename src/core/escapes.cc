// C escapes both ways: printing a character the way a C string literal
// would show it, and decoding the escape after a backslash in text the
// user typed into a character of the target character set.

#include "core/pager.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/ui_file.h"

#include <string>

void append_char_escaped(std::string *text, int c, int quote)
{
  c &= 0xff;
  bool printable = c >= 32 && !(c >= 127 && c <= 159) && !(c >= 128 && sevenbit_strings);
  if (printable) {
    if (c == '\\' || c == quote)
      text->push_back('\\');
    text->push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
  case '\a': *text += "\\a"; break;
  case '\b': *text += "\\b"; break;
  case '\t': *text += "\\t"; break;
  case '\n': *text += "\\n"; break;
  case '\f': *text += "\\f"; break;
  case '\r': *text += "\\r"; break;
  case 27: *text += "\\e"; break;
  default: {
    const char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                           static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7)),
                           '\0'};
    *text += octal;
    break;
  }
  }
}

void print_char_escaped(int c, escape_fputs_fn fputs_fn, escape_printf_fn, ui_file *stream,
                        int quote)
{
  std::string text;
  append_char_escaped(&text, c, quote);
  fputs_fn(text.c_str(), stream);
}

void print_string_escaped_paged(const char *text, int quote, ui_file *stream)
{
  for (; *text; text++)
    print_char_escaped(*text, fputs_paged, print_paged_to, stream, quote);
}

void print_string_escaped_raw(const char *text, int quote, ui_file *stream)
{
  for (; *text; text++)
    print_char_escaped(*text, stream_fputs, print_raw_to, stream, quote);
}

void print_buffer_escaped_raw(const char *bytes, int count, int quote, ui_file *stream)
{
  for (int i = 0; i < count; i++)
    print_char_escaped(bytes[i], stream_fputs, print_raw_to, stream, quote);
}

void fail_unknown_control_char(const char *start, const char *end)
{
  std::string escape(start, end);
  report_error("There is no control character `\\%s' in the `%s' character set.", escape.c_str(),
               target_charset_name());
}

namespace {

int is_octal_digit(int c)
{
  return c >= '0' && c <= '7';
}

// The "^X" escape: the control character of X in the target set.  START
// is the caret.
int decode_control_escape(const char **cursor, const char *start)
{
  int c = static_cast<unsigned char>(*(*cursor)++);
  int target;
  if (c == '?') {
    if (!convert_host_char(0177, &target))
      report_error("There is no character corresponding to `Delete' in the target character set `%s'.",
                   target_charset_name());
    return target;
  }
  if (c == '\0') {
    // Stay on the end of the text, which must not be read past.
    (*cursor)--;
    fail_unknown_control_char(start, *cursor);
  }
  if (c == '\\') {
    target = decode_backslash_escape(cursor);
    // A nested line continuation or end of text stands for no character.
    if (target < 0)
      fail_unknown_control_char(start, *cursor);
  } else if (!convert_host_char(c, &target)) {
    fail_unknown_control_char(start, *cursor);
  }
  int control;
  if (!target_control_char_of(target, &control))
    fail_unknown_control_char(start, *cursor);
  return control;
}

} // namespace

int decode_backslash_escape(const char **cursor)
{
  int c = static_cast<unsigned char>(*(*cursor)++);
  int target;
  if (parse_c_escape_letter(c, &target))
    return target;
  switch (c) {
  case '\0':
    (*cursor)--;
    return 0;
  case '\n':
    return -2;
  case '^':
    return decode_control_escape(cursor, *cursor - 1);
  default:
    break;
  }
  if (is_octal_digit(c)) {
    int value = c - '0';
    for (int digits = 1; digits < 3 && is_octal_digit(**cursor); digits++)
      value = value * 8 + (*(*cursor)++ - '0');
    return value;
  }
  if (!convert_host_char(c, &target))
    report_error("The escape sequence `%c' is equivalent to plain `%c', which has no equivalent\n"
                 "in the `%s' character set.",
                 c, c, target_charset_name());
  return target;
}
