// Start-up registration of the exec folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "exec/exec.h"

void init_stack_commands_module() {}
