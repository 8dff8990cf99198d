// What the user sees of breakpoint records: the announcement of a new
// one, the note that others share its address, and the breakpoint table
// of "info breakpoints", "info watchpoints" and "maintenance info
// breakpoints".  Addresses are always shown, as the default of the
// address-printing setting has them.

#include "exec/breakpoint.h"

#include "cli/command_tables.h"
#include "cli/scripts.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/ui_out.h"
#include "exec/examine.h"
#include "exec/frame.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <cstdlib>
#include <string>

// Formats breakpoint records for the user through the ui_out layer, with plain paged text for most
// announcements. The info commands parse an optional number and hand it to print_breakpoint_table,
// which counts the matching rows, declares the columns and prints each record through
// print_one_breakpoint. That function chooses the location, expression or catchpoint form by kind.
// A new record is announced by mention_breakpoint, which first informs the creation hook, if one
// is set, and the breakpoint event.
void (*breakpoint_created_hook)(breakpoint_record *record) = nullptr;

namespace {

// Indexed directly by a record's disposition, so the order must match that enumeration. The
// letters below are indexed by enable state in the same way.
constexpr const char *disposition_texts[] = {"del", "dstp", "dis", "keep"};
constexpr char enable_letters[] = "nynny";

bool shows_in_user_table(const breakpoint_record *b)
{
  return breakpoint_kind_of(b->kind).user_settable;
}

// The records with an address in the table's Address column.
bool is_code_breakpoint(const breakpoint_record *b)
{
  return !is_watchpoint_kind(b->kind) && !is_catchpoint_kind(b->kind);
}

bool wide_addresses()
{
  // A null target_address_bits counts as narrow. The limit is strict, so 32 bits gives the narrow
  // column and 33 the wide one.
  return target_address_bits != nullptr && target_address_bits() > 32;
}

void print_position(const breakpoint_record *b)
{
  print_paged(" at 0x%s", address_hex_short(b->address));
  if (b->source_file != nullptr)
    print_paged(": file %s, line %d.", b->source_file.get(), b->line_number);
}

// The "what" column of a code breakpoint.
void print_code_location(const breakpoint_record *b, const char *wrap_indent)
{
  if (b->source_file == nullptr) {
    memory_field_stream *field = new_field_stream(uiout);
    // The cleanup deletes the stream field even if printing the address fails part way.
    cleanup_entry *back_to = push_delete_field_stream_cleanup(field);
    print_address_with_symbol(b->address, field->stream);
    emit_stream_field(uiout, "at", field);
    run_cleanups(back_to);
    return;
  }
  // When no function covers the address, the "in ... at" part is dropped and file and line stand
  // alone.
  if (symbol *function = function_symbol_for_pc_section(b->address, b->section)) {
    emit_text(uiout, "in ");
    emit_string_field(uiout, "func", demangle ? symbol_readable_name(function) : function->name);
    emit_wrap_hint(uiout, wrap_indent);
    emit_text(uiout, " at ");
  }
  emit_string_field(uiout, "file", b->source_file.get());
  emit_text(uiout, ":");
  emit_int_field(uiout, "line", b->line_number);
}

void print_catchpoint_what(const breakpoint_record *b)
{
  // Catchpoints have no address to show, but the field is still emitted so that the row keeps the
  // table's columns.
  emit_empty_field(uiout, "addr");
  annot_field(5);
  switch (b->kind) {
  case bp_catch_load:
  case bp_catch_unload:
    if (b->library_name != nullptr) {
      emit_text(uiout, "library \"");
      emit_string_field(uiout, "what", b->library_name.get());
      emit_text(uiout, "\" ");
    } else {
      emit_string_field(uiout, "what", "<any library>");
      emit_spaces(uiout, 1);
    }
    break;
  case bp_catch_fork:
  case bp_catch_vfork:
    // A zero pid means there is no process to name, and the "what" column is then left without a
    // field.
    if (b->forked_pid != 0) {
      emit_text(uiout, "process ");
      emit_int_field(uiout, "what", b->forked_pid);
      emit_spaces(uiout, 1);
    }
    break;
  case bp_catch_exec:
    if (b->exec_pathname != nullptr) {
      emit_text(uiout, "program \"");
      emit_string_field(uiout, "what", b->exec_pathname.get());
      emit_text(uiout, "\" ");
    }
    break;
  default:
    emit_string_field(uiout, "what", b->kind == bp_catch_catch ? "exception catch" : "exception throw");
    emit_spaces(uiout, 1);
    break;
  }
}

void info_breakpoints_command(const char *args, int)
{
  const char *cursor = args;
  // Without an argument the number is -1, which the table printer takes as "all records". The
  // final 0 restricts the table to user-settable kinds, while the maintenance command passes 1.
  print_breakpoint_table(args != nullptr ? parse_number(&cursor) : -1, 0);
}

void maintenance_info_breakpoints_command(const char *args, int)
{
  const char *cursor = args;
  print_breakpoint_table(args != nullptr ? parse_number(&cursor) : -1, 1);
}

void info_watchpoints_command(const char *args, int)
{
  const char *cursor = args;
  const int number = args != nullptr ? parse_number(&cursor) : -1;
  bool any = false;
  // The scan only decides whether a matching watchpoint exists, and it stops at the first. If one
  // does, the ordinary table is printed, so without a number the other user-settable breakpoints
  // appear too.
  for (breakpoint_record *b = breakpoint_list; b != nullptr && !any; b = b->next)
    any = is_watchpoint_kind(b->kind) && (number == -1 || b->number == number);
  if (!any) {
    if (number == -1)
      emit_message(uiout, 0, "No watchpoints.\n");
    else
      emit_message(uiout, 0, "No watchpoint number %d.\n", number);
    return;
  }
  print_breakpoint_table(number, 0);
}

}  // namespace

