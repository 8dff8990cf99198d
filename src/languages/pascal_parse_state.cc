// What one parse of a Pascal expression keeps beside the expression: the
// stack of saved current types around subscripts and calls, and the
// spellings of names the lexer found in another case than typed.

#include "languages/pascal_grammar.h"

#include "values/types.h"

#include <cctype>
#include <deque>
#include <string>
#include <vector>

type *pascal_current_type;
int pascal_search_field;

namespace {

std::vector<type *> pascal_type_stack;
std::deque<std::string> kept_texts;

}  // namespace

void pascal_push_current_type()
{
  pascal_type_stack.push_back(pascal_current_type);
  pascal_current_type = nullptr;
}

void pascal_pop_current_type()
{
  if (pascal_type_stack.empty())
    return;
  pascal_current_type = pascal_type_stack.back();
  pascal_type_stack.pop_back();
}

void pascal_reset_parse_state()
{
  pascal_type_stack.clear();
  kept_texts.clear();
  pascal_current_type = nullptr;
  pascal_search_field = 0;
}

std::string pascal_uppercase_copy(const char *text, int length)
{
  std::string copy(text, static_cast<std::size_t>(length));
  for (char &c : copy)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return copy;
}

const char *pascal_keep_text(std::string text)
{
  kept_texts.push_back(std::move(text));
  return kept_texts.back().c_str();
}

type *pascal_field_type(type *t, const char *name)
{
  if (t == nullptr)
    return nullptr;
  type *record = resolve_typedef(t);
  for (int steps = 0; steps < 64 && record != nullptr &&
                      (type_code(record) == TYPE_CODE_PTR || type_code(record) == TYPE_CODE_REF);
       steps++)
    record = type_target(record) != nullptr ? resolve_typedef(type_target(record)) : nullptr;
  if (record == nullptr ||
      (type_code(record) != TYPE_CODE_STRUCT && type_code(record) != TYPE_CODE_UNION))
    return nullptr;
  return member_type_by_name(record, name, 1);
}
