// The commands that start-up runs for its positional arguments.  Attaching
// arrives with the targets that can run programs; the executable, the core
// file and the program's terminal have their own files.

#include "exec/exec.h"

#include "core/errors.h"

void attach_command(const char * /*pid*/, int /*from_tty*/)
{
  report_error("Don't know how to attach.  Try \"help target\".");
}
