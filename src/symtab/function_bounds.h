// The function around a code address as the symbol tables know it: the
// function symbol of the innermost block, and the function's name and
// bounds from that symbol, the partial symbols or the minimal symbols.
// Execution control answers these questions for frames (with its own
// cache); it installs its answer into function_bounds_hook, which the
// prologue test of the pc-to-line map asks.
#pragma once

#include "core/format_cells.h"

struct symbol;
struct kaz_section;

symbol *function_symbol_for_pc_section(core_addr pc, kaz_section *section);
symbol *function_symbol_for_pc(core_addr pc);

// 1 and the name, start and end (each out may be null) of the function
// around PC; 0, with every requested out zeroed, when nothing is known.
// When the answer comes from a partial symbol not yet read in and END is
// not wanted, the end is not set.
int function_bounds_from_symbols(core_addr pc, const char **name, core_addr *start,
                                 core_addr *end);

extern int (*function_bounds_hook)(core_addr pc, const char **name, core_addr *start,
                                   core_addr *end);
