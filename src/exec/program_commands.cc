// The commands that start, continue, step, stop and let go of the program:
// run, continue, step, next, stepi, nexti, until, advance, jump, signal,
// finish, attach, detach, interrupt and info program.  Each sets up run
// control's stepping state and resumes; synchronously the command returns
// after the stop was reported, asynchronously at once, and what is left
// runs at the stop from the completion steps it pushed.

#include "exec/exec.h"

#include "exec/breakpoint_commands.h"
#include "exec/exec_file.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "exec/stop_chain.h"
#include "exec/target.h"
#include "exec/threads.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/completion.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "symtab/line_locations.h"
#include "symtab/symfile.h"
#include "symtab/symbols.h"
#include "languages/languages.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/values.h"

#include <cstring>
#include <string>

namespace {

// The program's argument string (set by "set args").
std::string program_arguments;

void require_running_program()
{
  if (!program_has_execution())
    report_error("The program is not being run.");
}

void require_program_running()
{
  if (!program_has_execution())
    report_error("The program is not running.");
}

// This decides whether a resumed command returns at once, leaving the rest to completion steps, or
// returns only after the stop.
bool async_path()
{
  return event_loop_enabled && target_can_async();
}

// Cuts a trailing "&" (and the blanks before it) off TEXT: 1 when there
// was one.  A lone "&" leaves no text.
int strip_background_marker(std::string *text)
{
  // For "5 &" the marker and the blank before it go, leaving "5". An ampersand elsewhere, as in
  // "a&b", does not count, and text without a marker is left untouched, including its trailing
  // blanks.
  std::size_t end = text->size();
  while (end > 0 && ((*text)[end - 1] == ' ' || (*text)[end - 1] == '\t'))
    end--;
  if (end == 0 || (*text)[end - 1] != '&')
    return 0;
  end--;
  while (end > 0 && ((*text)[end - 1] == ' ' || (*text)[end - 1] == '\t'))
    end--;
  text->resize(end);
  return 1;
}

// The argument without its background marker, checked against what the
// target can do; null when nothing is left.
struct command_argument {
  std::string text;
  // False both for a command typed without an argument and for one followed by a lone "&", so the
  // two are treated alike.
  bool present = false;
  // The pointer belongs to this object's text, so the object must outlive every use of it.
  const char *get() const { return present ? text.c_str() : nullptr; }
};

// Besides trimming the text, this settles who holds the input: it may raise an error or suspend
// input, so commands that need a running program mostly check for one first.
command_argument take_argument(const char *args)
{
  command_argument argument;
  int background = 0;
  if (args != nullptr) {
    argument.text = args;
    background = strip_background_marker(&argument.text);
    argument.present = !argument.text.empty();
  }
  if (event_loop_enabled) {
    if (background && !target_can_async())
      report_error("Asynchronous execution not supported on this target.");
    // On an asynchronous target the command returns before the program stops. Without "&" the user
    // expects to wait, so input is suspended meanwhile. When the event loop is off, the marker is
    // removed but has no further effect.
    if (!background && target_can_async())
      suspend_input_while_running();
  }
  return argument;
}

// The all-ones address means that no new address is given, so the program goes on from where it
// stopped.
void resume_where_stopped(int signal, int step)
{
  continue_from_address(static_cast<core_addr>(-1), signal, step);
}

void run_program_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  // The question is asked only for a command typed by the user; otherwise a running program is
  // killed without asking. Refusing raises an error before anything has been changed.
  if (!same_ptid(inferior_ptid, null_ptid) && program_has_execution()) {
    if (from_tty && !ask_yes_no("The program being debugged has been started already.\n"
                                "Start it from the beginning? "))
      report_error("Program not restarted.");
    active_target.target_kill();
    reset_wait_state();
  }
  clear_breakpoint_hit_counts();
  run_start_cleanups(nullptr);
  // The executable and the symbols are refreshed before the start, so that a program rebuilt since
  // the last run does not run against stale symbols.
  reopen_exec_file_if_changed();
  reload_changed_symbol_files();
  const char *exec_file = exec_file_name_or_error(0);
  if (args != nullptr) {
    command_argument argument = take_argument(args);
    // A lone "&" leaves no argument, so "run &" reuses the previous program arguments just as a
    // bare "run" does.
    if (argument.present)
      program_arguments = argument.text;
  } else if (async_path()) {
    // take_argument is not called when there are no arguments, so its suspension of input is done
    // here instead.
    suspend_input_while_running();
  }
  if (from_tty) {
    emit_text(uiout, "Starting program");
    emit_text(uiout, ": ");
    if (exec_file != nullptr)
      emit_string_field(uiout, "execfile", exec_file);
    emit_spaces(uiout, 1);
    emit_string_field(uiout, "infargs", program_arguments.c_str());
    emit_text(uiout, "\n");
    flush_uiout(uiout);
  }
  active_target.target_create_inferior(exec_file, program_arguments.c_str(), nullptr);
}

