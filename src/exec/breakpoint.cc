// The breakpoint commands' start-up: the list emptied, the kinds table
// checked, and the commands of every breakpoint file registered (the
// table, the break, watch and catch families, and the editing commands
// with the enable, disable and delete prefixes other files add to).

#include "exec/exec.h"

#include "exec/breakpoint.h"
#include "exec/breakpoint_commands.h"

void init_breakpoint_module()
{
  breakpoint_list = nullptr;
  breakpoint_count = 0;
  check_breakpoint_kinds_table();
  register_breakpoint_table_commands();
  register_break_commands();
  register_watch_commands();
  register_catch_commands();
  register_breakpoint_editing_commands();
  can_use_hw_watchpoints = 1;
}
