// The "A::B" extension of a typedef name that the C and Pascal lexers
// share: a nested type is found by joining the first type's name and the
// word after "::", as the debugging information names it.

#include "languages/c_grammar.h"

#include "languages/languages.h"
#include "values/expression.h"
#include "values/symbol_classes.h"

#include <cctype>
#include <string>

namespace {

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n';
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || std::isalnum(c);
}

// The identifier after "::" (with blanks around the colons) at P, as text,
// or an empty text.
counted_text nested_name_after(const char *p)
{
  while (is_blank(*p))
    p++;
  if (p[0] != ':' || p[1] != ':')
    return {nullptr, 0};
  p += 2;
  while (is_blank(*p))
    p++;
  const char *name = p;
  while (is_name_char(static_cast<unsigned char>(*p)))
    p++;
  if (p == name || std::isdigit(static_cast<unsigned char>(*name)))
    return {nullptr, 0};
  return {name, static_cast<int>(p - name)};
}

}  // namespace

type *follow_nested_types(const char *first, int first_length, symbol *sym)
{
  std::string first_name(first, static_cast<std::size_t>(first_length));
  for (;;) {
    counted_text nested = nested_name_after(parse_cursor);
    if (nested.ptr == nullptr)
      break;
    std::string joined = first_name + "::" + std::string(nested.ptr, static_cast<std::size_t>(nested.length));
    symbol *inner = grammar_symbols.find(joined.c_str(), expression_context_block, var_namespace,
                                         nullptr, nullptr);
    if (inner == nullptr || grammar_symbols.address_class_of(inner) != loc_typedef)
      break;
    sym = inner;
    parse_cursor = nested.ptr + nested.length;
  }
  return grammar_symbols.type_of(sym);
}

