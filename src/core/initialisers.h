// The core's own per-file initialisers, called once each by start-up; each
// is declared with the rest of its file's interface.
#pragma once

#include "core/complaints.h"  // init_complaints
#include "core/observer.h"    // init_event_notifications
