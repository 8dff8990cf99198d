// The commands that let go of the program, until the full set of commands
// that run it arrives: detach.

#include "exec/exec.h"

#include "cli/command_tables.h"
#include "core/top/top.h"
#include "exec/target.h"

namespace {

void detach_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  detach_from_inferior(args, from_tty);
}

}  // namespace

void register_program_commands()
{
  register_command("detach", hc_running, detach_command,
                   "Detach a process or file previously attached.", &command_list_roots.top_list);
}
