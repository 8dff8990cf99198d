// State of the event-driven top level that the rest of the core reads
// before the event loop itself exists.

#include "core/top_level.h"

int sync_execution = 0;