// An argument N sets the ignore count of each breakpoint in the stop chain to N - 1. With
// "continue 3" the count is 2, so two more hits pass and the third stops.
void continue_command(const char *args, int from_tty)
{
  require_running_program();
  command_argument argument = take_argument(args);
  if (argument.present) {
    bpstat *cursor = stop_chain;
    bool stopped_at_breakpoint = false;
    int number = 0;
    const long long count = eval_text_as_integer(argument.get());
    // The call moves the cursor along the chain and gives 0 at its end. A negative number stands
    // for a breakpoint deleted since the stop, which has no ignore count to set.
    while ((number = next_stop_chain_number(&cursor)) != 0) {
      if (number < 0)
        continue;
      stopped_at_breakpoint = true;
      set_ignore_count(number, static_cast<int>(count - 1), from_tty);
      if (from_tty)
        print_paged("  ");
    }
    if (!stopped_at_breakpoint && from_tty)
      print_paged("Not stopped at any breakpoint; argument ignored.\n");
  }
  if (from_tty)
    print_paged("Continuing.\n");
  // A stepping range left over from an earlier command must not govern this resume, so the state
  // is cleared before each plain continue.
  clear_stepping_state();
  resume_where_stopped(TARGET_SIGNAL_DEFAULT, 0);
}

// The unused pointer gives the function the signature that both cleanup chains expect.
void disable_longjmp_cleanup(void *)
{
  disable_longjmp_breakpoints();
}

// Sets the stepping range for one step from where the program stopped.
// False when the step cannot start.
void set_up_one_step(int skip_calls, int single, bool async_step)
{
  // Clearing comes first because the code below sets only what this kind of step needs;
  // step_call_mode keeps its cleared value for a line step that does not skip calls.
  clear_stepping_state();
  frame_record *frame = innermost_frame();
  if (frame == nullptr)
    report_error("No current frame");
  // The frame and the stack pointer are taken before the program moves, since they describe the
  // place the step starts from.
  step_frame_key = frame_id_of_frame(frame);
  step_stack_pointer = read_current_sp();
  if (single) {
    // The range from 1 to 1 is empty, so no pc lies within it and the step ends after one
    // instruction.
    step_range_low = step_range_high = 1;
    if (!skip_calls)
      step_call_mode = 0;
  } else {
    core_addr start = 0;
    core_addr end = 0;
    // A line's code usually spans several instructions, so its whole range is stepped through. An
    // end of 0 means that no line is known for this pc.
    if (pc_range_of_line_at_pc(stopped_pc, &start, &end) && end != 0) {
      step_range_low = start;
      step_range_high = end;
    } else if (async_step && step_mode) {
      step_range_low = step_range_high = 1;
    } else {
      const char *name = nullptr;
      // Without line information the range becomes the whole function, so a step turns into
      // running until the function is left. The message below tells the user so.
      if (!function_bounds_for_pc(stopped_pc, &name, &step_range_low, &step_range_high))
        report_error("Cannot find bounds of current function");
      // The running program may hold the terminal, so it is taken back before printing.
      target_terminal_ours();
      print_paged("Single stepping until exit from function %s, \n"
                  "which has no line number information.\n",
                  name != nullptr ? name : "??");
    }
  }
  // Set last so that it holds for instruction, line and whole-function steps alike.
  if (skip_calls)
    step_call_mode = 1;
}

// A heap block that carries a step command across a stop: step_once allocates it and
// step_once_at_stop frees it.
struct step_command_args {
  int skip_calls;
  int single;
  // Includes the step under way: for "step 3" the first block holds 3, and the stop starts the
  // next step with 2.
  int count;
};

// Declared early because step_once and step_once_at_stop lead to each other: the first registers
// the second, which starts the next step.
void step_once(int skip_calls, int single, int count);

