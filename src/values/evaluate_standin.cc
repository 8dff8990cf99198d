// The evaluation of parsed expressions while the evaluator proper does not
// exist: integer constants, convenience variables, memory at an address
// (UNOP_MEMVAL) and the binary operators of the value arithmetic.  Other
// elements are refused with an error, which callers report as any failed
// evaluation.

#include "values/evaluate.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_object.h"

#include <cstring>

namespace {

bool is_binary_operator(element_opcode op)
{
  const element_opcode_row *row = element_opcode_row_of(op);
  return row != nullptr && row->name != nullptr && std::strncmp(row->name, "BINOP_", 6) == 0 &&
         row->operands == 2 && std::strcmp(row->layout, "o") == 0;
}

// The value of the subexpression at *POS, which moves past it.
value_object *evaluate_at(const parsed_expression *expression, int *pos)
{
  check_quit();
  if (*pos >= expression->nelts)
    report_error("The expression ends too early.");
  const expression_cell *cells = expression->elts;
  const element_opcode op = cells[*pos].opcode;
  const int room = expression->nelts - *pos;
  switch (op) {
  case OP_LONG: {
    if (room < 4)
      break;
    type *t = cells[*pos + 1].type != nullptr ? cells[*pos + 1].type : builtin_type_int;
    const std::int64_t number = cells[*pos + 2].longconst;
    *pos += 4;
    return value_from_integer(t, number);
  }
  case OP_INTERNALVAR: {
    if (room < 3)
      break;
    convenience_var *var = cells[*pos + 1].variable;
    *pos += 3;
    return convenience_var_value(var);
  }
  case UNOP_MEMVAL: {
    if (room < 4)
      break;
    type *t = cells[*pos + 1].type;
    *pos += 3;
    value_object *address = evaluate_at(expression, pos);
    return lazy_value_at_address(t, value_to_address(address), nullptr);
  }
  default:
    if (is_binary_operator(op)) {
      *pos += 1;
      value_object *left = evaluate_at(expression, pos);
      value_object *right = evaluate_at(expression, pos);
      return binary_op_on_values(left, right, op);
    }
    break;
  }
  report_error("This expression cannot be evaluated yet.");
}

}  // namespace

value_object *evaluate_parsed_expression(const parsed_expression *expression)
{
  int pos = 0;
  value_object *result = evaluate_at(expression, &pos);
  if (pos != expression->nelts)
    report_error("This expression cannot be evaluated yet.");
  return result;
}
