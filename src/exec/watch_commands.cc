// The watch family (watch, rwatch, awatch): an expression parsed and
// evaluated now, watched in hardware when the target has room for every
// piece of memory it reads and in software otherwise, with a breakpoint in
// the caller that ends the watch when the expression's frame returns.

#include "exec/breakpoint_commands.h"

#include "exec/frame.h"
#include "exec/target.h"

#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/value_object.h"

#include <cstring>

// Creates watchpoints and makes them ready again when they are enabled. A command parses and
// evaluates the expression, evaluates it once more to collect the values it reads, counts those
// that need watching in memory and asks the target whether it can watch that many. The answer
// settles the kind before the breakpoint record is made, and the record then takes over the
// expression, its condition and its value. rewatch_after_enable repeats the evaluation in the
// watchpoint's own frame, and the hardware question for hardware kinds.
unsigned can_use_hw_watchpoints = 1;

namespace {

constexpr int watch_write = 0;
constexpr int watch_read = 1;
constexpr int watch_access = 2;

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// The value of EXPRESSION, off the value chain and fetched; the values it
// read on the way stay on the chain for the caller's mark.
value_object *evaluate_watched(const parsed_expression *expression, bool fetch)
{
  value_object *v = evaluate_parsed_expression(expression);
  // Taken off the chain so that freeing back to the caller's mark does not free the value being
  // kept.
  unchain_value(v);
  if (fetch && v->lazy)
    fetch_lazy_contents(v);
  return v;
}

// The memory locations EXPRESSION needs watched: its value first, then
// the values read on the way, newest first.
int count_watched_locations(const parsed_expression *expression)
{
  value_object *mark = value_chain_mark();
  value_object *v = evaluate_parsed_expression(expression);
  if (v->lazy)
    fetch_lazy_contents(v);
  // Everything evaluated since the mark leaves the chain here, so this function must free it all
  // itself.
  value_object *chain = detach_values_after_mark(mark);
  const int count = count_hw_watch_locations(chain);
  while (chain != nullptr) {
    value_object *next = chain->next;
    free_value(chain);
    chain = next;
  }
  return count;
}

// Whether the target can watch COUNT locations more of KIND.
int ask_target_for_watchpoints(breakpoint_kind kind, int count)
{
  int other = 0;
  // The target is asked about totals: with 2 of this kind in use and 3 more wanted, the question
  // is about 5.
  const int same = count_watchpoints_of_kind(kind, &other);
  return active_target.target_can_use_hw_breakpoint(kind, same + count, other);
}

// Frees the chained values made since its construction when the scope ends, so it has to be
// declared before the first evaluation.
struct watch_values_guard {
  value_object *mark = value_chain_mark();
  ~watch_values_guard() { free_values_to_mark(mark); }
};

}  // namespace

// One unsuitable value makes the whole answer 0: two watched memory values and a register in the
// chain give 0, not 2. Callers take 0 as no hardware watch.
int count_hw_watch_locations(value_object *chain)
{
  if (can_use_hw_watchpoints == 0)
    return 0;
  int found = 0;
  bool first = true;
  for (value_object *v = chain; v != nullptr; v = v->next, first = false) {
    // Still lazy means its bytes were never fetched, so the result does not depend on them.
    if (v->lval_kind == lv_memory && v->lazy)
      continue;
    if (v->lval_kind == lv_memory) {
      if (!is_watched_value(v, first))
        continue;
      if (!active_target.TARGET_REGION_SIZE_OK_FOR_HW_WATCHPOINT(value_type_length(v)))
        return 0;
      found++;
      continue;
    }
    // A register, or a location that cannot be modified, rules hardware out; a value without a
    // location (lv_none) merely adds nothing to the count.
    if (v->lval_kind == lv_register || (v->lval_kind != lv_none && v->modifiable == 0))
      return 0;
  }
  return found;
}