void step_once_at_stop(void *data)
{
  // Ownership is taken at once, so the block is freed on every way out, even if the next step
  // raises an error.
  std::unique_ptr<step_command_args> args(static_cast<step_command_args *>(data));
  // Only a stop that ended the step itself continues the series; a breakpoint or a signal abandons
  // the steps still to come.
  if (stopped_by_step) {
    step_once(args->skip_calls, args->single, args->count - 1);
    return;
  }
  // step_command_core pushes the longjmp cleanup only for line steps, so instruction steps have
  // none to run here.
  if (!args->single)
    run_exec_cleanups(nullptr);
}

void step_once(int skip_calls, int single, int count)
{
  // This ends the series when the last step is done, and makes a count of zero or less do nothing.
  if (count <= 0)
    return;
  set_up_one_step(skip_calls, single, true);
  // True while further steps will follow: for a count of 3 it is true, true, then false.
  multi_step_in_progress = count > 1;
  // The intermediate step is pushed before the resume, because on an asynchronous target the
  // resume returns before the stop and the stop must already find it.
  push_intermediate_step(step_once_at_stop, new step_command_args{skip_calls, single, count});
  resume_where_stopped(TARGET_SIGNAL_DEFAULT, 1);
}

// Shared by step, next, stepi and nexti. SKIP_CALLS passes over calls, and SINGLE steps by
// instruction instead of by line. Asynchronously the first step is started here and the stops
// drive the rest; synchronously the loop below does the counting.
void step_command_core(const char *args, int skip_calls, int single)
{
  require_running_program();
  command_argument argument = take_argument(args);
  long long count = argument.present ? eval_text_as_integer(argument.get()) : 1;
  cleanup_entry *marker = nullptr;
  const bool async = async_path();
  if (!single) {
    enable_longjmp_breakpoints();
    // The ordinary cleanup chain would disable the longjmp breakpoints as soon as the command
    // returned. An asynchronous step is still under way then, so its cleanup goes on the chain
    // kept for execution.
    marker = async ? push_exec_cleanup(disable_longjmp_cleanup, nullptr)
                   : push_cleanup(disable_longjmp_cleanup, nullptr);
  }
  if (async) {
    step_once(skip_calls, single, static_cast<int>(count));
    return;
  }
  for (; count > 0; count--) {
    set_up_one_step(skip_calls, single, false);
    multi_step_in_progress = count > 1;
    // In this path the resume returns only after the stop, so stopped_by_step already describes
    // the step just made. Any other kind of stop ends the loop early.
    resume_where_stopped(TARGET_SIGNAL_DEFAULT, 1);
    if (!stopped_by_step)
      break;
  }
  if (!single)
    run_cleanups(marker);
}

void step_command(const char *args, int)
{
  step_command_core(args, 0, 0);
}

void next_command(const char *args, int)
{
  step_command_core(args, 1, 0);
}

void stepi_command(const char *args, int)
{
  step_command_core(args, 0, 1);
}

void nexti_command(const char *args, int)
{
  step_command_core(args, 1, 1);
}

// Steps like "next", but with a range reaching back to the start of the function, so a jump back
// to the top of a loop does not end the command. For a function at 0x1000 and a current line at
// 0x1040-0x1050 the range is 0x1000-0x1050: a branch to 0x1010 keeps stepping, while reaching
// 0x1050 ends it.
void until_next_line()
{
  clear_stepping_state();
  const core_addr pc = read_current_pc();
  symbol *function = function_symbol_for_pc(pc);
  if (function != nullptr) {
    core_addr start = 0;
    core_addr end = 0;
    pc_range_of_line_at_pc(pc, &start, &end);
    step_range_low = function->value.block->start;
    step_range_high = end;
  } else {
    core_addr start = 0;
    if (!function_bounds_for_pc(pc, nullptr, &start, nullptr))
      report_error("Execution is not within a known function.");
    // Without a function symbol there is no line to finish, so the range runs from the function's
    // start up to the current pc, and going back still keeps stepping.
    step_range_low = start;
    step_range_high = pc;
  }
  step_call_mode = 1;
  // The innermost frame is used, not the selected one, because stepping happens where the program
  // really is.
  step_frame_key = frame_id_of_frame(innermost_frame());
  step_stack_pointer = read_current_sp();
  multi_step_in_progress = 0;
  resume_where_stopped(TARGET_SIGNAL_DEFAULT, 1);
}

