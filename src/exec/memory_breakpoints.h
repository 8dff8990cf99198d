// Software breakpoints in target memory: the architecture's breakpoint
// instruction written over the program's code, the replaced bytes kept in
// the breakpoint's shadow buffer.
#pragma once

#include "exec/arch_defaults.h"

// Through the architecture's memory_insert_breakpoint and
// memory_remove_breakpoint methods (by default default_memory_insert_
// breakpoint and its partner): 0 or an errno value.  These are the target
// stack's defaults.
int insert_software_breakpoint(core_addr address, char *shadow);
int remove_software_breakpoint(core_addr address, char *shadow);
