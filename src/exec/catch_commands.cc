// The catch family (catch, tcatch): the event name picked from the table of
// events, exception catchpoints when the target reports exception events,
// and breakpoints at the current function's catch handlers when it does
// not; every other event is refused with its own text.

#include "exec/breakpoint_commands.h"

#include "exec/frame.h"
#include "exec/target.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "symtab/buildsym.h"
#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/symbol_classes.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses the event word after catch or tcatch and turns it into breakpoint records. Both commands
// enter catch_command_core, which looks the word up in the table and either raises the row's
// refusal or passes the remaining text to catch_exception. That asks the target for a callback
// location: a location gives one record, while null sends a catch on to catch_at_handlers and a
// throw to warnings. The checks rely on report_error not returning, since later code uses the
// pointers they tested.
enum class catch_event { exception_catch, exception_throw, refused };

// The refusal is read just for rows marked refused; the two exception rows leave it null, so a row
// changed to refused needs a text as well.
struct catch_event_row {
  const char *name;
  catch_event event;
  // The refusal of an event that cannot be caught.
  const char *refusal;
};

// In the order names are tried: a prefix selects the first row it begins.
constexpr catch_event_row catch_events[] = {
    {"signal", catch_event::refused, "Catch of signal not yet implemented"},
    {"catch", catch_event::exception_catch, nullptr},
    {"throw", catch_event::exception_throw, nullptr},
    {"thread_start", catch_event::refused, "Catch of thread_start not yet implemented"},
    {"thread_exit", catch_event::refused, "Catch of thread_exit not yet implemented"},
    {"thread_join", catch_event::refused, "Catch of thread_join not yet implemented"},
    {"start", catch_event::refused, "Catch of start not yet implemented"},
    {"exit", catch_event::refused, "Catch of exit not yet implemented"},
    {"fork", catch_event::refused, "Catch of fork not yet implemented"},
    {"vfork", catch_event::refused, "Catch of vfork not yet implemented"},
    {"exec", catch_event::refused, "Catch of exec not yet implemented"},
    {"load", catch_event::refused, "Catch of load not implemented"},
    {"unload", catch_event::refused, "Catch of load not implemented"},
    {"stop", catch_event::refused, "Catch of stop not yet implemented"},
};

