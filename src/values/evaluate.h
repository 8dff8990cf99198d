// Evaluation of parsed expressions into values, as breakpoint conditions
// and watchpoints need them (their equality and truth are the value
// arithmetic's).
#pragma once

#include "values/expression.h"

struct value_object;

// The value of EXPRESSION, on the value chain; errors propagate.
value_object *evaluate_parsed_expression(const parsed_expression *expression);
