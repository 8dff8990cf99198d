// The prompt text and its formatting.  A user's format is never handed to
// printf as it stands: it must be literal text around at most one
// conversion that suits the value's kind, and the result is written into
// the room left in the prompt, so no format can read a wrong argument or
// write past the prompt.

#include "core/top/prompt.h"

#include "core/errors.h"
#include "core/memory.h"
#include "core/top/top.h"
#include "core/value_layer.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

char *prompt_text = nullptr;
unsigned prompt_escape_char = 0;

namespace {

constexpr std::size_t prompt_room = 255;
constexpr std::size_t max_format_length = 39;
// A wider field or precision could only add characters past the room.
constexpr long max_field_width = static_cast<long>(prompt_room);

// One conversion the prompt accepts, with the flags and precision the C
// library defines for it.
struct conversion_rule {
  char conversion;
  const char *flags;
  bool precision;
  const char *length;  // the modifier the printed value needs
};

constexpr conversion_rule conversion_rules[] = {
    {'d', "-+ 0", true, "ll"}, {'i', "-+ 0", true, "ll"}, {'u', "-+ 0", true, "ll"},
    {'o', "-+ 0#", true, "ll"}, {'x', "-+ 0#", true, "ll"}, {'X', "-+ 0#", true, "ll"},
    {'c', "-", false, ""},      {'e', "-+ 0#", true, ""},  {'f', "-+ 0#", true, ""},
    {'g', "-+ 0#", true, ""},   {'s', "-", true, ""},
};

bool has_char(const char *set, char ch)
{
  return ch != '\0' && std::strchr(set, ch) != nullptr;
}

const conversion_rule *rule_for(char conversion)
{
  for (const conversion_rule &rule : conversion_rules)
    if (rule.conversion == conversion)
      return &rule;
  return nullptr;
}

// FORMAT rebuilt for the C library, or false when it is not literal text
// (with "%%" for a percent sign) around at most one conversion from
// ALLOWED.  CONVERSION is 0 when there is none.
bool check_format(const std::string &format, const char *allowed, std::string *c_format,
                  char *conversion)
{
  *conversion = 0;
  c_format->clear();
  std::size_t i = 0;
  std::size_t n = format.size();
  auto read_number = [&] {
    long value = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      value = std::min(value * 10 + (format[i] - '0'), max_field_width);
      i++;
    }
    return value;
  };
  while (i < n) {
    if (format[i] != '%') {
      *c_format += format[i++];
      continue;
    }
    if (i + 1 < n && format[i + 1] == '%') {
      *c_format += "%%";
      i += 2;
      continue;
    }
    if (*conversion)
      return false;
    i++;
    std::string flags;
    while (i < n && has_char("-+ 0#", format[i]))
      flags += format[i++];
    bool has_width = i < n && format[i] >= '0' && format[i] <= '9';
    long width = read_number();
    bool has_precision = i < n && format[i] == '.';
    long precision = 0;
    if (has_precision) {
      i++;
      precision = read_number();
    }
    if (i >= n || !has_char(allowed, format[i]))
      return false;
    const conversion_rule *rule = rule_for(format[i++]);
    if (!rule || (has_precision && !rule->precision))
      return false;
    for (char flag : flags)
      if (!has_char(rule->flags, flag))
        return false;
    *c_format += '%';
    *c_format += flags;
    if (has_width)
      *c_format += std::to_string(width);
    if (has_precision)
      *c_format += "." + std::to_string(precision);
    *c_format += rule->length;
    *c_format += rule->conversion;
    *conversion = rule->conversion;
  }
  return true;
}

// At most ROOM characters of the printf output, up to a NUL it may hold.
std::string print_into_room(std::size_t room, const char *format, ...)
{
  std::vector<char> buffer(room + 1);
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (written < 0)
    return {};
  return std::string(buffer.data(), strnlen(buffer.data(), room));
}

long long sign_extended(long long value, int length)
{
  if (length <= 0 || length >= 8)
    return value;
  int shift = 64 - 8 * length;
  return static_cast<long long>(static_cast<unsigned long long>(value) << shift) >> shift;
}

unsigned long long zero_extended(long long value, int length)
{
  auto bits = static_cast<unsigned long long>(value);
  if (length <= 0 || length >= 8)
    return bits;
  return bits & ((1ULL << (8 * length)) - 1);
}

