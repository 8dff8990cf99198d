// Value operations run under a catcher: an error becomes a status instead
// of ending the command.  Each answers 1 when the operation completed (its
// result stored through the out-parameter) and 0 when an error was caught
// (the out-parameter untouched).  The error's message is printed when it is
// raised, as ever; the wrappers print nothing of their own.
#pragma once

#include "values/expression.h"

struct block;
struct type;
struct value_object;

int catch_parse_expression(const char **cursor, const block *scope, int stop_at_comma,
                           owned_expression *out);
int catch_fetch_lazy_value(value_object *v);
// Errors and quits are caught: type names are resolved while a quit may
// be pending.
int catch_evaluate_type(const char *text, int length, type **found);
int catch_evaluate_expression(const parsed_expression *expression, value_object **out);
int catch_values_equal(value_object *a, value_object *b, int *out);
int catch_assign_value(value_object *to, value_object *from, value_object **out);
int catch_index_into_value(value_object *array, value_object *index, value_object **out);
int catch_dereference_value(value_object *pointer, value_object **out);
// The member NAME of *OBJP (value_struct_elt), errors and quits caught:
// 2 and *OUT on success, else the negative kind of what was caught.
int catch_struct_member(value_object **objp, value_object **args, const char *name,
                        int *static_out, const char *what, value_object **out);
