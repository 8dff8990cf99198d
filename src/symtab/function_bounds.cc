// The function around a code address for the prologue test of the
// pc-to-line map.  Execution control answers it from the symbol tables
// (with its own cache) and installs that answer; without it no function
// is known.

#include "symtab/function_bounds.h"

namespace {

int no_function_bounds(core_addr, const char **, core_addr *, core_addr *)
{
  return 0;
}

}  // namespace

int (*function_bounds_hook)(core_addr pc, const char **name, core_addr *start,
                            core_addr *end) = no_function_bounds;
