// The break family (break, tbreak, hbreak, thbreak and the dbx-mode stop
// in / stop at), the creation of breakpoints for the machine interface,
// and the momentary breakpoints of until and advance: location texts
// decoded against the default breakpoint location, conditions parsed in
// each location's block, one record per location.

#include "exec/breakpoint_commands.h"

#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "exec/target.h"
#include "exec/threads.h"

#include "cli/command_tables.h"
#include "cli/completion.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_out.h"
#include "core/startup_settings.h"
#include "core/ui_out.h"
#include "symtab/buildsym.h"
#include "symtab/current_source.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"
#include "symtab/location_specs.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Bits of the flags argument of break_command_core, combined with "or": break passes 0 and thbreak
// 1 | 2 = 3. A further flag needs a bit of its own.
constexpr int break_temporary = 1;
constexpr int break_hardware = 2;

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// TEXT begins with "if" and a blank (a condition without a location).
bool begins_with_if_clause(const char *text)
{
  // The tests run left to right and stop at the first mismatch, so a text shorter than three
  // characters is not read past its terminator. The blank is required so that a function named
  // "iffy" is still taken as a location.
  return text[0] == 'i' && text[1] == 'f' && is_blank(text[2]);
}

// TOKEN of LENGTH is a beginning of WORD.
bool token_begins(const char *token, std::size_t length, const char *word)
{
  // The user's token may shorten the word, not the reverse: "thr" matches "thread", while
  // "threads" is longer than the word and fails. An empty token matches nothing.
  return length > 0 && length <= std::strlen(word) && std::strncmp(token, word, length) == 0;
}

// A location at PC with its source position and section.
line_location location_at_pc(core_addr pc, const std::string &source_file, int line)
{
  line_location location;
  // Clears the fields that are not assigned below, so that they hold no stray values.
  clear_line_location(&location);
  location.pc = pc;
  location.line = line;
  // An empty file name means the source is unknown and leaves the symtab null, as
  // until_break_command wants for the caller's resume address.
  location.symtab = source_file.empty() ? nullptr : find_symtab_by_file_name(source_file.c_str());
  location.section = overlay_section_at_pc(pc);
  return location;
}

const char *location_file_name(const line_location &location)
{
  return location.symtab != nullptr ? location.symtab->filename : nullptr;
}

breakpoint_location as_breakpoint_location(const line_location &location)
{
  // Filled by position: file name, section, line, pc. The file name is null when the location has
  // no symtab.
  return {location_file_name(location), location.section, location.line, location.pc};
}

// A condition text at *CURSOR parsed in the innermost block at PC.
owned_expression parse_condition_at(const char **cursor, core_addr pc)
{
  // The cursor moves past the expression that was read. create_guarded relies on this to find text
  // left over after a condition.
  return parse_expression_in_block(cursor, innermost_block_at_pc(pc), 0);
}

// What the words after a break location ask for.
struct break_options {
  // Points into the command's own text, so it must not outlive it. Null means no "if" clause was
  // given, while a bare "if" gives an empty string, which parse_conditions still hands to the
  // parser.
  const char *condition_text = nullptr;
  // Stays -1 when no "thread" clause is given.
  int thread = -1;
};

