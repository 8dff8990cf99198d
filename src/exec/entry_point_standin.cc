// Stand-in while there is no entry-file range: no entry file beyond pc 0.
// The entry point, the ".plt" question and trampolines are answered by the
// objfiles and minimal symbols.

#include "exec/entry_point_standin.h"

int pc_in_entry_file(core_addr pc)
{
  return pc == 0;
}
