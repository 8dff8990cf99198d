// Breakpoints reach the target only while the program runs: every enabled
// breakpoint, watchpoint and catchpoint goes in just before a resume and
// comes out at the stop.  Also the resets of the list for a new run and a
// new image, and the questions run control asks about a pc.

#include "exec/stop_chain.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/memory.h"
#include "core/pager.h"
#include "exec/frame.h"
#include "exec/target.h"
#include "exec/threads.h"
#include "symtab/overlays.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_object.h"

#include <string>
#include <vector>

// Moves the records of the shared breakpoint list into and out of the running program. An
// insertion pass sends each enabled record to the helper for its kind, notes in the record's
// inserted flag what went in, and takes it all out again if anything failed. Removal trusts that
// flag and, for hardware watchpoints, the value chain kept at insertion; both directions pick the
// watched values through one filter, so they name the same addresses. The resets clear the flags
// without asking the target, and the pc queries read only the list, whether or not anything is
// planted.
bool is_watched_value(value_object *v, bool first)
{
  if (v->lval_kind != lv_memory || v->lazy)
    return false;
  if (first)
    return true;
  const type_kind code = type_code(resolve_typedef(v->type));
  return code != TYPE_CODE_ARRAY && code != TYPE_CODE_STRUCT;
}

namespace {

// The watch type the target is told: 0 write, 1 read, 2 access.
int watch_type_of(breakpoint_kind kind)
{
  return kind == bp_read_watchpoint ? 1 : kind == bp_access_watchpoint ? 2 : 0;
}

// Every kind but the watchpoints and the fork, vfork, exec and exception
// catchpoints is planted as an instruction at its address.
bool is_code_kind(breakpoint_kind kind)
{
  // Relies on the enum order: the fork, vfork, exec, catch and throw kinds must stay contiguous,
  // from bp_catch_fork to bp_catch_throw. A kind placed between them would no longer be planted as
  // an instruction.
  return !is_watchpoint_kind(kind) && !(kind >= bp_catch_fork && kind <= bp_catch_throw);
}

bool is_process_catchpoint_kind(breakpoint_kind kind)
{
  // Depends on the same enum order, with bp_catch_exec as the last of the three process events.
  return kind >= bp_catch_fork && kind <= bp_catch_exec;
}

bool overlay_copy_needed(const breakpoint_record *b)
{
  // True when the instruction must also go in at the section's load address, so that it is there
  // when the program copies the overlay in. With overlay events enabled no such copy is planted.
  return overlay_mode != overlay_off && b->section != nullptr && is_overlay_section(b->section) &&
         !overlay_events_enabled;
}

template <typename Action>
void for_each_watched_value(breakpoint_record *b, Action action)
{
  // Only the head of the chain counts as first, and there an array or struct is watched whole.
  // Further down, arrays and structs are passed over and only smaller values are watched.
  bool first = true;
  for (value_object *v = b->watch_value_chain; v != nullptr; v = v->next) {
    if (is_watched_value(v, first))
      action(v->location + static_cast<core_addr>(v->offset), value_type_length(v));
    first = false;
  }
}

// Gives the watchpoint its first value when it has none.
void read_first_watch_value(breakpoint_record *b)
{
  // An existing value is kept, since it is what later changes are compared with. The reset for a
  // new run clears it to force a fresh read here.
  if (b->watch_value != nullptr || b->watch_expression == nullptr)
    return;
  value_object *v = evaluate_parsed_expression(b->watch_expression.get());
  // Taken off the value chain because the record keeps the value beyond this command; the reset
  // frees it with free_value.
  unchain_value(v);
  if (v->lazy)
    fetch_lazy_contents(v);
  b->watch_value = v;
}

// What one insertion pass gathers: the messages, whether a hardware
// resource ran out, the last failure, and the records it put in.
struct insertion_pass {
  std::string messages = "Warning:\n";
  bool hardware_failure = false;
  // Zero means that nothing failed. Each failure overwrites the one before, so only the messages
  // tell of them all.
  int failure = 0;
  // Holds bare pointers, so no record may be destroyed while a pass is under way. That is why a
  // watchpoint out of scope is only marked for deletion.
  std::vector<breakpoint_record *> inserted;
  bool succeeded = false;
};

// The clean-up of a pass: a pass that did not succeed takes out what it
// put in.
void finish_insertion_pass(void *data)
{
  auto *pass = static_cast<insertion_pass *>(data);
  // Runs on normal ends and on errors alike. The flag is tested again because
  // remove_one_breakpoint works only from what is still in the target.
  if (!pass->succeeded)
    for (breakpoint_record *b : pass->inserted)
      if (b->inserted)
        remove_one_breakpoint(b, 1);
  // The clean-up owns the pass, so the pass must not be touched once the clean-ups have run.
  delete pass;
}

void insert_code_breakpoint(breakpoint_record *b, insertion_pass &pass)
{
  if (overlay_copy_needed(b)) {
    if (b->kind == bp_hardware_breakpoint) {
      report_warning("hardware breakpoint %d not supported in overlay!\n", b->number);
    } else if (active_target.target_insert_breakpoint(to_load_address(b->address, b->section),
                                                      reinterpret_cast<char *>(b->shadow_contents)) != 0) {
      pass.messages += format_string("Overlay breakpoint %d failed: in ROM?", b->number);
    }
    // While the section is unmapped its run address may hold another overlay's code, so nothing is
    // planted there and the record is not marked inserted.
    if (!is_overlay_section_mapped(b->section))
      return;
  }
  char *shadow = reinterpret_cast<char *>(b->shadow_contents);
  const int result = b->kind == bp_hardware_breakpoint ? active_target.target_insert_hw_breakpoint(b->address, shadow)
                                                       : active_target.target_insert_breakpoint(b->address, shadow);
  if (result == 0) {
    b->inserted = true;
    pass.inserted.push_back(b);
    return;
  }
  // A failure does not end the pass: the remaining records are still tried, so that one error can
  // report all the refusals together.
  pass.failure = result;
  if (b->kind == bp_hardware_breakpoint) {
    pass.messages += format_string("Cannot insert hardware breakpoint %d.\n", b->number);
    pass.hardware_failure = true;
    return;
  }
  pass.messages += format_string("Cannot insert breakpoint %d.\n", b->number);
  pass.messages += format_string("Error accessing memory address 0x%s: %s.\n", address_hex_short(b->address),
                                 errno_text(result));
}

// Evaluates the expression in the frame it belongs to, keeps every value the evaluation produced
// as the watch chain, and asks the target to watch the memory behind those that qualify. The
// watchpoint counts as inserted only if all of them were accepted.
void insert_hardware_watchpoint(breakpoint_record *b, insertion_pass &pass)
{
  // Evaluating in the watched frame changes the selected frame, so the present frame and its level
  // are noted for the end of the function.
  frame_record *saved_frame = selected_frame_if_any();
  const int saved_level = frame_level_of(saved_frame);
  bool in_scope = true;
  if (b->watch_scope_block != nullptr) {
    // An expression tied to a block makes sense only in the frame it was set in. If that frame is
    // gone the watchpoint is retired, which does not count as a failure of the pass.
    frame_record *frame = find_frame_with_id(b->watch_frame);
    if (frame != nullptr)
      set_selected_frame(frame);
    else
      in_scope = false;
  }
  if (in_scope) {
    // Values made after this mark belong to the evaluation, intermediate ones included. In an
    // expression such as *p, both p and the memory it points to can therefore be watched.
    value_object *mark = value_chain_mark();
    if (b->watch_expression != nullptr) {
      value_object *v = evaluate_parsed_expression(b->watch_expression.get());
      // A lazy value is rejected by is_watched_value, so without this fetch the result itself
      // would go unwatched.
      if (v->lazy)
        fetch_lazy_contents(v);
    }
    free_watch_value_chain(b);
    b->watch_value_chain = detach_values_after_mark(mark);
    // Assumed to succeed until one request is refused. A refusal does not stop the walk, so later
    // values are still asked for and may be accepted.
    b->inserted = true;
    const int type = watch_type_of(b->kind);
    // Only the values that went in come out again after a failure: the
    // target was never asked to watch the others.
    std::vector<std::pair<core_addr, int>> watched;
    for_each_watched_value(b, [&](core_addr address, int length) {
      if (active_target.target_insert_watchpoint(address, length, type) == -1)
        b->inserted = false;
      else
        watched.emplace_back(address, length);
    });
    if (b->inserted) {
      pass.inserted.push_back(b);
    } else {
      // With three values of which the second is refused, the first and third are removed here.
      // The clean-up would not do it, since this record never joined the pass's inserted list.
      for (const auto &[address, length] : watched)
        active_target.target_remove_watchpoint(address, length, type);
      pass.messages += format_string("Could not insert hardware watchpoint %d.\n", b->number);
      pass.hardware_failure = true;
      pass.failure = -1;
    }
  } else {
    print_paged("Hardware watchpoint %d deleted ", b->number);
    print_paged("because the program has left the block \n");
    print_paged("in which its expression is valid.\n");
    mark_for_deletion_at_next_stop(b);
  }
  // The walk to the watched frame may have rebuilt the frames.
  frame_record *now = selected_frame_if_any();
  if (now == saved_frame) {
    if (now != nullptr && frame_level_of(now) != saved_level)
      set_selected_frame(now);
  } else if (saved_frame != nullptr) {
    set_selected_frame(saved_frame);
  }
}

void insert_process_catchpoint(breakpoint_record *b, insertion_pass &pass)
{
  int result = 0;
  if (b->kind == bp_catch_fork)
    result = active_target.target_insert_fork_catchpoint(inferior_ptid.pid);
  else if (b->kind == bp_catch_vfork)
    result = active_target.target_insert_vfork_catchpoint(inferior_ptid.pid);
  else
    result = active_target.target_insert_exec_catchpoint(inferior_ptid.pid);
  // Only a negative answer is a failure here, unlike the instruction inserts, where any nonzero
  // result is one. The record stays enabled and is tried again at the next resume.
  if (result < 0) {
    pass.messages += format_string("Cannot insert catchpoint %d.", b->number);
    pass.failure = result;
    return;
  }
  b->inserted = true;
  pass.inserted.push_back(b);
}

// Works in two steps: plants an instruction at the record's address, then asks the target to
// report the catch or throw events. Both must succeed, or the instruction is lifted again.
void insert_exception_catchpoint(breakpoint_record *b, insertion_pass &pass)
{
  const int result =
      active_target.target_insert_breakpoint(b->address, reinterpret_cast<char *>(b->shadow_contents));
  if (result != 0) {
    pass.messages += format_string("Cannot insert catchpoint %d; disabling it.\n", b->number);
    pass.messages += format_string("Error accessing memory address 0x%s: %s.\n",
                                   address_hex_short(b->address), errno_text(result));
    // Once disabled, the record is skipped by later passes, so the same failure does not block
    // every resume.
    b->enable_state = bp_disabled;
    pass.failure = result;
    return;
  }
  const std::string prefix = format_string("Error inserting catchpoint %d:\n", b->number);
  const int event_kind = b->kind == bp_catch_catch ? 1 : 0;
  // 1 enabled, 2 refused, 3 no such events; 0 when an error was caught.
  const int answer = guarded_call(
      [event_kind] {
        // The lambda sorts the returned pointer into three cases: -1 is a refusal, null means no
        // such events, and anything else is success.
        symtab_and_line *where = active_target.get_exception_callback_sal(event_kind, 1);
        if (where == reinterpret_cast<symtab_and_line *>(-1))
          return 2;
        return where != nullptr ? 1 : 3;
      },
      prefix.c_str(), RETURN_MASK_ALL);
  if (answer == 1) {
    b->inserted = true;
    pass.inserted.push_back(b);
    return;
  }
  // A record left out of the target leaves no instruction there either.
  active_target.target_remove_breakpoint(b->address, reinterpret_cast<char *>(b->shadow_contents));
  // Only a refusal disables the record and fails the pass. With answers 0 and 3 it stays enabled
  // but out of the target, and the resume is not stopped on its account.
  if (answer == 2) {
    pass.messages += format_string("Cannot insert catchpoint %d; disabling it.\n", b->number);
    b->enable_state = bp_disabled;
    pass.failure = -1;
  }
}

}  // namespace

