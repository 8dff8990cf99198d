// Changing and removing existing breakpoints: condition, commands and
// ignore, enable (also once and with deletion) and disable, delete and
// clear, each over a list of breakpoint numbers or a location.

#include "exec/breakpoint_commands.h"

#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/run_control_breakpoints.h"
#include "exec/stop_chain.h"
#include "exec/target.h"

#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/scripts.h"
#include "core/annotate.h"
#include "cli/cli.h"
#include "core/errors.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "symtab/buildsym.h"
#include "symtab/overlays.h"
#include "symtab/symbols.h"
#include "values/values.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Internal records are found too, under their negative numbers. The result is null when no record
// has NUMBER.
breakpoint_record *find_breakpoint_numbered(int number)
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if (b->number == number)
      return b;
  return nullptr;
}

// Does not return when the number is unknown, so callers use the result without a null test.
breakpoint_record *breakpoint_numbered_or_error(int number)
{
  breakpoint_record *b = find_breakpoint_numbered(number);
  if (b == nullptr)
    report_error("No breakpoint number %d.", number);
  return b;
}

// Tells the user interface hook first, then the observers; enabling and disabling both end here.
void tell_modified(breakpoint_record *b)
{
  if (breakpoint_modified_hook != nullptr)
    breakpoint_modified_hook(b);
  breakpoint_modify_event(b->number);
}

// The kinds the user makes and may enable or disable all at once.
bool user_settable(const breakpoint_record *b)
{
  return breakpoint_kind_of(b->kind).user_settable;
}

// Applies FUNCTION to each record named in TEXT, one number at a time. For "2-4 9" it handles 2,
// 3, 4 and 9 in turn. A malformed word or an unknown number gives a message and the rest go on,
// while an error raised by the parser or by FUNCTION stops the list with the earlier records
// already changed.
void map_breakpoint_numbers(const char *text, void (*function)(breakpoint_record *))
{
  if (text == nullptr || *text == '\0')
    error_argument_required("one or more breakpoint numbers");
  number_list_parser numbers(text);
  while (!numbers.finished()) {
    // Kept from before the parse, which moves the cursor, so that the warning can quote the word
    // that failed.
    const char *at = numbers.position();
    const int number = numbers.next();
    if (number == 0) {
      report_warning("bad breakpoint number at or near '%s'", at);
      continue;
    }
    // Looked up afresh for each number, so with "delete 3 3" the second 3 is reported as unknown
    // instead of reaching a freed record.
    breakpoint_record *b = find_breakpoint_numbered(number);
    if (b == nullptr) {
      print_paged("No breakpoint number %d.\n", number);
      continue;
    }
    // Read before the call because FUNCTION may free B, as destroy_breakpoint does. The scope
    // breakpoint is an internal record that follows its watchpoint, and the user cannot name it
    // here since the list parser rejects negative numbers.
    breakpoint_record *scope = b->scope_breakpoint;
    function(b);
    if (scope != nullptr)
      function(scope);
  }
}

// Sets or drops a condition. With "2 x > 5" the number is 2 and the condition text "x > 5"; with
// "2" alone the breakpoint becomes unconditional.
void condition_command(const char *text, int from_tty)
{
  if (text == nullptr || *text == '\0')
    error_argument_required("breakpoint number");
  const char *p = text;
  // Leaves P past the number and its blanks, at the condition or at the end of the text.
  const int number = parse_number(&p);
  if (number == 0)
    report_error("Bad breakpoint argument: '%s'", text);
  breakpoint_record *b = breakpoint_numbered_or_error(number);
  // The new condition is parsed before the old one goes, so that a typo
  // leaves the breakpoint as it was.
  if (*p != '\0') {
    // A second cursor does the parsing, so that P still marks the start of the text to be stored.
    // The block at the breakpoint's address makes the names in the condition mean what they mean
    // there.
    const char *cursor = p;
    owned_expression condition = parse_expression_in_block(&cursor, innermost_block_at_pc(b->address), 0);
    if (*cursor != '\0')
      report_error("Junk at end of expression");
    b->condition = std::move(condition);
    // The text and the parsed expression are replaced together so that they always describe the
    // same condition.
    set_breakpoint_condition_text(b, p);
  } else {
    b->condition.reset();
    set_breakpoint_condition_text(b, nullptr);
    if (from_tty)
      print_paged("Breakpoint %d now unconditional.\n", number);
  }
  annot_breakpoints_invalid();
  breakpoint_modify_event(b->number);
}

