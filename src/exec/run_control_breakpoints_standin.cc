// Code breakpoints for run control until the breakpoint insertion and the
// stop chain exist in full: software breakpoints put in and taken out
// through the target, and a chain of the code breakpoints at a stop with
// their hit and ignore counts; no watchpoints or catchpoints.

#include "exec/run_control_breakpoints.h"

#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/target.h"
#include "exec/threads.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_out.h"

#include <cstring>
#include <string>

// Puts enabled code breakpoints into the target, takes them out again, and turns those hit at a
// stop into a chain that folds into one action for run control. The functions share
// breakpoint_list, where a record's inserted flag says whether its trap is in the target, and
// stop_chain, whose elements point at records they do not own. build_stop_chain sets stop and
// print on each element; the decision, printing and deletion functions read them afterwards.
// Destroying a record leaves a null pointer in stop_chain, so readers test it first.
struct bpstat {
  bpstat *next;
  breakpoint_record *breakpoint;
  bool stop;
  bool print;
};

namespace {

bool is_code_breakpoint(const breakpoint_record *b)
{
  return !is_watchpoint_kind(b->kind) && !is_catchpoint_kind(b->kind) && b->kind != bp_none;
}

// A permanent breakpoint fails the bp_enabled test, so no trap is written for it. The inserted
// test keeps a repeated call from inserting over a trap already in place.
bool wants_insertion(const breakpoint_record *b)
{
  return b->enable_state == bp_enabled && is_code_breakpoint(b) && !b->inserted && !b->duplicate;
}

// Returns 0 when there is nothing to take out, else the target's error number. After a failure
// inserted stays true, so a later call tries again.
int remove_one(breakpoint_record *b)
{
  if (!b->inserted || b->enable_state == bp_permanent)
    return 0;
  const int failed = active_target.target_remove_breakpoint(b->address, reinterpret_cast<char *>(b->shadow_contents));
  if (failed == 0)
    b->inserted = false;
  return failed;
}

void forget_in_chain(breakpoint_record *record)
{
  for (bpstat *element = stop_chain; element != nullptr; element = element->next)
    if (element->breakpoint == record)
      element->breakpoint = nullptr;
}

}  // namespace

int insert_breakpoints_into_inferior()
{
  std::string messages = "Warning:\n";
  bool failed = false;
  // Holds just the records this call put in, so a failure undoes its own work and leaves earlier
  // traps alone.
  std::vector<breakpoint_record *> inserted_now;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (!wants_insertion(b))
      continue;
    const int error = active_target.target_insert_breakpoint(b->address, reinterpret_cast<char *>(b->shadow_contents));
    if (error == 0) {
      b->inserted = true;
      inserted_now.push_back(b);
      continue;
    }
    failed = true;
    char line[160];
    std::snprintf(line, sizeof line, "Cannot insert breakpoint %d.\nError accessing memory address 0x%llx: %s.\n",
                  b->number, static_cast<unsigned long long>(b->address), std::strerror(error));
    messages += line;
  }
  if (!failed)
    return 0;
  // Leave no traps behind that no stop would take out.
  for (breakpoint_record *b : inserted_now)
    remove_one(b);
  active_target.target_terminal_ours_for_output();
  report_error("%s", messages.c_str());
}

int remove_breakpoints_from_inferior()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->inserted)
      if (const int failed = remove_one(b))
        return failed;
  return 0;
}

// Clears the flags without touching the target, for when the memory that held the traps is gone.
// With traps still in place it would lose track of them.
void mark_breakpoints_out()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    b->inserted = false;
}

void reset_breakpoints_for_new_run(int)
{
  mark_breakpoints_out();
}

void update_breakpoints_after_exec()
{
  mark_breakpoints_out();
}

int breakpoint_at_address(core_addr pc)
{
  int found = 0;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->address != pc || !is_code_breakpoint(b))
      continue;
    // A permanent breakpoint outranks an enabled one, so the scan goes on past an enabled match in
    // case a permanent one follows.
    if (b->enable_state == bp_permanent)
      return 2;
    if (b->enable_state == bp_enabled)
      found = 1;
  }
  return found;
}

int breakpoint_matches_thread(core_addr pc, ptid thread)
{
  const int number = thread_number_of(thread);
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->address == pc && is_code_breakpoint(b) &&
        (b->enable_state == bp_enabled || b->enable_state == bp_permanent) && (b->thread == -1 || b->thread == number))
      return 1;
  return 0;
}