// Nothing is unlinked or freed here, so it may be called in the middle of a walk over the list.
// The paired scope breakpoint is marked too, because it serves no purpose without its watchpoint.
void mark_for_deletion_at_next_stop(breakpoint_record *b)
{
  b->disposition = disp_del_at_next_stop;
  if (b->scope_breakpoint != nullptr)
    b->scope_breakpoint->disposition = disp_del_at_next_stop;
}

// Overlays can share run addresses, so a matching pc says nothing about a breakpoint whose section
// is not mapped in. The pc queries below use this to leave such records out.
bool in_unmapped_overlay(const breakpoint_record *b)
{
  return overlay_mode != overlay_off && b->section != nullptr && is_overlay_section(b->section) &&
         !is_overlay_section_mapped(b->section);
}

int insert_breakpoints_into_inferior()
{
  // Nothing of a failed pass stays in the program, however the pass ends:
  // no stop follows that would take it out again.
  auto *pass = new insertion_pass;
  cleanup_entry *undo = push_cleanup(finish_insertion_pass, pass);
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    next = b->next;
    if (b->enable_state != bp_enabled)
      continue;
    // Comes before the test for inserted and duplicate records, so that software watchpoints,
    // which no branch below puts into the target, get their first value as well.
    if (is_watchpoint_kind(b->kind))
      read_first_watch_value(b);
    if (b->inserted || b->duplicate)
      continue;
    if (is_code_kind(b->kind))
      insert_code_breakpoint(b, *pass);
    else if (is_hardware_watchpoint_kind(b->kind) && b->disposition != disp_del_at_next_stop)
      insert_hardware_watchpoint(b, *pass);
    else if (is_process_catchpoint_kind(b->kind))
      insert_process_catchpoint(b, *pass);
    else if (is_exception_catchpoint_kind(b->kind))
      insert_exception_catchpoint(b, *pass);
  }
  if (pass->failure == 0) {
    // Must be set before the clean-ups run, or finish_insertion_pass would take out everything
    // just inserted.
    pass->succeeded = true;
    run_cleanups(undo);
    return 0;
  }
  // Moved out first because run_cleanups deletes the pass. The removals also happen before the
  // error is raised, which does not return here.
  std::string messages = std::move(pass->messages);
  if (pass->hardware_failure)
    messages += "Could not insert hardware breakpoints:\n"
                "You may have requested too many hardware breakpoints/watchpoints.\n";
  run_cleanups(undo);
  active_target.target_terminal_ours_for_output();
  report_error("%s", messages.c_str());
}

