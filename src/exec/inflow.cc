// The program's terminal and the debugger's own, and the kill command.
// The program runs on a remote target, so the debugger's terminal is never
// handed over; the target's terminal operations decide what is shown.

#include "exec/exec.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "exec/frame.h"
#include "exec/inferior.h"
#include "exec/target.h"
#include "exec/threads.h"

#include <unistd.h>

namespace {

void show_terminal_info(const char *args, int from_tty)
{
  active_target.target_terminal_info(args, from_tty);
}

void kill_command(const char *, int)
{
  if (same_ptid(inferior_ptid, null_ptid))
    report_error("The program is not being run.");
  if (!ask_yes_no("Kill the program being debugged? "))
    report_error("Not confirmed.");
  active_target.target_kill();
  clear_thread_list();
  if (active_target.provides_stack) {
    print_paged("In %s,\n", active_target.long_name);
    if (selected_frame_if_any() == nullptr)
      print_paged("No selected stack frame.\n");
  }
}

}  // namespace

int have_controlling_terminal()
{
  return isatty(0);
}

void init_inferior_terminal_module()
{
  register_info_command("terminal", show_terminal_info, "Print inferior's saved terminal status.");
  register_command("kill", hc_running, kill_command, "Kill execution of program being debugged.",
                   &command_list_roots.top_list);
  inferior_ptid = null_ptid;
  job_control = 1;
}