// Replaces the command lines of one breakpoint with lines read from the user.
void commands_command(const char *text, int from_tty)
{
  // The lines being run could be the very ones that are freed further down.
  if (stop_commands_running())
    report_error("Can't use the \"commands\" command among a breakpoint's commands.");
  const char *p = text;
  // Missing and empty text both become a null cursor, which selects the last breakpoint number
  // given.
  const int number = parse_number(text != nullptr && *text != '\0' ? &p : nullptr);
  // P is null when the command came without text, hence the test before it is read.
  if (p != nullptr && *p != '\0')
    report_error("Unexpected extra arguments following breakpoint number.");
  breakpoint_record *b = breakpoint_numbered_or_error(number);
  const std::string prompt =
      "Type commands for when breakpoint " + std::to_string(number) + " is hit, one per line.";
  control_node *lines = nullptr;
  // When no body is read, the breakpoint keeps its old commands.
  if (!read_command_body(prompt.c_str(), from_tty, &lines))
    return;
  // The old lines are freed only now that the new ones are complete; the record owns the new ones
  // from here on.
  free_control_nodes(&b->commands);
  b->commands = lines;
  annot_breakpoints_invalid();
  breakpoint_modify_event(b->number);
}

// Takes a number and a count: "3 2" makes breakpoint 3 let its next 2 crossings pass.
void ignore_command(const char *text, int from_tty)
{
  if (text == nullptr || *text == '\0')
    error_argument_required("a breakpoint number");
  const char *p = text;
  const int number = parse_number(&p);
  if (number == 0)
    report_error("bad breakpoint number: '%s'", text);
  if (*p == '\0')
    report_error("Second argument (specified ignore-count) is missing.");
  // Everything after the number is evaluated as one expression, so the count may be computed, as
  // in "3 1+1".
  const long long count = eval_text_as_integer(p);
  set_ignore_count(number, static_cast<int>(count), from_tty);
  // The message of set_ignore_count has no newline of its own.
  if (from_tty)
    print_paged("\n");
}

// Shared by enable and disable. Without text it covers only the kinds marked as user settable in
// the kinds table; VERB serves the warning alone.
void disable_all_or(const char *text, void (*function)(breakpoint_record *), const char *verb)
{
  if (text != nullptr && *text != '\0') {
    map_breakpoint_numbers(text, function);
    return;
  }
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->kind == bp_none) {
      report_warning("attempted to %s apparently deleted breakpoint #%d?", verb, b->number);
      continue;
    }
    if (user_settable(b))
      function(b);
  }
}

void disable_command(const char *text, int)
{
  disable_all_or(text, disable_breakpoint, "disable");
}

void enable_command(const char *text, int)
{
  disable_all_or(text, enable_breakpoint, "enable");
}

// Goes straight to the number list, so unlike plain "enable" it needs at least one number. The
// disposition makes the breakpoint go back to disabled after a hit.
void enable_once_command(const char *text, int)
{
  map_breakpoint_numbers(text, [](breakpoint_record *b) { enable_breakpoint_with_disposition(b, disp_disable); });
}

// Also insists on numbers; a hit then deletes the breakpoint, through
// delete_breakpoints_after_stop.
void enable_delete_command(const char *text, int)
{
  map_breakpoint_numbers(text, [](breakpoint_record *b) { enable_breakpoint_with_disposition(b, disp_del); });
}

// The records "delete" without numbers removes: the user's, not the
// internal ones nor the call-dummy and event breakpoints.
bool deleted_by_delete_all(const breakpoint_record *b)
{
  // The test relies on the order of the kind values: 14 to 17 are left out, while 13 and below and
  // 18 and above pass. Internal records fail on their negative number.
  return b->number >= 0 && (b->kind < bp_call_dummy || b->kind > bp_overlay_event);
}