// Returns 0 or the target's failure code. With mark_not_inserted zero, an instruction is lifted
// from the target while its record goes on saying inserted.
int remove_one_breakpoint(breakpoint_record *b, int mark_not_inserted)
{
  if (b->enable_state == bp_permanent)
    return 0;
  if (b->kind == bp_none)
    report_warning("attempted to remove apparently deleted breakpoint #%d?", b->number);
  // The insertion pass skips disabled and duplicate records, so for watchpoints and catchpoints
  // there is nothing to undo unless this holds. Instruction breakpoints go by the inserted flag
  // instead.
  const bool live = b->enable_state == bp_enabled && !b->duplicate;
  if (is_hardware_watchpoint_kind(b->kind) && live) {
    b->inserted = !mark_not_inserted;
    const int type = watch_type_of(b->kind);
    for_each_watched_value(b, [&](core_addr address, int length) {
      if (active_target.target_remove_watchpoint(address, length, type) == -1)
        b->inserted = true;
    });
    // A refused removal is only warned about and 0 is still returned, so a caller walking the list
    // goes on to the next record.
    if (mark_not_inserted && b->inserted)
      report_warning("Could not remove hardware watchpoint %d.", b->number);
    // The chain has served its purpose: the next insertion evaluates the expression afresh and
    // builds a new one.
    free_watch_value_chain(b);
    return 0;
  }
  if (is_process_catchpoint_kind(b->kind) && live) {
    if (b->kind == bp_catch_fork)
      return active_target.target_remove_fork_catchpoint(inferior_ptid.pid);
    if (b->kind == bp_catch_vfork)
      return active_target.target_remove_vfork_catchpoint(inferior_ptid.pid);
    return active_target.target_remove_exec_catchpoint(inferior_ptid.pid);
  }
  char *shadow = reinterpret_cast<char *>(b->shadow_contents);
  if (is_exception_catchpoint_kind(b->kind) && live) {
    const int result = active_target.target_remove_breakpoint(b->address, shadow);
    if (result == 0)
      b->inserted = !mark_not_inserted;
    return result;
  }
  if (!is_code_kind(b->kind))
    return 0;
  // The load-address copy is planted without setting inserted, so it is dealt with ahead of that
  // test.
  if (overlay_copy_needed(b) && b->kind != bp_hardware_breakpoint)
    active_target.target_remove_breakpoint(to_load_address(b->address, b->section), shadow);
  if (!b->inserted)
    return 0;
  const int result = b->kind == bp_hardware_breakpoint ? active_target.target_remove_hw_breakpoint(b->address, shadow)
                                                       : active_target.target_remove_breakpoint(b->address, shadow);
  if (result != 0)
    return result;
  b->inserted = !mark_not_inserted;
  return 0;
}

