// Resuming the program and the wait loop: the run-control state, the
// resume of one step or continue, proceeding from a stop (stepping off a
// breakpoint first), the synchronous wait loop, and how the loop goes on
// after an event (keep going, wait again, or stop).

#include "exec/run_control.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control_breakpoints.h"

#include "arch/arch.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "core/ui_hooks.h"
#include "symtab/overlays.h"

// Carries the program from one stop to the next and holds the state that must survive between
// events. continue_from_address settles the breakpoints and the signal, step_or_continue_inferior
// makes the actual resume, and wait_for_inferior then alternates between waiting and dispatching
// until wait_again is 0. Event handling steers that loop through keep_going, which resumes and
// asks for another wait, prepare_to_wait, which only asks for the wait, and stop_stepping, which
// ends it. The stepping variables describe the current thread, so switch_thread_context must
// exchange them before another thread's event is judged.
target_signal_number stopped_signal = TARGET_SIGNAL_0;
core_addr stopped_pc = 0;
int stopped_by_step = 0;
int stopped_in_call_dummy = 0;
int stopped_by_program_signal = 0;
int show_frame_at_stop = 1;
// Nonzero while a thread is being stepped off a breakpoint with the breakpoints out; keep_going
// puts them back once no further trap is wanted.
int expecting_trap = 0;
// The record of whether breakpoints are inserted. Each insertion or removal here must update it,
// because later resumes choose by it.
int breakpoints_in_target = 0;
int breakpoint_insertion_failed = 0;
core_addr step_range_low = 0, step_range_high = 0;
frame_key step_frame_key = {0, 0};
int step_call_mode = 2;
core_addr step_stack_pointer = 0;
breakpoint_record *step_resume_bp = nullptr;
breakpoint_record *sigtramp_resume_bp = nullptr;
int stop_at_next_trap = 0;
int stop_quietly = 0;
int save_stop_registers = 0;
int resumed_since_stop = 0;
core_addr previous_pc = 0;
core_addr previous_function_start = 0;
std::string previous_function_name;
symbol *function_at_step_start = nullptr;
ptid last_reported_ptid = null_ptid;
// Consumed by the next resume, which resets the kind to wait_spurious. The exec path is left in
// place for inferior_has_execd.
pending_follow_record pending_follow_event;
int startup_exec_events_left = 0;
int software_step_planted = 0;
int multi_step_in_progress = 0;
ptid last_wait_ptid = null_ptid;
inferior_wait_status last_wait_status = {0, 0};

bool program_has_execution()
{
  return active_target.provides_execution && !same_ptid(inferior_ptid, null_ptid);
}

namespace {

void delete_sigtramp_resume_breakpoint_cleanup(void *)
{
  delete_sigtramp_resume_breakpoint();
}

void delete_step_resume_breakpoint_cleanup(void *)
{
  delete_step_resume_breakpoint(&step_resume_bp);
}

void finish_stop_cleanup(void *)
{
  finish_stop();
}

// The user's scheduler-locking choice for a resume that steps or not.
bool resume_current_thread_only(bool stepping)
{
  // The modes are compared by address, not by text, so the setting must point at one of the
  // schedlock arrays themselves. In step mode a plain continue still lets other threads run.
  return scheduler_locking_mode == schedlock_on || (scheduler_locking_mode == schedlock_step && stepping);
}

}  // namespace

void delete_sigtramp_resume_breakpoint()
{
  if (sigtramp_resume_bp == nullptr)
    return;
  // The global is cleared before the record is destroyed, so nothing reached from there can see a
  // dangling pointer, and a second call does nothing.
  breakpoint_record *gone = sigtramp_resume_bp;
  sigtramp_resume_bp = nullptr;
  destroy_breakpoint(gone);
}

// Returns the stepping variables to "not stepping": a step_range_high of 0 is what
// currently_stepping reads as no range. Inserted breakpoints and the stopped signal are left
// alone; reset_wait_state handles those.
void clear_stepping_state()
{
  expecting_trap = 0;
  step_range_low = 0;
  step_range_high = 0;
  step_frame_key = {0, 0};
  stop_at_next_trap = 0;
  stop_quietly = 0;
  save_stop_registers = 0;
  step_call_mode = 2;
  resumed_since_stop = 1;
  clear_stop_chain(&stop_chain);
}

void reset_wait_state()
{
  breakpoints_in_target = 0;
  previous_pc = 0;
  previous_function_start = 0;
  previous_function_name.clear();
  reset_breakpoints_for_new_run(0);
  // Without this, a resume with TARGET_SIGNAL_DEFAULT could deliver the previous run's signal to
  // the new program.
  stopped_signal = TARGET_SIGNAL_0;
  pending_follow_event = {};
  clear_stepping_state();
}