bool is_name_char(char c)
{
  // The cast matters because isalnum is undefined for a negative char, which bytes above 127 can
  // be.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

bool begins_with_if_clause(const char *text)
{
  // A blank must follow, so "if" at the end of the text or "iffy" is no clause. The tests stop at
  // the first mismatch and so do not read past the terminator of a short text.
  return text[0] == 'i' && text[1] == 'f' && is_blank(text[2]);
}

// With this table "t" gives throw, "s" gives signal and "ex" gives exit, so reordering rows
// changes what abbreviations mean. An empty name would match the first row; catch_command_core
// rules that out beforehand.
const catch_event_row *find_catch_event(const std::string &name)
{
  for (const catch_event_row &row : catch_events)
    if (name.size() <= std::strlen(row.name) && std::strncmp(row.name, name.c_str(), name.size()) == 0)
      return &row;
  return nullptr;
}

// The label symbols of the blocks from the innermost one at PC out to its
// function's block: the handlers a catch in this function may reach.
std::vector<symbol *> handler_labels(core_addr pc)
{
  std::vector<symbol *> labels;
  bool default_seen = false;
  // Each block's symbols are gathered before the stopping test below, so the function's outermost
  // block is included. A pc without a block gives an empty list.
  for (block *b = innermost_block_at_pc(pc); b != nullptr; b = b->superblock) {
    // A hashed block contributes nothing, but the walk still goes on to its superblock.
    for (int i = 0; !b->hashed && i < b->nsyms; i++) {
      symbol *sym = b->syms[i];
      if (sym->aclass != loc_label)
        continue;
      if (sym->name != nullptr && std::strcmp(sym->name, "default") == 0) {
        // A second "default" label in the same block is dropped; the walk does not reach one
        // further out.
        if (default_seen)
          continue;
        default_seen = true;
      }
      labels.push_back(sym);
    }
    // A "default" handler ends the search after its own block, so labels of enclosing blocks are
    // left out.
    if (default_seen || b->function != nullptr)
      break;
  }
  return labels;
}

// Sets one breakpoint for each label handler_labels finds. TEXT must have its leading blanks
// removed, and is either empty or an if clause.
void catch_at_handlers(const char *text, int temporary, int from_tty)
{
  if (*text != '\0' && !begins_with_if_clause(text))
    report_error("catch %s not implemented", text);
  frame_record *frame = selected_frame_if_any();
  if (frame == nullptr)
    report_error("No selected frame.");
  if (innermost_block_at_pc(frame_pc_of(frame)) == nullptr)
    report_error("No symbol table info available.\n");
  const std::vector<symbol *> labels = handler_labels(frame_pc_of(frame));
  for (symbol *label : labels) {
    line_location where = line_location_for_pc(label->value.address, 0);
    where.pc = label->value.address;
    resolve_location_pc(&where);
    owned_expression condition;
    const char *condition_text = nullptr;
    // The condition is parsed anew for each label, in the block at that handler's address, so its
    // names resolve where the breakpoint will stop. Parsing comes before the record is created, so
    // a bad condition leaves no half-filled record for this label.
    if (begins_with_if_clause(text)) {
      // Skips "if" and the one blank that begins_with_if_clause checked.
      condition_text = text + 3;
      const char *p = condition_text;
      condition = parse_expression_in_block(&p, innermost_block_at_pc(where.pc), 0);
      if (*p != '\0')
        report_error("Junk at end of arguments.");
    }
    if (from_tty)
      describe_other_breakpoints(where.pc, where.section);
    breakpoint_record *b = new_breakpoint_record(
        {where.symtab != nullptr ? where.symtab->filename : nullptr, where.section, where.line, where.pc},
        bp_breakpoint);
    // The count is raised first and then copied: with a count of 4, this breakpoint becomes number
    // 5 and the count stays at 5.
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
    b->condition = std::move(condition);
    set_breakpoint_condition_text(b, condition_text);
    b->enable_state = bp_enabled;
    b->disposition = temporary ? disp_del : disp_donttouch;
    mention_breakpoint(b);
  }
  if (labels.size() > 1) {
    report_warning("Multiple breakpoints were set.");
    report_warning("Use the \"delete\" command to delete unwanted breakpoints.");
  }
}

// TEXT is what follows the event word. It may hold blanks and an if clause; anything else is an
// error before the target is asked.
void catch_exception(catch_event event, const char *text, int temporary, int from_tty)
{
  while (is_blank(*text))
    text++;
  const char *condition_text = nullptr;
  if (begins_with_if_clause(text))
    condition_text = text + 3;
  else if (*text != '\0')
    report_error("Junk at end of arguments.");
  const int kind = event == catch_event::exception_catch ? 1 : 0;
  symtab_and_line *where = active_target.get_exception_callback_sal(kind, 1);
  // The all-ones pointer is a distinct answer from null: the command ends without a record, a
  // warning or the fallback to handlers.
  if (where == reinterpret_cast<symtab_and_line *>(-1))
    return;
  if (where != nullptr) {
    // The target plants its own hook for the event; the record only
    // stands for it.
    breakpoint_record *b = new_breakpoint_record({nullptr, nullptr, 0, 0},
                                                 kind == 1 ? bp_catch_catch : bp_catch_throw);
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
    set_breakpoint_condition_text(b, condition_text);
    b->thread = -1;
    b->enable_state = bp_enabled;
    b->disposition = temporary ? disp_del : disp_donttouch;
    mention_breakpoint(b);
    return;
  }
  // A throw has no handler labels to fall back on, so it ends in advice instead of a breakpoint.
  if (event == catch_event::exception_throw) {
    report_warning("Unsupported with this platform/compiler combination.");
    report_warning("Perhaps you can achieve the effect you want by setting");
    report_warning("a breakpoint on __raise_exception().");
    return;
  }
  catch_at_handlers(text, temporary, from_tty);
}

void catch_command_core(const char *text, int temporary, int from_tty)
{
  if (text == nullptr)
    report_error("Catch requires an event name.");
  while (is_blank(*text))
    text++;
  if (*text == '\0')
    report_error("Catch requires an event name.");
  // This also guarantees that the word cut out below has at least one character.
  if (!is_name_char(*text))
    report_error("catch requires an event");
  // For "throw if x > 1" the word is "throw" and end points at " if x > 1", which catch_exception
  // receives.
  const char *end = text;
  while (is_name_char(*end))
    end++;
  const catch_event_row *row = find_catch_event(std::string(text, static_cast<std::size_t>(end - text)));
  if (row == nullptr)
    report_error("Unknown event kind specified for catch");
  // The refusal goes through "%s" so that its text is not read as a format.
  if (row->event == catch_event::refused)
    report_error("%s", row->refusal);
  catch_exception(row->event, end, temporary, from_tty);
}

void catch_command(const char *text, int from_tty)
{
  catch_command_core(text, 0, from_tty);
}

// The 1 becomes disp_del in the records, where catch leaves disp_donttouch.
void tcatch_command(const char *text, int from_tty)
{
  catch_command_core(text, 1, from_tty);
}

}  // namespace

void register_catch_commands()
{
  command_list_element **top = &command_list_roots.top_list;
  register_command("catch", hc_breakpoints, catch_command,
                   "Set catchpoints to catch events.\n"
                   "Raised signals may be caught:\n"
                   "\tcatch signal              - all signals\n"
                   "\tcatch signal <signame>    - a particular signal\n"
                   "Raised exceptions may be caught:\n"
                   "\tcatch throw               - all exceptions, when thrown\n"
                   "\tcatch throw <exceptname>  - a particular exception, when thrown\n"
                   "\tcatch catch               - all exceptions, when caught\n"
                   "\tcatch catch <exceptname>  - a particular exception, when caught\n\n"
                   "Do \"help breakpoints\" for info on other commands dealing with breakpoints.",
                   top);
  register_command("tcatch", hc_breakpoints, tcatch_command,
                   "Set temporary catchpoints to catch events.\n"
                   "Args like \"catch\" command.\n"
                   "Like \"catch\" except the catchpoint is only temporary,\n"
                   "so it will be deleted when hit.  Equivalent to \"catch\" followed\n"
                   "by using \"enable delete\" on the catchpoint number.",
                   top);
}
