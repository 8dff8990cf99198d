// Start-up registration of the symtab folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "symtab/symtab.h"

void init_symbol_search_commands() {}
