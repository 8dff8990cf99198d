// The arithmetic of values: binary operators on numbers and booleans with
// C's promotion rules.  The evaluator and the DWARF expression machine
// compute through it.
#pragma once

#include "values/expression.h"

struct value_object;

// A op B for the operators of expression cells (BINOP_ADD ...), on numbers
// and booleans; a fresh value of a built-in type.
value_object *binary_op_on_values(value_object *a, value_object *b, element_opcode op);