void step_or_continue_inferior(int step, target_signal_number signal)
{
  // Should an error or a quit leave this function early, the clean-up reports the stop. On success
  // it is dropped at the end without being run.
  cleanup_entry *marker = push_cleanup(finish_stop_cleanup, nullptr);
  check_quit();

  // A result of 2 marks a permanent breakpoint, which cannot be taken out to step past it.
  if (breakpoint_at_address(read_current_pc()) == 2)
    report_error("The program is stopped at a permanent breakpoint, but WYR does not know\n"
                 "how to step past a permanent breakpoint on this architecture.  Try using\n"
                 "a command like `return' or `jump' to continue execution.");

  // Here the architecture steps by planting breakpoints, so the target is told to continue.
  // software_step_planted keeps the resume counted as a step when the threads to run are chosen
  // below.
  if (wyrarch_software_single_step_p(current_wyrarch) && step) {
    wyrarch_software_single_step(current_wyrarch, signal, 1);
    software_step_planted = 1;
    step = 0;
  }

  bool should_resume = true;
  switch (pending_follow_event.kind) {
  case wait_forked:
  case wait_vforked:
    // Reset before following, so the same fork is not followed again at a later resume. A nonzero
    // result from follow_inferior_fork means the program must not be resumed here.
    pending_follow_event.kind = wait_spurious;
    if (follow_inferior_fork() != 0)
      should_resume = false;
    break;
  case wait_execd:
    pending_follow_event.kind = wait_spurious;
    break;
  default:
    break;
  }

  active_target.target_terminal_inferior();

  if (should_resume) {
    const bool stepping = step != 0 || software_step_planted != 0;
    ptid resume_ptid = any_thread_ptid;
    // With the breakpoints out, another thread could run through one of them unnoticed, so only
    // the current thread moves while it steps off. Scheduler locking asks for the same
    // restriction.
    if ((stepping && !breakpoints_in_target && breakpoint_at_address(read_current_pc()) != 0) ||
        resume_current_thread_only(stepping))
      resume_ptid = inferior_ptid;
    // Such an architecture cannot step an instruction that has a breakpoint inserted on it, so it
    // continues and lets the breakpoint itself trap. The thread choice above has already been made
    // with the step counted.
    if (wyrarch_cannot_step_breakpoint(current_wyrarch) && step && breakpoints_in_target &&
        breakpoint_at_address(read_current_pc()) != 0)
      step = 0;
    // Memory cached during the stop may be changed by the running program.
    reset_target_dcache();
    active_target.target_resume(resume_ptid, step, signal);
  }
  drop_cleanups(marker);
}

void continue_from_address(core_addr address, int signal, int step)
{
  // Taken before a new address is written to the pc, so it names the function the step began in.
  if (step > 0)
    function_at_step_start = function_symbol_for_pc(read_current_pc());
  if (step < 0)
    stop_at_next_trap = 1;

  bool one_instruction = false;
  if (address == static_cast<core_addr>(-1)) {
    // Stopped at a breakpoint: step off it before putting it back, or
    // the program would only hit it again.
    const core_addr pc = read_current_pc();
    // A breakpoint is stepped off only if the pc is still where the program stopped. After a stop
    // at 0x1000, a pc moved to 0x2000 with a breakpoint there does not set the flag here, and that
    // breakpoint can be hit.
    if (pc == stopped_pc && breakpoint_at_address(pc) != 0)
      one_instruction = true;
  } else {
    write_current_pc(address);
  }

  if (wyrarch_prepare_to_proceed(current_wyrarch, 1) != 0 && breakpoint_at_address(read_current_pc()) != 0)
    one_instruction = true;

  // Either the breakpoints stay out for one instruction and a trap is expected, or they go in now.
  // Doing neither would let the program run without them.
  if (one_instruction) {
    expecting_trap = 1;
  } else {
    insert_breakpoints_into_inferior();
    breakpoints_in_target = 1;
  }

  // By default the signal of the last stop is sent on only if its policy passes it. An explicit
  // signal replaces it, and TARGET_SIGNAL_0 sends none.
  if (signal == TARGET_SIGNAL_DEFAULT) {
    if (!signal_pass_state(stopped_signal))
      stopped_signal = TARGET_SIGNAL_0;
  } else {
    stopped_signal = static_cast<target_signal_number>(signal);
  }

  annot_starting();
  stream_flush(out_stream);

  // A negative step also counts as stepping here. Software watchpoints force single steps even for
  // a continue, as their values have to be checked between instructions.
  step_or_continue_inferior(one_instruction || step != 0 || software_watchpoints_enabled(), stopped_signal);

  // In the asynchronous case the event loop collects the stop later, so waiting here would block
  // it.
  if (event_loop_enabled && active_target.can_async())
    return;
  wait_for_inferior();
  finish_stop();
}

