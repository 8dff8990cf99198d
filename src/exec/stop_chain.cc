// The stop chain: which breakpoints, watchpoints and catchpoints explain a
// stop, with the watchpoint checks, the frame test, conditions and ignore
// counts; the one action run control takes from it through the decision
// table; the message of the stop; and the command lists the stop runs.

#include "exec/stop_chain.h"

#include "cli/scripts.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_out.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/target.h"
#include "support/scope_guard.h"
#include "values/evaluate.h"
#include "values/value_arithmetic.h"
#include "values/value_object.h"
#include "values/values.h"

#include <string>

// Walks the breakpoint list after a stop and builds a linked chain with one element for a record
// that may explain it, then folds that chain into a single action through a table.
// build_stop_chain must come first: its checks set the stop, print and print_it marks that the
// decision and the message read later. Elements own their command copy and old value but only
// point at the breakpoint record, so a deleted record has to be forgotten here. The current
// exception event is shared between the walk, the classification and the printing.
bpstat *stop_chain = nullptr;

namespace {

// The decision table: row = the element's class, column = the action so
// far, cell = the new action.
constexpr int stop_action_count = 11;
// Rows follow the numbering of element_class, so a new class needs its row at the matching index.
// Row 0 returns the column unchanged, and column 10 stays 10 in all rows. Order in the chain can
// matter: a signal trampoline followed by a library event gives 8, the reverse gives 9.
constexpr int stop_class_count = 12;
constexpr int decision_table[stop_class_count][stop_action_count] = {
    /* no effect */ {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
    /* watchpoint, silent */ {1, 1, 2, 1, 1, 1, 1, 7, 8, 9, 10},
    /* watchpoint, noisy */ {2, 2, 2, 2, 2, 2, 2, 7, 8, 9, 10},
    /* breakpoint, no stop */ {3, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10},
    /* breakpoint, silent */ {1, 1, 2, 1, 1, 1, 1, 7, 8, 9, 10},
    /* breakpoint, noisy */ {2, 2, 2, 2, 2, 2, 2, 7, 8, 9, 10},
    /* longjmp */ {4, 1, 2, 4, 4, 2, 2, 7, 8, 9, 10},
    /* longjmp resume */ {5, 1, 2, 6, 2, 2, 2, 7, 8, 9, 10},
    /* step resume */ {7, 7, 7, 7, 7, 7, 7, 7, 8, 9, 10},
    /* signal trampoline */ {8, 8, 8, 8, 8, 8, 8, 8, 8, 9, 10},
    /* shared-library event */ {9, 9, 9, 9, 9, 9, 9, 9, 8, 9, 10},
    /* library catchpoint */ {10, 10, 10, 10, 10, 10, 10, 10, 8, 10, 10},
};

// The values index the rows of decision_table directly; renumbering one without moving its row
// silently changes what stops do.
enum element_class : int {
  no_effect = 0,
  watchpoint_silent = 1,
  watchpoint_noisy = 2,
  breakpoint_no_stop = 3,
  breakpoint_silent = 4,
  breakpoint_noisy = 5,
  longjmp_class = 6,
  longjmp_resume_class = 7,
  step_resume_class = 8,
  sigtramp_class = 9,
  shlib_event_class = 10,
  library_catchpoint_class = 11,
};

// The answers of the watchpoint check.
enum watch_check : int { watch_deleted = 1, watch_changed = 2, watch_unchanged = 3 };

// An element starts out as stopping, printing and with print_it 0, so the later checks only have
// to take something away.
bpstat *new_element(breakpoint_record *b)
{
  return new bpstat{nullptr, b, nullptr, nullptr, true, true, 0};
}

// Clearing old_value after freeing lets clear_stop_chain run later on a chain whose actions are
// already gone without freeing the value twice.
void free_element_actions(bpstat *element)
{
  free_control_nodes(&element->commands);
  if (element->old_value != nullptr) {
    free_value(element->old_value);
    element->old_value = nullptr;
  }
}

// The current exception event of the target, for the exception
// catchpoints.
exception_event_record *current_exception_event = nullptr;

// Compares the expression's present value with the one stored in the breakpoint. On a change the
// stored value moves into the element and the new one takes its place: for x going from 3 to 5,
// old_value holds 3 and watch_value 5, which is what print_watch_values shows. Without a scope
// block the frame search is skipped.
int check_watchpoint(bpstat *element)
{
  breakpoint_record *b = element->breakpoint;
  bool in_scope = true;
  if (b->watch_scope_block != nullptr) {
    rebuild_frame_chain();
    // In a function's epilogue the frame chain is read from registers the
    // function is restoring: the watched frame may look gone (or another
    // frame may look like it) until the return is done.
    frame_record *innermost = innermost_frame();
    if (innermost != nullptr &&
        wyrarch_in_function_epilogue_p(current_wyrarch, frame_pc_of(innermost)))
      return watch_unchanged;
    // The watched frame is found by its id and selected, so that locals in the expression are read
    // from that frame and not from a deeper call that happens to be innermost.
    frame_record *frame = find_frame_with_id(b->watch_frame);
    if (frame != nullptr)
      set_selected_frame(frame);
    else
      in_scope = false;
  }
  if (!in_scope) {
    if (uiout_is_machine_like(uiout))
      emit_string_field(uiout, "reason", "watchpoint-scope");
    emit_text(uiout, "\nWatchpoint ");
    emit_int_field(uiout, "wpnum", b->number);
    emit_text(uiout, " deleted because the program has left the block in\n"
                     "which its expression is valid.\n");
    // The record is only marked, because this stop still goes on to use it for the frame test, the
    // condition and the commands.
    mark_for_deletion_at_next_stop(b);
    return watch_deleted;
  }
  // The mark bounds the temporaries of this evaluation, so that both ways out below free them and
  // nothing older.
  value_object *mark = value_chain_mark();
  value_object *now = evaluate_parsed_expression(b->watch_expression.get());
  // A lazy value has not read its contents yet. Fetching now fixes them as of this stop; otherwise
  // the value kept for the next comparison could be read after the memory had changed again.
  if (now->lazy)
    fetch_lazy_contents(now);
  // With no stored value yet, the check falls through and answers watch_changed, leaving old_value
  // null; print_by_kind then prints nothing for a plain or hardware watchpoint.
  if (b->watch_value != nullptr && values_equal(b->watch_value, now)) {
    free_values_to_mark(mark);
    return watch_unchanged;
  }
  // The new value must leave the chain before the temporaries are freed, since it outlives them in
  // the breakpoint record.
  unchain_value(now);
  free_values_to_mark(mark);
  if (element->old_value != nullptr)
    free_value(element->old_value);
  // Ownership moves without a copy: the element now frees the previous value, and the record keeps
  // the new one.
  element->old_value = b->watch_value;
  b->watch_value = now;
  return watch_changed;
}

// The watchpoint check under the catcher; a failed evaluation deletes the
// watchpoint at this stop.
int guarded_watchpoint_check(bpstat *element)
{
  breakpoint_record *b = element->breakpoint;
  const std::string prefix = format_string("Error evaluating expression for watchpoint %d\n", b->number);
  // A result of 0 means the call was cut short by an error, which is why the watch_check answers
  // start at 1.
  const int answer = guarded_call([element] { return check_watchpoint(element); }, prefix.c_str(), RETURN_MASK_ALL);
  if (answer == 0) {
    print_paged("Watchpoint %d deleted.\n", b->number);
    mark_for_deletion_at_next_stop(b);
    return watch_deleted;
  }
  return answer;
}

// Setting print_it to 1 makes print_element pass over the element, which nevertheless stays in the
// chain.
void does_not_stop(bpstat *element)
{
  element->print_it = 1;
  element->stop = false;
}

// Whether ADDRESS lies in one of the values B watches in hardware.
bool address_in_watched_values(breakpoint_record *b, core_addr address)
{
  for (value_object *v = b->watch_value_chain; v != nullptr; v = v->next) {
    if (v->lval_kind != lv_memory || v->lazy)
      continue;
    // The range is half open: a 4-byte value at 0x1000 matches 0x1000 to 0x1003 and not 0x1004.
    const core_addr start = v->location + static_cast<core_addr>(v->offset);
    if (address >= start && address < start + static_cast<core_addr>(value_type_length(v)))
      return true;
  }
  return false;
}

// Whether the record's event happened at this stop (step 4 of the walk).
bool event_happened(breakpoint_record *b)
{
  switch (b->kind) {
  case bp_catch_load:
  case bp_catch_unload:
    return false;
  case bp_catch_fork:
  case bp_catch_vfork:
  case bp_catch_exec:
    // No target reports forks or new images.
    return false;
  case bp_catch_catch:
  case bp_catch_throw: {
    exception_event_record *event = active_target.get_current_exception_event();
    if (event == nullptr)
      return false;
    // Kept beyond the walk because stop_chain_element_class and print_by_kind compare its kind
    // with the catchpoint's to tell a catch from a throw.
    current_exception_event = event;
    return true;
  }
  default:
    return true;
  }
}

// Watchpoints and the catch kinds from bp_catch_fork to bp_catch_throw pass without an address
// test, and later steps decide about them. The range comparison depends on those kinds staying
// adjacent in their enum.
bool hit_at(const breakpoint_record *b, core_addr breakpoint_address, core_addr stop_pc)
{
  if (is_watchpoint_kind(b->kind) || (b->kind >= bp_catch_fork && b->kind <= bp_catch_throw))
    return true;
  // A software trap can leave the pc past the breakpoint, while a hardware breakpoint is compared
  // with the pc as reported. With an adjustment of 1 and a stop at 0x1001, a software breakpoint
  // must be at 0x1000 and a hardware one at 0x1001.
  const core_addr wanted = b->kind == bp_hardware_breakpoint ? stop_pc : breakpoint_address;
  return b->address == wanted && !in_unmapped_overlay(b);
}

// 1 the condition holds or could not be tested, 0 it is false.
bool condition_holds(breakpoint_record *b)
{
  // An earlier watchpoint check may have left the watched frame selected; the condition must be
  // evaluated in the frame where the program stopped.
  set_selected_frame(innermost_frame());
  const int answer = guarded_call(
      [b] {
        value_object *mark = value_chain_mark();
        const bool truth = value_is_true(evaluate_parsed_expression(b->condition.get()));
        free_values_to_mark(mark);
        // False is answered as 2 because 0 is what guarded_call gives on an error, and an error
        // has to count as a condition that holds.
        return truth ? 1 : 2;
      },
      "Error in testing breakpoint condition:\n", RETURN_MASK_ALL);
  // An error leaves the evaluation before its own values are freed, so the whole value chain is
  // emptied here.
  free_all_chained_values();
  return answer != 2;
}

// The element stops the program: its disposition, its silence and its
// commands (a leading "silent" line silences it and is not run).
void stops_the_program(bpstat *element)
{
  breakpoint_record *b = element->breakpoint;
  // Disabling takes effect from the next walk; the present stop still goes ahead.
  if (b->disposition == disp_disable)
    b->enable_state = bp_disabled;
  if (b->silent)
    element->print = false;
  const control_node *commands = b->commands;
  if (commands != nullptr && commands->kind == plain_control && commands->line == "silent") {
    element->print = false;
    commands = commands->next;
  }
  // The element gets its own copy, so commands that change or delete the breakpoint do not pull
  // the list away while it runs.
  element->commands = copy_control_nodes(commands);
}

// Steps 6 to 12 of the walk for one element: false when the record was
// not hit after all and the next record is taken.
bool decide_element(bpstat *element, bool *real_breakpoint_hit)
{
  // Works in two stages: first whether the record was really hit, then whether the hit stops the
  // program. A false result leaves the element in the chain with stop cleared; a true result may
  // also have stop cleared, by the frame, the condition or the ignore count.
  breakpoint_record *b = element->breakpoint;
  if (b->kind == bp_watchpoint || b->kind == bp_hardware_watchpoint) {
    switch (guarded_watchpoint_check(element)) {
    case watch_deleted:
      // The scope or error message is already out, so print_it 2 keeps print_element from adding a
      // message of its own.
      element->print_it = 2;
      break;
    case watch_changed:
      b->hit_count++;
      break;
    default:
      does_not_stop(element);
      return false;
    }
  } else if (b->kind == bp_read_watchpoint || b->kind == bp_access_watchpoint) {
    const core_addr address = active_target.target_stopped_data_address();
    // Address 0 is taken as no data address, so the watchpoint does not explain the stop.
    if (address == 0 || !address_in_watched_values(b, address)) {
      does_not_stop(element);
      return false;
    }
    const int answer = guarded_watchpoint_check(element);
    if (answer == watch_deleted) {
      element->print_it = 2;
    } else if (answer == watch_changed && b->kind == bp_read_watchpoint) {
      // A changed value means the location was written, which a read watchpoint does not report.
      // The check has already stored the new value, so the next comparison starts from it.
      does_not_stop(element);
      return false;
    } else {
      // An unchanged value still counts as a hit here, because the access itself is the event.
      b->hit_count++;
    }
  } else {
    b->hit_count++;
    *real_breakpoint_hit = true;
  }

  // A hit in another frame does not stop, but unlike a false condition it keeps its hit count.
  if (frame_key_valid(b->frame) && !frame_keys_equal(b->frame, frame_id_of_frame(innermost_frame()))) {
    element->stop = false;
  } else if (b->condition != nullptr && !condition_holds(b)) {
    element->stop = false;
    // Takes back the count added above, so hit_count leaves out hits whose condition was false.
    b->hit_count--;
  } else if (b->ignore_count > 0) {
    // Reached only after the frame and condition tests, so hits failing those do not use up the
    // count. With an ignore count of 2, two qualifying hits pass and the third stops.
    b->ignore_count--;
    remember_breakpoint_change();
    element->stop = false;
  } else {
    stops_the_program(element);
  }
  return true;
}

// The print result of one element: -1 undecided, 0 source and location,
// 1 source only, 2 nothing more.
int print_element(bpstat *element);

}  // namespace

// Appends through a tail pointer, so the chain keeps the order of breakpoint_list; the decision,
// the message and the command lists all follow that order. The caller owns the result, which is
// null when no record matches.
bpstat *build_stop_chain(core_addr *stop_pc, int not_at_breakpoint)
{
  const core_addr adjustment = wyrarch_decr_pc_after_break(current_wyrarch);
  const core_addr breakpoint_address = not_at_breakpoint ? *stop_pc : *stop_pc - adjustment;
  bpstat *chain = nullptr;
  bpstat **tail = &chain;
  bool real_breakpoint_hit = false;
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    // Taken before the checks, so that work done on this record cannot lose the place in the list.
    next = b->next;
    if (b->enable_state == bp_disabled || b->enable_state == bp_shlib_disabled ||
        b->enable_state == bp_call_disabled)
      continue;
    if (!hit_at(b, breakpoint_address, *stop_pc) || !event_happened(b))
      continue;
    bpstat *element = new_element(b);
    *tail = element;
    tail = &element->next;
    if (decide_element(element, &real_breakpoint_hit) && (!element->stop || !element->print))
      element->print_it = 1;
  }
  if (real_breakpoint_hit && chain != nullptr && chain->breakpoint->kind != bp_hardware_breakpoint &&
      adjustment != 0) {
    *stop_pc = breakpoint_address;
    // The caller's stop_pc and the thread's register are moved back together; otherwise the
    // program would resume past the start of the instruction the breakpoint replaced. With an
    // adjustment of 1, 0x1001 becomes 0x1000. A hardware breakpoint at the head of the chain
    // suppresses this.
    write_thread_pc(breakpoint_address, inferior_ptid);
  }
  // An expression such as *p can compare equal although p now points elsewhere, so an equal value
  // does not prove the inserted watch still fits. Only the head of the chain is tested.
  if (chain != nullptr && !chain->stop && is_hardware_watchpoint_kind(chain->breakpoint->kind)) {
    remove_breakpoints_from_inferior();
    insert_breakpoints_into_inferior();
  }
  return chain;
}

