// The commands that run and let go of the program, until the full set
// arrives: continue, stepi and detach, in their synchronous form.

#include "exec/exec.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"
#include "core/top/top.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/target.h"
#include "values/values.h"

namespace {

// Resumes or releases the debugged program on a typed command. The two resuming commands first
// refuse when nothing is executing, then suspend input on an asynchronous target, clear leftover
// stepping state and hand control to continue_from_address. Instruction stepping repeats the
// clearing and resuming once per instruction, with the step globals set just before each resume.
// Registration ties the commands and their short aliases to the top-level command list.
void require_running_program()
{
  if (!program_has_execution())
    report_error("The program is not being run.");
}

// A foreground command on a target that runs asynchronously reads no
// input until the program stops.
void hold_input_while_running()
{
  if (event_loop_enabled && active_target.can_async())
    suspend_input_while_running();
}

void continue_command(const char *, int from_tty)
{
  require_running_program();
  hold_input_while_running();
  if (from_tty)
    print_paged("Continuing.\n");
  clear_stepping_state();
  continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_DEFAULT, 0);
}

void stepi_command(const char *count_text, int)
{
  require_running_program();
  hold_input_while_running();
  long long count = count_text != nullptr ? eval_text_as_integer(count_text) : 1;
  // A count of zero or less resumes nothing.
  for (; count > 0; count--) {
    clear_stepping_state();
    // The frame is looked up afresh on each pass, because the previous step has moved the program.
    frame_record *frame = innermost_frame();
    if (frame == nullptr)
      report_error("No current frame");
    step_frame_key = frame_id_of_frame(frame);
    step_stack_pointer = read_current_sp();
    step_range_low = step_range_high = 1;
    step_call_mode = 0;
    // For a count of 3 this is true on the first two passes and false on the last.
    multi_step_in_progress = count > 1;
    continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_DEFAULT, 1);
    // A stop for another reason, such as a breakpoint, abandons the remaining steps.
    if (!stopped_by_step)
      break;
  }
}

void detach_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  detach_from_inferior(args, from_tty);
}

}  // namespace

void register_program_commands()
{
  command_list_element **top = &command_list_roots.top_list;
  register_command("continue", hc_running, continue_command,
                   "Continue program being debugged, after signal or breakpoint.", top);
  register_alias("c", "continue", hc_running, 1, top);
  register_command("stepi", hc_running, stepi_command, "Step one instruction exactly.", top);
  register_alias("si", "stepi", hc_aliases, 0, top);
  register_command("detach", hc_running, detach_command,
                   "Detach a process or file previously attached.", top);
}
