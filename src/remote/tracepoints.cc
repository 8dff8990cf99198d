// The tracepoint list and its commands: trace, info tracepoints, enable,
// disable and delete tracepoints, passcount, the numbers by which commands
// name tracepoints, and the convenience variables that publish the last
// tracepoint and the selected trace frame.

#include "remote/tracepoint.h"

#include "remote/remote.h"
#include "remote/trace_runs.h"
#include "remote/tracepoint_actions.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "exec/breakpoint.h"
#include "exec/breakpoint_commands.h"
#include "exec/frame.h"
#include "exec/target.h"
#include "languages/languages.h"
#include "symtab/location_specs.h"
#include "symtab/symbols.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/print_settings.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/values.h"

#include <cstring>
#include <strings.h>

// Keeps the tracepoints on one singly linked chain, in order of creation, and runs the user
// commands over it. A command turns its text into records through tracepoint_from_argument or
// tracepoint_from_list, which print a message and give null when nothing matches, and then changes
// each record and sends an event with its number. The chain owns its records: tracepoint_new
// appends them, and apply_tracepoint_op and clear_tracepoints free them. The counters beside it
// are mirrored into convenience variables by the set_..._var functions. init_tracepoint_commands
// sets the starting state and registers the commands.
tracepoint_record *tracepoint_chain = nullptr;
// The number last given out; the next tracepoint gets this plus one. Deleting a tracepoint leaves
// it alone, so after 1, 2 and 3 are made and 3 is deleted, the next is 4.
int last_tracepoint_number = 0;
// -1 means that no trace frame is selected; the same holds for the tracepoint of the frame below.
int selected_trace_frame = -1;
int selected_frame_tracepoint = -1;
int trace_run_active = 0;

