// Start-up registration of the readers folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "readers/readers.h"

void init_coff_reader() {}