// The caller supplies the push function and so picks the clean-up chain. The marker is the first
// entry pushed; running back to it covers both breakpoints.
cleanup_entry *push_step_breakpoint_cleanups(cleanup_entry *(*push)(void (*)(void *), void *))
{
  cleanup_entry *marker = push(delete_step_resume_breakpoint_cleanup, nullptr);
  push(delete_sigtramp_resume_breakpoint_cleanup, nullptr);
  return marker;
}

void init_stop_event_context(stop_event_context *context)
{
  *context = stop_event_context{};
  context->line = line_location_for_pc(previous_pc, 0);
  context->current_line = context->line.line;
  context->current_symtab = context->line.symtab;
  context->wait_ptid = any_thread_ptid;
  // This points into the context itself, so a context copied after this call would still refer to
  // the original's status.
  context->status_ref = &context->status;
}

ptid wait_for_event(stop_event_context *context)
{
  if (ui_hooks.wait_replacement_hook != nullptr)
    return ui_hooks.wait_replacement_hook(context->wait_ptid, context->status_ref);
  return active_target.target_wait(context->wait_ptid, context->status_ref);
}

void wait_for_inferior()
{
  cleanup_entry *marker = push_step_breakpoint_cleanups(push_cleanup);
  stop_event_context context;
  init_stop_event_context(&context);
  last_reported_ptid = inferior_ptid;
  overlay_cache_invalid = 1;
  // Registers and overlay state read before the resume are stale once the program has run, so both
  // are dropped before the first event is examined.
  invalidate_all_registers();
  do {
    context.event_ptid = wait_for_event(&context);
    dispatch_inferior_event(&context);
  } while (context.wait_again);
  // Run on the normal way out too: neither temporary breakpoint outlives the loop.
  run_cleanups(marker);
}

void start_on_remote_target()
{
  clear_thread_list();
  reset_wait_state();
  // Must follow reset_wait_state, which clears stop_quietly through clear_stepping_state.
  stop_quietly = 1;
  expecting_trap = 0;
  wait_for_inferior();
  finish_stop();
}

void prepare_to_wait(stop_event_context *context)
{
  // In a nonzero phase the loop is waiting for a particular thread, so the wait target and status
  // pointer already set are kept. The request for another wait is made in either case.
  if (context->wait_phase == 0) {
    overlay_cache_invalid = 1;
    invalidate_all_registers();
    context->wait_ptid = any_thread_ptid;
    context->status_ref = &context->status;
  }
  context->wait_again = 1;
}

void stop_stepping(stop_event_context *context)
{
  // The pc can be read only while there is a program; after an exit the previous values stay as
  // they were.
  if (program_has_execution()) {
    previous_pc = read_current_pc();
    previous_function_start = context->function_start;
    previous_function_name = context->function_name;
  }
  context->wait_again = 0;
}

// Tells whether the next resume is a single step. A range step with no step-resume breakpoint
// steps; once that breakpoint is planted to return from a call, the program runs freely to it
// unless expecting_trap is set. A signal-trampoline breakpoint or a longjmp in progress suppresses
// both reasons, but not a catch-library step or software watchpoints.
int currently_stepping(const stop_event_context *context)
{
  return (sigtramp_resume_bp == nullptr && !context->in_longjmp &&
          ((step_range_high != 0 && step_resume_bp == nullptr) || expecting_trap)) ||
         context->in_catch_library_step || software_watchpoints_enabled();
}

void keep_going(stop_event_context *context)
{
  previous_pc = read_current_pc();
  previous_function_start = context->function_start;
  previous_function_name = context->function_name;
  if (context->update_step_stack_pointer)
    step_stack_pointer = read_current_sp();
  context->update_step_stack_pointer = 0;

  // A signal that arrived while stepping off a breakpoint is delivered
  // at once, with the breakpoints still out.
  if (!(expecting_trap && stopped_signal != TARGET_SIGNAL_TRAP)) {
    // Removal waits until no step-resume or trampoline breakpoint is pending, because those have
    // to be in the target to be hit.
    if (step_resume_bp == nullptr && sigtramp_resume_bp == nullptr && context->remove_breakpoints_next) {
      context->remove_breakpoints_next = 0;
      remove_breakpoints_from_inferior();
      breakpoints_in_target = 0;
    } else if (!breakpoints_in_target && (sigtramp_resume_bp != nullptr || !context->expect_another_trap)) {
      // A failure is reported here and ends the loop: the program stops
      // rather than running without its breakpoints.
      const int inserted = guarded_call(
          [] {
            insert_breakpoints_into_inferior();
            return 1;
          },
          "", 2);
      if (!inserted) {
        breakpoint_insertion_failed = 1;
        stop_stepping(context);
        return;
      }
      breakpoints_in_target = 1;
    }
    // Updated before currently_stepping is called below, so a newly requested trap turns this very
    // resume into a step.
    expecting_trap = context->expect_another_trap;
    // A trap normally comes from the debugger's own breakpoints or steps, so it is withheld from
    // the program unless the policy passes it.
    if (stopped_signal == TARGET_SIGNAL_TRAP && !signal_pass_state(TARGET_SIGNAL_TRAP))
      stopped_signal = TARGET_SIGNAL_0;
  }
  step_or_continue_inferior(currently_stepping(context), stopped_signal);
  prepare_to_wait(context);
}

