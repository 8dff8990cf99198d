// The program's terminal and the debugger's own.

#include "exec/exec.h"

#include <unistd.h>

int have_controlling_terminal()
{
  return isatty(0);
}