// Translates kind, stop and print into a table row. call_dummy is only ever set to true here,
// never cleared, so the caller must initialize it and one dummy element marks the whole chain.
int stop_chain_element_class(const bpstat *element, bool *call_dummy)
{
  const breakpoint_record *b = element->breakpoint;
  const bool stops = element->stop;
  const bool prints = element->print;
  const auto stopping = [&](element_class silent, element_class noisy, element_class neither) {
    return !stops ? neither : prints ? noisy : silent;
  };
  switch (b->kind) {
  case bp_breakpoint:
  case bp_hardware_breakpoint:
  case bp_until:
  case bp_finish:
  case bp_catch_fork:
  case bp_catch_vfork:
  case bp_catch_exec:
    return stopping(breakpoint_silent, breakpoint_noisy, breakpoint_no_stop);
  case bp_watchpoint:
  case bp_hardware_watchpoint:
  case bp_read_watchpoint:
  case bp_access_watchpoint:
    return stopping(watchpoint_silent, watchpoint_noisy, no_effect);
  case bp_longjmp:
    return longjmp_class;
  case bp_longjmp_resume:
    return longjmp_resume_class;
  case bp_step_resume:
    // A step-resume breakpoint that failed its frame test must not claim the strong step-resume
    // row.
    return stops ? step_resume_class : breakpoint_no_stop;
  case bp_through_sigtramp:
    return sigtramp_class;
  case bp_watchpoint_scope:
  case bp_thread_event:
  case bp_overlay_event:
    return breakpoint_no_stop;
  case bp_call_dummy:
    *call_dummy = true;
    return breakpoint_silent;
  case bp_shlib_event:
    return shlib_event_class;
  case bp_catch_load:
  case bp_catch_unload:
    return stops ? library_catchpoint_class : no_effect;
  case bp_catch_catch:
  case bp_catch_throw: {
    const int wanted = b->kind == bp_catch_catch ? 1 : 0;
    // A catch and a throw catchpoint can both be in the chain for one event; only the one matching
    // the event's kind may stop.
    if (current_exception_event == nullptr || current_exception_event->kind != wanted)
      return breakpoint_no_stop;
    return stopping(breakpoint_silent, breakpoint_noisy, breakpoint_no_stop);
  }
  default:
    return no_effect;
  }
}

