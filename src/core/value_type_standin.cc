// The values subsystem's pointer test, which annotations use for the value
// flag character.  No type can be made yet, so nothing is a pointer; the
// values subsystem replaces this file when it defines the test.

#include "core/annotate.h"

int is_dereferenceable_pointer(type * /*value_type*/)
{
  return 0;
}
