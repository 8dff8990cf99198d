// The program's events under the event loop: with a target that runs
// asynchronously, a command that resumes the program returns at once and
// the target hands each event to inferior_event_dispatch, which runs one
// pass of the wait loop and, once the program stopped, reports the stop
// and runs what the command left to do on completion.

#include "exec/run_control.h"

#include "exec/regcache.h"

#include "core/cleanups.h"
#include "core/execution_control.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/top_level.h"
#include "symtab/overlays.h"

stop_event_context async_stop_context;
void (*target_interrupt_twice_hook)() = nullptr;

namespace {

// Where the exec chain stood before the clean-ups of the wait in progress.
cleanup_entry *async_wait_marker = nullptr;

int fetch_event(void *data)
{
  fetch_async_inferior_event(data);
  return 1;
}

int report_stop(void *)
{
  finish_stop();
  return 1;
}

int complete_stop(void *)
{
  inferior_event_dispatch(multi_step_in_progress && stopped_by_step ? 5 : 4, nullptr);
  return 1;
}

// The connection is given up: no more events, nothing left to complete.
void stop_hearing_target()
{
  if (active_target.can_async())
    active_target.set_async(nullptr, nullptr);
}

void abandon_target()
{
  stop_hearing_target();
  // A target whose connection closed has already left the stack.
  if (active_target.provides_execution)
    pop_target();
  drop_completion_steps();
  if (async_stop_context.wait_again) {
    async_stop_context.wait_again = 0;
    run_exec_cleanups(async_wait_marker);
  }
  run_exec_error_cleanups(nullptr);
}

}  // namespace

void fetch_async_inferior_event(void *)
{
  stop_event_context &context = async_stop_context;
  if (!context.wait_again) {
    async_wait_marker = push_step_breakpoint_cleanups(push_exec_cleanup);
    init_stop_event_context(&context);
    last_reported_ptid = inferior_ptid;
    overlay_cache_invalid = 1;
    invalidate_all_registers();
  }
  context.event_ptid = wait_for_event(&context);
  dispatch_inferior_event(&context);
  if (context.wait_again)
    return;
  run_exec_cleanups(async_wait_marker);
  // An error in the report (a display, a quit at the pager) is reported
  // here: the program stopped and the connection stays.  The command still
  // completes, or the program would count as running from then on and
  // every later command be refused.
  const int foreground = sync_execution;
  const bool reported = guarded_call(report_stop, nullptr, "", 6) != 0;
  if (!guarded_call(complete_stop, nullptr, "", 6)) {
    drop_completion_steps();
    drop_intermediate_steps();
    complete_execution();
  }
  // The error gave the terminal back before the completion could show the
  // prompt.
  if (!reported && foreground)
    display_command_prompt(nullptr);
}

void inferior_event_dispatch(int kind, void *client_data)
{
  switch (kind) {
  case 0:
    if (target_interrupt_twice_hook != nullptr)
      target_interrupt_twice_hook();
    break;
  case 1:
    if (!guarded_call(fetch_event, client_data, "", 6)) {
      abandon_target();
      display_command_prompt(nullptr);
    }
    break;
  case 2:
    print_paged("error detected from target.\n");
    abandon_target();
    break;
  case 4:
    run_completion_steps();
    complete_execution();
    break;
  case 5:
    run_intermediate_steps();
    break;
  default:
    print_paged("Event type not recognized.\n");
    break;
  }
}

void quit_request_handler(void *client_data)
{
  inferior_event_dispatch(0, client_data);
}

void complete_execution()
{
  program_running_async = 0;
  // No output of the target is handled while the program is stopped.
  stop_hearing_target();
  if (sync_execution) {
    run_exec_error_cleanups(nullptr);
    display_command_prompt(nullptr);
  } else if (exec_done_display) {
    print_paged("completed.\n");
  }
}