void until_command(const char *args, int from_tty)
{
  require_program_running();
  command_argument argument = take_argument(args);
  if (argument.present)
    until_break_command(argument.get(), from_tty, 0);
  else
    until_next_line();
}

void advance_command(const char *args, int from_tty)
{
  require_program_running();
  // A missing location is refused before take_argument, so input is not suspended for a command
  // that cannot start.
  if (args == nullptr)
    error_argument_required("a location");
  command_argument argument = take_argument(args);
  until_break_command(argument.get(), from_tty, 1);
}

// The checks all come before the stepping state is cleared, so a refused jump leaves the program
// where it was.
void jump_command(const char *args, int from_tty)
{
  require_running_program();
  command_argument argument = take_argument(args);
  if (!argument.present)
    error_argument_required("starting address");
  const char *cursor = argument.get();
  line_location where = decode_one_breakpoint_location(&cursor, 1, "Unreasonable jump request");
  // Decoding moves the cursor past what it understood; anything left over makes the request
  // invalid.
  if (*cursor != '\0')
    report_error("Unreasonable jump request");
  // With neither a source file nor an address there is nothing from which a pc could be worked
  // out.
  if (where.symtab == nullptr && where.pc == 0)
    report_error("No source file has been specified.");
  resolve_location_pc(&where);
  symbol *from = frame_function_symbol(get_selected_frame());
  symbol *to = function_symbol_for_pc(where.pc);
  // Only the pc is moved, so the frame and registers still belong to the old function; landing in
  // another one therefore needs consent. No question is asked if the selected frame has no
  // function symbol.
  if (from != nullptr && to != from &&
      !ask_yes_no("Line %d is not in `%s'.  Jump anyway? ", where.line, value_env.symbol_print_name(from)))
    report_error("Not confirmed.");
  if (from_tty) {
    print_paged("Continuing at ");
    print_address_hex(where.pc, 1, out_stream);
    print_paged(".\n");
  }
  clear_stepping_state();
  // The 0 passes no signal, so the one the program stopped with is not delivered, unlike with
  // TARGET_SIGNAL_DEFAULT.
  continue_from_address(where.pc, 0, 0);
}

void signal_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  require_running_program();
  if (args == nullptr)
    error_argument_required("signal number");
  // The text is tried as a signal name first and evaluated as a number only if that fails. Zero is
  // kept apart from the number conversion because here it means no signal at all.
  int signal = signal_from_name(args);
  if (signal == TARGET_SIGNAL_UNKNOWN) {
    const long long number = eval_text_as_integer(args);
    signal = number == 0 ? 0 : signal_from_number(static_cast<int>(number));
  }
  if (from_tty) {
    if (signal == 0)
      print_paged("Continuing with no signal.\n");
    else
      print_paged("Continuing with signal %s.\n", signal_short_name(signal));
  }
  clear_stepping_state();
  // Without a signal the call takes the same form as resume_where_stopped; with one, the address
  // of the stop is passed explicitly.
  if (signal == 0)
    continue_from_address(static_cast<core_addr>(-1), 0, 0);
  else
    continue_from_address(stopped_pc, signal, 0);
}

// What "finish" needs after an asynchronous stop. finish_at_stop frees this block, but the
// breakpoint is not owned by it: the cleanup behind the marker deletes that.
struct finish_continuation_args {
  breakpoint_record *breakpoint;
  symbol *function;
  cleanup_entry *marker;
};

// The value exists only if the function really returned, which the presence of FINISH in the stop
// chain shows. If another breakpoint or a signal stopped the program first, nothing is printed.
void print_returned_value(breakpoint_record *finish, symbol *function)
{
  if (function == nullptr || find_stop_chain_element(stop_chain, finish) == nullptr)
    return;
  type *return_type = function->type != nullptr ? type_target(function->type) : nullptr;
  // A function's type is expected to have its return type as target, so a missing one is reported
  // as an internal error and not as a user mistake.
  if (return_type == nullptr)
    report_internal_error(__FILE__, __LINE__, "finish_command: function has no target type");
  // The typedef is resolved first so that a name defined as void counts as void too.
  if (type_code(resolve_typedef(return_type)) == TYPE_CODE_VOID)
    return;
  // Some structures are returned in memory and not in registers, so the value has to be fetched
  // differently for them.
  const int struct_return =
      returns_struct_in_memory(nullptr, function->value.block->start, return_type, 0);
  value_object *value = fetch_returned_value(return_type, registers_at_stop(), struct_return);
  // The value enters the history before it is printed, because the printed text contains its
  // number, as in "$5 = ".
  const int number = add_to_value_history(value);
  emit_text(uiout, "Value returned is ");
  emit_formatted_field(uiout, "wyr-result-var", "$%d", number);
  emit_text(uiout, " = ");
  // The language's printer writes to a memory stream so that its whole output can be emitted as
  // one field. The cleanup frees the stream even if printing raises an error.
  memory_field_stream *field = new_field_stream(uiout);
  cleanup_entry *guard = push_delete_field_stream_cleanup(field);
  active_language->value_print(value, field->stream, 0, 0);
  emit_stream_field(uiout, "return-value", field);
  run_cleanups(guard);
  emit_text(uiout, "\n");
}