void watch_command_core(const char *text, int access_kind, int from_tty)
{
  (void)from_tty;
  watch_values_guard values;
  const char *cursor = text;
  // Cleared so that the block found after the parse belongs to this expression; it is copied to
  // scope before the condition is parsed, since that parse may change it.
  innermost_expression_block = nullptr;
  owned_expression expression = parse_expression_in_block(&cursor, nullptr, 0);
  const block *scope = innermost_expression_block;
  std::string expression_text(text, static_cast<std::size_t>(cursor - text));
  while (!expression_text.empty() && is_blank(expression_text.back()))
    expression_text.pop_back();

  value_object *value = evaluate_watched(expression.get(), true);
  // Owns the unchained value until the record takes it over, so an early exit still frees it.
  std::unique_ptr<value_object, value_deleter> owned(value);

  while (is_blank(*cursor))
    cursor++;
  owned_expression condition;
  const char *condition_text = nullptr;
  const char *word_end = cursor;
  while (*word_end != '\0' && !is_blank(*word_end))
    word_end++;
  const std::size_t word_length = static_cast<std::size_t>(word_end - cursor);
  // A lone "i" is accepted as well as "if". With "if y > 3" at the cursor the word is 2 long and
  // the condition text begins at y.
  if (word_length > 0 && word_length <= 2 && std::strncmp(cursor, "if", word_length) == 0) {
    condition_text = *word_end != '\0' ? word_end + 1 : word_end;
    const char *p = condition_text;
    condition = parse_expression_in_block(&p, nullptr, 0);
    cursor = p;
  }
  if (*cursor != '\0' && condition_text == nullptr)
    report_error("Junk at end of command.");

  breakpoint_kind kind = access_kind == watch_read     ? bp_read_watchpoint
                         : access_kind == watch_access ? bp_access_watchpoint
                                                       : bp_hardware_watchpoint;
  // The count is 0 when the setting forbids hardware, and also when the expression reads no
  // watchable memory. Plain watch then falls back to bp_watchpoint, while the read and access
  // forms have no software fallback and end in an error.
  const int locations = count_watched_locations(expression.get());
  if (locations != 0) {
    const int answer = ask_target_for_watchpoints(kind, locations);
    if (access_kind != watch_write) {
      if (answer == 0)
        report_error("Target does not support this type of hardware watchpoint.");
      if (answer < 0)
        report_error("Target can only support one kind of HW watchpoint at a time.");
    } else if (answer <= 0) {
      kind = bp_watchpoint;
    }
  } else if (access_kind != watch_write) {
    report_error("Expression cannot be implemented with read/access watchpoint.");
  } else {
    kind = bp_watchpoint;
  }

  // Made only after the parsing, the evaluation and the target's answer, so an error in those
  // leaves no record behind and uses up no number.
  breakpoint_record *b = new_breakpoint_record({nullptr, nullptr, 0, 0}, kind);
  set_breakpoint_count(breakpoint_count + 1);
  b->number = breakpoint_count;
  b->disposition = disp_donttouch;
  b->watch_scope_block = scope;
  b->watch_expression = std::move(expression);
  b->watch_expression_text = copy_breakpoint_text(expression_text.c_str());
  b->condition = std::move(condition);
  set_breakpoint_condition_text(b, condition_text);
  b->watch_value = owned.release();

  frame_record *frame = scope != nullptr ? innermost_frame_in_block(scope) : nullptr;
  // Kept as an id because frame records are discarded when the chain is rebuilt;
  // rewatch_after_enable finds the frame again from it.
  b->watch_frame = frame != nullptr ? frame_id_of_frame(frame) : frame_key{0, 0};
  if (scope != nullptr && frame != nullptr) {
    // The caller's pc is where execution resumes when the frame returns. An outermost frame has no
    // caller and so gets no scope breakpoint.
    if (frame_record *caller = get_prev_frame(frame)) {
      breakpoint_record *end = new_internal_breakpoint(frame_pc_of(caller), bp_watchpoint_scope);
      end->enable_state = bp_enabled;
      end->disposition = disp_del;
      // Names one activation of the caller, so that a recursive call returning to the same pc can
      // be told apart.
      end->frame = frame_id_of_frame(caller);
      b->scope_breakpoint = end;
    }
  }
  mention_breakpoint(b);
}

