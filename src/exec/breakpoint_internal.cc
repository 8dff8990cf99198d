// The breakpoints run control keeps for itself on the breakpoint list: the
// longjmp breakpoints and the one that catches where a longjmp lands, the
// overlay event breakpoint, the watchpoints held back while the program
// runs a function for the debugger; and the counts of hardware resources
// the break and watch commands ask about.

#include "exec/breakpoint.h"

#include "core/errors.h"
#include "core/ui_out.h"
#include "symtab/minsyms.h"
#include "symtab/overlays.h"
#include "symtab/symbols.h"

// Looks after internal records by switching their enable state on the shared list; the next
// insertion pass then acts on it. Longjmp and overlay event records are created once and turned on
// and off as needed, while watchpoints and exception catchpoints are parked around a called
// function. The flag defined here must agree with the state of the overlay event records, because
// insertion reads it to decide whether overlay breakpoints need a copy at the load address. The
// counts at the end look only at enabled records.
int overlay_events_enabled = 0;

namespace {

// Sets the enable state of every record of KIND_A or KIND_B, marking the
// duplicates at each address afterwards.
void set_state_of_kinds(breakpoint_kind kind_a, breakpoint_kind kind_b, breakpoint_enable_state state)
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->kind == kind_a || b->kind == kind_b) {
      b->enable_state = state;
      // The insertion pass leaves out records flagged as duplicates, so the flags at this address
      // are worked out again after each change of state.
      mark_duplicate_breakpoints(b);
    }
}

bool held_back_during_calls(const breakpoint_record *b)
{
  return is_watchpoint_kind(b->kind) || is_exception_catchpoint_kind(b->kind);
}

// Using bp_call_disabled rather than bp_disabled keeps the user's own disabled watchpoints apart,
// so they stay disabled after the call. There is no nesting count: one enable brings back
// everything that was held.
void move_state(breakpoint_enable_state from, breakpoint_enable_state to)
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (held_back_during_calls(b) && b->enable_state == from) {
      b->enable_state = to;
      mark_duplicate_breakpoints(b);
    }
}

}  // namespace

// A name gives a bp_longjmp record at that function, or none if the symbol is not found. A null
// name gives the bp_longjmp_resume record, whose address stays 0 until
// set_longjmp_resume_breakpoint supplies it. Either starts out disabled.
void create_longjmp_breakpoint(const char *name)
{
  core_addr address = 0;
  if (name != nullptr) {
    minimal_symbol *m = find_minimal_text_symbol(name, nullptr, nullptr);
    if (m == nullptr)
      return;
    address = msymbol_address(m);
  }
  breakpoint_record *b = new_internal_breakpoint(address, name != nullptr ? bp_longjmp : bp_longjmp_resume);
  b->enable_state = bp_disabled;
  b->silent = true;
  b->location_text = copy_breakpoint_text(name);
  mark_duplicate_breakpoints(b);
}

void enable_longjmp_breakpoints()
{
  // Leaves the resume record alone, as it has no useful address until a longjmp's target is known.
  // The disabling counterpart turns off both kinds.
  set_state_of_kinds(bp_longjmp, bp_longjmp, bp_enabled);
}

void disable_longjmp_breakpoints()
{
  set_state_of_kinds(bp_longjmp, bp_longjmp_resume, bp_disabled);
}

// Arms the first resume record on the list and stops there. If none was created, nothing happens.
void set_longjmp_resume_breakpoint(core_addr pc, frame_key frame)
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->kind == bp_longjmp_resume) {
      b->enable_state = bp_enabled;
      b->frame = frame;
      set_breakpoint_address(b, pc);
      return;
    }
}

void create_overlay_event_breakpoint(const char *name)
{
  minimal_symbol *m = find_minimal_text_symbol(name, nullptr, nullptr);
  if (m == nullptr)
    return;
  breakpoint_record *b = new_internal_breakpoint(msymbol_address(m), bp_overlay_event);
  b->location_text = copy_breakpoint_text(name);
  // Events count as enabled only in automatic overlay mode, and the record's state follows the
  // flag so that the two agree.
  overlay_events_enabled = overlay_mode == overlay_auto;
  b->enable_state = overlay_events_enabled ? bp_enabled : bp_disabled;
  mark_duplicate_breakpoints(b);
}

void activate_overlay_event_breakpoints()
{
  set_state_of_kinds(bp_overlay_event, bp_overlay_event, bp_enabled);
  overlay_events_enabled = 1;
}

void deactivate_overlay_event_breakpoints()
{
  set_state_of_kinds(bp_overlay_event, bp_overlay_event, bp_disabled);
  overlay_events_enabled = 0;
}

void disable_watchpoints_before_call()
{
  move_state(bp_enabled, bp_call_disabled);
}

void enable_watchpoints_after_call()
{
  move_state(bp_call_disabled, bp_enabled);
}

int count_enabled_hw_breakpoints()
{
  int count = 0;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    count += b->kind == bp_hardware_breakpoint && b->enable_state == bp_enabled;
  return count;
}

// Sets *other to 1 when an enabled hardware watchpoint of a different kind exists. With two read
// watchpoints and one access watchpoint, asking for bp_read_watchpoint returns 2 and sets *other
// to 1.
int count_watchpoints_of_kind(breakpoint_kind kind, int *other)
{
  int count = 0;
  *other = 0;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->enable_state != bp_enabled)
      continue;
    if (b->kind == kind)
      count++;
    else if (is_hardware_watchpoint_kind(b->kind))
      *other = 1;
  }
  return count;
}

// Returns 1 if no record has the number and 2 once it is printed; after an error, the value comes
// from catch_exceptions.
int describe_breakpoint_guarded(ui_out *out, int number)
{
  breakpoint_record *found = nullptr;
  for (breakpoint_record *b = breakpoint_list; b != nullptr && found == nullptr; b = b->next)
    if (b->number == number)
      found = b;
  if (found == nullptr)
    return 1;
  const int result = catch_exceptions(
      out,
      [](ui_out *, void *record) {
        core_addr last = 0;
        print_one_breakpoint(static_cast<breakpoint_record *>(record), &last);
        return 2;
      },
      found, "", RETURN_MASK_ALL);
  return result;
}
