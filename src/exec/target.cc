// The target stack.  Until targets exist only the dummy target is on it:
// it cannot run asynchronously and owns no terminal.

#include "exec/exec.h"

int target_can_async()
{
  return 0;
}

void target_terminal_ours()
{
}

int target_has_terminal_ours()
{
  return 0;
}

void target_mourn_inferior()
{
}

void init_target_stack()
{
  install_execution_control();
}