namespace {

bool wide_addresses()
{
  return target_address_bits != nullptr && target_address_bits() > 32;
}

void set_int_variable(const char *name, int number)
{
  // The variable keeps its own copy, off the chain of values.
  owned_value v(value_from_integer(builtin_type_int, number));
  // Taken off the chain because the owned_value here is what releases it.
  unchain_value(v.get());
  set_convenience_var(find_or_create_convenience_var(name), v.get());
}

// TEXT as a char array of its length, or a null char pointer.
void set_text_variable(const char *name, const char *text)
{
  // Built on the first call and kept, so that later calls share one pointer type.
  static type *char_pointer = nullptr;
  if (char_pointer == nullptr)
    char_pointer = pointer_type_to(builtin_type_char);
  owned_value v;
  // Empty text takes the null pointer too: as an array it would need the range 0 to -1.
  if (text == nullptr || *text == '\0') {
    v.reset(value_from_integer(char_pointer, 0));
  } else {
    int length = static_cast<int>(std::strlen(text));
    // The bounds are inclusive, so "main" gives 0 to 3: four chars, with no terminating null
    // stored.
    type *range = make_range_type(nullptr, builtin_type_int, 0, length - 1);
    type *array = make_array_type(nullptr, builtin_type_char, range);
    v.reset(new_value_of_type(array));
    std::memcpy(value_contents_raw(v.get()), text, static_cast<std::size_t>(length));
  }
  unchain_value(v.get());
  set_convenience_var(find_or_create_convenience_var(name), v.get());
}

void announce_tracepoint(const tracepoint_record *t)
{
  print_paged("Tracepoint %d", t->number);
  // Without a source file the address is shown whatever the setting, so that the line still says
  // where the tracepoint is.
  if (print_addresses || t->source_file.empty())
    print_paged(" at 0x%s", address_hex_short(t->address));
  if (!t->source_file.empty())
    print_paged(": file %s, line %d.", t->source_file.c_str(), t->line);
  print_paged("\n");
}

// Resolves the location text to one or more places and makes a tracepoint for each, numbered in
// the order the resolver lists them. With tracepoint 4 the last one set, a text that matches two
// places creates 5 and 6, followed by the hint about deleting the unwanted ones.
void tracepoint_create_command(const char *text, int from_tty)
{
  if (text == nullptr || *text == '\0')
    report_error("trace command requires an argument");
  if (from_tty && info_verbose)
    print_paged("TRACE %s\n", text);
  const char *cursor = text;
  canonical_names canonical;
  line_location_list locations = resolve_line_spec(&cursor, 1, nullptr, 0, &canonical);
  for (line_location &where : locations)
    resolve_location_pc(&where);
  // The resolver has moved the cursor past what it read; that stretch, less its trailing blanks,
  // stands in for any place that has no canonical name of its own.
  std::string consumed(text, static_cast<std::size_t>(cursor - text));
  while (!consumed.empty() && (consumed.back() == ' ' || consumed.back() == '\t'))
    consumed.pop_back();
  for (std::size_t i = 0; i < locations.size(); i++) {
    const line_location &where = locations[i];
    tracepoint_record *t = tracepoint_new(where.symtab, where.section, where.line, where.pc);
    // Advances the counter and $tpnum together. The record takes its number from the counter, and
    // must have it before the event and the announcement, which both use it.
    set_last_tracepoint_var(last_tracepoint_number + 1);
    t->number = last_tracepoint_number;
    t->address_text = i < canonical.size() && !canonical[i].empty() ? canonical[i] : consumed;
    tracepoint_create_event(t->number);
    announce_tracepoint(t);
  }
  if (locations.size() > 1) {
    print_paged("Multiple tracepoints were set.\n");
    print_paged("Use 'delete trace' to delete unwanted tracepoints.\n");
  }
}

// Prints one row under the headings of tracepoints_info_command; the field widths in both must
// change together. The column count follows what has been printed, so that a wrapped location
// lines up under "What": 20 without addresses, 31 with short ones (8 + 11 + 12) and 39 with wide
// ones (8 + 19 + 12).
void print_tracepoint_row(const tracepoint_record *t)
{
  print_paged("%-3d %-3s ", t->number, t->enabled ? "y" : "n");
  int column = 8;
  if (print_addresses) {
    if (wide_addresses()) {
      print_paged("0x%016llx ", static_cast<unsigned long long>(t->address));
      column += 19;
    } else {
      print_paged("0x%08llx ", static_cast<unsigned long long>(t->address));
      column += 11;
    }
  }
  print_paged("%-5d %-5ld ", t->pass_count, static_cast<long>(t->step_count));
  column += 12;
  if (!t->source_file.empty()) {
    if (symbol *function = function_symbol_for_pc_section(t->address, t->section)) {
      // The pager keeps the indent until the line ends.
      static std::string indent;
      indent.assign(static_cast<std::size_t>(column), ' ');
      print_paged("in %s", demangle ? symbol_readable_name(function) : function->name);
      // A long line may break here, between the function name and the file, and goes on at the
      // indent.
      mark_wrap_point(indent.c_str());
      print_paged(" at ");
    }
    print_paged("%s:%d", t->source_file.c_str(), t->line);
  } else {
    print_paged("<");
    print_address_with_symbol(t->address, out_stream);
    print_paged("> ");
  }
  print_paged("\n");
  if (!t->actions.empty()) {
    print_paged("  Actions for tracepoint %d: \n", t->number);
    for (const std::string &line : t->actions)
      print_paged("\t%s\n", line.c_str());
  }
}

void tracepoints_info_command(const char *text, int)
{
  // -1 stands for no particular number, and so lists the whole chain.
  int number = -1;
  if (text != nullptr && *text != '\0')
    number = static_cast<int>(eval_text_as_integer(text));
  bool listed = false;
  for (tracepoint_record *t = tracepoint_chain; t != nullptr; t = t->next) {
    if (number != -1 && t->number != number)
      continue;
    // The heading waits for the first match, so a number that is not found prints only the message
    // at the end.
    if (!listed) {
      print_paged("Num Enb ");
      if (print_addresses)
        print_paged(wide_addresses() ? "Address            " : "Address    ");
      print_paged("PassC StepC What\n");
      listed = true;
    }
    print_tracepoint_row(t);
  }
  if (!listed) {
    if (number == -1)
      print_paged("No tracepoints.\n");
    else
      print_paged("No tracepoint number %d.\n", number);
  }
}

// enable, disable and delete tracepoints: the numbers named, or all.
template <tracepoint_op op> void tracepoints_apply_command(const char *text, int from_tty)
{
  // Keeps an empty line typed next from running the command again, which matters most for a
  // delete.
  suppress_command_repeat();
  // Only a delete of everything, typed at the terminal while tracepoints exist, asks first; named
  // tracepoints and commands from a script go straight through.
  if (op == tracepoint_delete && (text == nullptr || *text == '\0') && from_tty &&
      tracepoint_chain != nullptr && !ask_yes_no("Delete all tracepoints? "))
    return;
  apply_to_tracepoints(text, from_tty, op);
}

// Reads the count, then who gets it: "all", a list of numbers, or by default the last tracepoint
// set. For "passcount 5 2 3" the digits give 5, the cursor stops at "2 3", and tracepoints 2 and 3
// each get a pass count of 5.
void passcount_command(const char *text, int from_tty)
{
  if (text == nullptr || *text == '\0')
    report_error("passcount command requires an argument (count + optional TP num)");
  const char *p = text;
  unsigned long count = 0;
  while (*p >= '0' && *p <= '9') {
    count = count * 10 + static_cast<unsigned long>(*p - '0');
    // The limit is the largest value of the int field that receives the count.
    if (count > 0x7fffffffUL)
      report_error("passcount %s: count out of range", text);
    p++;
  }
  while (*p == ' ' || *p == '\t')
    p++;

  auto set = [&](tracepoint_record *t) {
    t->pass_count = static_cast<int>(count);
    // Sent after the store, so that whoever handles the event finds the new count in the record.
    tracepoint_modify_event(t->number);
    if (from_tty)
      print_paged("Setting tracepoint %d's passcount to %d\n", t->number, t->pass_count);
  };
  // Tested before the list is parsed, in either case of letters. Only blanks may follow the word,
  // so "all 3" is an error and changes nothing.
  if (strncasecmp(p, "all", 3) == 0) {
    p += 3;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p != '\0')
      report_error("Junk at end of arguments.");
    for (tracepoint_record *t = tracepoint_chain; t != nullptr; t = t->next)
      set(t);
    return;
  }
  // An empty rest must be caught here, because the default to the last tracepoint comes from
  // tracepoint_from_argument and not from the list parser.
  if (*p == '\0') {
    if (tracepoint_record *t = tracepoint_from_argument(&p, 1))
      set(t);
    return;
  }
  number_list_parser numbers(p);
  while (!numbers.finished()) {
    check_quit();
    // A number without a tracepoint has already had its message; the rest of the list is still
    // applied.
    if (tracepoint_record *t = tracepoint_from_list(&numbers))
      set(t);
  }
}

}  // namespace