int stop_chain_table_cell(int element_class, int action)
{
  // The table is a plain array, so both indexes are checked before the lookup.
  wyr_assert(element_class >= 0 && element_class < stop_class_count);
  wyr_assert(action >= 0 && action < stop_action_count);
  return decision_table[element_class][action];
}

// Feeds the action so far back in as the next column, starting from 0, which is also the answer
// for an empty chain. A silent breakpoint followed by a noisy one goes 0, 1, 2; the reverse order
// stays at 2.
stop_chain_action stop_chain_decision(bpstat *chain)
{
  int action = 0;
  bool call_dummy = false;
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    // An element whose breakpoint was deleted has a null record and no longer has a say.
    if (element->breakpoint == nullptr || element->breakpoint->kind == bp_none)
      continue;
    action = stop_chain_table_cell(stop_chain_element_class(element, &call_dummy), action);
  }
  return {static_cast<stop_chain_what>(action), call_dummy ? 1 : 0};
}

namespace {

// The announcement and the old and new values of a watchpoint that
// triggered; FIELD names the new value's field.
void print_watch_values(bpstat *element, const char *old_label, const char *new_field)
{
  // A null old_label means there is no old value to show, and only the present one is printed.
  breakpoint_record *b = element->breakpoint;
  mention_breakpoint(b);
  cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, "value");
  const auto print_value_field = [](const char *field_name, value_object *v) {
    memory_field_stream *field = new_field_stream(uiout);
    // The cleanup deletes the field stream even if printing the value ends in an error.
    cleanup_entry *back_to = push_delete_field_stream_cleanup(field);
    if (v != nullptr)
      print_whole_value(v, field->stream, 0, 2);
    emit_stream_field(uiout, field_name, field);
    run_cleanups(back_to);
  };
  if (old_label != nullptr) {
    emit_text(uiout, old_label);
    print_value_field("old", element->old_value);
    // Dropped once shown, so printing the chain again does not announce the same change for a
    // plain or hardware watchpoint.
    free_value(element->old_value);
    element->old_value = nullptr;
    emit_text(uiout, "\nNew value = ");
  } else {
    emit_text(uiout, "\nValue = ");
  }
  print_value_field(new_field, b->watch_value);
  run_cleanups(tuple);
  emit_text(uiout, "\n");
}