// The record's number must be final before this call, since the event and the printed text both
// carry it. Resetting calls it again when a breakpoint has moved.
void mention_breakpoint(breakpoint_record *b)
{
  if (breakpoint_created_hook != nullptr)
    breakpoint_created_hook(b);
  breakpoint_create_event(b->number);
  const bool machine = uiout_is_machine_like(uiout);
  bool position = false;
  switch (b->kind) {
  case bp_none:
    print_paged("(apparently deleted?) Eventpoint %d: ", b->number);
    break;
  case bp_breakpoint:
  case bp_hardware_breakpoint:
    // A front end reads the new record from the breakpoint event instead.
    if (!machine)
      print_paged(b->kind == bp_breakpoint ? "Breakpoint %d" : "Hardware assisted breakpoint %d", b->number);
    // The position follows only for code breakpoints, and only on an interface that is not
    // machine-like.
    position = !machine;
    break;
  case bp_watchpoint:
  case bp_hardware_watchpoint:
  case bp_read_watchpoint:
  case bp_access_watchpoint: {
    static constexpr const char *titles[] = {"Watchpoint ", "Hardware watchpoint ", "Hardware read watchpoint ",
                                             "Hardware access (read/write) watchpoint "};
    static constexpr const char *tuples[] = {"wpt", "wpt", "hw-rwpt", "hw-awpt"};
    // Both arrays follow the order of the watchpoint kinds. A read watchpoint gives index 2, so
    // its title is "Hardware read watchpoint " and its tuple "hw-rwpt".
    const int index = b->kind - bp_watchpoint;
    emit_text(uiout, titles[index]);
    cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, tuples[index]);
    emit_int_field(uiout, "number", b->number);
    emit_text(uiout, ": ");
    emit_string_field(uiout, "exp", b->watch_expression_text != nullptr ? b->watch_expression_text.get() : "");
    run_cleanups(tuple);
    break;
  }
  case bp_catch_load:
  case bp_catch_unload:
    print_paged("Catchpoint %d (%s %s)", b->number, b->kind == bp_catch_load ? "load" : "unload",
                b->library_name != nullptr ? b->library_name.get() : "<any library>");
    break;
  case bp_catch_fork:
  case bp_catch_vfork:
    print_paged("Catchpoint %d (%s)", b->number, b->kind == bp_catch_fork ? "fork" : "vfork");
    break;
  case bp_catch_exec:
    print_paged("Catchpoint %d (exec)", b->number);
    break;
  case bp_catch_catch:
  case bp_catch_throw:
    print_paged("Catchpoint %d (%s)", b->number, b->kind == bp_catch_catch ? "catch" : "throw");
    break;
  // Other kinds have no text of their own, so only the closing newline is printed for them.
  default:
    break;
  }
  if (position)
    print_position(b);
  if (!machine)
    print_paged("\n");
}

