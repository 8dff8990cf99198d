// Re-setting breakpoints after the symbols changed: each record's location
// text decoded again in the language and radix it was made in, its
// condition parsed again, watchpoints evaluated anew; a record whose
// location no longer decodes is reported and stays disabled.

#include "exec/breakpoint_commands.h"

#include "exec/run_control_breakpoints.h"

#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_out.h"
#include "languages/languages.h"
#include "symtab/buildsym.h"
#include "symtab/symbols.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/value_object.h"

#include <cstring>
#include <string>

namespace {

// Walks the breakpoint list and brings each record up to date according to its kind, one guarded
// call at a time so that an error belongs to a single record. Code breakpoints are decoded and
// perhaps moved, watchpoints are parsed and evaluated, and longjmp and overlay event records are
// destroyed and then made afresh after the walk. Language and radix are globals that the walk
// changes, so they are saved before it and restored after it.
const char *const longjmp_names[] = {"longjmp", "_longjmp", "siglongjmp", "_siglongjmp"};

bool same_text(const char *a, const char *b)
{
  // Two nulls are equal, but null and an empty text are not. strcmp is reached only when both are
  // non-null.
  return (a == nullptr) == (b == nullptr) && (a == nullptr || std::strcmp(a, b) == 0);
}

void reset_at(breakpoint_record *b, line_location where, breakpoint_enable_state saved);

void reset_code_breakpoint(breakpoint_record *b)
{
  // Without location text there is nothing to decode again, so the record is removed. The caller
  // must not use it afterwards.
  if (b->location_text == nullptr) {
    destroy_breakpoint(b);
    return;
  }
  const breakpoint_enable_state saved = b->enable_state;
  // The record is disabled while its location is in doubt, and reset_at restores the state only
  // once it succeeds. The shared-library disabled state is left alone, so a failure does not turn
  // it into a plain disabled one.
  if (saved != bp_shlib_disabled)
    b->enable_state = bp_disabled;
  select_language_by_id(b->language);
  input_radix = b->input_radix;
  // Decoding is given a separate cursor, so the stored text keeps its start for the next reset.
  const char *cursor = b->location_text.get();
  for (const decoded_breakpoint_location &location : decode_breakpoint_locations(&cursor, 1))
    reset_at(b, location.where, saved);
}

// Moves B to WHERE when its position changed, with its condition parsed in
// the new block, and gives it back its enable state SAVED.
void reset_at(breakpoint_record *b, line_location where, breakpoint_enable_state saved)
{
  // The pc must be settled first, because the condition's block and the comparison below both
  // depend on it.
  resolve_location_pc(&where);
  if (b->condition_text != nullptr) {
    const char *p = b->condition_text.get();
    // The condition is parsed even if the breakpoint has not moved, since the old expression was
    // built from the earlier symbols.
    b->condition = parse_expression_in_block(&p, innermost_block_at_pc(where.pc), 0);
  }
  const char *file = where.symtab != nullptr ? where.symtab->filename : nullptr;
  // A change in address, file or line is enough. If only the line shifts from 40 to 42, the record
  // is updated and announced again.
  if (b->address != where.pc || !same_text(b->source_file.get(), file) || b->line_number != where.line) {
    b->source_file = copy_breakpoint_text(file);
    b->line_number = where.line;
    set_breakpoint_address(b, where.pc);
    mention_breakpoint(b);
    annot_breakpoints_invalid();
  }
  b->enable_state = saved;
  b->section = where.section;
  // Marking is repeated here because set_breakpoint_address ran while the record was still
  // disabled and therefore not counted.
  mark_duplicate_breakpoints(b);
}

void reset_watchpoint(breakpoint_record *b)
{
  value_object *mark = value_chain_mark();
  struct release {
    value_object *mark;
    // Running the release in a destructor frees the temporary values even when parsing or
    // evaluation throws.
    ~release() { free_values_to_mark(mark); }
  } values{mark};
  // Cleared so that the block read after the parse comes from this expression and not an earlier
  // one. It must be read before the condition is parsed.
  innermost_expression_block = nullptr;
  b->watch_expression = parse_whole_expression(b->watch_expression_text.get());
  b->watch_scope_block = innermost_expression_block;
  if (b->watch_value != nullptr)
    free_value(b->watch_value);
  b->watch_value = evaluate_parsed_expression(b->watch_expression.get());
  // Taken off the value chain so that the release at scope end does not free the value the record
  // now holds.
  unchain_value(b->watch_value);
  // Contents are fetched at once only for an enabled watchpoint; a disabled one may keep a lazy
  // value.
  if (b->enable_state == bp_enabled && b->watch_value->lazy)
    fetch_lazy_contents(b->watch_value);
  if (b->condition_text != nullptr) {
    const char *p = b->condition_text.get();
    b->condition = parse_expression_in_block(&p, nullptr, 0);
  }
  if (b->enable_state == bp_enabled)
    mention_breakpoint(b);
}

int reset_one(ui_out *, void *data)
{
  auto *b = static_cast<breakpoint_record *>(data);
  switch (b->kind) {
  case bp_none:
    report_warning("attempted to reset apparently deleted breakpoint #%d?", b->number);
    break;
  case bp_breakpoint:
  case bp_hardware_breakpoint:
  case bp_catch_load:
  case bp_catch_unload:
    reset_code_breakpoint(b);
    break;
  case bp_watchpoint:
  case bp_hardware_watchpoint:
  case bp_read_watchpoint:
  case bp_access_watchpoint:
    if (b->watch_expression_text != nullptr)
      reset_watchpoint(b);
    break;
  case bp_longjmp:
  case bp_longjmp_resume:
  case bp_overlay_event:
    destroy_breakpoint(b);
    break;
  case bp_through_sigtramp:
    print_paged("Deleting unknown breakpoint type %d\n", b->kind);
    destroy_breakpoint(b);
    break;
  default:
    // Kinds that need no reset fall through here untouched. Only values beyond the last catchpoint
    // kind are treated as unknown.
    if (b->kind > bp_catch_throw) {
      print_paged("Deleting unknown breakpoint type %d\n", b->kind);
      destroy_breakpoint(b);
    }
    break;
  }
  return 0;
}

}  // namespace

void reevaluate_all_breakpoints()
{
  const language_id saved_language = current_language_id();
  const int saved_radix = input_radix;
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    // The successor is taken first because reset_one may destroy the record.
    next = b->next;
    const std::string prefix = "Error in re-setting breakpoint " + std::to_string(b->number) + ":\n";
    catch_exceptions(uiout, reset_one, b, prefix.c_str(), RETURN_MASK_ALL);
  }
  select_language_by_id(saved_language);
  input_radix = saved_radix;
  // The walk destroyed the old longjmp records, so creating them earlier would have lost the new
  // ones as well. The same holds for the overlay event breakpoint below.
  if (wyrarch_get_longjmp_target_p(current_wyrarch)) {
    for (const char *name : longjmp_names)
      create_longjmp_breakpoint(name);
    create_longjmp_breakpoint(nullptr);
  }
  create_overlay_event_breakpoint("_ovly_debug_event");
}