// Appends a record at the end of the chain, which owns it from then on; the pointer returned is
// only borrowed. The language and input radix of the moment are kept in the record. The caller
// must still give it a number, as find_tracepoint cannot find it properly before that.
tracepoint_record *tracepoint_new(symtab *source, kaz_section *section, int line,
                                  core_addr address)
{
  auto record = std::make_unique<tracepoint_record>();
  record->address = address;
  record->line = line;
  record->section = section;
  if (source != nullptr && source->filename != nullptr)
    record->source_file = source->filename;
  record->language = current_language_id();
  record->input_radix = input_radix;
  // Walks the links rather than the records, so an empty chain needs no case of its own: the tail
  // is then the head pointer itself.
  tracepoint_record **tail = &tracepoint_chain;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = record.release();
  return *tail;
}

tracepoint_record *find_tracepoint(int number)
{
  for (tracepoint_record *t = tracepoint_chain; t != nullptr; t = t->next)
    if (t->number == number)
      return t;
  return nullptr;
}

namespace {

// The tracepoint of NUMBER read from TEXT, or null with the message.
tracepoint_record *tracepoint_numbered(int number, const char *text, bool had_text)
{
  // Numbers start at 1, so zero or less means unreadable text or, when none was given, that no
  // tracepoint has been set yet.
  if (number <= 0) {
    if (had_text)
      print_raw("bad tracepoint number at or near '%s'\n", text);
    else
      print_raw("Tracepoint argument missing and no previous tracepoint\n");
    return nullptr;
  }
  tracepoint_record *t = find_tracepoint(number);
  if (t == nullptr)
    print_raw("No tracepoint number %d.\n", number);
  return t;
}

}  // namespace

