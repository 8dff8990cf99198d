// Evaluation of parsed expressions into values, and the equality and
// truth of values, as breakpoint conditions and watchpoints need them.
#pragma once

#include "values/expression.h"

struct value_object;

// The value of EXPRESSION, on the value chain; errors propagate.
value_object *evaluate_parsed_expression(const parsed_expression *expression);
// Whether A and B hold equal numbers, or equal bytes when either is no
// scalar.
int values_equal(value_object *a, value_object *b);
int value_is_true(value_object *v);
