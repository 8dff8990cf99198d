// The printf command: a C format string applied to evaluated arguments.
// Each conversion is parsed whole and formatted from a value of exactly
// the type it names (32-bit ints, 64-bit ones under "ll", doubles,
// strings read from the program), so no user text decides what the host
// formatter reads.

#include "values/printf_format.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// parse_printf_format collects these into a conversion's flags, and the later steps paste them
// back behind the "%".
const char flag_characters[] = "-+ #0";

// TEXT formatted by the host with one argument of the type FORMAT names.
template <typename Argument> std::string formatted(const std::string &format, Argument argument)
{
  // The first call has no buffer and only measures. For "%5d" and 42 it returns 5, so the second
  // call writes into 6 bytes, the sixth being the NUL, which the final resize drops.
  const int length = std::snprintf(nullptr, 0, format.c_str(), argument);
  if (length < 0)
    return std::string();
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), argument);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The bytes of the string at ADDRESS up to its NUL, read a byte at a time.
std::string string_in_program(core_addr address)
{
  std::string text;
  for (;; address++) {
    // The loop has no length limit of its own, so the check on every byte is what lets the user
    // break off a long read.
    check_quit();
    char c = 0;
    // Single-byte reads never touch memory behind the NUL, which may lie at the end of the
    // readable area.
    program_access.read_memory(address, &c, 1);
    if (c == '\0')
      return text;
    text.push_back(c);
  }
}

// An int-like conversion's value narrowed as its length modifier says.
std::string format_integer(const printf_conversion &c, std::int64_t value)
{
  // The specification is built anew from the parsed parts, so that its length and letter agree
  // with the C++ type passed in each branch below.
  const std::string spec = "%" + c.flags + c.width_and_precision;
  const bool is_signed = c.letter == 'd' || c.letter == 'i';
  // Only the low 8 bits count: 321 prints as "A" (321 - 256 = 65). The parser refuses any length
  // modifier before "c".
  if (c.letter == 'c')
    return formatted(spec + "c", static_cast<int>(static_cast<unsigned char>(value)));
  const std::string letter(1, c.letter);
  if (c.length == "ll")
    return is_signed ? formatted(spec + "lld", static_cast<long long>(value))
                     : formatted(spec + "ll" + letter, static_cast<unsigned long long>(value));
  // The cast does the narrowing, so the modifier is left out of the specification. 65535 prints as
  // -1 under "%hd" and as 65535 under "%hu".
  if (c.length == "h")
    return is_signed ? formatted(spec + "d", static_cast<int>(static_cast<std::int16_t>(value)))
                     : formatted(spec + letter, static_cast<unsigned>(static_cast<std::uint16_t>(value)));
  if (c.length == "hh")
    return is_signed ? formatted(spec + "d", static_cast<int>(static_cast<std::int8_t>(value)))
                     : formatted(spec + letter, static_cast<unsigned>(static_cast<std::uint8_t>(value)));
  // Reached with no modifier and with "l", which both mean 32 bits here: 4294967297 under "%ld"
  // prints as 1.
  return is_signed ? formatted(spec + "d", static_cast<int>(static_cast<std::int32_t>(value)))
                   : formatted(spec + letter, static_cast<unsigned>(static_cast<std::uint32_t>(value)));
}

// The value of a floating conversion: an argument of 4 or 8 bytes is read
// as the float or double of that length.
double floating_argument(value_object *v)
{
  type *t = resolve_typedef(v->type);
  // A value that isn't floating has its bytes reinterpreted, not its number converted. This lets a
  // raw 4-byte or 8-byte word be shown as the floating number it holds.
  if (type_code(t) != TYPE_CODE_FLT) {
    if (t->length == 4 && builtin_type_float != nullptr)
      return static_cast<double>(bytes_to_double(builtin_type_float, value_contents(v)));
    if (t->length == 8 && builtin_type_double != nullptr)
      return static_cast<double>(bytes_to_double(builtin_type_double, value_contents(v)));
  }
  // Floating values of every length arrive here, as do other values whose length is neither 4 nor
  // 8 or whose builtin type is not set.
  return static_cast<double>(value_to_double(v));
}

