// The decision after one event: what the target reported (an exit, a
// signal, a trap), whose thread it was, whether a breakpoint explains it,
// and, while a step command runs, whether the step is done, went into a
// called function to step over or into, or must go on through a signal
// trampoline.  Every outcome either resumes and waits again or stops.

#include "exec/run_control.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control_breakpoints.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_hooks.h"
#include "core/ui_out.h"
#include "symtab/symbols.h"
#include "values/builtin_types.h"
#include "values/value_object.h"

namespace {

core_addr decrement_after_break()
{
  return wyrarch_decr_pc_after_break(current_wyrarch);
}

bool key_inner(frame_key a, frame_key b)
{
  return frame_key_valid(a) && frame_key_valid(b) && frame_key_inner(a, b);
}

bool in_sigtramp(core_addr pc, const std::string &name)
{
  return wyrarch_pc_in_sigtramp(current_wyrarch, pc, name.empty() ? nullptr : name.c_str()) != 0;
}

// The end of an inferior call, recognised by the pc where the
// architecture plants no breakpoint for it.
bool at_call_dummy_end(core_addr pc)
{
  return !wyrarch_call_dummy_breakpoint_offset_p(current_wyrarch) && pc_inside_dummy_frame(pc);
}

frame_key current_frame_key()
{
  return frame_id_of_frame(innermost_frame());
}

// A new step-resume breakpoint at PC; one left from before is dropped.
void plant_step_resume_breakpoint(core_addr pc, frame_key frame)
{
  if (step_resume_bp != nullptr) {
    report_warning("WYR bug: infrun (wait_for_inferior): dropping old step_resume breakpoint");
    delete_step_resume_breakpoint(&step_resume_bp);
  }
  breakpoint_location where = {nullptr, nullptr, 0, pc};
  step_resume_bp = plant_momentary_breakpoint(where, frame, bp_step_resume);
  if (breakpoints_in_target)
    insert_breakpoints_into_inferior();
}

void stop_at_end_of_step(stop_event_context *context)
{
  stopped_by_step = 1;
  print_stop_reason(end_stepping_range, 0);
  stop_stepping(context);
}

void step_back_through_sigtramp(stop_event_context *context)
{
  if (!expecting_trap || !in_sigtramp(stopped_pc, context->function_name) ||
      in_sigtramp(previous_pc, previous_function_name) ||
      !wyrarch_inner_than(current_wyrarch, read_current_sp(), step_stack_pointer))
    return;
  // Stepping with a signal went into the trampoline of its handler: run to
  // where the step started and step on from there.
  delete_sigtramp_resume_breakpoint();
  breakpoint_location where = {nullptr, nullptr, 0, previous_pc};
  sigtramp_resume_bp = plant_momentary_breakpoint(where, frame_key{0, 0}, bp_through_sigtramp);
  if (breakpoints_in_target)
    insert_breakpoints_into_inferior();
  context->remove_breakpoints_next = 1;
  context->expect_another_trap = 1;
}

void step_over_called_function()
{
  frame_record *frame = innermost_frame();
  const core_addr return_address =
      wyrarch_addr_bits_remove(current_wyrarch, wyrarch_saved_pc_after_call(current_wyrarch, frame));
  plant_step_resume_breakpoint(return_address, frame_id_of_frame(frame));
  if (frame_key_valid(step_frame_key))
    step_resume_bp->frame = step_frame_key;
}

void step_into_called_function(stop_event_context *context)
{
  symtab *s = symtab_for_pc(stopped_pc);
  if (s != nullptr && s->language != language_asm)
    context->function_start = wyrarch_skip_prologue(current_wyrarch, context->function_start);
  const line_location start_line = line_location_for_pc(context->function_start, 0);
  // A prologue that ends inside a line runs to the end of that line.
  if (start_line.end != 0 && start_line.pc != context->function_start &&
      start_line.end < context->function_end)
    context->function_start = start_line.end;
  if (context->function_start == stopped_pc) {
    stop_at_end_of_step(context);
    return;
  }
  plant_step_resume_breakpoint(context->function_start, frame_key{0, 0});
  step_range_high = step_range_low;
  keep_going(context);
}

// The program stopped out of the stepping range in a function it called.
void handle_called_function(stop_event_context *context)
{
  if (step_call_mode == 0 || (step_range_high == 1 && pc_is_in_prologue(previous_pc, context->function_start))) {
    stop_at_end_of_step(context);
    return;
  }
  if (step_call_mode == 1) {
    if (in_sigtramp(stopped_pc, context->function_name) &&
        key_inner(step_frame_key, frame_key{read_current_sp(), 0}))
      step_frame_key = {0, 0};
    step_over_called_function();
    keep_going(context);
    return;
  }
  const core_addr target = wyrarch_skip_trampoline_code(current_wyrarch, stopped_pc);
  if (target != 0)
    context->function_start = target;
  if (line_location_for_pc(context->function_start, 0).line != 0) {
    step_into_called_function(context);
    return;
  }
  if (step_mode) {
    stop_at_end_of_step(context);
    return;
  }
  step_over_called_function();
  keep_going(context);
}

void check_stepping(stop_event_context *context)
{
  if (context->in_catch_library_step) {
    context->in_catch_library_step = 0;
    clear_stop_chain(&stop_chain);
    stop_chain = copy_stop_chain(context->catch_library_chain);
    clear_stop_chain(&context->catch_library_chain);
    show_frame_at_stop = 1;
    stop_stepping(context);
    return;
  }

  if (at_call_dummy_end(stopped_pc) && step_range_high == 0) {
    show_frame_at_stop = 0;
    stopped_in_call_dummy = 1;
    stop_stepping(context);
    return;
  }

  if (step_resume_bp != nullptr || step_range_high == 0 ||
      (step_range_low <= stopped_pc && stopped_pc < step_range_high)) {
    step_back_through_sigtramp(context);
    keep_going(context);
    return;
  }

  // Out of the stepping range.
  context->update_step_stack_pointer = 1;
  const char *name = context->function_name.empty() ? nullptr : context->function_name.c_str();
  if (in_sigtramp(stopped_pc, context->function_name) && !in_sigtramp(previous_pc, previous_function_name) &&
      wyrarch_inner_than(current_wyrarch, read_current_sp(), step_stack_pointer)) {
    if (key_inner(current_frame_key(), step_frame_key)) {
      // A signal arrived: run back to where it was taken.
      plant_step_resume_breakpoint(previous_pc, frame_key{0, 0});
    } else {
      // The handler returned into its trampoline: step through it.
      function_bounds_for_pc(stopped_pc, nullptr, &step_range_low, &step_range_high);
      context->in_sigtramp_step = 1;
    }
    if (step_range_high == 1) {
      step_range_low = previous_pc;
      step_range_high = previous_pc + 1;
    }
    context->remove_breakpoints_next = 1;
    keep_going(context);
    return;
  }

  if (((stopped_pc == context->function_start || pc_is_in_prologue(stopped_pc, context->function_start)) &&
       !wyrarch_in_solib_return_trampoline(current_wyrarch, stopped_pc, name)) ||
      wyrarch_in_solib_call_trampoline(current_wyrarch, stopped_pc, name) || name == nullptr) {
    handle_called_function(context);
    return;
  }

  context->line = line_location_for_pc(stopped_pc, 0);
  if (step_range_high == 1) {
    stop_at_end_of_step(context);
    return;
  }
  if (wyrarch_in_solib_return_trampoline(current_wyrarch, stopped_pc, name)) {
    const core_addr target = wyrarch_skip_trampoline_code(current_wyrarch, stopped_pc);
    if (target != 0) {
      plant_step_resume_breakpoint(target, frame_key{0, 0});
      keep_going(context);
      return;
    }
  }
  const line_location &line = context->line;
  if (line.line == 0 ||
      (stopped_pc == line.pc && (context->current_line != line.line || context->current_symtab != line.symtab)) ||
      (context->function_end != 0 && context->function_end <= line.end)) {
    stop_at_end_of_step(context);
    return;
  }
  // The middle of a line, e.g. back in a caller: step to its end.
  step_range_low = line.pc;
  step_range_high = line.end;
  step_frame_key = current_frame_key();
  context->current_line = line.line;
  context->current_symtab = line.symtab;
  keep_going(context);
}

// What the breakpoints hit at the stop ask for, then the stepping checks.
void act_on_stop_chain(stop_event_context *context)
{
  const stop_chain_action what = stop_chain_decision(stop_chain);
  if (what.call_dummy)
    stopped_in_call_dummy = 1;
  switch (what.main_action) {
  case stop_silently:
    show_frame_at_stop = 0;
    stop_stepping(context);
    return;
  case stop_and_print:
    show_frame_at_stop = 1;
    stop_stepping(context);
    return;
  case single_step_past:
    if (breakpoints_in_target)
      remove_breakpoints_from_inferior();
    breakpoints_in_target = 0;
    context->expect_another_trap = 1;
    break;
  case set_longjmp_resume: {
    disable_longjmp_breakpoints();
    remove_breakpoints_from_inferior();
    breakpoints_in_target = 0;
    core_addr target = 0;
    if (wyrarch_get_longjmp_target_p(current_wyrarch) && wyrarch_get_longjmp_target(current_wyrarch, &target)) {
      delete_step_resume_breakpoint(&step_resume_bp);
      delete_sigtramp_resume_breakpoint();
      breakpoint_location where = {nullptr, nullptr, 0, target};
      plant_momentary_breakpoint(where, frame_key{0, 0}, bp_longjmp_resume);
      context->in_longjmp = 1;
    }
    keep_going(context);
    return;
  }
  case clear_longjmp_resume:
  case clear_longjmp_resume_single:
    remove_breakpoints_from_inferior();
    breakpoints_in_target = 0;
    disable_longjmp_breakpoints();
    context->in_longjmp = 0;
    if (what.main_action == clear_longjmp_resume_single)
      context->expect_another_trap = 1;
    break;
  case step_resume_reached:
    if (step_resume_bp == nullptr)
      step_resume_bp = bpstat_find_step_resume_breakpoint(stop_chain);
    delete_step_resume_breakpoint(&step_resume_bp);
    break;
  case through_sigtramp:
    delete_sigtramp_resume_breakpoint();
    if (expecting_trap)
      context->expect_another_trap = 1;
    break;
  default:
    break;
  }
  check_stepping(context);
}

// A stop that may be a breakpoint's, at a fork or exec: with no chain the
// program goes on without a signal.
void examine_follow_event(stop_event_context *context)
{
  stop_chain = build_stop_chain(&stopped_pc, 1);
  if (stop_chain == nullptr) {
    stopped_signal = TARGET_SIGNAL_0;
    keep_going(context);
    return;
  }
  act_on_stop_chain(context);
}

void report_new_thread(ptid thread)
{
  new_thread_record(thread);
  emit_text(uiout, "[New ");
  emit_text(uiout, active_target.thread_id_text(thread));
  emit_text(uiout, "]\n");
}

// Handles the kinds other than a stop; true when the event is done with.
bool dispatch_other_kinds(stop_event_context *context)
{
  const inferior_wait_status &status = *context->status_ref;
  switch (status.kind) {
  case wait_exited: {
    active_target.target_terminal_ours();
    print_stop_reason(exited, status.value);
    set_convenience_var(find_or_create_convenience_var("_exitcode"),
                        value_from_integer(builtin_type_int, status.value));
    stream_flush(out_stream);
    target_mourn_inferior();
    software_step_planted = 0;
    show_frame_at_stop = 0;
    stop_stepping(context);
    return true;
  }
  case wait_signalled:
    stopped_signal = static_cast<target_signal_number>(status.value);
    show_frame_at_stop = 0;
    active_target.target_terminal_ours();
    target_mourn_inferior();
    print_stop_reason(signal_exited, stopped_signal);
    software_step_planted = 0;
    stop_stepping(context);
    return true;
  case wait_loaded:
  case wait_spurious:
  case wait_syscall_entry:
    step_or_continue_inferior(0, TARGET_SIGNAL_0);
    prepare_to_wait(context);
    return true;
  case wait_forked:
  case wait_vforked:
    stopped_signal = TARGET_SIGNAL_TRAP;
    pending_follow_event.kind = status.kind;
    pending_follow_event.parent_pid = context->event_ptid.pid;
    pending_follow_event.child_pid = status.value;
    stopped_pc = read_current_pc();
    examine_follow_event(context);
    return true;
  case wait_execd: {
    stopped_signal = TARGET_SIGNAL_TRAP;
    if (startup_exec_events_left != 0) {
      startup_exec_events_left--;
      reset_target_dcache();
      active_target.target_resume(context->event_ptid, 0, TARGET_SIGNAL_0);
      prepare_to_wait(context);
      return true;
    }
    startup_exec_events_left = active_target.target_reported_exec_events_per_exec_call() - 1;
    pending_follow_event.kind = wait_execd;
    follow_exec_event(inferior_ptid.pid, pending_follow_event.exec_path.c_str());
    stopped_pc = read_thread_pc(context->event_ptid);
    const ptid saved = inferior_ptid;
    inferior_ptid = context->event_ptid;
    stop_chain = build_stop_chain(&stopped_pc, 1);
    inferior_ptid = saved;
    if (stop_chain == nullptr) {
      stopped_signal = TARGET_SIGNAL_0;
      keep_going(context);
    } else {
      act_on_stop_chain(context);
    }
    return true;
  }
  case wait_syscall_return:
    reset_target_dcache();
    active_target.target_resume(context->event_ptid, 1, TARGET_SIGNAL_0);
    prepare_to_wait(context);
    return true;
  case wait_ignore:
    prepare_to_wait(context);
    return true;
  case wait_stopped:
    stopped_signal = static_cast<target_signal_number>(status.value);
    return false;
  default:
    // No target reports such a status; stop rather than guess at it.
    report_warning("Unknown wait status kind %d.", status.kind);
    show_frame_at_stop = 0;
    stop_stepping(context);
    return true;
  }
}

// A trap at a breakpoint of another thread: that thread alone steps past
// it with the breakpoints out.  True when the event is done with.
bool hop_thread_past_breakpoint(stop_event_context *context, core_addr breakpoint_pc)
{
  const core_addr decrement = decrement_after_break();
  if (decrement != 0)
    write_thread_pc(breakpoint_pc, context->event_ptid);
  if (remove_breakpoints_from_inferior() != 0) {
    // The breakpoints stay in: stop here with the pc at the breakpoint,
    // and the stop report says why the program cannot go on.
    stop_stepping(context);
    return true;
  }
  breakpoints_in_target = 0;
  if (!same_ptid(context->event_ptid, inferior_ptid))
    switch_thread_context(context);
  context->wait_ptid = context->event_ptid;
  context->status_ref = &context->status;
  context->expect_another_trap = 1;
  context->wait_phase = 1;
  keep_going(context);
  invalidate_all_registers();
  return true;
}

}  // namespace

