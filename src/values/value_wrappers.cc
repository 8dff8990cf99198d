// The value operations run under a catcher, with the empty message prefix:
// parsing, fetching a lazy value's bytes and evaluating a type expression.

#include "values/value_wrappers.h"

#include "core/errors.h"
#include "values/types.h"
#include "values/value_object.h"

#include <string>

int catch_parse_expression(const char **cursor, const block *scope, int stop_at_comma,
                           owned_expression *out)
{
  owned_expression parsed;
  const char *text = *cursor;
  int done = guarded_call(
      [&] {
        parsed = parse_expression_in_block(&text, scope, stop_at_comma);
        return 1;
      },
      "", RETURN_MASK_ERROR);
  if (!done)
    return 0;
  *cursor = text;
  *out = std::move(parsed);
  return 1;
}

int catch_fetch_lazy_value(value_object *v)
{
  return guarded_call(
      [&] {
        fetch_lazy_contents(v);
        return 1;
      },
      "", RETURN_MASK_ERROR);
}

// A type expression's type; the types of other expressions need their
// evaluation, which this layer leaves to the evaluator.
int catch_evaluate_type(const char *text, int length, type **found)
{
  std::string copy(text, static_cast<std::size_t>(length < 0 ? 0 : length));
  type *result = nullptr;
  int done = guarded_call(
      [&] {
        owned_expression e = parse_whole_expression(copy.c_str());
        if (e->nelts < 3 || e->elts[0].opcode != OP_TYPE)
          return 0;
        result = e->elts[1].type;
        return 1;
      },
      "", RETURN_MASK_ALL);
  if (!done)
    return 0;
  *found = result;
  return 1;
}