std::string format_one(const printf_conversion &c, value_object *v)
{
  switch (c.kind) {
  case printf_argument::integer:
    return format_integer(c, value_to_integer(v));
  case printf_argument::floating:
    // The argument is always a double, so an "L" from the format must not be passed on: the host
    // would then read a long double.
    return formatted("%" + c.flags + c.width_and_precision + std::string(1, c.letter),
                     floating_argument(v));
  case printf_argument::string: {
    // The string is fetched up to its NUL first; a precision as in "%.3s" cuts it only when it is
    // formatted.
    const std::string text = string_in_program(value_to_address(v));
    return formatted("%" + c.flags + c.width_and_precision + "s", text.c_str());
  }
  case printf_argument::pointer: {
    // The address becomes text first and is then padded as a string, so the width counts the "0x"
    // too: 0x1234 under "%10p" gets four spaces before it. Only the low 32 bits are shown.
    const std::string hex =
        formatted("0x%x", static_cast<unsigned>(static_cast<std::uint32_t>(value_to_integer(v))));
    std::string flags;
    // Of the flags only "-" is kept, because the others have no defined meaning for the "s"
    // conversion used here.
    if (c.flags.find('-') != std::string::npos)
      flags = "-";
    return formatted("%" + flags + c.width_and_precision + "s", hex.c_str());
  }
  }
  return std::string();
}

// The literal text of a piece, with "%%" read as one "%".
std::string literal_text(const std::string &text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); i++) {
    out.push_back(text[i]);
    // Skipping the second "%" of a pair turns "100%%" into "100%". A single "%" at the end of the
    // text stays as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
      i++;
  }
  return out;
}

void printf_command(const char *args, int)
{
  if (args == nullptr || *args == '\0')
    report_error("Argument required (%s).", "format-control string and values to print");
  const char *p = args;
  // The whole format is parsed and every argument evaluated before anything is printed, so an
  // error in either leaves no partial output. An error raised by format_one comes after the
  // earlier pieces have gone out.
  printf_format format = parse_printf_format(&p);
  std::vector<value_object *> values;
  values.reserve(20);
  while (*p != '\0') {
    value_object *v = eval_value_up_to_comma(&p);
    values.push_back(v);
    if (*p == ',')
      p++;
    while (*p == ' ' || *p == '\t')
      p++;
  }
  // The print loop uses one index for both vectors, so their sizes must be equal.
  if (values.size() != format.conversions.size())
    report_error("Wrong number of arguments for specified format-string");
  for (std::size_t i = 0; i < values.size(); i++) {
    // For "a=%d, b=%d\n" the two rounds print "a=" and ", b=" with their numbers, and the tail
    // prints the newline.
    const printf_conversion &c = format.conversions[i];
    const std::string text = literal_text(c.before) + format_one(c, values[i]);
    fputs_paged(text.c_str(), out_stream);
  }
  fputs_paged(literal_text(format.tail).c_str(), out_stream);
}

// The escape letters of format strings and what they stand for.
struct format_escape {
  char letter;
  char meaning;
};
// Each escape is a single letter after the backslash. Octal and hexadecimal forms have no entry,
// so "\x41" is an error.
constexpr format_escape format_escapes[] = {
    {'"', '"'},  {'\\', '\\'}, {'a', '\a'}, {'b', '\b'}, {'f', '\f'},
    {'n', '\n'}, {'r', '\r'},  {'t', '\t'}, {'v', '\v'},
};

}  // namespace