void emit_reason(const char *reason)
{
  if (uiout_is_machine_like(uiout))
    emit_string_field(uiout, "reason", reason);
}

void print_catch_position(const exception_event_record *event, bool throw_side)
{
  const char *file = throw_side ? event->throw_file : event->catch_file;
  const int line = throw_side ? event->throw_line : event->catch_line;
  if (file != nullptr && line != 0)
    print_paged("%s:%d", file, line);
  else
    print_paged("unknown");
}

// A result of -1 sends print_stop_chain on to the next element, even when something was printed:
// watchpoints write their values and still return -1, so a breakpoint at the same stop is
// announced too.
int print_by_kind(bpstat *element)
{
  breakpoint_record *b = element->breakpoint;
  if (b == nullptr)
    return -1;
  switch (b->kind) {
  case bp_breakpoint:
  case bp_hardware_breakpoint:
    annot_breakpoint(b->number);
    emit_text(uiout, "\nBreakpoint ");
    emit_reason("breakpoint-hit");
    emit_int_field(uiout, "bkptno", b->number);
    emit_text(uiout, ", ");
    return 0;
  case bp_until:
    emit_reason("location-reached");
    return -1;
  case bp_finish:
    emit_reason("function-finished");
    return -1;
  case bp_watchpoint:
  case bp_hardware_watchpoint:
    // Null when there was no earlier value to compare with, or when the change was already
    // printed.
    if (element->old_value == nullptr)
      return -1;
    annot_watchpoint(b->number);
    emit_reason("watchpoint-trigger");
    print_watch_values(element, "\nOld value = ", "new");
    return -1;
  case bp_read_watchpoint:
    emit_reason("read-watchpoint-trigger");
    print_watch_values(element, nullptr, "value");
    return -1;
  case bp_access_watchpoint:
    if (element->old_value != nullptr) {
      annot_watchpoint(b->number);
      emit_reason("access-watchpoint-trigger");
      print_watch_values(element, "\nOld value = ", "new");
    } else {
      emit_reason("access-watchpoint-trigger");
      print_watch_values(element, nullptr, "new");
    }
    return -1;
  case bp_shlib_event:
    print_paged("Stopped due to shared library event\n");
    return 2;
  case bp_thread_event:
    print_paged("Thread Event Breakpoint: wyr should not stop!\n");
    return 2;
  case bp_overlay_event:
    print_paged("Overlay Event Breakpoint: wyr should not stop!\n");
    return 2;
  case bp_catch_load:
  case bp_catch_unload:
    annot_catchpoint(b->number);
    print_paged("\nCatchpoint %d (%s %s), ", b->number, b->kind == bp_catch_load ? "loaded" : "unloaded",
                b->triggered_library_name != nullptr ? b->triggered_library_name.get() : "");
    return 0;
  case bp_catch_fork:
  case bp_catch_vfork:
    annot_catchpoint(b->number);
    print_paged("\nCatchpoint %d (%s process %d), ", b->number, b->kind == bp_catch_fork ? "forked" : "vforked",
                b->forked_pid);
    return 0;
  case bp_catch_exec:
    annot_catchpoint(b->number);
    print_paged("\nCatchpoint %d (exec'd %s), ", b->number,
                b->exec_pathname != nullptr ? b->exec_pathname.get() : "");
    return 0;
  case bp_catch_catch:
  case bp_catch_throw: {
    const int wanted = b->kind == bp_catch_catch ? 1 : 0;
    if (current_exception_event == nullptr || current_exception_event->kind != wanted)
      return -1;
    annot_catchpoint(b->number);
    print_paged(b->kind == bp_catch_catch ? "\nCatchpoint %d (exception caught), "
                                          : "\nCatchpoint %d (exception thrown), ",
                b->number);
    print_paged("throw location ");
    print_catch_position(current_exception_event, true);
    print_paged(", catch location ");
    print_catch_position(current_exception_event, false);
    print_paged("\n");
    return 1;
  }
  default:
    return -1;
  }
}

