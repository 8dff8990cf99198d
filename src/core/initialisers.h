// The core's own per-file initialisers, called once each by start-up.
#pragma once

void init_event_notifications();
void init_complaints();
