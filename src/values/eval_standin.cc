// Expression evaluation for the command language while the expression
// parser does not exist: integer literals (decimal, 0x hex, leading-0
// octal, an optional minus), "$" and a register's name for the register in
// the selected frame, and names, which stand for their symbols' addresses.

#include "values/values.h"

#include "core/errors.h"
#include "values/expression.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

static const char no_symbols[] = "No symbol table is loaded.  Use the \"file\" command.";

int (*eval_name_address)(const char *name, int length, unsigned *address) = nullptr;

static bool is_name_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The register named by the LENGTH characters at NAME, or -1.
static int register_named(const char *name, int length)
{
  return expression_env.register_number != nullptr ? expression_env.register_number(name, length) : -1;
}

// The value of register REGNUM in the selected frame.
static long long register_value(int regnum)
{
  frame_record *frame = program_access.selected_frame != nullptr ? program_access.selected_frame() : nullptr;
  if (frame == nullptr)
    report_error("No registers.");
  return value_to_integer(register_value_in_frame(regnum, frame));
}

// The address of the name at P, which moves past it.
static long long read_name(const char **cursor)
{
  const char *p = *cursor;
  const char *start = p;
  while (is_name_char(*p))
    p++;
  const int length = static_cast<int>(p - start);
  const int regnum = *start == '$' && length > 1 ? register_named(start + 1, length - 1) : -1;
  if (regnum >= 0) {
    const long long value = register_value(regnum);
    while (*p == ' ' || *p == '\t')
      p++;
    *cursor = p;
    return value;
  }
  unsigned address = 0;
  const int found = eval_name_address != nullptr ? eval_name_address(start, length, &address) : -1;
  if (found < 0)
    report_error("%s", no_symbols);
  if (found == 0)
    report_error("No symbol \"%.*s\" in current context.", length, start);
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  return address;
}

// Reads one literal at *CURSOR, leaving it after the literal and blanks.
static long long read_literal(const char **cursor)
{
  const char *p = *cursor;
  while (*p == ' ' || *p == '\t')
    p++;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
    while (*p == ' ' || *p == '\t')
      p++;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$') {
      *cursor = p;
      const long long address = read_name(cursor);
      return negative ? -address : address;
    }
    report_error("A syntax error in expression, near `%s'.", p);
  }
  char *end;
  errno = 0;
  unsigned long long value = std::strtoull(p, &end, 0);
  bool too_large = errno == ERANGE;
  if (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_')
    report_error("Invalid number \"%.*s\".", static_cast<int>(end - p + 1), p);
  if (too_large)
    report_error("Numeric constant too large.");
  p = end;
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  // Negated as an unsigned number: the most negative value has no positive
  // counterpart, and a 64-bit pattern stands for itself either way.
  return static_cast<long long>(negative ? 0 - value : value);
}

long long eval_text_as_integer(const char *text)
{
  const char *p = text;
  long long value = read_literal(&p);
  if (*p)
    report_error("A syntax error in expression, near `%s'.", p);
  return value;
}

unsigned eval_text_as_address(const char *text)
{
  return static_cast<unsigned>(eval_text_as_integer(text));
}

long long eval_text_up_to_comma(const char **cursor)
{
  const char *p = *cursor;
  long long value = read_literal(&p);
  if (*p && *p != ',')
    report_error("A syntax error in expression, near `%s'.", p);
  *cursor = p;
  return value;
}

unsigned eval_text_as_address_advancing(const char **cursor)
{
  return static_cast<unsigned>(eval_text_up_to_comma(cursor));
}
