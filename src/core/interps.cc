// The interpreter list.  Until the interpreter records exist, "console" is
// the only one: its loop reads lines from the input stream with the prompt
// and hands them to the dispatcher, one catcher around each.

#include "core/interps.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/top.h"

#include <cstring>

struct interp {
  const char *name;
};

static interp console_interp = {"console"};
static interp *current = nullptr;
static bool console_registered = false;

interp *interp_lookup(const char *name)
{
  if (console_registered && name && std::strcmp(name, console_interp.name) == 0)
    return &console_interp;
  return nullptr;
}

int switch_interpreter(interp *interp)
{
  current = interp;
  return 1;
}

const char *current_interpreter_name()
{
  return current ? current->name : nullptr;
}

static void execute_line(const char *line, int from_tty)
{
  dispatch_command_line(line, from_tty);
}

void run_interpreter_loop()
{
  for (;;) {
    auto line = read_edited_line(instream == stdin ? "(wyr) " : nullptr);
    if (!line)
      return;
    guarded_command_call(execute_line, line->c_str(), instream == stdin, RETURN_MASK_ALL);
  }
}

void register_interpreter_exec_command()
{
}

void register_console_interpreter()
{
  console_registered = true;
}
