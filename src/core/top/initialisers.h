// The initialisers of core's lower half that register commands or
// settings: they need the command tables, which sit above that half, so
// they are defined in this folder.  Start-up calls each once.
#pragma once

#include "core/top/charset_commands.h"  // init_charsets

// Registers the "complaints" setting (core/complaints.h).
void init_complaints();
// Registers "set debug event" and the deprecated "set eventdebug"
// (core/observer.h).
void init_event_notifications();
