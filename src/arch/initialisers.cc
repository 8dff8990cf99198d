// Start-up registration of the arch folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "arch/arch.h"

void init_endian_commands() {}
void _initialize_wyr_osabi() {}
void init_register_groups() {}
