// Start-up registration of core files whose tables are not yet written;
// each moves to its own file as the code arrives.

#include "core/initialisers.h"

void init_event_notifications() {}
void init_complaints() {}