// Acts on what the walk recorded: 0 prints by kind, 1 skips the element, and 2 asks for source and
// location because the watchpoint's message went out during the check.
int print_element(bpstat *element)
{
  switch (element->print_it) {
  case 0:
    return print_by_kind(element);
  case 1:
    return -1;
  case 2:
    return 0;
  default:
    report_internal_error(__FILE__, __LINE__, "print_bp_stop_message: unrecognized enum value");
  }
}

// Only the link and the old value go. The element and its copied commands remain, so the commands
// of a deleted breakpoint can still run.
void forget_breakpoint_in_chain(bpstat *chain, breakpoint_record *record)
{
  for (bpstat *element = chain; element != nullptr; element = element->next)
    if (element->breakpoint == record) {
      element->breakpoint = nullptr;
      if (element->old_value != nullptr) {
        free_value(element->old_value);
        element->old_value = nullptr;
      }
    }
}

// Set while the command lists run, so that a list running them again
// does not recurse.
bool running_stop_commands = false;

}  // namespace

bool stop_commands_running()
{
  return running_stop_commands;
}

void forget_breakpoint_in_stop_chain(bpstat *chain, breakpoint_record *record)
{
  forget_breakpoint_in_chain(chain, record);
}

// The first element with a result of 0 or more ends the walk, so later elements print nothing.
int print_stop_chain(bpstat *chain)
{
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    const int result = print_element(element);
    if (result >= 0)
      return result;
  }
  return -1;
}

