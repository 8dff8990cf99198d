// Breakpoints.  None can be set yet, so the last stop hit none.

#include "exec/exec.h"

bpstat *stop_chain = nullptr;

void clear_stop_chain_actions(bpstat * /*chain*/)
{
}
