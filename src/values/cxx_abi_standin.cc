// The C++ ABI's name tests while no ABI is registered: no name is a
// constructor, destructor, virtual table or operator.

#include "values/types.h"

int is_constructor_name(const char *) { return 0; }
int is_destructor_name(const char *) { return 0; }
int is_vtable_name(const char *) { return 0; }
int is_operator_name(const char *) { return 0; }