// Takes the address of the chain pointer because a command may resume the program and replace the
// chain; a plain pointer would then refer to freed elements.
void run_stop_command_lists(bpstat **holder)
{
  if (running_stop_commands)
    return;
  running_stop_commands = true;
  // Clears the flag on the way out even when a command ends in an error; otherwise later stops
  // would never run their commands.
  scope_guard done([] { running_stop_commands = false; });
again:
  // Reset before each pass, so that a nonzero value below means a command of this pass resumed the
  // program.
  resumed_since_stop = 0;
  for (bpstat *element = *holder; element != nullptr; element = element->next) {
    for (control_node *node = element->commands; node != nullptr; node = node->next) {
      run_control_node(node);
      // After a resume neither node nor element may be touched again, so the loop starts over from
      // the chain now in the holder.
      if (resumed_since_stop)
        goto again;
    }
    // Freed once the list has run to its end, so it is not run a second time for the same stop.
    free_control_nodes(&element->commands);
  }
}

// Empties the caller's pointer before freeing, so the holder does not refer to a half-deleted
// chain. An empty chain is fine.
void clear_stop_chain(bpstat **holder)
{
  bpstat *element = *holder;
  *holder = nullptr;
  while (element != nullptr) {
    bpstat *next = element->next;
    free_element_actions(element);
    delete element;
    element = next;
  }
}

