// The program's terminal and the debugger's own, the kill command, and
// letting the program go when the debugger quits.  The program runs on a
// remote target, so the debugger's terminal is never handed over; the
// target's terminal operations decide what is shown.

#include "exec/exec.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/inferior.h"
#include "exec/run_control.h"
#include "exec/target.h"
#include "exec/threads.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// 0 the debugger has a controlling terminal, 1 it has none, 2 not decided.
int terminal_state = 2;

// Standard input's terminal as the decision found it.
struct saved_terminal_modes {
  termios modes;
  int descriptor_flags;
  pid_t foreground_group;
};
saved_terminal_modes debugger_terminal_modes;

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
    frame_record *selected = selected_frame_if_any();
    if (selected == nullptr)
      print_paged("No selected stack frame.\n");
    else
      display_stack_frame(selected, frame_level_of(selected), 1);
  }
}

}  // namespace

int have_controlling_terminal()
{
  if (terminal_state == 2) {
    debugger_terminal_modes.descriptor_flags = fcntl(0, F_GETFL, 0);
    terminal_state = 1;
    if (tcgetattr(0, &debugger_terminal_modes.modes) == 0) {
      terminal_state = 0;
      debugger_terminal_modes.foreground_group = tcgetpgrp(0);
    }
  }
  return terminal_state == 0;
}

int program_is_attached()
{
  return 0;
}

void release_program_for_quit()
{
  // No target here attaches to a program, so a live one is killed.
  if (program_has_execution())
    active_target.target_kill();
  close_all_targets();
}

void init_inferior_terminal_module()
{
  register_info_command("terminal", show_terminal_info, "Print inferior's saved terminal status.");
  register_command("kill", hc_running, kill_command, "Kill execution of program being debugged.",
                   &command_list_roots.top_list);
  inferior_ptid = null_ptid;
  job_control = 1;
}