// With numbers, deletes those records without asking. Without them, it deletes all the user's
// records, and asks first only when the command was typed at the terminal.
void delete_command(const char *text, int from_tty)
{
  // Keeps an empty line typed next from running the deletion again.
  suppress_command_repeat();
  if (text != nullptr && *text != '\0') {
    map_breakpoint_numbers(text, destroy_breakpoint);
    return;
  }
  // Looks for something to delete first, so that the user is not asked about an empty set.
  bool any = false;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    any |= deleted_by_delete_all(b);
  if (from_tty && !any)
    return;
  if (from_tty && !ask_yes_no("Delete all breakpoints? "))
    return;
  for (breakpoint_record *b = breakpoint_list, *next = nullptr; b != nullptr; b = next) {
    // The deletion frees B, so its successor has to be known beforehand.
    next = b->next;
    if (deleted_by_delete_all(b))
      destroy_breakpoint(b);
  }
}

// Where clear looks: a pc (0 for none) and a source line.
struct clear_place {
  core_addr pc;
  // Compared only for records in an unmapped overlay; null for the default location.
  kaz_section *section;
  // Empty when the location has no symbol table, which rules out a match by line.
  std::string file;
  int line;
};

// Decides whether B lies at WHERE, by address or by source line. Watchpoints never match, as they
// have no place in the code. BY_LINE allows the line test even when a pc is known.
bool clear_matches(const breakpoint_record *b, const clear_place &where, bool by_line)
{
  if (b->kind == bp_none || is_watchpoint_kind(b->kind))
    return false;
  // In an unmapped overlay the address alone is ambiguous, since sections can share it, so the
  // section must agree too.
  if (where.pc != 0 && b->address == where.pc && (!in_unmapped_overlay(b) || where.section == b->section))
    return true;
  // Without a pc the line is all there is to go by. The file names are compared as whole strings,
  // so two spellings of one path do not match.
  return (by_line || where.pc == 0) && b->source_file != nullptr && !where.file.empty() &&
         where.file == b->source_file.get() && b->line_number == where.line;
}

// Collects every matching record first and deletes afterwards, so that nothing is removed unless
// the whole location text was decoded.
void clear_command(const char *text, int from_tty)
{
  std::vector<clear_place> places;
  bool by_line = false;
  if (text != nullptr && *text != '\0') {
    const char *cursor = text;
    for (const decoded_breakpoint_location &location : decode_breakpoint_locations(&cursor, 1)) {
      const line_location &at = location.where;
      places.push_back({at.pc, at.section, at.symtab != nullptr ? at.symtab->filename : "", at.line});
    }
  } else {
    if (default_breakpoint.source_file.empty())
      report_error("No source file specified.");
    places.push_back({default_breakpoint.pc, nullptr, default_breakpoint.source_file, default_breakpoint.line});
    // With no argument the whole line is meant: a breakpoint at another address of the same line
    // is cleared as well.
    by_line = true;
  }
  // Each record is kept once even if several places match it, because a second entry would be
  // deleted twice. Insertion at the front puts later matches first: records 2 and 5 on one line
  // are reported as "5 2".
  std::vector<breakpoint_record *> found;
  for (const clear_place &where : places)
    for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
      if (clear_matches(b, where, by_line) && std::find(found.begin(), found.end(), b) == found.end())
        found.insert(found.begin(), b);
  if (found.empty()) {
    if (text != nullptr && *text != '\0')
      report_error("No breakpoint at %s.", text);
    report_error("No breakpoint at this line.");
  }
  // None of them may take another's place in the target as it goes.
  for (breakpoint_record *b : found)
    b->enable_state = bp_disabled;
  // A single deletion made from a script stays silent; several are reported even there.
  const bool say = found.size() > 1 || from_tty;
  if (say)
    print_paged("Deleted breakpoint%s ", found.size() > 1 ? "s" : "");
  annot_breakpoints_invalid();
  for (breakpoint_record *b : found) {
    // Printed before the deletion, after which the number can no longer be read.
    if (say)
      print_paged("%d ", b->number);
    destroy_breakpoint(b);
  }
  if (say)
    print_paged("\n");
}

}  // namespace

