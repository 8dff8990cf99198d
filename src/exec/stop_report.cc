// The report of a stop: the switch to another thread, the breakpoints
// taken out, the user's stop hook, the stop chain's own report, the frame
// with or without its source line and the automatic displays; and the
// texts of the stop reasons, on the console and as machine-interface
// fields.

#include "exec/run_control.h"

#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/regcache.h"
#include "exec/run_control_breakpoints.h"

#include "cli/command_tables.h"
#include "cli/scripts.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_out.h"
#include "values/values.h"

namespace {

// Writes the end of a message whose beginning the caller has already printed: signal_exited and
// signal_received both supply their own opening words, and the period and newline come from here.
void print_signal_name_and_meaning(ui_out *out, int signal)
{
  annot_signal_name();
  emit_string_field(out, "signal-name", signal_short_name(signal));
  annot_signal_name_end();
  emit_text(out, ", ");
  annot_signal_string();
  emit_string_field(out, "signal-meaning", signal_description_text(signal));
  annot_signal_string_end();
  emit_text(out, ".\n");
}

// Has the shape catch_exceptions calls, which is why both parameters go unused. An error raised by
// a hook command passes through here to that caller.
int run_stop_hook(ui_out *, void *)
{
  run_pre_hook(stop_hook_command);
  return 0;
}

// The stop shows no frame at all.
constexpr int no_frame_shown = -2;

// How the stop shows its frame: the stop chain's answer, or when it has
// none, the new line alone after a step that stayed in its function.
int frame_print_mode_at_stop()
{
  // Printing the chain has effects of its own, so this is called once per stop and its answer is
  // mapped here; an answer outside -1 to 2 is an internal error.
  switch (print_stop_chain(stop_chain)) {
  case 0:
    return print_source_and_location;
  case 1:
    return print_source_only;
  case 2:
    return no_frame_shown;
  case -1:
    // The short form needs the same frame and the same function. A step from one line to the next
    // in a function prints the new source line alone, while a step into a callee has another frame
    // key and prints the location as well.
    if (stopped_by_step && frame_keys_equal(frame_id_of_frame(selected_frame), step_frame_key) &&
        function_symbol_for_pc(stopped_pc) == function_at_step_start)
      return print_source_only;
    return print_source_and_location;
  default:
    report_internal_error(__FILE__, __LINE__, "Unknown value.");
  }
}

void show_stopped_frame()
{
  int mode = frame_print_mode_at_stop();
  if (mode == no_frame_shown)
    return;
  // The override comes after the test for no_frame_shown, so a chain that has already printed
  // everything keeps the frame out of machine output too. A thread without a record is reported as
  // 0.
  if (uiout_is_machine_like(uiout)) {
    mode = print_location_and_address;
    const thread_record *thread = thread_by_ptid(inferior_ptid);
    emit_int_field(uiout, "thread-id", thread != nullptr ? thread->number : 0);
  }
  display_stack_frame(selected_frame, -1, mode);
  show_automatic_displays();
}

}  // namespace

command_list_element *stop_hook_command = nullptr;

void print_stop_reason(int reason, int value)
{
  ui_out *out = uiout;
  const bool machine = uiout_is_machine_like(out) != 0;
  switch (reason) {
  // Nothing is said here for a breakpoint, since the stop chain prints its own report from
  // show_stopped_frame.
  case stop_reason_unknown:
  case breakpoint_hit:
    break;
  case end_stepping_range:
    if (!(multi_step_in_progress && stopped_by_step) && machine)
      emit_string_field(out, "reason", "end-stepping-range");
    break;
  case signal_exited:
    annot_signalled();
    if (machine)
      emit_string_field(out, "reason", "exited-signalled");
    emit_text(out, "\nProgram terminated with signal ");
    print_signal_name_and_meaning(out, value);
    emit_text(out, "The program no longer exists.\n");
    break;
  case exited:
    annot_exited(value);
    if (value != 0) {
      if (machine)
        emit_string_field(out, "reason", "exited");
      emit_text(out, "\nProgram exited with code ");
      // The code is shown in octal with a leading zero: an exit value of 10 appears as 012.
      emit_formatted_field(out, "exit-code", "0%o", static_cast<unsigned>(value));
      emit_text(out, ".\n");
    } else {
      if (machine)
        emit_string_field(out, "reason", "exited-normally");
      emit_text(out, "\nProgram exited normally.\n");
    }
    break;
  case signal_received:
    annot_signal();
    emit_text(out, "\nProgram received signal ");
    if (machine)
      emit_string_field(out, "reason", "signal-received");
    print_signal_name_and_meaning(out, value);
    break;
  default:
    report_internal_error(__FILE__, __LINE__, "print_stop_reason: unrecognized enum value");
  }
}

void finish_stop()
{
  // The last reported thread changes only along with the message, so a stop after the program has
  // gone leaves it as it was.
  if (!same_ptid(inferior_ptid, last_reported_ptid) && program_has_execution()) {
    active_target.target_terminal_ours_for_output();
    print_paged("[Switching to %s]\n", active_target.thread_id_text(inferior_ptid));
    last_reported_ptid = inferior_ptid;
  }

  if (program_has_execution()) {
    update_frame_pc(innermost_frame(), read_current_pc());
    // A failed removal is a warning and no more; the rest of the stop is still carried out.
    if (breakpoints_in_target && remove_breakpoints_from_inferior() != 0) {
      active_target.target_terminal_ours_for_output();
      print_paged("Cannot remove breakpoints because ");
      print_paged("program is no longer writable.\n");
      print_paged("It might be running in another process.\n");
      print_paged("Further execution is probably impossible.\n");
    }
  }

  breakpoints_in_target = 0;
  // Follows the removal above, so that records are deleted after their breakpoints have been taken
  // out of the program. The chain is printed later and can then hold elements whose record is
  // null.
  delete_breakpoints_after_stop(stop_chain);
  if (stopped_by_program_signal)
    disable_display_in_progress();

  // The steps of a multi-step command in between are not reported.
  if (!(multi_step_in_progress && stopped_by_step)) {
    active_target.target_terminal_ours();
    // The hook runs before the frame is shown, so its output comes first. Errors are caught here
    // because one that escaped would skip the frame, the saved registers and the pop of a call
    // dummy.
    if (stop_hook_command != nullptr)
      catch_exceptions(uiout, run_stop_hook, nullptr, "Error while running hook_stop:\n", 6);

    if (active_target.provides_stack) {
      if (!stopped_in_call_dummy) {
        set_selected_frame(innermost_frame());
        if (show_frame_at_stop && selected_frame != nullptr)
          show_stopped_frame();
      }
      // The copy has to precede the pop below, which changes the registers; afterwards the values
      // at the stop could no longer be read from current_regcache.
      if (save_stop_registers)
        regcache_cpy(registers_at_stop(), current_regcache);
      // Popping the dummy puts the caller's state back, so the pc is read again and the innermost
      // frame selected anew. Otherwise both would still describe the dummy.
      if (stopped_in_call_dummy) {
        pop_current_frame_or_dummy(pop_frame_to_caller);
        stopped_pc = read_current_pc();
        set_selected_frame(innermost_frame());
      }
    }
  }
  annot_stopped();
}