bool rewatch_after_enable(breakpoint_record *b)
{
  // The expression is evaluated in the selected frame, so the watch's own frame is selected for
  // the while and this one put back afterwards.
  frame_record *saved = selected_frame_if_any();
  if (b->watch_scope_block != nullptr) {
    frame_record *frame = find_frame_with_id(b->watch_frame);
    if (frame == nullptr) {
      print_paged("Cannot enable watchpoint %d because the block in which its expression\n"
                  "is valid is not currently in scope.\n",
                  b->number);
      b->enable_state = bp_disabled;
      return false;
    }
    set_selected_frame(frame);
  }
  watch_values_guard values;
  if (b->watch_value != nullptr)
    free_value(b->watch_value);
  // Cleared before the new evaluation, so that an error there does not leave a pointer to the
  // freed value.
  b->watch_value = nullptr;
  if (b->watch_expression != nullptr)
    b->watch_value = evaluate_watched(b->watch_expression.get(), true);
  if (is_hardware_watchpoint_kind(b->kind)) {
    const int locations = b->watch_expression != nullptr ? count_watched_locations(b->watch_expression.get()) : 0;
    int other = 0;
    const int same = count_watchpoints_of_kind(b->kind, &other);
    const int answer = active_target.target_can_use_hw_breakpoint(b->kind, same + locations, other);
    if (answer < 0) {
      print_paged("Cannot enable watchpoint %d because target watch resources\n"
                  "have been allocated for other watchpoints.\n",
                  b->number);
      b->enable_state = bp_disabled;
      if (saved != nullptr)
        set_selected_frame(saved);
      return false;
    }
  }
  if (saved != nullptr)
    set_selected_frame(saved);
  return true;
}

void watch_write_command(const char *text, int from_tty)
{
  watch_command_core(text, watch_write, from_tty);
}

void watch_read_command(const char *text, int from_tty)
{
  watch_command_core(text, watch_read, from_tty);
}

void watch_access_command(const char *text, int from_tty)
{
  watch_command_core(text, watch_access, from_tty);
}

void register_watch_commands()
{
  command_roots &roots = command_list_roots;
  command_list_element **top = &roots.top_list;
  command_list_element *c = register_command(
      "watch", hc_breakpoints, watch_write_command,
      "Set a watchpoint for an expression.\n"
      "A watchpoint stops execution of your program whenever the value of\n"
      "an expression changes.",
      top);
  install_command_completer(c, complete_location);
  c = register_command("rwatch", hc_breakpoints, watch_read_command,
                       "Set a read watchpoint for an expression.\n"
                       "A watchpoint stops execution of your program whenever the value of\n"
                       "an expression is read.",
                       top);
  install_command_completer(c, complete_location);
  c = register_command("awatch", hc_breakpoints, watch_access_command,
                       "Set a watchpoint for an expression.\n"
                       "A watchpoint stops execution of your program whenever the value of\n"
                       "an expression is either read or written.",
                       top);
  install_command_completer(c, complete_location);
  // The command sets the variable that count_hw_watch_locations reads at each count; existing
  // watchpoints keep the kind they were given.
  c = register_set_command("can-use-hw-watchpoints", hc_support, var_plain_uint, &can_use_hw_watchpoints,
                           "Set debugger's willingness to use watchpoint hardware.\n"
                           "If zero, wyr will not use hardware for new watchpoints, even if\n"
                           "such is available.  (However, any hardware watchpoints that were\n"
                           "created before setting this to nonzero, will continue to use watchpoint\n"
                           "hardware.)",
                           &roots.set_list);
  add_show_from_set(c, &roots.show_list);
}