// Reads the "if" and "thread" clauses after the location.
break_options parse_break_options(const char *text)
{
  break_options options;
  const char *p = text;
  // A null or empty rest of the line skips the loop and leaves both defaults in place.
  while (p != nullptr && *p != '\0') {
    while (is_blank(*p))
      p++;
    if (*p == '\0')
      break;
    const char *end = p;
    while (*end != '\0' && !is_blank(*end))
      end++;
    const std::size_t length = static_cast<std::size_t>(end - p);
    // Since the condition takes the rest of the line, a thread clause has to come first. "thread 2
    // if x > 1" gives thread 2 and condition "x > 1", while "if x > 1 thread 2" makes "x > 1
    // thread 2" the condition text.
    if (token_begins(p, length, "if")) {
      // The condition runs to the end of the text.
      options.condition_text = *end != '\0' ? end + 1 : end;
      break;
    }
    if (token_begins(p, length, "thread")) {
      const char *number = end;
      while (is_blank(*number))
        number++;
      // strtol would accept a sign, so the first character must be a digit; this also catches a
      // missing number.
      if (!std::isdigit(static_cast<unsigned char>(*number)))
        report_error("Junk after thread keyword.");
      char *after = nullptr;
      // Base 0 lets the number be written in decimal, octal or hexadecimal: "0x10" is thread 16.
      options.thread = static_cast<int>(std::strtol(number, &after, 0));
      if (!thread_number_is_valid(options.thread))
        report_error("Unknown thread %d\n", options.thread);
      p = after;
      continue;
    }
    report_error("Junk at end of arguments.");
  }
  return options;
}

// Parses the condition once per location, each in that location's block,
// before anything is made.
std::vector<owned_expression> parse_conditions(const std::vector<decoded_breakpoint_location> &locations,
                                               const char *condition_text)
{
  std::vector<owned_expression> conditions;
  for (const decoded_breakpoint_location &location : locations) {
    if (condition_text == nullptr) {
      // An empty expression holds the place, because create_breakpoints pairs conditions with
      // locations by index.
      conditions.emplace_back();
      continue;
    }
    // Each location starts again from the beginning of the text, since parsing moves the cursor.
    // The same name may mean a different variable in another location's block, so one parsed
    // expression cannot serve them all.
    const char *cursor = condition_text;
    conditions.push_back(parse_condition_at(&cursor, location.where.pc));
  }
  return conditions;
}

// What the breakpoints of one command have in common. Both callers fill it by position, and thread
// and ignore_count are both int, so exchanging these two would still compile.
struct creation_request {
  breakpoint_kind kind;
  breakpoint_disposition disposition;
  int thread;
  int ignore_count;
  const char *condition_text;
  int from_tty;
};

void check_hardware_breakpoint_room(int more)
{
  // Asks about the total after the addition: with 3 enabled and 2 more wanted the target is asked
  // about 5. Zero means no support, a negative answer too many, a positive one that they fit.
  const int answer = active_target.target_can_use_hw_breakpoint(
      bp_hardware_breakpoint, count_enabled_hw_breakpoints() + more, 0);
  if (answer == 0)
    report_error("No hardware breakpoint support in the target.");
  if (answer < 0)
    report_error("Hardware breakpoints used exceeds limit.");
}

// Makes one numbered record per location. The conditions must be as many as the locations, and
// they are moved into the records, so the caller's vector holds only emptied entries afterwards.
void create_breakpoints(const std::vector<decoded_breakpoint_location> &locations,
                        std::vector<owned_expression> &conditions, const creation_request &request)
{
  // Tests the whole batch before the first record is made, so a command whose locations do not all
  // fit creates none of them.
  if (request.kind == bp_hardware_breakpoint)
    check_hardware_breakpoint_room(static_cast<int>(locations.size()));
  for (std::size_t i = 0; i < locations.size(); i++) {
    const line_location &where = locations[i].where;
    // Runs before the new record exists, so the breakpoint being made is not listed among the
    // others at its address.
    if (request.from_tty)
      describe_other_breakpoints(where.pc, where.section);
    breakpoint_record *b = new_breakpoint_record(as_breakpoint_location(where), request.kind);
    // The count is raised first and then serves as the number: with a count of 4, two locations
    // become breakpoints 5 and 6.
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
    b->condition = std::move(conditions[i]);
    b->thread = request.thread;
    // The text is empty when the default location was used. The address is then written in the
    // "*0x..." form, which the break command itself accepts as a location.
    const std::string text = !locations[i].text.empty()
                                 ? locations[i].text
                                 : std::string("*0x") + address_hex_padded(where.pc);
    // The string ends with this pass of the loop, so the record needs a copy of its own.
    b->location_text = copy_breakpoint_text(text.c_str());
    b->enable_state = bp_enabled;
    set_breakpoint_condition_text(b, request.condition_text);
    b->disposition = request.disposition;
    b->ignore_count = request.ignore_count;
    // Comes last, once the record's number, condition and disposition are filled in.
    mention_breakpoint(b);
  }
}

