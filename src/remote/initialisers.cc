// Start-up registration of the remote folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "remote/remote.h"

void init_serial_monitor_commands() {}