// Works in two passes: the first decodes the escapes up to the closing quote into a plain text,
// the second cuts that text at its conversions. An escaped quote therefore does not end the
// string.
printf_format parse_printf_format(const char **cursor)
{
  const char *p = *cursor;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '"')
    report_error("Bad format string, missing '\"'.");
  p++;
  std::string text;
  for (;; p++) {
    if (*p == '\0')
      report_error("Bad format string, non-terminated '\"'.");
    if (*p == '"')
      break;
    if (*p != '\\') {
      text.push_back(*p);
      continue;
    }
    p++;
    const format_escape *found = nullptr;
    for (const format_escape &e : format_escapes)
      if (e.letter == *p)
        found = &e;
    // A backslash at the very end puts the cursor on the NUL, which matches no entry and stops
    // here, before the loop could step past the end. The line after relies on report_error not
    // returning.
    if (found == nullptr)
      report_error("Unrecognized escape character \\%c in format string.", *p);
    text.push_back(found->meaning);
  }
  p++;
  while (*p == ' ' || *p == '\t')
    p++;
  // Only a comma or the end may follow the closing quote, so a format and argument separated by a
  // blank alone are refused.
  if (*p != ',' && *p != '\0')
    report_error("Invalid argument syntax");
  if (*p == ',')
    p++;
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;

  printf_format format;
  // Start of the literal text not yet given to a conversion. In "x=%5d\n" the "%" is at 2 and the
  // scan stops at 5, so the conversion gets "x=" as its text and the tail starts at 5.
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      i++;
      continue;
    }
    const std::size_t percent = i++;
    // The pair stays doubled inside the surrounding text; literal_text reduces it when printing.
    if (i < text.size() && text[i] == '%') {
      i++;
      continue;
    }
    printf_conversion c;
    // strchr also finds the NUL that ends the set, hence the extra test.
    while (i < text.size() && std::strchr(flag_characters, text[i]) != nullptr && text[i] != '\0')
      c.flags.push_back(text[i++]);
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
      c.width_and_precision.push_back(text[i++]);
    // A "*" would make the host formatter fetch a further int, and formatted passes just one
    // argument.
    if (i < text.size() && text[i] == '*')
      report_error("`*' not supported for precision or width in printf");
    while (i < text.size() && std::strchr("hlLqjzt", text[i]) != nullptr)
      c.length.push_back(text[i++]);
    if (i >= text.size()) {
      // A "%" with nothing after its flags prints as written.
      break;
    }
    c.letter = text[i++];
    const std::string letters = c.length + std::string(1, c.letter);
    // "%n" makes the host write through a pointer instead of printing.
    if (c.letter == 'n')
      report_error("Format specifier `n' not supported in printf");
    // "%hhd" and "%lu" pass, while "%zd" and "%lc" fall through to the refusal at the end of the
    // chain.
    if (std::strchr("diouxXc", c.letter) != nullptr &&
        (c.length.empty() || c.length == "l" || c.length == "ll" || c.length == "h" ||
         c.length == "hh") &&
        !(c.letter == 'c' && !c.length.empty())) {
      c.kind = printf_argument::integer;
    } else if (std::strchr("eEfFgGaA", c.letter) != nullptr &&
               (c.length.empty() || c.length == "L" || c.length == "l")) {
      c.kind = printf_argument::floating;
    } else if (c.letter == 's' && c.length.empty()) {
      c.kind = printf_argument::string;
    } else if (c.letter == 'p' && c.length.empty()) {
      c.kind = printf_argument::pointer;
    } else {
      report_error("Format specifier `%s' not supported in printf", letters.c_str());
    }
    c.before = text.substr(piece_start, percent - piece_start);
    piece_start = i;
    format.conversions.push_back(std::move(c));
  }
  format.tail = text.substr(piece_start);
  return format;
}

void register_printf_command()
{
  register_top_command("printf", hc_data, printf_command,
                       "printf \"printf format string\", arg1, arg2, arg3, ..., argn\n"
                       "This is useful for formatted output in user-defined commands.");
}
