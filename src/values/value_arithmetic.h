// The arithmetic of values: pointer arithmetic and subscripts, binary
// operators on numbers and booleans with C's promotion rules, comparison,
// negation, concatenation and repetition, sets, and operators on class
// objects dispatched to their operator methods.  The evaluator and the
// DWARF expression machine compute through it.
#pragma once

#include "values/expression.h"

#include <cstdint>

struct value_object;
struct type;

// Reference following, array coercion (C-style languages), function
// coercion, and an enumerator made an unsigned int.
value_object *numeric_coercion(value_object *v);

value_object *add_values(value_object *a, value_object *b);
value_object *subtract_values(value_object *a, value_object *b);
std::int64_t pointer_math_element_size(type *pointer_type);
value_object *index_into_value(value_object *array, value_object *index);
value_object *element_of_value(value_object *array, value_object *index, std::int64_t low);

// A op B for the operators of expression cells (BINOP_ADD ...), on numbers
// and booleans; a fresh value of a built-in type.
value_object *binary_op_on_values(value_object *a, value_object *b, element_opcode op);

bool values_equal(value_object *a, value_object *b);
bool value_less_than(value_object *a, value_object *b);
int compare_string_values(value_object *a, value_object *b);
// True when V is zero.
bool value_logical_negation(value_object *v);
// Whether V counts as true in a condition: not zero.
bool value_is_true(value_object *v);
value_object *negate_value(value_object *v);
value_object *complement_value(value_object *v);
value_object *concatenate_values(value_object *a, value_object *b);

// Bit I of a set (or bitstring) of type SET_TYPE whose bytes are BYTES: 1
// or 0, -1 outside its bounds, -2 when it has none.
int bit_index_of(type *set_type, const unsigned char *bytes, std::int64_t i);
value_object *value_in_set(value_object *element, value_object *set);

// Operators on class objects.
bool binary_op_is_user_defined(element_opcode op, value_object *a, value_object *b);
bool unary_op_is_user_defined(element_opcode op, value_object *v);
value_object *call_user_binary_operator(value_object *a, value_object *b, element_opcode op,
                                        element_opcode otherop, int mode);
value_object *call_user_unary_operator(value_object *v, element_opcode op, int mode);
