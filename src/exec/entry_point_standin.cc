// Stand-ins while there is no main symbol file and no minimal symbol:
// no entry point, no entry file beyond pc 0, no ".plt" section and no
// trampoline.

#include "exec/entry_point_standin.h"

core_addr entry_point_address()
{
  return 0;
}

int pc_in_entry_file(core_addr pc)
{
  return pc == 0;
}

int pc_in_plt_section(core_addr)
{
  return 0;
}

core_addr trampoline_target(core_addr)
{
  return 0;
}
