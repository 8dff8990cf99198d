// Deleting one breakpoint record with what follows from it: the user
// interface and the observers told, the record taken out of the target,
// another record at its address put in its place while the program runs,
// the stop chain forgetting it; and the deletions a stop brings by
// disposition.

#include "exec/breakpoint_commands.h"

#include "exec/exec.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "exec/stop_chain.h"
#include "exec/target.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/ui_out.h"

#include <cstring>
#include <string>

// Called by destroy_breakpoint before anything is undone, so the hook still sees a complete record
// that is on the list.
void (*breakpoint_deleted_hook)(breakpoint_record *record) = nullptr;
void (*breakpoint_modified_hook)(breakpoint_record *record) = nullptr;

namespace {

// Carries one number through the untyped data pointer of catch_exceptions: 1 for a catch
// catchpoint, 0 for a throw one.
struct exception_toggle {
  int kind;
};

int disable_exception_event(ui_out *, void *data)
{
  // The position this returns is dropped; the call is made for its effect on the target alone.
  active_target.get_exception_callback_sal(static_cast<exception_toggle *>(data)->kind, 0);
  return 0;
}

// The record at RECORD's address that is to be inserted in its place.
breakpoint_record *replacement_at(core_addr address, const kaz_section *section)
{
  // The first match in list order wins. The section must agree as well as the address, and
  // watchpoints and catchpoints are passed over because they are not code breakpoints at that
  // address.
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->address == address && b->section == section && !b->duplicate &&
        (b->enable_state == bp_enabled || b->enable_state == bp_permanent) && b->kind != bp_none &&
        !is_watchpoint_kind(b->kind) && !is_catchpoint_kind(b->kind))
      return b;
  return nullptr;
}

// Puts B into the target after the record that held its address was removed. A permanent record is
// refused as an internal error, and a failed insertion ends in an error that names the breakpoint.
void insert_replacement(breakpoint_record *b)
{
  if (b->enable_state == bp_permanent)
    report_internal_error(__FILE__, __LINE__,
                          "another breakpoint was inserted on top of a permanent breakpoint");
  char *shadow = reinterpret_cast<char *>(b->shadow_contents);
  const int failed = b->kind == bp_hardware_breakpoint
                         ? active_target.target_insert_hw_breakpoint(b->address, shadow)
                         : active_target.target_insert_breakpoint(b->address, shadow);
  if (failed == 0) {
    b->inserted = true;
    return;
  }
  std::string message;
  if (b->kind == bp_hardware_breakpoint) {
    message = "Cannot insert hardware breakpoint " + std::to_string(b->number) +
              ".\nYou may have requested too many hardware breakpoints.\n";
  } else {
    message = "Cannot insert breakpoint " + std::to_string(b->number) + ".\n";
    message += "Error accessing memory address 0x";
    message += address_hex_short(b->address);
    message += ": ";
    // Only a positive result is read as an error number; for -1, say, strerror gets the fixed 5
    // instead.
    message += std::strerror(failed > 0 ? failed : 5);
    message += ".\n";
  }
  message += "The same program may be running in another process.";
  active_target.target_terminal_ours_for_output();
  report_error("%s", message.c_str());
}

// Gives destroy_breakpoint the untyped signature that the clean-up chains call.
void destroy_breakpoint_fn(void *record)
{
  destroy_breakpoint(static_cast<breakpoint_record *>(record));
}

}  // namespace

// Unlinks and frees RECORD, so the caller's pointer is dead afterwards. Suppose records 2 and 5
// share an address and 2 is inserted, 5 its duplicate. Deleting 2 takes it out of the target, the
// marking clears 5's duplicate flag, replacement_at then finds 5, and it is inserted so that the
// address stays covered.
void destroy_breakpoint(breakpoint_record *record)
{
  if (record == nullptr)
    report_error("Internal error (attempted to delete a NULL breakpoint)");
  if (record->kind == bp_none)
    return;
  if (breakpoint_deleted_hook != nullptr)
    breakpoint_deleted_hook(record);
  breakpoint_delete_event(record->number);

  const bool was_inserted = record->inserted;
  if (was_inserted)
    remove_one_breakpoint(record, 0);
  // Off the list first, so that no other record takes it for a twin.
  const breakpoint_kind kind = record->kind;
  const core_addr address = record->address;
  kaz_section *section = record->section;
  unlink_breakpoint_record(record);

  // Errors from the target are caught and printed under the prefix, so a failure here does not
  // leave the deletion half done.
  if (is_exception_catchpoint_kind(kind) && program_has_execution()) {
    exception_toggle toggle = {kind == bp_catch_catch ? 1 : 0};
    std::string prefix = "Error in deleting catchpoint " + std::to_string(record->number) + ":\n";
    catch_exceptions(uiout, disable_exception_event, &toggle, prefix.c_str(), RETURN_MASK_ALL);
  }

  // One call is enough, since the marking covers every record at the address of the one it is
  // given.
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->address == address) {
      mark_duplicate_breakpoints(b);
      break;
    }

  // A watchpoint may still point to this record as its scope breakpoint; the pointer is cleared
  // before the record is freed.
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->scope_breakpoint == record)
      b->scope_breakpoint = nullptr;
  forget_breakpoint_in_stop_chain(record);
  // The record is gone whatever the replacement's insertion does.
  std::unique_ptr<breakpoint_record> gone(record);
  gone->kind = bp_none;

  // These kinds occupy no instruction at the address, so their removal leaves nothing there to
  // fill. A record that was not inserted leaves no gap either.
  if (was_inserted && !is_hardware_watchpoint_kind(kind) && kind != bp_catch_fork &&
      kind != bp_catch_vfork && kind != bp_catch_exec) {
    if (breakpoint_record *replacement = replacement_at(address, section))
      if (!replacement->inserted)
        insert_replacement(replacement);
  }
}

// Works in two passes: first the records in CHAIN that caused the stop and are to be deleted when
// hit, then any record on the whole list that was only waiting for the next stop.
void delete_breakpoints_after_stop(bpstat *chain)
{
  for (bpstat *element = chain; element != nullptr; element = element->next)
    if (element->breakpoint != nullptr && element->stop && element->breakpoint->disposition == disp_del) {
      breakpoint_record *b = element->breakpoint;
      // The chain must let go of the record before it is freed, because later elements may refer
      // to the same one.
      forget_breakpoint_in_stop_chain(chain, b);
      destroy_breakpoint(b);
    }
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    // Taken before the deletion, which frees B together with its link.
    next = b->next;
    if (b->disposition == disp_del_at_next_stop) {
      forget_breakpoint_in_stop_chain(chain, b);
      destroy_breakpoint(b);
    }
  }
}

// The record must still exist when the clean-up runs; if it is deleted earlier, the clean-up has
// to be discarded first.
cleanup_entry *push_breakpoint_deletion_cleanup(breakpoint_record *record)
{
  return push_cleanup(destroy_breakpoint_fn, record);
}

cleanup_entry *push_breakpoint_deletion_exec_cleanup(breakpoint_record *record)
{
  return push_exec_cleanup(destroy_breakpoint_fn, record);
}