bpstat *build_stop_chain(core_addr *pc, int not_at_breakpoint)
{
  // Where the pc lies past the trap once it is hit, the breakpoint sits at pc minus the decrement:
  // with a decrement of 1 and *pc at 0x1001, the list is searched for 0x1000.
  const core_addr decrement = wyrarch_decr_pc_after_break(current_wyrarch);
  const core_addr address = not_at_breakpoint ? *pc : *pc - decrement;
  bpstat *head = nullptr;
  bpstat **tail = &head;
  bool hit = false;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->enable_state != bp_enabled && b->enable_state != bp_permanent)
      continue;
    if (!is_code_breakpoint(b) || b->address != address)
      continue;
    auto *element = new bpstat{nullptr, b, true, true};
    *tail = element;
    tail = &element->next;
    // Counted before the frame and ignore tests, so a hit that does not stop still counts.
    b->hit_count++;
    hit = true;
    if (frame_key_valid(b->frame) && !frame_keys_equal(b->frame, frame_id_of_frame(innermost_frame()))) {
      element->stop = false;
    } else if (b->ignore_count > 0) {
      // With ignore_count 2, two hits pass and bring it to 0; the third stops.
      b->ignore_count--;
      element->stop = false;
    } else {
      if (b->disposition == disp_disable)
        b->enable_state = bp_disabled;
      if (b->silent)
        element->print = false;
    }
  }
  // The pc moves back only when a record matched; after any other stop it is left as the target
  // reported it.
  if (hit && decrement != 0 && !not_at_breakpoint) {
    *pc = address;
    write_current_pc(address);
  }
  return head;
}

stop_chain_action stop_chain_decision(bpstat *chain)
{
  stop_chain_action action = {keep_checking, 0};
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    breakpoint_record *b = element->breakpoint;
    if (b == nullptr)
      continue;
    if (b->kind == bp_step_resume) {
      if (element->stop)
        action.main_action = step_resume_reached;
      continue;
    }
    // A reached step-resume breakpoint wins wherever it stands in the chain: it overwrites an
    // earlier action, and this test keeps later elements from replacing it. Among the others the
    // last stopping element sets the action.
    if (action.main_action == step_resume_reached || !element->stop)
      continue;
    if (b->kind == bp_call_dummy)
      action.call_dummy = 1;
    action.main_action = element->print && b->kind != bp_call_dummy ? stop_and_print : stop_silently;
  }
  return action;
}

int print_stop_chain(bpstat *chain)
{
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    breakpoint_record *b = element->breakpoint;
    if (b == nullptr || !element->stop || !element->print)
      continue;
    if (b->kind == bp_breakpoint || b->kind == bp_hardware_breakpoint) {
      emit_text(uiout, "\nBreakpoint ");
      emit_int_field(uiout, "bkptno", b->number);
      emit_text(uiout, ", ");
      return 0;
    }
  }
  return -1;
}

void clear_stop_chain(bpstat **holder)
{
  bpstat *element = *holder;
  *holder = nullptr;
  while (element != nullptr) {
    bpstat *next = element->next;
    delete element;
    element = next;
  }
}

bpstat *copy_stop_chain(bpstat *chain)
{
  bpstat *head = nullptr;
  bpstat **tail = &head;
  for (bpstat *element = chain; element != nullptr; element = element->next) {
    *tail = new bpstat{nullptr, element->breakpoint, element->stop, element->print};
    tail = &(*tail)->next;
  }
  return head;
}

breakpoint_record *bpstat_find_step_resume_breakpoint(bpstat *chain)
{
  if (chain == nullptr)
    report_error("Internal error (bpstat_find_step_resume_breakpoint)");
  for (bpstat *element = chain; element != nullptr; element = element->next)
    if (element->breakpoint != nullptr && element->breakpoint->kind == bp_step_resume)
      return element->breakpoint;
  report_error("Internal error (no step_resume breakpoint found)");
}

int software_watchpoints_enabled()
{
  return 0;
}

void disable_longjmp_breakpoints()
{
}

void destroy_breakpoint(breakpoint_record *record)
{
  // The trap must come out while the record still holds its address and shadow contents, and the
  // chain must drop its pointers before the record is freed.
  remove_one(record);
  forget_in_chain(record);
  delete_breakpoint_record(record);
}

void delete_breakpoints_after_stop(bpstat *chain)
{
  for (bpstat *element = chain; element != nullptr; element = element->next)
    if (element->breakpoint != nullptr && element->stop && element->breakpoint->disposition == disp_del)
      destroy_breakpoint(element->breakpoint);
  breakpoint_record *b = breakpoint_list;
  while (b != nullptr) {
    // Read before the deletion, since destroy_breakpoint frees the record that holds the link.
    breakpoint_record *next = b->next;
    if (b->disposition == disp_del_at_next_stop)
      destroy_breakpoint(b);
    b = next;
  }
}
