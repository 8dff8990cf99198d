// Start-up registration of the command files whose commands are not yet
// written; each moves to its own file as the code arrives.

#include "cli/cli.h"

void init_dump_commands() {}
