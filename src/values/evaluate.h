// Evaluation of parsed expressions into values: the standard evaluator
// that the languages name in their records, the entries that parse and
// evaluate a text in one step, and the evaluators of address-of, sizeof
// and named arrays that the operators share.
#pragma once

#include "values/expression.h"

struct type;
struct value_object;

// The value of EXPRESSION, on the value chain; errors propagate.
value_object *evaluate_parsed_expression(const parsed_expression *expression);
// The same without side effects: no stores, calls or divisions, a value
// whose type is the expression's.
value_object *evaluate_for_type_only(const parsed_expression *expression);

// The subexpression at *POS (which moves past it) through the evaluator of
// the expression's own language, and the standard evaluator itself.
value_object *evaluate_element_via_language(type *expect_type, parsed_expression *expression,
                                            int *pos, eval_mode mode);
value_object *evaluate_standard(type *expect_type, parsed_expression *expression, int *pos,
                                int mode);
value_object *evaluate_address_of(parsed_expression *expression, int *pos, eval_mode mode);
// A named array becomes a pointer to its first element (C-like languages).
value_object *evaluate_coercing_arrays(parsed_expression *expression, int *pos, eval_mode mode);
// The size in bytes of the operand, as an int.
value_object *evaluate_sizeof_operand(parsed_expression *expression, int *pos);
// The number of dimensions of a (Fortran) array type.
int fortran_array_dimensions(type *array_type);

// Texts parsed and evaluated in one step; the expression is freed on every
// path.
value_object *eval_text_as_value(const char *text);
// The value of the expression at *CURSOR, which is left after it: at the
// next top-level comma, or wherever the expression ends.
value_object *eval_value_up_to_comma(const char **cursor);
// The type of the type expression TEXT (LENGTH bytes).
type *eval_type(const char *text, int length);
