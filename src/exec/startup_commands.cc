// The commands that start-up runs for its positional arguments.  Attaching
// arrives with the targets that can run programs; the executable and the
// core file have their own files.

#include "exec/exec.h"

#include "core/errors.h"

#include <string>

void attach_command(const char * /*pid*/, int /*from_tty*/)
{
  report_error("Don't know how to attach.  Try \"help target\".");
}

static std::string inferior_terminal;

void tty_command(const char *terminal, int /*from_tty*/)
{
  if (!terminal)
    report_error("Argument required (%s).", "terminal name for running target process");
  inferior_terminal = terminal;
}

static int inferior_argc;
static char **inferior_argv;

void store_inferior_argument_vector(int count, char **args)
{
  inferior_argc = count;
  inferior_argv = args;
}
