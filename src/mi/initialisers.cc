// Start-up registration of the mi folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "mi/mi.h"

void init_mi_parser_module() {}