void describe_other_breakpoints(core_addr pc, kaz_section *)
{
  int others = 0;
  // Each comparison adds 0 or 1, so this counts the records at the address whatever their kind or
  // state.
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    others += b->address == pc;
  if (others == 0)
    return;
  print_paged("Note: breakpoint%s ", others > 1 ? "s" : "");
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    if (b->address != pc)
      continue;
    // After this step the variable holds how many are still to come, which selects the separator.
    // For records 1, 2 and 3 it runs 2, 1, 0 and the note reads "breakpoints 1, 2 and 3 also set".
    others--;
    const char *state = "";
    if (b->enable_state == bp_disabled || b->enable_state == bp_shlib_disabled ||
        b->enable_state == bp_call_disabled)
      state = " (disabled)";
    else if (b->enable_state == bp_permanent)
      state = " (permanent)";
    print_paged("%d%s%s ", b->number, state, others > 1 ? "," : others == 1 ? " and" : "");
  }
  print_paged("also set at pc 0x%s.\n", address_hex_short(pc));
}

void print_one_breakpoint(breakpoint_record *b, core_addr *last_address)
{
  const breakpoint_kind_row &kind = breakpoint_kind_of(b->kind);
  // The kinds table has a row for bp_none, so the lookup above succeeds and a deleted record has
  // to be caught here.
  if (b->kind == bp_none)
    report_internal_error(__FILE__, __LINE__, "print_one_breakpoint: bp_none encountered\n");
  annot_record();
  cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, "bkpt");
  // Annotation fields 0 to 5 are the six table columns. Fields 6 to 9 mark the optional lines
  // below: frame, condition, ignore count and commands.
  annot_field(0);
  emit_int_field(uiout, "number", b->number);
  annot_field(1);
  emit_string_field(uiout, "type", kind.text);
  annot_field(2);
  emit_string_field(uiout, "disp", disposition_texts[b->disposition]);
  annot_field(3);
  emit_formatted_field(uiout, "enabled", "%c", enable_letters[b->enable_state]);
  emit_spaces(uiout, 2);

  // Continuation lines are indented by 38 blanks, or 46 with wide addresses. The added 11 or 19 is
  // the address column's width plus one.
  const std::string wrap_indent(27 + (wide_addresses() ? 19 : 11), ' ');
  if (is_code_breakpoint(b)) {
    annot_field(4);
    emit_address_field(uiout, "addr", b->address);
    annot_field(5);
    *last_address = b->address;
    print_code_location(b, wrap_indent.c_str());
  } else if (is_watchpoint_kind(b->kind)) {
    emit_empty_field(uiout, "addr");
    annot_field(5);
    emit_string_field(uiout, "what", b->watch_expression_text != nullptr ? b->watch_expression_text.get() : "");
  } else {
    print_catchpoint_what(b);
  }
  // A thread of -1 means that the record is not tied to a thread.
  if (b->thread != -1) {
    emit_text(uiout, " thread ");
    emit_int_field(uiout, "thread", b->thread);
  }
  emit_text(uiout, "\n");

  if (frame_key_valid(b->frame)) {
    annot_field(6);
    emit_text(uiout, "\tstop only in stack frame at ");
    emit_address_field(uiout, "frame", b->frame.stack_addr);
    emit_text(uiout, "\n");
  }
  if (b->condition_text != nullptr) {
    annot_field(7);
    emit_text(uiout, "\tstop only if ");
    emit_string_field(uiout, "cond", b->condition_text.get());
    emit_text(uiout, "\n");
  }
  if (b->thread != -1) {
    emit_text(uiout, "\tstop only in thread ");
    emit_int_field(uiout, "thread", b->thread);
    emit_text(uiout, "\n");
  }
  if (b->hit_count > 0) {
    emit_text(uiout, is_catchpoint_kind(b->kind) ? "\tcatchpoint" : "\tbreakpoint");
    emit_text(uiout, " already hit ");
    emit_int_field(uiout, "times", b->hit_count);
    emit_text(uiout, b->hit_count == 1 ? " time\n" : " times\n");
  } else if (uiout_is_machine_like(uiout)) {
    emit_int_field(uiout, "times", 0);
  }
  if (b->ignore_count != 0) {
    annot_field(8);
    emit_text(uiout, "\tignore next ");
    emit_int_field(uiout, "ignore", b->ignore_count);
    emit_text(uiout, " hits\n");
  }
  if (b->commands != nullptr) {
    annot_field(9);
    cleanup_entry *script = begin_tuple_with_cleanup(uiout, "script");
    // Two blanks a level: the lines stand four blanks in.
    print_control_nodes(uiout, b->commands, 2);
    run_cleanups(script);
  }
  run_cleanups(tuple);
}