void finish_at_stop(void *data)
{
  std::unique_ptr<finish_continuation_args> args(static_cast<finish_continuation_args *>(data));
  // The value has to be printed before the cleanups run: they delete the finish breakpoint, which
  // print_returned_value still looks up in the stop chain.
  print_returned_value(args->breakpoint, args->function);
  run_exec_cleanups(args->marker);
}

void finish_command(const char *args, int from_tty)
{
  command_argument argument = take_argument(args);
  if (argument.present)
    report_error("The \"finish\" command does not take any arguments.");
  require_program_running();
  frame_record *selected = selected_frame_if_any();
  if (selected == nullptr)
    report_error("No selected frame.");
  // The program is run until it is back in the caller, so the outermost frame, which has none,
  // cannot be finished.
  frame_record *caller = get_prev_frame(selected);
  if (caller == nullptr)
    report_error("\"finish\" not meaningful in the outermost frame.");
  clear_stepping_state();
  // The breakpoint sits where the caller will resume and is tied to the caller's frame. In a
  // recursive function a deeper activation may reach the same pc, but its frame differs, so it
  // does not count as the return.
  breakpoint_record *finish = plant_momentary_breakpoint(
      {nullptr, nullptr, 0, frame_pc_of(caller)}, frame_id_of_frame(caller), bp_finish);
  const bool async = async_path();
  // As with stepping, the deletion must wait for the stop when the command returns early, hence
  // the choice of chain.
  cleanup_entry *marker = async ? push_breakpoint_deletion_exec_cleanup(finish)
                                : push_breakpoint_deletion_cleanup(finish);
  // The function is looked up before the resume, since the selected frame will no longer exist
  // once it has returned.
  symbol *function = function_symbol_for_pc(frame_pc_of(selected));
  if (from_tty) {
    print_paged("Run till exit from ");
    display_stack_frame(selected, frame_level_of(selected), 0);
  }
  if (async)
    push_completion_step(finish_at_stop, new finish_continuation_args{finish, function, marker});
  // Asks run control to keep the registers at the stop; print_returned_value reads the returned
  // value from that copy.
  save_stop_registers = 1;
  resume_where_stopped(TARGET_SIGNAL_DEFAULT, 0);
  if (async)
    return;
  // The synchronous path does here what finish_at_stop does asynchronously, in the same order and
  // for the same reason.
  print_returned_value(finish, function);
  run_cleanups(marker);
}

void attach_to_program(const char *args, int from_tty)
{
  suppress_command_repeat();
  if (program_has_execution()) {
    if (!ask_yes_no("A program is being debugged already.  Kill it? "))
      report_error("Not killed.");
    // The old program is killed before attaching, and only with the user's consent, whoever issued
    // the command.
    active_target.target_kill();
  }
  active_target.target_attach(args, from_tty);
  active_target.target_terminal_init();
  active_target.target_terminal_inferior();
  reset_wait_state();
  clear_stepping_state();
  // Attaching itself brings the program to a stop. That stop is expected, so it is marked quiet
  // before waiting for it.
  stop_quietly = 1;
  wait_for_inferior();
  // The target finishes its own attaching only after the wait, when the program has stopped.
  active_target.target_post_attach(inferior_ptid.pid);
  finish_stop();
}

void detach_command(const char *args, int from_tty)
{
  suppress_command_repeat();
  detach_from_inferior(args, from_tty);
}

void interrupt_running_target(const char *, int)
{
  // Without asynchronous execution this does nothing, silently: a synchronous command does not
  // return until the program has stopped, so there is nothing left to interrupt.
  if (!async_path())
    return;
  suppress_command_repeat();
  active_target.target_stop();
}