void warn_multiple_breakpoints(std::size_t count)
{
  // One location text can match several places, such as overloaded functions. Only
  // break_command_core gives this warning; create_guarded creates its breakpoints without it.
  if (count > 1) {
    report_warning("Multiple breakpoints were set.");
    report_warning("Use the \"delete\" command to delete unwanted breakpoints.");
  }
}

void break_command(const char *text, int from_tty)
{
  break_command_core(text, 0, from_tty);
}

void tbreak_command(const char *text, int from_tty)
{
  break_command_core(text, break_temporary, from_tty);
}

void hbreak_command(const char *text, int from_tty)
{
  break_command_core(text, break_hardware, from_tty);
}

void thbreak_command(const char *text, int from_tty)
{
  break_command_core(text, break_temporary | break_hardware, from_tty);
}

// The argument tests of the dbx-mode "stop in" and "stop at".
bool stop_in_accepts(const char *text)
{
  if (text == nullptr || *text == '\0')
    return false;
  // An address is accepted before the colon test, so a colon inside its expression does not
  // matter.
  if (*text == '*')
    return true;
  const char *colon = std::strchr(text, ':');
  // Only the first colon is examined: "A::f" has a second one beside it and passes, while
  // "file.c:12" names a line and is refused. Without a colon a leading digit marks a line number,
  // so "main" passes and "12" does not.
  if (colon != nullptr)
    return colon[1] == ':';
  return !std::isdigit(static_cast<unsigned char>(*text));
}

// Largely the mirror of stop_in_accepts: "12" and "file.c:12" pass, while "A::f", "main" and
// addresses with "*" are refused. An empty argument fails both tests, so neither command falls
// back to the default location as break does.
bool stop_at_accepts(const char *text)
{
  if (text == nullptr || *text == '\0' || *text == '*')
    return false;
  const char *colon = std::strchr(text, ':');
  if (colon != nullptr)
    return colon[1] != ':';
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

void stop_command(const char *, int)
{
  print_paged("Specify the type of breakpoint to set.\n"
              "Usage: stop in <function | address>\n"
              "       stop at <line>\n");
}

void stop_in_command(const char *text, int from_tty)
{
  if (!stop_in_accepts(text)) {
    print_paged("Usage: stop in <function | address>\n");
    return;
  }
  break_command_core(text, 0, from_tty);
}

void stop_at_command(const char *text, int from_tty)
{
  if (!stop_at_accepts(text)) {
    print_paged("Usage: stop at <line>\n");
    return;
  }
  break_command_core(text, 0, from_tty);
}

// Carries the arguments of create_breakpoint_guarded through the single data pointer of
// catch_exceptions. The texts are borrowed and need to last only for that call.
struct guarded_creation {
  const char *location_text;
  const char *condition_text;
  int hardware;
  int temporary;
  int thread;
  int ignore_count;
};

// Returns 1 when the text gives no location and 2 once the breakpoints are made;
// create_breakpoint_guarded passes these on and uses 0 for an error.
int create_guarded(ui_out *, void *data)
{
  const auto &request = *static_cast<const guarded_creation *>(data);
  const char *cursor = request.location_text;
  std::vector<decoded_breakpoint_location> locations = parse_breakpoint_locations(&cursor);
  if (locations.empty())
    return 1;
  // Condition and thread arrive as separate arguments here, so text after the location is an
  // error, where break_command_core would read it as clauses.
  if (cursor != nullptr && *cursor != '\0')
    report_error("Garbage %s following breakpoint address", cursor);
  for (decoded_breakpoint_location &location : locations)
    resolve_location_pc(&location.where);
  std::vector<owned_expression> conditions;
  for (const decoded_breakpoint_location &location : locations) {
    if (request.condition_text == nullptr) {
      conditions.emplace_back();
      continue;
    }
    const char *p = request.condition_text;
    conditions.push_back(parse_condition_at(&p, location.where.pc));
    // The whole condition must be consumed. Since the parsing loop ends before create_breakpoints
    // runs, an error for the last location still leaves no breakpoint behind.
    if (*p != '\0')
      report_error("Garbage %s follows condition", p);
  }
  create_breakpoints(locations, conditions,
                     {request.hardware ? bp_hardware_breakpoint : bp_breakpoint,
                      request.temporary ? disp_del : disp_donttouch, request.thread,
                      request.ignore_count, request.condition_text, 0});
  return 2;
}

// The sub-commands of the dbx-mode "stop".
command_list_element *stop_list = nullptr;

// Gives destroy_breakpoint the signature the clean-up chains call; until_break_command pushes it
// once for each momentary breakpoint.
void delete_breakpoint_cleanup(void *record)
{
  destroy_breakpoint(static_cast<breakpoint_record *>(record));
}

}  // namespace

