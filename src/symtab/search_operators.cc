// The operator named after a leading "operator" in a search expression,
// so that the search can space it as the symbol tables spell it.

#include "symtab/symbol_search.h"

#include "core/errors.h"

#include <cctype>
#include <cstring>

namespace {

// Finds the operator as a span of the caller's own text: the result points at its first character
// and *end just past its last. When the text names no operator, both point at the same empty
// string, so an empty span means none. A word such as "new" is taken as a name, while punctuation
// goes through a switch that also accepts backslash quoting and reports an error for malformed or
// unknown operators.
bool is_name_char(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

}  // namespace

const char *operator_suffix(const char *text, const char **end)
{
  *end = "";
  if (std::strncmp(text, "operator", 8) != 0)
    return *end;
  const char *p = text + 8;
  // "operatorX" is an ordinary name.
  if (is_name_char(*p) || *p == '\0')
    return *end;
  while (*p == ' ' || *p == '\t')
    p++;
  if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$') {
    const char *q = p + 1;
    while (is_name_char(*q))
      q++;
    *end = q;
    return p;
  }
  // Goes round again only after dropping a backslash. Each other case returns or reports an error,
  // and the code relies on report_error not coming back.
  for (;;) {
    switch (*p) {
    case '\\':
      if (p[1] == '*') {
        *end = p[2] == '=' ? p + 3 : p + 2;
        return p;
      }
      if (p[1] == '[') {
        if (p[2] == ']')
          report_error("mismatched quoting on brackets, try 'operator\\[\\]'");
        // The quoted pair "\[\]" is four characters long, and its backslashes stay inside the
        // span.
        if (p[2] == '\\' && p[3] == ']') {
          *end = p + 4;
          return p;
        }
        report_error("nothing is allowed between '[' and ']'");
      }
      // A backslash before anything else quotes nothing.
      p++;
      continue;
    case '!':
    case '=':
    case '*':
    case '/':
    case '%':
    case '^':
      *end = p[1] == '=' ? p + 2 : p + 1;
      return p;
    case '<':
    case '>':
    case '+':
    case '-':
    case '&':
    case '|':
      // Tested before the general rule below, which would end "->" after the "-".
      if (p[0] == '-' && p[1] == '>') {
        if (p[2] == '*')
          *end = p + 3;
        else if (p[2] == '\\' && p[3] != '\0')
          *end = p + 4;
        else
          *end = p + 2;
        return p;
      }
      *end = p[1] == '=' || p[1] == p[0] ? p + 2 : p + 1;
      return p;
    case '~':
    case ',':
      *end = p + 1;
      return p;
    case '(':
      if (p[1] != ')')
        report_error("`operator ()' must be specified without whitespace in `()'");
      *end = p + 2;
      return p;
    case '?':
      if (p[1] != ':')
        report_error("`operator ?:' must be specified without whitespace in `?:'");
      *end = p + 2;
      return p;
    case '[':
      if (p[1] != ']')
        report_error("`operator []' must be specified without whitespace in `[]'");
      *end = p + 2;
      return p;
    default:
      report_error("`operator %s' not supported", p);
    }
  }
}
