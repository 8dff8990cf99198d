// Start-up registration of the signals folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "signals/signals.h"

void init_signal_table_module() {}
