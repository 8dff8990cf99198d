// The end of a template argument list such as "<int, A<char*> >", for the
// grammars and for location specifications.  Only the characters of type
// names are accepted, so a quote or an operator ends the search with no
// answer; "::" may appear, ":::" may not, and nested lists must close
// with "> >", as "<<" and ">>" are shift operators.

#include "values/expression.h"

#include <cctype>

const char *template_args_end(const char *text)
{
  if (*text != '<')
    return nullptr;
  int depth = 1;
  int colons = 0;
  bool after_close = false;
  for (const char *p = text + 1;; p++) {
    char c = *p;
    bool was_after_close = after_close;
    after_close = false;
    if (c == ':') {
      if (colons == 2)
        return nullptr;
      colons++;
      continue;
    }
    bool after_colon = colons > 0;
    colons = 0;
    if (c == '<') {
      if (after_colon || was_after_close)
        return nullptr;
      depth++;
    } else if (c == '>') {
      if (after_colon || was_after_close)
        return nullptr;
      if (depth == 1)
        return p + 1;
      depth--;
      after_close = true;
    } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',' || c == '&' ||
                 c == '*' || c == '(' || c == ')' || c == '[' || c == ']' || c == ' ' ||
                 c == '\t')) {
      return nullptr;
    }
  }
}
