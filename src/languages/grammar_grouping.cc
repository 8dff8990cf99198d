// The grouping characters that every lexer of the system reads alike.

#include "languages/c_grammar.h"

#include "values/expression.h"

int lex_grouping_char(int c, bool comma_may_end)
{
  switch (c) {
  case '(':
    paren_depth++;
    parse_cursor++;
    return '(';
  case ')':
    if (paren_depth == 0)
      return 0;
    paren_depth--;
    parse_cursor++;
    return ')';
  case ',':
    if (comma_may_end && comma_terminates && paren_depth == 0)
      return 0;
    parse_cursor++;
    return ',';
  default:
    return -1;
  }
}