// Stops at the first failure and returns its code; the records after it are then still in the
// program and still marked inserted.
int remove_breakpoints_from_inferior()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->inserted) {
      const int result = remove_one_breakpoint(b, 1);
      if (result != 0)
        return result;
    }
  return 0;
}

// Changes only the records and asks nothing of the target. It suits cases where the memory that
// held the instructions is gone, as after an exec.
void mark_breakpoints_out()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    b->inserted = false;
}

void reset_breakpoints_for_new_run(int context)
{
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    // Read before the record can be destroyed, since b->next is not valid afterwards.
    next = b->next;
    b->inserted = false;
    if (is_watchpoint_kind(b->kind)) {
      // A watchpoint tied to a block belongs to a frame of the old run, which the new run will not
      // have.
      if (b->watch_scope_block != nullptr) {
        // Watchpoints without a block survive. Context 0 also drops their old value so that the
        // next insertion reads a new one; other contexts keep it for comparison.
        destroy_breakpoint(b);
      } else if (context == 0 && b->watch_value != nullptr) {
        free_value(b->watch_value);
        b->watch_value = nullptr;
      }
    } else if (b->kind == bp_watchpoint_scope || b->kind == bp_call_dummy) {
      destroy_breakpoint(b);
    }
  }
}

void update_breakpoints_after_exec()
{
  // The old image took the planted instructions with it, so the flags are cleared before any
  // record is destroyed or moved.
  mark_breakpoints_out();
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    next = b->next;
    switch (b->kind) {
    case bp_finish:
      break;
    case bp_step_resume:
    case bp_through_sigtramp:
    case bp_shlib_event:
    case bp_thread_event:
    case bp_overlay_event:
    case bp_catch_catch:
    case bp_catch_throw:
      destroy_breakpoint(b);
      break;
    case bp_catch_fork:
    case bp_catch_vfork:
    case bp_catch_exec:
      // These wait for process events and need no place in the code, so they outlive the image.
      set_breakpoint_address(b, 0);
      break;
    default:
      // The location text is the only thing that can be looked up again in the new image. Records
      // without it go; the others get address 0, as the old address has no meaning any more.
      if (b->location_text == nullptr)
        destroy_breakpoint(b);
      else
        set_breakpoint_address(b, 0);
      break;
    }
  }
  // Has to follow the loop, which destroys every overlay event record, this new one included if it
  // were made earlier.
  create_overlay_event_breakpoint("_ovly_debug_event");
}