void dispatch_inferior_event(stop_event_context *context)
{
  last_wait_ptid = context->event_ptid;
  last_wait_status = *context->status_ref;

  if (context->wait_phase == 1) {
    context->wait_ptid = any_thread_ptid;
  } else if (context->wait_phase == 3) {
    insert_breakpoints_into_inferior();
  }
  context->wait_phase = 0;
  discard_frame_chain();

  const int kind = context->status_ref->kind;
  context->new_thread = !same_ptid(context->event_ptid, inferior_ptid) && !thread_is_known(context->event_ptid);
  if (kind != wait_exited && kind != wait_signalled && context->new_thread)
    report_new_thread(context->event_ptid);

  if (dispatch_other_kinds(context))
    return;

  if (context->new_thread) {
    // All threads stopped for the new one; they all go on, unreported.
    reset_target_dcache();
    active_target.target_resume(any_thread_ptid, 0, TARGET_SIGNAL_0);
    prepare_to_wait(context);
    return;
  }

  const core_addr decrement = decrement_after_break();
  bool single_step_trap = false;
  // A breakpoint the target planted itself reports its hit with the pc at
  // the breakpoint, not past it: the pc stays as it is.
  bool planted_hit = false;
  stopped_pc = read_thread_pc(context->event_ptid);
  if (stopped_signal == TARGET_SIGNAL_TRAP) {
    if (breakpoints_in_target && breakpoint_at_address(stopped_pc - decrement) != 0) {
      context->program_signal = 0;
      if (!breakpoint_matches_thread(stopped_pc - decrement, context->event_ptid) &&
          hop_thread_past_breakpoint(context, stopped_pc - decrement))
        return;
    } else if (breakpoints_in_target && decrement != 0 &&
               active_target.target_planted_breakpoint_at(stopped_pc) &&
               breakpoint_at_address(stopped_pc) != 0) {
      context->program_signal = 0;
      planted_hit = true;
    } else if (software_step_planted) {
      stopped_pc -= decrement;
      if (decrement != 0)
        write_thread_pc(stopped_pc, context->event_ptid);
      context->program_signal = 0;
      single_step_trap = true;
    }
  } else {
    context->program_signal = 1;
  }

  if (!same_ptid(context->event_ptid, inferior_ptid) && pending_follow_event.kind == wait_spurious) {
    if (stopped_signal != TARGET_SIGNAL_TRAP && !signal_stop_state(stopped_signal)) {
      // Another thread's signal that needs no stop goes straight back.
      const target_signal_number signal = signal_pass_state(stopped_signal) ? stopped_signal : TARGET_SIGNAL_0;
      reset_target_dcache();
      active_target.target_resume(context->event_ptid, 0, signal);
      prepare_to_wait(context);
      return;
    }
    switch_thread_context(context);
    if (ui_hooks.thread_switch_hook != nullptr)
      ui_hooks.thread_switch_hook(thread_number_of(context->event_ptid));
    discard_frame_chain();
  }

  if (software_step_planted) {
    wyrarch_software_single_step(current_wyrarch, TARGET_SIGNAL_0, 0);
    software_step_planted = 0;
  }
  if (wyrarch_have_nonsteppable_watchpoint(current_wyrarch) && active_target.STOPPED_BY_WATCHPOINT()) {
    // Step the thread over the access with the watchpoints out; they go
    // back in at the next event.
    if (decrement != 0)
      write_thread_pc(stopped_pc - decrement, context->event_ptid);
    remove_breakpoints_from_inferior();
    invalidate_all_registers();
    reset_target_dcache();
    active_target.target_resume(context->event_ptid, 1, TARGET_SIGNAL_0);
    context->wait_phase = 3;
    context->wait_ptid = context->event_ptid;
    prepare_to_wait(context);
    return;
  }
  if (active_target.continuable_watchpoint)
    active_target.STOPPED_BY_WATCHPOINT();

  const char *name = nullptr;
  core_addr start = 0, end = 0;
  if (function_bounds_for_pc(stopped_pc, &name, &start, &end)) {
    context->function_start = start + wyrarch_function_start_offset(current_wyrarch);
    context->function_end = end;
    context->function_name = name != nullptr ? name : "";
  } else {
    context->function_start = 0;
    context->function_end = 0;
    context->function_name.clear();
  }
  context->expect_another_trap = 0;
  clear_stop_chain(&stop_chain);
  stopped_by_step = 0;
  stopped_in_call_dummy = 0;
  show_frame_at_stop = 1;
  context->program_signal = 0;
  stopped_by_program_signal = 0;
  breakpoint_insertion_failed = 0;

  if (stopped_signal == TARGET_SIGNAL_TRAP ||
      (breakpoints_in_target && (stopped_signal == TARGET_SIGNAL_ILL || stopped_signal == 7)) || stop_quietly) {
    if ((stopped_signal == TARGET_SIGNAL_TRAP && stop_at_next_trap) || stop_quietly) {
      show_frame_at_stop = 0;
      stop_stepping(context);
      return;
    }
    if (!(stopped_signal == TARGET_SIGNAL_TRAP && expecting_trap && sigtramp_resume_bp == nullptr)) {
      // Whether the stop is something other than running into a
      // breakpoint: a step that did not start at the breakpoint address,
      // outside a signal handler's deeper stack.
      const bool not_at_breakpoint =
          single_step_trap || planted_hit ||
          (currently_stepping(context) && previous_pc != stopped_pc - decrement &&
           !(step_range_high != 0 &&
             wyrarch_inner_than(current_wyrarch, read_current_sp(), step_stack_pointer - 16)));
      stop_chain = build_stop_chain(&stopped_pc, not_at_breakpoint ? 1 : 0);
      show_frame_at_stop = 1;
    }
    if (stopped_signal == TARGET_SIGNAL_TRAP) {
      context->program_signal = stop_chain == nullptr && !expecting_trap && !at_call_dummy_end(stopped_pc) &&
                                (step_range_high == 0 || step_resume_bp != nullptr);
    } else {
      context->program_signal = stop_chain == nullptr && !at_call_dummy_end(stopped_pc);
      if (!context->program_signal)
        stopped_signal = TARGET_SIGNAL_TRAP;
    }
  } else {
    context->program_signal = 1;
  }

  if (context->program_signal) {
    stopped_by_program_signal = 1;
    const bool printed = signal_print_state(stopped_signal) != 0;
    if (printed) {
      active_target.target_terminal_ours_for_output();
      print_stop_reason(signal_received, stopped_signal);
    }
    if (signal_stop_state(stopped_signal)) {
      stop_stepping(context);
      return;
    }
    if (printed)
      active_target.target_terminal_inferior();
    if (!signal_pass_state(stopped_signal))
      stopped_signal = TARGET_SIGNAL_0;
    step_back_through_sigtramp(context);
    keep_going(context);
    return;
  }

  act_on_stop_chain(context);
}