void switch_thread_context(stop_event_context *context)
{
  // If either thread is unknown there is no record to save to or load from; the variables then
  // stay as they are and only the current thread changes.
  if (thread_is_known(inferior_ptid) && thread_is_known(context->event_ptid)) {
    thread_stepping_state state;
    state.previous_pc = previous_pc;
    state.previous_function_start = previous_function_start;
    state.previous_function_name = previous_function_name;
    state.step_resume_bp = step_resume_bp;
    state.sigtramp_resume_bp = sigtramp_resume_bp;
    state.step_range_low = step_range_low;
    state.step_range_high = step_range_high;
    state.step_frame_key = step_frame_key;
    state.step_stack_pointer = step_stack_pointer;
    state.current_line = context->current_line;
    state.current_symtab = context->current_symtab;
    state.expecting_trap = expecting_trap;
    state.in_longjmp = context->in_longjmp;
    state.expect_another_trap = context->expect_another_trap;
    state.in_catch_library_step = context->in_catch_library_step;
    state.catch_library_chain = context->catch_library_chain;
    state.in_sigtramp_step = context->in_sigtramp_step;
    // Saved under the old inferior_ptid, so that variable must not change until the end. A new
    // per-thread variable needs a line in both the saving and the loading half.
    save_thread_state(inferior_ptid, state);

    load_thread_state(context->event_ptid, &state);
    previous_pc = state.previous_pc;
    previous_function_start = state.previous_function_start;
    previous_function_name = state.previous_function_name;
    step_resume_bp = state.step_resume_bp;
    sigtramp_resume_bp = state.sigtramp_resume_bp;
    step_range_low = state.step_range_low;
    step_range_high = state.step_range_high;
    step_frame_key = state.step_frame_key;
    step_stack_pointer = state.step_stack_pointer;
    context->current_line = state.current_line;
    context->current_symtab = state.current_symtab;
    expecting_trap = state.expecting_trap;
    context->in_longjmp = state.in_longjmp;
    context->expect_another_trap = state.expect_another_trap;
    context->in_catch_library_step = state.in_catch_library_step;
    context->catch_library_chain = state.catch_library_chain;
    context->in_sigtramp_step = state.in_sigtramp_step;
  }
  inferior_ptid = context->event_ptid;
}

void last_wait_result(ptid *thread, inferior_wait_status *status)
{
  *thread = last_wait_ptid;
  *status = last_wait_status;
}

int inferior_has_forked(int pid, int *child)
{
  // The child is written only when the last event was a fork of this very process; otherwise the
  // caller's variable is untouched.
  if (last_wait_status.kind != wait_forked || last_wait_ptid.pid != pid)
    return 0;
  *child = last_wait_status.value;
  return 1;
}

int inferior_has_vforked(int pid, int *child)
{
  if (last_wait_status.kind != wait_vforked || last_wait_ptid.pid != pid)
    return 0;
  *child = last_wait_status.value;
  return 1;
}

int inferior_has_execd(int pid, std::string *path)
{
  if (last_wait_status.kind != wait_execd || last_wait_ptid.pid != pid)
    return 0;
  *path = pending_follow_event.exec_path;
  return 1;
}

int follow_inferior_fork()
{
  // Modes are compared by address, as with scheduler locking. The child mode passes 1 to the
  // target and the remaining modes pass 0; the target's result decides whether
  // step_or_continue_inferior still resumes.
  if (follow_fork_mode == follow_fork_mode_ask)
    report_internal_error(__FILE__, __LINE__, "follow_inferior_fork: \"ask\" mode not implemented");
  return active_target.target_follow_fork(follow_fork_mode == follow_fork_mode_child ? 1 : 0);
}

void follow_exec_event(int, const char *)
{
  // Following the new image of an exec is not enabled: the event is only
  // examined for breakpoints.
}
