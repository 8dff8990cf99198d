// The console interpreter: the command language, printed through a
// console structured output over out_stream.  Resuming it makes standard
// input a source of the event loop again; suspending it stops that.

#include "core/top/interps.h"

#include "core/cli_out.h"
#include "core/errors.h"
#include "core/top/event_top.h"
#include "core/top/top.h"
#include "core/ui_file.h"

#include <string>

ui_out *console_uiout = nullptr;

namespace {

void *console_init()
{
  return nullptr;
}

int console_resume(void *)
{
  start_stdin_event_handling();
  return 1;
}

int console_suspend(void *)
{
  stop_stdin_event_handling();
  return 1;
}

// Puts the console output's stream back however the command ends.
struct console_stream_scope {
  ui_file *previous;
  explicit console_stream_scope(ui_file *stream)
      : previous(swap_console_stream(console_uiout, stream))
  {
  }
  ~console_stream_scope() { swap_console_stream(console_uiout, previous); }
};

int console_exec(void *, const char *command)
{
  std::string copy = command ? command : "";
  console_stream_scope scope(out_stream);
  return run_command_guarded(console_uiout, copy.c_str(), 1);
}

int console_shows_prompt(void *)
{
  return !interpreter_is_quiet(nullptr);
}

constexpr interp_operations console_operations = {
    console_init, console_resume, console_suspend, console_exec, console_shows_prompt, nullptr,
};

struct guarded_line {
  const char *text;
  int from_tty;
};

int dispatch_guarded_line(ui_out *, void *data)
{
  auto *line = static_cast<guarded_line *>(data);
  dispatch_command_line(line->text, line->from_tty);
  return 2;
}

}  // namespace

int run_command_guarded(ui_out *out, const char *command, int from_tty)
{
  guarded_line line = {command, from_tty};
  return catch_exceptions(out, dispatch_guarded_line, &line, nullptr, RETURN_MASK_ALL);
}

void register_console_interpreter()
{
  // Start-up may already have made the console output current.
  console_uiout = uiout && uiout->impl == &console_uiout_table ? uiout
                                                                : new_console_uiout(out_stream);
  interp_add(new_interpreter("console", nullptr, console_uiout, &console_operations));
}