// Stores COUNT for breakpoint NUMBER, with a negative count taken as 0. For the terminal it prints
// what will happen: 0 gives "Will stop next time", 1 "next crossing", 2 "next 2 crossings". The
// line is left open for the caller to end.
void set_ignore_count(int number, int count, int from_tty)
{
  breakpoint_record *b = breakpoint_numbered_or_error(number);
  b->ignore_count = count < 0 ? 0 : count;
  if (from_tty) {
    if (count <= 0)
      print_paged("Will stop next time breakpoint %d is reached.", number);
    else if (count == 1)
      print_paged("Will ignore next crossing of breakpoint %d.", number);
    else
      print_paged("Will ignore next %d crossings of breakpoint %d.", count, number);
  }
  annot_breakpoints_invalid();
  breakpoint_modify_event(number);
}

// Resets the whole list, internal records included, without telling the hook or the observers.
void clear_ignore_counts()
{
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    b->ignore_count = 0;
}

// Leaves scope breakpoints alone, so disabling a watchpoint through map_breakpoint_numbers does
// not touch its companion, and leaves permanent ones in their state.
void disable_breakpoint(breakpoint_record *b)
{
  if (b->kind == bp_watchpoint_scope || b->enable_state == bp_permanent)
    return;
  b->enable_state = bp_disabled;
  // With B out of play, another record at the same address may have to become the inserted one.
  mark_duplicate_breakpoints(b);
  tell_modified(b);
}

// Passing the record's own disposition back leaves it unchanged.
void enable_breakpoint(breakpoint_record *b)
{
  enable_breakpoint_with_disposition(b, b->disposition);
}

// Enables B and sets what happens to it after a hit. The hardware check comes first, so a refusal
// leaves the record as it was.
void enable_breakpoint_with_disposition(breakpoint_record *b, breakpoint_disposition disposition)
{
  if (b->kind == bp_hardware_breakpoint) {
    // Asks about the enabled hardware breakpoints plus one more: with 3 enabled it asks for 4.
    // Zero means that the target has no support, a negative answer that there are too many.
    const int answer = active_target.target_can_use_hw_breakpoint(
        bp_hardware_breakpoint, count_enabled_hw_breakpoints() + 1, 0);
    if (answer == 0)
      report_error("No hardware breakpoint support in the target.");
    if (answer < 0)
      report_error("Hardware breakpoints used exceeds limit.");
  }
  // A permanent record keeps its state, though its disposition still changes.
  if (b->enable_state != bp_permanent)
    b->enable_state = bp_enabled;
  b->disposition = disposition;
  mark_duplicate_breakpoints(b);
  annot_breakpoints_invalid();
  // A watchpoint needs its expression evaluated again before it can work. When that fails the
  // record is disabled once more, so no change is announced.
  if (is_watchpoint_kind(b->kind) && !rewatch_after_enable(b))
    return;
  tell_modified(b);
}

