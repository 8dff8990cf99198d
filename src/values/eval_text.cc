// Expression texts parsed and evaluated in one step, for the commands and
// settings that take an expression, and the type of a type expression.
// Each parsed expression is owned for the length of the call, so it is
// freed whether evaluation succeeds or throws.

#include "values/evaluate.h"

#include "core/errors.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/values.h"

#include <string>

value_object *eval_text_as_value(const char *text)
{
  owned_expression expression = parse_whole_expression(text);
  return evaluate_parsed_expression(expression.get());
}

long long eval_text_as_integer(const char *text)
{
  return value_to_integer(eval_text_as_value(text));
}

unsigned eval_text_as_address(const char *text)
{
  return static_cast<unsigned>(value_to_address(eval_text_as_value(text)));
}

// In a location specification a top-level comma ends the address.
unsigned eval_text_as_address_advancing(const char **cursor)
{
  owned_expression expression = parse_expression_in_block(cursor, nullptr, 1);
  return static_cast<unsigned>(value_to_address(evaluate_parsed_expression(expression.get())));
}

value_object *eval_value_up_to_comma(const char **cursor)
{
  owned_expression expression = parse_expression_in_block(cursor, nullptr, 1);
  return evaluate_parsed_expression(expression.get());
}

long long eval_text_up_to_comma(const char **cursor)
{
  return value_to_integer(eval_value_up_to_comma(cursor));
}

type *eval_type(const char *text, int length)
{
  const std::string cast = "(" + std::string(text, static_cast<std::size_t>(length)) + ")0";
  owned_expression expression = parse_whole_expression(cast.c_str());
  if (expression->nelts < 1 || expression->elts[0].opcode != UNOP_CAST)
    report_error("Internal error in eval_type.");
  return expression->elts[1].type;
}
