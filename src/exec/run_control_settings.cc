// The settings of run control: which process a fork leaves the debugger
// with, whether other threads run while one steps, and whether a step
// into a function without line information stops at its first
// instruction.  Start-up registers them with the signal policy.

#include "exec/exec.h"
#include "exec/run_control.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"

const char follow_fork_mode_ask[] = "ask";
const char follow_fork_mode_child[] = "child";
const char follow_fork_mode_parent[] = "parent";
const char *follow_fork_mode = follow_fork_mode_parent;

const char schedlock_off[] = "off";
const char schedlock_on[] = "on";
const char schedlock_step[] = "step";
const char *scheduler_locking_mode = schedlock_off;

int step_mode = 0;

namespace {

const char *const follow_fork_words[] = {follow_fork_mode_ask, follow_fork_mode_child, follow_fork_mode_parent,
                                         nullptr};
const char *const scheduler_locking_words[] = {schedlock_off, schedlock_on, schedlock_step, nullptr};

// Only a target that controls its threads one by one can lock the others.
void set_scheduler_locking(const char *, int, command_list_element *)
{
  if (scheduler_locking_mode != schedlock_off && (active_target.controls_threads & 1) == 0) {
    scheduler_locking_mode = schedlock_off;
    report_error("Target '%s' cannot support this command.", active_target.short_name);
  }
}

}  // namespace

void init_run_control_module()
{
  command_roots &roots = command_list_roots;
  command_list_element *c = register_set_enum_command(
      "follow-fork-mode", hc_running, follow_fork_words, &follow_fork_mode,
      "Set which process is debugged after the program forks.\n"
      "parent: the process that called fork or vfork; child: the new process;\n"
      "ask: the user is asked at each fork.",
      &roots.set_list);
  add_show_from_set(c, &roots.show_list);

  c = register_set_enum_command("scheduler-locking", hc_running, scheduler_locking_words,
                                &scheduler_locking_mode,
                                "Set whether other threads run while the current one is resumed.\n"
                                "off: every thread runs; on: only the current thread runs;\n"
                                "step: only the current thread runs while it steps.",
                                &roots.set_list);
  set_setshow_function(c, set_scheduler_locking);
  add_show_from_set(c, &roots.show_list);

  register_set_show_on_off("step-mode", hc_running, &step_mode,
                           "Set whether step stops in functions without line information.\n"
                           "When on, a step into such a function stops at its first instruction;\n"
                           "when off, the function is stepped over.",
                           "Show whether step stops in functions without line information.", nullptr, nullptr, &roots.set_list,
                           &roots.show_list);
  init_signal_policy();
  register_signal_commands();
}