// Enters the editing commands in the top list and in the enable, disable and delete lists. Each
// prefix command is registered before the subcommands and aliases that belong to it.
void register_breakpoint_editing_commands()
{
  command_roots &roots = command_list_roots;
  command_list_element **top = &roots.top_list;
  register_command("ignore", hc_breakpoints, ignore_command,
                   "Set ignore-count of breakpoint number N to COUNT.\n"
                   "Usage is `ignore N COUNT'.",
                   top);
  // The short names "bc", "ab", "sb" and "db" exist only when this setting is on.
  if (xdb_commands)
    register_alias("bc", "ignore", hc_breakpoints, 0, top);
  register_command("commands", hc_breakpoints, commands_command,
                   "Set commands to be executed when a breakpoint is hit.\n"
                   "Give breakpoint number as argument after \"commands\".\n"
                   "With no argument, the targeted breakpoint is the last one set.\n"
                   "The commands themselves follow starting on the next line.\n"
                   "Type a line containing \"end\" to indicate the end of them.\n"
                   "Give \"silent\" as the first line to make the breakpoint silent;\n"
                   "then no output is printed when it is hit, except what the commands print.",
                   top);
  register_command("condition", hc_breakpoints, condition_command,
                   "Specify breakpoint number N to break only if COND is true.\n"
                   "Usage is `condition N COND', where N is an integer and COND is an\n"
                   "expression to be evaluated whenever breakpoint N is reached.",
                   top);

  // Static because its address is handed to the registration below and the list has to outlive
  // this call.
  static command_list_element *enable_breakpoints_list = nullptr;
  register_prefix_command("enable", hc_breakpoints, enable_command,
                          "Enable some breakpoints.\n"
                          "Give breakpoint numbers (separated by spaces) as arguments.\n"
                          "With no subcommand, breakpoints are enabled until you command otherwise.\n"
                          "This is used to cancel the effect of the \"disable\" command.\n"
                          "With a subcommand you can enable temporarily.",
                          &roots.enable_list, "enable ", 1, top);
  register_alias("en", "enable", hc_breakpoints, 1, top);
  if (xdb_commands)
    register_command("ab", hc_breakpoints, enable_command, "Enable some breakpoints.", top);
  register_abbrev_prefix_command("breakpoints", hc_breakpoints, enable_command,
                                 "Enable some breakpoints.\n"
                                 "Give breakpoint numbers (separated by spaces) as arguments.\n"
                                 "This is used to cancel the effect of the \"disable\" command.\n"
                                 "May be abbreviated to simply \"enable\".\n",
                                 &enable_breakpoints_list, "enable breakpoints ", 1, &roots.enable_list);
  // Both spellings get the same subcommands, so "enable once 3" and "enable breakpoints once 3"
  // run the same function.
  for (command_list_element **list : {&roots.enable_list, &enable_breakpoints_list}) {
    register_command("once", hc_none, enable_once_command,
                     "Enable breakpoints for one hit.  Give breakpoint numbers.\n"
                     "If a breakpoint is hit while enabled in this fashion, it becomes disabled.",
                     list);
    register_command("delete", hc_none, enable_delete_command,
                     "Enable breakpoints and delete when hit.  Give breakpoint numbers.\n"
                     "If a breakpoint is hit while enabled in this fashion, it is deleted.",
                     list);
  }

  register_prefix_command("disable", hc_breakpoints, disable_command,
                          "Disable some breakpoints.\n"
                          "Arguments are breakpoint numbers with spaces in between.\n"
                          "To disable all breakpoints, give no argument.\n"
                          "A disabled breakpoint is not forgotten, but has no effect until reenabled.",
                          &roots.disable_list, "disable ", 1, top);
  register_alias("dis", "disable", hc_breakpoints, 1, top);
  register_alias("disa", "disable", hc_breakpoints, 1, top);
  if (xdb_commands)
    register_command("sb", hc_breakpoints, disable_command, "Disable some breakpoints.", top);
  // Runs the same function as the bare prefix, so "disable breakpoints 3" and "disable 3" do the
  // same.
  register_command("breakpoints", hc_aliases, disable_command,
                   "Disable some breakpoints.\n"
                   "Arguments are breakpoint numbers with spaces in between.\n"
                   "To disable all breakpoints, give no argument.\n"
                   "A disabled breakpoint is not forgotten, but has no effect until reenabled.\n"
                   "This command may be abbreviated \"disable\".",
                   &roots.disable_list);

  register_prefix_command("delete", hc_breakpoints, delete_command,
                          "Delete some breakpoints or auto-display expressions.\n"
                          "Arguments are breakpoint numbers with spaces in between.\n"
                          "To delete all breakpoints, give no argument.\n\n"
                          "Also a prefix command for deletion of other WYR objects.",
                          &roots.delete_list, "delete ", 1, top);
  register_alias("d", "delete", hc_breakpoints, 1, top);
  if (xdb_commands)
    register_command("db", hc_breakpoints, delete_command, "Delete some breakpoints.", top);
  register_command("breakpoints", hc_aliases, delete_command,
                   "Delete some breakpoints or auto-display expressions.\n"
                   "Arguments are breakpoint numbers with spaces in between.\n"
                   "To delete all breakpoints, give no argument.\n"
                   "This command may be abbreviated \"delete\".",
                   &roots.delete_list);

  command_list_element *c =
      register_command("clear", hc_breakpoints, clear_command,
                       "Clear breakpoint at specified line or function.\n"
                       "Argument may be line number, function name, or \"*\" and an address.\n"
                       "If line number is specified, all breakpoints in that line are cleared.\n"
                       "If function is specified, breakpoints at beginning of function are cleared.\n"
                       "If an address is specified, breakpoints at that address are cleared.\n\n"
                       "With no argument, clears all breakpoints in the line that the selected frame\n"
                       "is executing in.\n\n"
                       "See also the \"delete\" command which clears breakpoints by number.",
                       top);
  // The argument is a location and not a number, so completion offers locations.
  install_command_completer(c, complete_location);
}
