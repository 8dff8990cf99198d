// State that the event loop's timers and its wait share: the time-out of
// the next wait, set from the first timer and used by block_for_events.
#pragma once

#include <sys/time.h>

struct loop_wait_timeout {
  // Cleared whenever the timer list changes; no valid time-out waits forever.
  bool valid = false;
  timeval remaining = {0, 0};
};

extern loop_wait_timeout wait_timeout;