// VALUE printed with FORMAT (DEFAULT_FORMAT when it is empty), whose
// conversion must be one of ALLOWED.
std::string print_value(const std::string &format, const char *default_format,
                        const char *allowed, const prompt_value &value, std::size_t room,
                        int position)
{
  std::string c_format;
  char conversion;
  if (!check_format(format.empty() ? default_format : format, allowed, &c_format, &conversion))
    report_error("bad format at prompt position %d", position);
  switch (conversion) {
  case 0: {
    std::string text;
    for (std::size_t i = 0; i < c_format.size(); i++) {
      text += c_format[i];
      if (c_format[i] == '%')
        i++;
    }
    return text.substr(0, room);
  }
  case 'd':
  case 'i':
    return print_into_room(room, c_format.c_str(), sign_extended(value.integer, value.length));
  case 'u':
  case 'o':
  case 'x':
  case 'X':
    return print_into_room(room, c_format.c_str(), zero_extended(value.integer, value.length));
  case 'c':
    return print_into_room(room, c_format.c_str(),
                           static_cast<int>(static_cast<unsigned char>(value.integer)));
  case 's':
    return print_into_room(room, c_format.c_str(), value.text.c_str());
  default:
    return print_into_room(room, c_format.c_str(), value.floating);
  }
}

// Numbers are printed only when a number of any size still fits.
constexpr std::size_t number_room = 16;

void append_value(std::string &out, const prompt_value &value, const std::string &format,
                  int position)
{
  std::size_t room = prompt_room - out.size();
  switch (value.kind) {
  case prompt_value_kind::string: {
    std::string text = std::string(value.text.c_str()).substr(0, room);
    if (format.empty())
      out += text;
    else
      out += print_value(format, "%s", "s", prompt_value{value.kind, 0, 4, 0, text}, room,
                         position);
    break;
  }
  case prompt_value_kind::pointer:
    if (room >= number_room)
      out += print_value(format, "0x%x", "diouxX", value, room, position);
    break;
  case prompt_value_kind::enumeration:
    if (!value.text.empty())
      out += value.text.substr(0, room);
    else if (room >= number_room)
      out += print_value("", "%d", "d", value, room, position);
    break;
  case prompt_value_kind::integer:
    if (room >= number_room)
      out += print_value(format, "%d", "diouxXc", value, room, position);
    break;
  case prompt_value_kind::floating:
    if (room >= number_room)
      out += print_value(format, "%g", "efg", value, room, position);
    break;
  case prompt_value_kind::void_value:
    break;
  case prompt_value_kind::boolean:
    if (room > 7)
      out += value.integer ? "<true>" : "<false>";
    break;
  case prompt_value_kind::other:
    report_error("bad data type at prompt position %d", position);
  }
}

}  // namespace

prompt_value evaluate_prompt_expression(const char **cursor, std::size_t /*room*/)
{
  prompt_value value;
  value.integer = value_layer.eval_text_up_to_comma(cursor);
  value.length = value.integer >= INT_MIN && value.integer <= INT_MAX ? 4 : 8;
  return value;
}

std::string format_prompt(const char *text, unsigned escape_char, prompt_evaluator_fn evaluate)
{
  auto is_escape = [escape_char](char ch) {
    return ch != '\0' && static_cast<unsigned char>(ch) == escape_char;
  };
  std::string out;
  const char *p = text;
  while (*p && out.size() < prompt_room) {
    if (!is_escape(*p)) {
      out += *p++;
      continue;
    }
    int position = static_cast<int>(p - text);
    std::string format;
    if (is_escape(p[1])) {
      p += 2;
    } else {
      const char *close = p + 1;
      while (*close && !is_escape(*close))
        close++;
      if (!*close)
        report_error("Syntax error at prompt position %d", position);
      format.assign(p, std::min<std::size_t>(close - p, max_format_length));
      p = close + 1;
    }
    prompt_value value = evaluate(&p, prompt_room - out.size());
    if (*p == ',')
      p++;
    append_value(out, value, format, position);
  }
  if (out.size() > prompt_room)
    out.resize(prompt_room);
  return out;
}

std::string current_prompt()
{
  const char *text = prompt_text ? prompt_text : "";
  if (prompt_escape_char == 0)
    return text;
  std::string formatted;
  int done = guarded_call(
      [&] {
        formatted = format_prompt(text, prompt_escape_char, evaluate_prompt_expression);
        return 1;
      },
      "bad formatted prompt: ", RETURN_MASK_ERROR);
  return done ? formatted : text;
}

void set_prompt_text(const char *text)
{
  if (!text)
    text = "";
  char *copy = copy_counted_string(text, std::strlen(text));
  std::free(prompt_text);
  prompt_text = copy;
}