void print_breakpoint_table(int number, int all_kinds)
{
  // The row count is needed before the table begins. The test here must stay the same as in the
  // printing loop, or the announced count would not match the rows.
  int rows = 0;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    if ((number == -1 || b->number == number) && (all_kinds || shows_in_user_table(b)))
      rows++;

  cleanup_entry *table = table_begin_with_cleanup(uiout, 6, rows, "BreakpointTable");
  if (rows > 0)
    annot_breakpoints_headers();
  struct column {
    int width;
    ui_alignment alignment;
    const char *name;
    const char *header;
  };
  const column columns[] = {
      {3, ui_alignment::left, "number", "Num"},
      {14, ui_alignment::left, "type", "Type"},
      {4, ui_alignment::left, "disp", "Disp"},
      {3, ui_alignment::left, "enabled", "Enb"},
      {wide_addresses() ? 18 : 10, ui_alignment::left, "addr", "Address"},
      {40, ui_alignment::none, "what", "What"},
  };
  for (int i = 0; i < 6; i++) {
    if (rows > 0)
      annot_field(i);
    declare_table_column(uiout, columns[i].width, columns[i].alignment, columns[i].name, columns[i].header);
  }
  table_body(uiout);
  if (rows > 0)
    annot_breakpoints_table();

  core_addr last_address = 0;
  // A separate flag is used because address 0 is a possible breakpoint address and cannot stand
  // for "none printed".
  bool code_breakpoint_printed = false;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next) {
    check_quit();
    if ((number == -1 || b->number == number) && (all_kinds || shows_in_user_table(b))) {
      print_one_breakpoint(b, &last_address);
      code_breakpoint_printed |= is_code_breakpoint(b);
    }
  }
  run_cleanups(table);
  // The last code breakpoint printed becomes the next address to examine. A table of watchpoints
  // and catchpoints alone leaves that address as it was.
  if (code_breakpoint_printed)
    set_next_examine_address(last_address);

  // The message comes after the table has been closed, so an empty result still opens and closes a
  // table with zero rows.
  if (rows == 0) {
    if (number == -1)
      emit_message(uiout, 0, "No breakpoints or watchpoints.\n");
    else
      emit_message(uiout, 0, "No breakpoint or watchpoint number %d.\n", number);
  }
  annot_breakpoints_table_end();
}

void register_breakpoint_table_commands()
{
  register_info_command("breakpoints", info_breakpoints_command,
                        "Status of user-settable breakpoints, or breakpoint number NUMBER.");
  register_info_alias("b", "breakpoints", 1);
  register_info_command("watchpoints", info_watchpoints_command,
                        "Synonym for ``info breakpoints''.");
  register_command("breakpoints", hc_none, maintenance_info_breakpoints_command,
                   "Status of all breakpoints, or breakpoint number NUMBER.",
                   &command_list_roots.maintenance_info_list);
}
