// The event-driven top level's state that the rest of the core reads.
#pragma once

// Non-zero while a command runs the target synchronously under the event loop.
extern int sync_execution;

// Installs the signal handlers of the event-driven top level.
void install_async_signal_handlers();
