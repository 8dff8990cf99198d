// Calls of the program's functions: a dummy frame on the program's stack,
// the arguments coerced and pushed as the called function expects them,
// the program run until the function returns, and the returned value
// read.  Also the finding of a program function by name and allocation in
// the program through its allocator.
#pragma once

#include "core/format_cells.h"

struct type;
struct value_object;

value_object *call_function_in_inferior(value_object *function, int nargs, value_object **args);
value_object *hand_function_call(value_object *function, int nargs, value_object **args);
value_object *coerce_call_argument(value_object *arg, type *param, int prototyped);
core_addr function_address_and_return_type(value_object *function, type **return_type);
core_addr push_value_on_stack(core_addr sp, value_object *v);
value_object *find_inferior_function(const char *name);
value_object *allocate_in_inferior(int length);
core_addr allocate_in_inferior_as_address(int length);
