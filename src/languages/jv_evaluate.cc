// The elements Java evaluates its own way: a string literal, which Java
// expressions cannot make a value of yet; everything else the standard
// evaluator does.

#include "languages/java.h"

#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/value_object.h"

value_object *java_evaluate(type *expect_type, parsed_expression *exp, int *pos, int eval_mode)
{
  switch (exp->elts[*pos].opcode) {
  case OP_STRING: {
    if (eval_mode != eval_skip_over)
      java_value_string();
    const std::int64_t length = exp->elts[*pos + 1].longconst;
    *pos += 4 + static_cast<int>(string_text_cells(length));
    return value_from_integer(builtin_type_long, 1);
  }
  default:
    return evaluate_standard(expect_type, exp, pos, eval_mode);
  }
}