std::vector<decoded_breakpoint_location> decode_breakpoint_locations(const char **text, int function_start)
{
  symtab *default_symtab = nullptr;
  int default_line = current_source_line;
  const char *start = *text;
  // "+3" and "-2" count lines from the default line, but "+[" and "-[" begin Objective-C method
  // names and are no offsets.
  const bool relative = (*start == '+' || *start == '-') && start[1] != '[';
  // The default breakpoint location replaces the current source position when there is no current
  // source file, or when an offset should count from where the program stopped. Its line is used
  // even if its file name is empty and the symtab stays null.
  if (default_breakpoint.valid && (current_source_symtab == nullptr || relative)) {
    if (!default_breakpoint.source_file.empty())
      default_symtab = find_symtab_by_file_name(default_breakpoint.source_file.c_str());
    default_line = default_breakpoint.line;
  }
  canonical_names names;
  // Moves *text past the location it read. The caller finds its clauses there, and the difference
  // from start is the text consumed.
  const line_location_list found = resolve_line_spec(text, function_start, default_symtab, default_line, &names);
  // Keeps the words as typed, without trailing blanks: for "main if x" this is "main", even if the
  // cursor has moved on to the "if".
  std::string consumed(start, static_cast<std::size_t>(*text - start));
  while (!consumed.empty() && is_blank(consumed.back()))
    consumed.pop_back();
  std::vector<decoded_breakpoint_location> locations;
  // The list of canonical names may be shorter than the list of locations or hold empty entries;
  // the typed text stands in for those.
  for (std::size_t i = 0; i < found.size(); i++)
    locations.push_back({found[i], i < names.size() && !names[i].empty() ? names[i] : consumed});
  return locations;
}

line_location decode_one_breakpoint_location(const char **text, int function_start, const char *error_text)
{
  // No match and several matches are refused alike, because the caller can plant its breakpoint at
  // one place only.
  std::vector<decoded_breakpoint_location> locations = decode_breakpoint_locations(text, function_start);
  if (locations.size() != 1)
    report_error("%s", error_text);
  return locations.front().where;
}

std::vector<decoded_breakpoint_location> parse_breakpoint_locations(const char **text)
{
  const char *start = *text;
  // With an "if" clause in front the cursor is left where it is, so break_command_core can still
  // read the condition for the default location.
  if (start != nullptr && *start != '\0' && !begins_with_if_clause(start))
    return decode_breakpoint_locations(text, 1);
  if (!default_breakpoint.valid)
    report_error("No default breakpoint address now.");
  // The empty text tells create_breakpoints to describe the location by its address.
  return {{location_at_pc(default_breakpoint.pc, default_breakpoint.source_file, default_breakpoint.line),
           std::string()}};
}