// Reads one number at the cursor and moves past it. With no text it falls back on the last
// tracepoint set, or raises an error if the argument is not optional. That last tracepoint may
// have been deleted since, in which case the result is null with a message.
tracepoint_record *tracepoint_from_argument(const char **cursor, int optional)
{
  const char *text = cursor != nullptr ? *cursor : nullptr;
  if (text == nullptr || *text == '\0') {
    if (!optional)
      error_argument_required("tracepoint number");
    return tracepoint_numbered(last_tracepoint_number, "", false);
  }
  // The parse moves the cursor, so the start saved in text is what an error message quotes.
  int number = parse_number(cursor);
  return tracepoint_numbered(number, text, true);
}

tracepoint_record *tracepoint_from_list(number_list_parser *numbers)
{
  // Taken before next() moves on, so that a message quotes the item at fault.
  const char *text = numbers->position();
  int number = numbers->next();
  return tracepoint_numbered(number, text, true);
}

// Does one operation on one record. Null is accepted, so the result of a failed lookup can be
// passed straight in. After a delete the pointer is dead, and callers must not touch it again.
void apply_tracepoint_op(tracepoint_record *record, int, tracepoint_op op)
{
  if (record == nullptr)
    return;
  switch (op) {
  case tracepoint_enable:
  case tracepoint_disable:
    record->enabled = op == tracepoint_enable;
    tracepoint_modify_event(record->number);
    return;
  case tracepoint_delete:
    // Follows the links, so that unlinking the head and unlinking a later record are the same
    // store.
    for (tracepoint_record **link = &tracepoint_chain; *link != nullptr; link = &(*link)->next)
      if (*link == record) {
        *link = record->next;
        break;
      }
    // Sent once the record is off the chain but before it is freed, since its number is still read
    // here.
    tracepoint_delete_event(record->number);
    delete record;
    return;
  }
}

void apply_to_tracepoints(const char *text, int from_tty, tracepoint_op op)
{
  if (text == nullptr || *text == '\0') {
    for (tracepoint_record *t = tracepoint_chain, *next = nullptr; t != nullptr; t = next) {
      // Read before the operation, because a delete frees t.
      next = t->next;
      apply_tracepoint_op(t, from_tty, op);
    }
    return;
  }
  number_list_parser numbers(text);
  while (!numbers.finished()) {
    check_quit();
    apply_tracepoint_op(tracepoint_from_list(&numbers), from_tty, op);
  }
}

void set_last_tracepoint_var(int number)
{
  last_tracepoint_number = number;
  set_int_variable("tpnum", number);
}

void set_trace_frame_var(int number)
{
  selected_trace_frame = number;
  set_int_variable("trace_frame", number);
}

void set_frame_tracepoint_var(int number)
{
  selected_frame_tracepoint = number;
  set_int_variable("tracepoint", number);
}

// Publishes the line, function and file of a trace frame's address. The address with all bits set
// means no frame: the line becomes -1 and both texts become null pointers. A function or file that
// is not known for a real address likewise becomes a null pointer.
void update_trace_frame_variables(core_addr pc)
{
  if (pc == static_cast<core_addr>(-1)) {
    set_int_variable("trace_line", -1);
    set_text_variable("trace_func", nullptr);
    set_text_variable("trace_file", nullptr);
    return;
  }
  line_location where = line_location_for_pc(pc, 0);
  set_int_variable("trace_line", where.line);
  symbol *function = function_symbol_for_pc_section(pc, nullptr);
  set_text_variable("trace_func", function != nullptr ? symbol_readable_name(function) : nullptr);
  set_text_variable("trace_file", where.symtab != nullptr ? where.symtab->filename : nullptr);
}

