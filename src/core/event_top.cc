// The event-driven top level's entry points.  Until the event loop reads
// input, its signal handlers are the synchronous ones and the prompt is
// simply written out.

#include "core/event_top.h"

#include "core/interps.h"
#include "core/top.h"
#include "core/ui_file.h"
#include "exec/exec.h"

#include <string>

void install_async_signal_handlers()
{
  install_signal_handlers();
}

void display_command_prompt(const char *text)
{
  if (!current_interpreter_shows_prompt())
    return;
  if (target_is_executing && sync_execution)
    return;
  std::string shown = text ? text : current_prompt();
  stream_fputs(shown.c_str(), out_stream);
  stream_flush(out_stream);
}
