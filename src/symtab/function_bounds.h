// The function around a code address as the prologue test of the
// pc-to-line map asks for it: 1 and the name, start and end (each out may
// be null) of the function around PC, or 0 when nothing is known.
// Execution control installs its answer (function_bounds_for_pc); until
// then no function is known.
#pragma once

#include "core/format_cells.h"

extern int (*function_bounds_hook)(core_addr pc, const char **name, core_addr *start,
                                   core_addr *end);
