// The event-driven top level.  Until the event loop exists its signal
// handlers are the synchronous ones.

#include "core/event_top.h"

#include "core/top.h"

void install_async_signal_handlers()
{
  install_signal_handlers();
}