void resolve_location_pc(line_location *location)
{
  // A pc of 0 together with a symtab means that only the line is known so far. A location without
  // a symtab keeps the pc it has.
  if (location->pc == 0 && location->symtab != nullptr) {
    core_addr pc = 0;
    if (!pc_of_source_line(location->symtab, location->line, &pc))
      report_error("No line %d in file \"%s\".", location->line, location->symtab->filename);
    location->pc = pc;
  }
  // Must follow the step above, since the section is looked up from the final pc.
  if (location->section == nullptr)
    location->section = overlay_section_at_pc(location->pc);
}

void break_command_core(const char *text, int flags, int from_tty)
{
  const char *cursor = text;
  std::vector<decoded_breakpoint_location> locations = parse_breakpoint_locations(&cursor);
  if (locations.empty())
    return;
  // The addresses must be settled before the conditions are parsed, because each condition is read
  // in the block at its location's pc. Clauses and conditions are then checked in full before the
  // first breakpoint is made.
  for (decoded_breakpoint_location &location : locations)
    resolve_location_pc(&location.where);
  const break_options options = parse_break_options(cursor);
  std::vector<owned_expression> conditions = parse_conditions(locations, options.condition_text);
  create_breakpoints(locations, conditions,
                     {(flags & break_hardware) ? bp_hardware_breakpoint : bp_breakpoint,
                      (flags & break_temporary) ? disp_del : disp_donttouch, options.thread, 0,
                      options.condition_text, from_tty});
  warn_multiple_breakpoints(locations.size());
}

// Entry point for callers outside this file, since break_command itself is local; both lead to
// break_command_core with no flags.
void set_breakpoint_command(const char *text, int from_tty)
{
  break_command_core(text, 0, from_tty);
}

void set_temporary_breakpoint_command(const char *text, int from_tty)
{
  break_command_core(text, break_temporary, from_tty);
}

int create_breakpoint_guarded(const char *location_text, const char *condition_text, int hardware,
                              int temporary, int thread, int ignore_count)
{
  guarded_creation request = {location_text, condition_text, hardware, temporary, thread, ignore_count};
  const int result = catch_exceptions(uiout, create_guarded, &request, "", RETURN_MASK_ALL);
  // catch_exceptions gives a negative result when an error was caught; it becomes 0, so callers
  // see 0 for failure, 1 for no location and 2 for success.
  return result < 0 ? 0 : result;
}

void until_break_command(const char *text, int from_tty, int anywhere)
{
  (void)from_tty;
  frame_record *selected = get_selected_frame();
  frame_record *caller = selected != nullptr ? get_prev_frame(selected) : nullptr;
  clear_stepping_state();
  const char *cursor = text;
  line_location where =
      decode_one_breakpoint_location(&cursor, 1, "Couldn't get information on specified line.");
  if (cursor != nullptr && *cursor != '\0')
    report_error("Junk at end of arguments.");
  resolve_location_pc(&where);

  // The zero key ties the breakpoint to no frame. It is used when "anywhere" is set or no frame is
  // selected.
  const frame_key none = {0, 0};
  // When the target runs asynchronously under the event loop, this command returns before the
  // program stops. Its clean-ups then go on the exec chain, to run when the stop is handled; on
  // the ordinary chain they could delete the breakpoints while the program still runs.
  const bool on_exec_chain = event_loop_enabled && target_can_async();
  auto push = on_exec_chain ? push_exec_cleanup : push_cleanup;
  cleanup_entry *marker = nullptr;
  // Normally the stop counts only in the selected frame, so a recursive call that reaches the same
  // line first does not end the command.
  breakpoint_record *until = plant_momentary_breakpoint(
      as_breakpoint_location(where), anywhere || selected == nullptr ? none : frame_id_of_frame(selected),
      bp_until);
  // Pushed before the second breakpoint is planted, so an error there still finds the first on the
  // chain. The marker records the chain as it was before both entries, and running back to it
  // removes both.
  marker = push(delete_breakpoint_cleanup, until);
  // A second breakpoint at the address where the caller resumes stops the program if the function
  // returns without reaching the line. The outermost frame has no caller and gets none.
  if (caller != nullptr) {
    line_location back = location_at_pc(frame_pc_of(caller), std::string(), 0);
    breakpoint_record *outer = plant_momentary_breakpoint(as_breakpoint_location(back),
                                                          frame_id_of_frame(caller), bp_until);
    push(delete_breakpoint_cleanup, outer);
  }
  continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_DEFAULT, 0);
  // With a synchronous target the program has already stopped here, so the breakpoints can go at
  // once.
  if (!on_exec_chain)
    run_cleanups(marker);
}