void show_program_status(const char *, int from_tty)
{
  if (!program_has_execution()) {
    print_paged("The program being debugged is not being run.\n");
    return;
  }
  active_target.target_files_info(nullptr);
  print_paged("Program stopped at ");
  print_address_hex(stopped_pc, 1, out_stream);
  print_paged(".\n");
  // Only one kind of reason is shown: a finished step comes before breakpoints, and breakpoints
  // before a signal.
  if (stopped_by_step) {
    print_paged("It stopped after being stepped.\n");
  } else if (stop_chain != nullptr) {
    bpstat *cursor = stop_chain;
    int number = 0;
    // Several breakpoints may share one stop, so the whole chain is walked, with one line for each
    // number.
    while ((number = next_stop_chain_number(&cursor)) != 0) {
      if (number < 0)
        print_paged("It stopped at a breakpoint that has since been deleted.\n");
      else
        print_paged("It stopped at breakpoint %d.\n", number);
    }
  } else if (stopped_signal != 0) {
    print_paged("It stopped with signal %s, %s.\n", signal_short_name(stopped_signal),
                signal_description_text(stopped_signal));
  }
  if (!from_tty)
    print_paged("Type \"info stack\" or \"info registers\" for more information.\n");
}

}  // namespace

// attach_to_program is local to this file; this gives it a name that others can call.
void attach_command(const char *pid, int from_tty)
{
  attach_to_program(pid, from_tty);
}

// Gives 0 when the called function came back to the dummy, with the registers copied to CACHE; 1
// when a signal stopped it; 2 when it stopped anywhere else. CACHE is left untouched in the last
// two cases.
int run_call_dummy_to_completion(core_addr address, regcache *cache)
{
  clear_stepping_state();
  cleanup_entry *marker = nullptr;
  wyrarch *arch = current_wyrarch;
  // Unless the dummy is at the entry point, the breakpoint is found by going back from ADDRESS to
  // the dummy's start and adding the breakpoint's offset: 0x2004 with a start offset of 4 and a
  // breakpoint offset of 0x10 gives 0x2010.
  if (wyrarch_call_dummy_breakpoint_offset_p(arch)) {
    // A dummy at the entry point is reached by the called function's return.
    const core_addr pc = wyrarch_call_dummy_location(arch) == 4
                             ? wyrarch_call_dummy_address(arch)
                             : address - wyrarch_call_dummy_start_offset(arch) +
                                   wyrarch_call_dummy_breakpoint_offset(arch);
    breakpoint_record *b = plant_momentary_breakpoint({nullptr, nullptr, 0, pc},
                                                      frame_key{read_current_fp(), pc}, bp_call_dummy);
    b->disposition = disp_del;
    // This acts only if the call is cut short by an error; after a normal return of
    // continue_from_address it is dropped below without being run.
    marker = push_cleanup([](void *) { delete_breakpoints_after_stop(stop_chain); }, nullptr);
  }
  disable_watchpoints_before_call();
  save_stop_registers = 1;
  // Asynchronous execution is turned off so that continue_from_address returns only after the
  // stop, whose outcome is read right below. A value of -1 records that there is nothing to
  // restore.
  const int saved_async = target_can_async() ? set_async_permission(0) : -1;
  // Undoes the changes in its destructor, so watchpoints and the asynchronous setting come back on
  // every return and also when an exception passes through.
  struct restore {
    int saved;
    ~restore()
    {
      enable_watchpoints_after_call();
      if (saved >= 0)
        set_async_permission(saved);
    }
  } after{saved_async};
  continue_from_address(address, 0, 0);
  if (marker != nullptr)
    drop_cleanups(marker);
  if (stopped_by_program_signal)
    return 1;
  if (!stopped_in_call_dummy)
    return 2;
  // This relies on save_stop_registers having been set before the resume.
  regcache_cpy_no_passthrough(cache, registers_at_stop());
  return 0;
}

