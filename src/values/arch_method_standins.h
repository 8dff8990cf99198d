// Defaults of the architecture vector that belong to the value layer:
// pointers as unsigned addresses, the argument pusher (every argument
// pushed from the last to the first) and the rule for returning structures.
#pragma once

#include "core/format_cells.h"

struct type;
struct value_object;

core_addr unsigned_pointer_to_address(type *value_type, const void *buf);
void address_to_unsigned_pointer(type *value_type, void *buf, core_addr addr);
core_addr push_arguments_in_reverse(int nargs, value_object **args, core_addr sp, int struct_return,
                                    core_addr struct_addr);
int default_struct_return_rule(int jov_p, type *value_type);