void register_break_commands()
{
  command_roots &roots = command_list_roots;
  command_list_element **top = &roots.top_list;
  command_list_element *c =
      register_command("break", hc_breakpoints, break_command,
                       "Set breakpoint at specified line or function.\n"
                       "Argument may be line number, function name, or \"*\" and an address.\n"
                       "If line number is specified, break at start of code for that line.\n"
                       "If function is specified, break at start of code for that function.\n"
                       "If an address is specified, break at that exact address.\n"
                       "With no arg, uses current execution address of selected stack frame.\n"
                       "This is useful for breaking on return to a stack frame.\n\n"
                       "Multiple breakpoints at one place are permitted, and useful if conditional.\n\n"
                       "Do \"help breakpoints\" for info on other commands dealing with breakpoints.",
                       top);
  // Acts on the command just registered, so it must come before c is reassigned for the next one.
  install_command_completer(c, complete_location);
  // Explicit aliases keep these short forms meaning "break", even though other commands may begin
  // with the same letters.
  for (const char *abbreviation : {"b", "br", "bre", "brea"})
    register_alias(abbreviation, "break", hc_running, 1, top);
  if (xdb_commands)
    register_alias("ba", "break", hc_breakpoints, 1, top);
  c = register_command("tbreak", hc_breakpoints, tbreak_command,
                       "Set a temporary breakpoint.  Args like \"break\" command.\n"
                       "Like \"break\" except the breakpoint is only temporary,\n"
                       "so it will be deleted when hit.  Equivalent to \"break\" followed\n"
                       "by using \"enable delete\" on the breakpoint number.",
                       top);
  install_command_completer(c, complete_location);
  c = register_command("hbreak", hc_breakpoints, hbreak_command,
                       "Set a hardware assisted  breakpoint. Args like \"break\" command.\n"
                       "Like \"break\" except the breakpoint requires hardware support,\n"
                       "some target hardware may not have this support.",
                       top);
  install_command_completer(c, complete_location);
  c = register_command("thbreak", hc_breakpoints, thbreak_command,
                       "Set a temporary hardware assisted breakpoint. Args like \"break\" command.\n"
                       "Like \"hbreak\" except the breakpoint is only temporary,\n"
                       "so it will be deleted when hit.",
                       top);
  install_command_completer(c, complete_location);
  // The setting is read once, at registration, so changing it afterwards neither adds nor removes
  // these commands. The sub-commands go into stop_list, the list that the "stop" prefix was given.
  if (dbx_commands) {
    register_prefix_command("stop", hc_breakpoints, stop_command,
                            "Break in function/address or break at a line in the current file.",
                            &stop_list, "stop ", 1, top);
    register_command("in", hc_breakpoints, stop_in_command, "Break in function or address.\n",
                     &stop_list);
    register_command("at", hc_breakpoints, stop_at_command,
                     "Break at a line in the current file.\n", &stop_list);
  }
}