void register_program_commands()
{
  // Each alias is registered after the command it names, and the variable c is kept only where a
  // completer has to be attached.
  command_roots &roots = command_list_roots;
  command_list_element **top = &roots.top_list;
  command_list_element *c = register_command(
      "run", hc_running, run_program_command,
      "Start debugged program.  You may specify arguments to give it.\n"
      "Args may include \"*\", or \"[...]\"; they are expanded using \"sh\".\n"
      "Input and output redirection with \">\", \"<\", or \">>\" are also allowed.\n\n"
      "With no arguments, uses arguments last specified (with \"run\" or \"set args\").\n"
      "To cancel previous arguments and run with no arguments,\n"
      "use \"set args\" without arguments.",
      top);
  install_command_completer(c, complete_file_name);
  register_alias("r", "run", hc_running, 1, top);
  register_command("continue", hc_running, continue_command,
                   "Continue program being debugged, after signal or breakpoint.\n"
                   "If proceeding from breakpoint, a number N may be used as an argument,\n"
                   "which means to set the ignore count of that breakpoint to N - 1 (so that\n"
                   "the breakpoint won't break until the Nth time it is reached).",
                   top);
  register_alias("c", "continue", hc_running, 1, top);
  register_alias("fg", "continue", hc_running, 1, top);
  register_command("step", hc_running, step_command,
                   "Step program until it reaches a different source line.\n"
                   "Argument N means do this N times (or till program stops for another reason).",
                   top);
  register_alias("s", "step", hc_running, 1, top);
  register_command("next", hc_running, next_command,
                   "Step program, proceeding through subroutine calls.\n"
                   "Like the \"step\" command as long as subroutine calls do not happen;\n"
                   "when they do, the call is treated as one instruction.\n"
                   "Argument N means do this N times (or till program stops for another reason).",
                   top);
  register_alias("n", "next", hc_running, 1, top);
  // Tested once, at registration, so the setting must already have its value by then; changing it
  // later does not add the alias.
  if (xdb_commands)
    register_alias("S", "next", hc_running, 1, top);
  register_command("stepi", hc_running, stepi_command,
                   "Step one instruction exactly.\n"
                   "Argument N means do this N times (or till program stops for another reason).",
                   top);
  register_alias("si", "stepi", hc_aliases, 0, top);
  register_command("nexti", hc_running, nexti_command,
                   "Step one instruction, but proceed through subroutine calls.\n"
                   "Argument N means do this N times (or till program stops for another reason).",
                   top);
  register_alias("ni", "nexti", hc_aliases, 0, top);
  c = register_command("until", hc_running, until_command,
                       "Execute until the program reaches a source line greater than the current\n"
                       "or a specified line or address or function (same args as break command).\n"
                       "Execution will also stop upon exit from the current stack frame.",
                       top);
  install_command_completer(c, complete_location);
  register_alias("u", "until", hc_running, 1, top);
  c = register_command("advance", hc_running, advance_command,
                       "Continue the program up to the given location (same form as args for break command).\n"
                       "Execution will also stop upon exit from the current stack frame.",
                       top);
  install_command_completer(c, complete_location);
  c = register_command("jump", hc_running, jump_command,
                       "Continue program being debugged at specified line or address.\n"
                       "Give as argument either LINENUM or *ADDR, where ADDR is an expression\n"
                       "for an address to start at.",
                       top);
  install_command_completer(c, complete_location);
  register_command("signal", hc_running, signal_command,
                   "Continue program giving it signal specified by the argument.\n"
                   "An argument of \"0\" means continue program without giving it a signal.",
                   top);
  register_command("finish", hc_running, finish_command,
                   "Execute until selected stack frame returns.\n"
                   "Upon return, the value returned is printed and put in the value history.",
                   top);
  register_command("attach", hc_running, attach_to_program,
                   "Attach to a process or file outside of WYR.\n"
                   "This command attaches to another target, of the same type as your last\n"
                   "\"target\" command (\"info files\" will show your target stack).\n"
                   "The command may take as argument a process id or a device file.\n"
                   "For a process id, you must have permission to send the process a signal,\n"
                   "and it must have the same effective uid as the debugger.\n"
                   "When using \"attach\" with a process id, the debugger finds the\n"
                   "program running in the process, looking first in the current working\n"
                   "directory, or (if not found there) using the source file search path\n"
                   "(see the \"directory\" command).  You can also use the \"file\" command\n"
                   "to specify the program, and to load its symbol table.",
                   top);
  register_command("detach", hc_running, detach_command,
                   "Detach a process or file previously attached.\n"
                   "If a process, it is no longer traced, and it continues its execution.  If\n"
                   "you were debugging a file, the file is closed and the debugger no longer\n"
                   "accesses it.",
                   top);
  register_command("interrupt", hc_running, interrupt_running_target,
                   "Interrupt the execution of the debugged program.", top);
  register_info_command("program", show_program_status, "Execution status of the program.");
}