// Judged by the short name of the active target; a target without a name counts as not remote.
int current_speaks_remote_protocol()
{
  return active_target.short_name != nullptr &&
         std::strcmp(active_target.short_name, "remote") == 0;
}

void clear_tracepoints()
{
  while (tracepoint_chain != nullptr) {
    tracepoint_record *t = tracepoint_chain;
    // The head moves on before its record is freed, so the chain does not point at freed memory.
    tracepoint_chain = t->next;
    delete t;
  }
  last_tracepoint_number = 0;
}

void init_tracepoint_commands()
{
  tracepoint_chain = nullptr;
  // Going through the setters also creates $tpnum, $trace_frame and $tracepoint, so they have
  // values before any tracepoint exists.
  set_last_tracepoint_var(0);
  set_trace_frame_var(-1);
  set_frame_tracepoint_var(-1);
  // $trace_line, $trace_func and $trace_file wait for the first trace
  // frame: a pointer value needs the architecture, not chosen yet here.
  trace_run_active = 0;
  create_collection_sets();

  // Registered without a function: the entry is there only to carry the help text of the class.
  register_top_command(help_class_name(hc_tracepoints), hc_tracepoints, nullptr,
                       help_class_doc(hc_tracepoints));
  command_list_element *trace = register_top_command(
      "trace", hc_tracepoints, tracepoint_create_command,
      "Set a tracepoint at a specified line or function or address.\n"
      "The location is written as for \"break\"; nothing reaches the target\n"
      "until a trace run starts.");
  if (location_completer != nullptr)
    install_command_completer(trace, location_completer);
  register_top_alias("tp", "trace", hc_tracepoints, 0);
  register_top_alias("tr", "trace", hc_tracepoints, 1);
  register_top_alias("tra", "trace", hc_tracepoints, 1);
  register_top_alias("trac", "trace", hc_tracepoints, 1);

  register_info_command("tracepoints", tracepoints_info_command,
                        "Status of tracepoints, or tracepoint number NUMBER.\n"
                        "$tpnum holds the number of the last tracepoint set.");
  register_info_alias("tp", "tracepoints", 1);

  // The same word, "tracepoints", goes into the delete, disable and enable lists; each row pairs a
  // list with the template instance for its operation.
  struct {
    command_list_element **list;
    plain_command_fn fn;
    const char *doc;
  } const apply_commands[] = {
      {&command_list_roots.delete_list, tracepoints_apply_command<tracepoint_delete>,
       "Delete specified tracepoints.\n"
       "Arguments are tracepoint numbers and ranges N-M; none means all."},
      {&command_list_roots.disable_list, tracepoints_apply_command<tracepoint_disable>,
       "Disable specified tracepoints.\n"
       "Arguments are tracepoint numbers and ranges N-M; none means all."},
      {&command_list_roots.enable_list, tracepoints_apply_command<tracepoint_enable>,
       "Enable specified tracepoints.\n"
       "Arguments are tracepoint numbers and ranges N-M; none means all."},
  };
  for (const auto &c : apply_commands)
    register_command("tracepoints", hc_tracepoints, c.fn, c.doc, c.list);
  register_top_command("passcount", hc_tracepoints, passcount_command,
                       "Set the passcount for a tracepoint.\n"
                       "Usage: passcount COUNT [N... | all]: a trace run stops after COUNT hits\n"
                       "of the tracepoints named (the last one set by default); 0 is no limit.");

  register_tracepoint_action_commands();
  register_trace_run_commands();
  register_tracepoint_script_commands();
  register_scope_listing_command();
  register_trace_frame_dump_command();
}
