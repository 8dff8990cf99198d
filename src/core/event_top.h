// The event-driven top level's state that the rest of the core reads.
#pragma once

// Non-zero while a command runs the target synchronously under the event loop.
extern int sync_execution;