// Elements, commands and old values are duplicated, so the copy and the original can be cleared
// independently. The breakpoint records stay shared, so a deleted record must be forgotten in both
// chains.
bpstat *copy_stop_chain(bpstat *chain)
{
  bpstat *copy = nullptr;
  bpstat **tail = &copy;
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    // The member-wise copy first shares the next link, the commands and the old value; the lines
    // below replace them before either chain can free the other's data.
    bpstat *twin = new bpstat(*element);
    twin->next = nullptr;
    twin->commands = copy_control_nodes(element->commands);
    if (element->old_value != nullptr) {
      twin->old_value = duplicate_value(element->old_value);
      // Taken off the value chain so that freeing temporaries does not destroy a value the copy
      // owns.
      unchain_value(twin->old_value);
    }
    *tail = twin;
    tail = &twin->next;
  }
  return copy;
}

// Keeps the elements, so the chain still tells which breakpoints explained the stop, with no
// commands left to run.
void clear_stop_chain_actions(bpstat *chain)
{
  for (bpstat *element = chain; element != nullptr; element = element->next)
    free_element_actions(element);
}

// A null record finds nothing, although elements of deleted breakpoints do hold null.
bpstat *find_stop_chain_element(bpstat *chain, breakpoint_record *record)
{
  for (bpstat *element = chain; element != nullptr; element = element->next)
    if (element->breakpoint == record && record != nullptr)
      return element;
  return nullptr;
}

breakpoint_record *bpstat_find_step_resume_breakpoint(bpstat *chain)
{
  if (chain == nullptr)
    report_error("Internal error (bpstat_find_step_resume_breakpoint)");
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    breakpoint_record *b = element->breakpoint;
    // A step-resume breakpoint set for another thread is passed over; finding none is reported as
    // an error and not as a null result.
    if (b != nullptr && b->kind == bp_step_resume && breakpoint_applies_to_current_thread(b->thread))
      return b;
  }
  report_error("Internal error (no step_resume breakpoint found)");
}

// Advances the cursor with each call. A chain of breakpoint 3, a deleted one and breakpoint 5
// yields 3, -1, 5 and then 0 for the end.
int next_stop_chain_number(bpstat **cursor)
{
  bpstat *element = *cursor;
  if (element == nullptr)
    return 0;
  *cursor = element->next;
  return element->breakpoint != nullptr ? element->breakpoint->number : -1;
}

int software_watchpoints_enabled()
{
  // Only enabled records of kind bp_watchpoint count; the hardware, read and access kinds do not.
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->kind == bp_watchpoint && b->enable_state == bp_enabled)
      return 1;
  return 0;
}

// This overload works on the global chain; a copy from copy_stop_chain needs the one that takes a
// chain.
void forget_breakpoint_in_stop_chain(breakpoint_record *record)
{
  forget_breakpoint_in_chain(stop_chain, record);
}
