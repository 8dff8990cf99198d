// Starting the whole debugger once in a test program, as its start-up does:
// the standard streams, then every initialiser in its order.
#pragma once

#include "core/startup/startup.h"
#include "core/ui_file.h"

inline void start_debugger_once()
{
  static bool started = [] {
    if (out_stream == nullptr)
      init_standard_streams();
    initialize_everything("wyr");
    return true;
  }();
  (void)started;
}