// Answers 0 for none, 1 for an enabled breakpoint and 2 for a permanent one. The walk goes on
// after finding an enabled one because a permanent one further down the list takes precedence.
int breakpoint_at_address(core_addr pc)
{
  int answer = 0;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->enable_state != bp_enabled && b->enable_state != bp_permanent)
      continue;
    if (b->address != pc || in_unmapped_overlay(b))
      continue;
    if (b->enable_state == bp_permanent)
      return 2;
    answer = 1;
  }
  return answer;
}

int breakpoint_matches_thread(core_addr pc, ptid thread)
{
  const int number = thread_number_of(thread);
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->enable_state != bp_enabled && b->enable_state != bp_permanent)
      continue;
    if (b->address != pc || in_unmapped_overlay(b))
      continue;
    // A record with thread -1 stops any thread. One set for thread 2 at this pc does not match
    // thread 3, though another record at the same pc still may.
    if (b->thread == -1 || b->thread == number)
      return 1;
  }
  return 0;
}

bool breakpoint_applies_to_current_thread(int thread)
{
  return thread == -1 || thread == thread_number_of(inferior_ptid);
}

int pc_in_call_dummy(frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  if (wyrarch_call_dummy_p(arch) == 0)
    return 0;
  if (wyrarch_deprecated_use_generic_dummy_frames(arch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "deprecated_frame_in_dummy", ": ",
                          "!DEPRECATED_USE_GENERIC_DUMMY_FRAMES");
  // The frame must match as well as the pc, which keeps the dummies of different calls apart.
  const frame_key key = frame_id_of_frame(frame);
  const core_addr pc = frame_pc_of(frame);
  // The dummy's breakpoint marks its upper end, and reach is how far the code extends below it.
  // With 40 bytes of dummy words and 4-byte registers, reach is 40 / 8 * 4 = 20, so a breakpoint
  // at 0x1014 covers 0x1000 to 0x1014, both ends included.
  const core_addr reach =
      static_cast<core_addr>(wyrarch_sizeof_call_dummy_words(arch) / 8 * wyrarch_register_size(arch));
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->kind == bp_call_dummy && frame_keys_equal(b->frame, key) && pc >= b->address - reach &&
        pc <= b->address)
      return 1;
  return 0;
}
