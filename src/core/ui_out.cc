// Structured output: the nesting levels, the table state and the header
// walk that give each field its number, width and alignment, and the calls
// into the implementation table.  Misuse by a command is an internal error.

#include "core/ui_out.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/ui_file.h"

#include <memory>

// Tracks where each structured-output call stands and passes it on to the implementation table in
// out->impl. A command opens groups and emits fields. Each field claims the next number at the
// current level and, inside a table row, the next declared column's width and alignment. Tables
// run in a fixed order: table_begin, one declare_table_column per column, table_body, rows as
// groups, then table_end. The state is checked and updated before the implementation is called, so
// an implementation reading the ui_out sees the new state.
const uiout_impl_table default_uiout_table = {};

// Statically allocated, so delete_uiout must refuse it; it is also what uiout falls back to when
// the current object is deleted.
static ui_out default_uiout;

ui_out *uiout = &default_uiout;

namespace {

// What one field is given: its 1-based number, and a layout that is width 0 and alignment none
// when no table column applies.
struct field_position {
  int number;
  int width;
  ui_alignment alignment;
};

struct end_group_record {
  ui_out *out;
  ui_group_type type;
};

// These strings are only printed, not evaluated; changing a condition in the code means changing
// its text here by hand.
constexpr const char *level_bound_check = "uiout->level >= 0 && uiout->level < MAX_UI_OUT_LEVELS";
constexpr const char *pop_bound_check = "uiout->level > 0 && uiout->level < MAX_UI_OUT_LEVELS";
constexpr const char *pop_type_check = "current_level (uiout)->type == type";

} // namespace

// Calls SLOT of OUT's table unless it is null.
template <typename Slot, typename... Args>
static void call_slot(ui_out *out, Slot uiout_impl_table::*slot, Args... args)
{
  // A null slot drops the call, but the bookkeeping its caller did before still stands, so
  // numbering is the same whichever slots are filled.
  if (Slot fn = out->impl->*slot)
    fn(out, args...);
}

// Keeps null apart from empty: null gives no value, while "" gives an empty string that
// optional_text turns back into a non-null pointer.
static std::optional<std::string> optional_copy(const char *text)
{
  if (!text)
    return std::nullopt;
  return std::string(text);
}

// The pointer belongs to TEXT and lasts only until that optional is changed or destroyed.
static const char *optional_text(const std::optional<std::string> &text)
{
  return text ? text->c_str() : nullptr;
}

// The level checks are reported in the words they are known by.
[[noreturn]] static void report_failed_check(int line, const char *function, const char *check)
{
  report_internal_error(__FILE__, line, "%s: Assertion `%s' failed.", function, check);
}

// Does no bounds check itself; it relies on push_level and pop_level keeping the level between 0
// and MAX_UI_OUT_LEVELS - 1.
static nesting_level_entry &current_level(ui_out *out)
{
  return out->levels[out->level];
}

// Checked before the enclosing level counts the new group and before the
// level is raised, so that a refused group leaves the ui_out as it was
// (raising first would leave the level past the end of the entries).
static void check_room_for_level(const ui_out *out)
{
  // With 6 entries and level 0 as the outermost, five groups can be open at once; at level 5, next
  // is 6 and the group is refused.
  int next = out->level + 1;
  if (next < 0 || next >= MAX_UI_OUT_LEVELS)
    report_failed_check(__LINE__, "push_level", level_bound_check);
}

// The caller has made sure, with check_room_for_level, that a level is left.
static void push_level(ui_out *out, ui_group_type type)
{
  out->level++;
  // Resets the entry, which may hold the count of an earlier group at this depth, so that field
  // numbers start again at 1.
  current_level(out) = {0, type};
}

// Returns the level that was closed.
static int pop_level(ui_out *out, ui_group_type type)
{
  // Level 0 was not opened by a group and so cannot be closed.
  if (!(out->level > 0 && out->level < MAX_UI_OUT_LEVELS))
    report_failed_check(__LINE__, "pop_level", pop_bound_check);
  // Groups must close innermost first with the type they were opened with; checking before the
  // decrement leaves a mismatched group open.
  if (current_level(out).type != type)
    report_failed_check(__LINE__, "pop_level", pop_type_check);
  out->level--;
  return out->level + 1;
}

// Gives the next field its place. With three columns and a row at the entry level, the first three
// fields take columns 1 to 3; a fourth gets number 4, width 0 and alignment none. Fields in groups
// nested deeper than the row are numbered by their own level and use up no columns.
static field_position claim_field_position(ui_out *out)
{
  ui_table_state &table = out->table;
  if (table.in_table && !table.body_started)
    report_internal_error(__FILE__, __LINE__,
                          "table_body missing; table fields must be specified after table_body "
                          "and inside a list.");
  nesting_level_entry &level = current_level(out);
  level.field_count++;
  if (table.body_started && out->level == table.entry_level &&
      table.next_header < table.headers.size()) {
    const table_header_entry &header = table.headers[table.next_header++];
    // Both counters restart when a row opens and advance together, so a difference means the table
    // state has been corrupted.
    if (level.field_count != header.column)
      report_internal_error(__FILE__, __LINE__, "ui-out internal error in handling headers.");
    return {header.column, header.width, header.alignment};
  }
  return {level.field_count, 0, ui_alignment::none};
}

ui_out *create_uiout(const uiout_impl_table *impl, void *data, int flags)
{
  auto *out = new ui_out;
  out->flags = flags;
  // Replacing null here lets the other functions read out->impl without testing it.
  out->impl = impl ? impl : &default_uiout_table;
  out->data = data;
  return out;
}

void delete_uiout(ui_out *out)
{
  if (!out || out == &default_uiout)
    return;
  // Done before the delete so that the global does not point at freed memory.
  if (uiout == out)
    uiout = &default_uiout;
  delete out;
}

void *uiout_private_data(ui_out *out)
{
  return out->data;
}

void table_begin(ui_out *out, int column_count, int row_count, const char *table_id)
{
  ui_table_state &table = out->table;
  if (table.in_table)
    report_internal_error(__FILE__, __LINE__,
                          "tables cannot be nested; table_begin found before previous table_end.");
  table.in_table = true;
  table.body_started = false;
  table.column_count = column_count;
  // Rows are groups opened directly inside the table: a table begun at level 0 has its rows at
  // level 1.
  table.entry_level = out->level + 1;
  table.id = optional_copy(table_id);
  table.headers.clear();
  table.next_header = 0;
  call_slot(out, &uiout_impl_table::table_begin, column_count, row_count, optional_text(table.id));
}

void declare_table_column(ui_out *out, int width, ui_alignment alignment, const char *column_name,
                          const char *header_text)
{
  ui_table_state &table = out->table;
  if (!table.in_table || table.body_started)
    report_internal_error(__FILE__, __LINE__,
                          "table header must be specified after table_begin and before table_body.");
  // Columns are numbered by declaration order, starting from 1, which lets claim_field_position
  // compare them with the field count.
  int column = table.headers.empty() ? 1 : table.headers.back().column + 1;
  table.headers.push_back(
      {column, width, alignment, optional_copy(column_name), optional_copy(header_text)});
  // Points at the column just declared while the implementation is called; table_body sets it back
  // to 0 before the rows.
  table.next_header = table.headers.size() - 1;
  const table_header_entry &header = table.headers.back();
  call_slot(out, &uiout_impl_table::column_header, width, alignment,
            optional_text(header.column_name), optional_text(header.header_text));
}

void table_body(ui_out *out)
{
  ui_table_state &table = out->table;
  if (!table.in_table)
    report_internal_error(__FILE__, __LINE__,
                          "table_body outside a table is not valid; it must be after a table_begin "
                          "and before a table_end.");
  if (table.body_started)
    report_internal_error(__FILE__, __LINE__,
                          "extra table_body call not allowed; there must be only one table_body "
                          "after a table_begin and before a table_end.");
  // The last header's number equals how many were declared, so a table begun with 3 columns but
  // given 2 headers stops here.
  int declared = table.headers.empty() ? 0 : table.headers.back().column;
  if (declared != table.column_count)
    report_internal_error(__FILE__, __LINE__, "number of headers differ from number of table columns.");
  table.body_started = true;
  table.next_header = 0;
  call_slot(out, &uiout_impl_table::table_body);
}

void table_end(ui_out *out)
{
  ui_table_state &table = out->table;
  if (!table.in_table)
    report_internal_error(__FILE__, __LINE__, "misplaced table_end or missing table_begin.");
  // Only the flags are reset before the call; the id and headers are dropped after it, so the
  // implementation can still read them while it finishes the table.
  table.entry_level = 0;
  table.body_started = false;
  table.in_table = false;
  call_slot(out, &uiout_impl_table::table_end);
  table.id.reset();
  table.headers.clear();
  table.next_header = 0;
}

cleanup_entry *table_begin_with_cleanup(ui_out *out, int column_count, int row_count,
                                        const char *table_id)
{
  table_begin(out, column_count, row_count, table_id);
  // Pushed only once table_begin has succeeded, so a refused table leaves no clean-up behind. OUT
  // must still exist when the clean-up runs.
  return push_cleanup(table_end_cleanup_fn, out);
}

void table_end_cleanup_fn(void *out)
{
  table_end(static_cast<ui_out *>(out));
}

// A group also counts as one field of the level around it, so a list inside a table row takes up a
// column there. ID is handed to the implementation and not kept.
void begin_group(ui_out *out, ui_group_type type, const char *id)
{
  ui_table_state &table = out->table;
  if (table.in_table && !table.body_started)
    report_internal_error(__FILE__, __LINE__,
                          "table header or table_body expected; lists must be specified after "
                          "table_body.");
  check_room_for_level(out);
  // Must come before push_level, or the claim would count in the new group instead of the
  // enclosing one.
  claim_field_position(out);
  push_level(out, type);
  // A new row starts again at the first column.
  if (table.body_started && out->level == table.entry_level)
    table.next_header = 0;
  call_slot(out, &uiout_impl_table::group_begin, type, out->level, id);
}

void end_group(ui_out *out, ui_group_type type)
{
  // The level has already dropped, so the closed one is passed on; it is the same number
  // group_begin received for this group.
  int closed = pop_level(out, type);
  call_slot(out, &uiout_impl_table::group_end, type, closed);
}

cleanup_entry *push_end_group_cleanup(ui_out *out, ui_group_type type)
{
  // The clean-up takes a single pointer, so OUT and TYPE travel in a heap record that
  // end_group_cleanup_fn frees.
  return push_cleanup(end_group_cleanup_fn, new end_group_record{out, type});
}

void end_group_cleanup_fn(void *record)
{
  // Owned before end_group is called, so the record is freed even if that call throws.
  std::unique_ptr<end_group_record> owned(static_cast<end_group_record *>(record));
  end_group(owned->out, owned->type);
}

cleanup_entry *begin_group_with_cleanup(ui_out *out, ui_group_type type, const char *id)
{
  begin_group(out, type, id);
  return push_end_group_cleanup(out, type);
}

cleanup_entry *begin_tuple_with_cleanup(ui_out *out, const char *id)
{
  return begin_group_with_cleanup(out, ui_group_type::tuple, id);
}

cleanup_entry *begin_list_with_cleanup(ui_out *out, const char *id)
{
  return begin_group_with_cleanup(out, ui_group_type::list, id);
}

void emit_int_field(ui_out *out, const char *field_name, int value)
{
  field_position position = claim_field_position(out);
  call_slot(out, &uiout_impl_table::int_field, position.number, position.width, position.alignment,
            field_name, value);
}

void emit_int_field_aligned(ui_out *out, int width, ui_alignment alignment, const char *field_name,
                            int value)
{
  // The caller's width and alignment replace the column's, but the position is still claimed so
  // that later fields in the row stay in their own columns.
  field_position position = claim_field_position(out);
  call_slot(out, &uiout_impl_table::int_field, position.number, width, alignment, field_name, value);
}

void emit_address_field(ui_out *out, const char *field_name, core_addr address)
{
  // Written in C's hexadecimal notation, the only one the languages use so
  // far.
  int size = target_address_bits() > 32 ? 8 : 4;
  std::string text = std::string("0x") + hex_padded(address, size);
  // Goes out as a string field, so implementations see finished text, and the position is claimed
  // there, not here.
  emit_string_field(out, field_name, text.c_str());
}

void emit_string_field(ui_out *out, const char *field_name, const char *text)
{
  field_position position = claim_field_position(out);
  call_slot(out, &uiout_impl_table::string_field, position.number, position.width,
            position.alignment, field_name, text);
}

void emit_formatted_field(ui_out *out, const char *field_name, const char *format, ...)
{
  // Claimed before the slot is tested, so a missing operation does not shift the numbers of later
  // fields.
  field_position position = claim_field_position(out);
  if (!out->impl->formatted_field)
    return;
  va_list args;
  va_start(args, format);
  out->impl->formatted_field(out, position.number, position.width, position.alignment, field_name,
                             format, args);
  va_end(args);
}

void emit_empty_field(ui_out *out, const char *field_name)
{
  field_position position = claim_field_position(out);
  call_slot(out, &uiout_impl_table::empty_field, position.number, position.width,
            position.alignment, field_name);
}

void emit_stream_field(ui_out *out, const char *field_name, memory_field_stream *field_stream)
{
  // A copy of the text, so it does not depend on the stream when that is rewound below.
  std::string text = stream_to_string(field_stream->stream);
  if (text.empty())
    emit_empty_field(out, field_name);
  else
    emit_string_field(out, field_name, text.c_str());
  stream_rewind(field_stream->stream);
}

void emit_spaces(ui_out *out, int count)
{
  call_slot(out, &uiout_impl_table::pad_spaces, count);
}

void emit_text(ui_out *out, const char *text)
{
  call_slot(out, &uiout_impl_table::plain_text, text);
}

void emit_message(ui_out *out, int verbosity, const char *format, ...)
{
  if (!out->impl->verbose_message)
    return;
  va_list args;
  va_start(args, format);
  // VERBOSITY is passed through unfiltered; the implementation decides what to show.
  out->impl->verbose_message(out, verbosity, format, args);
  va_end(args);
}

void emit_wrap_hint(ui_out *out, const char *indent)
{
  call_slot(out, &uiout_impl_table::break_hint, indent);
}

void flush_uiout(ui_out *out)
{
  call_slot(out, &uiout_impl_table::flush_output);
}

memory_field_stream *new_field_stream(ui_out *out)
{
  // The caller owns both the record and its stream until delete_field_stream.
  return new memory_field_stream{out, new_memory_stream()};
}

void delete_field_stream(memory_field_stream *field_stream)
{
  if (!field_stream)
    return;
  // The stream goes first because its pointer is read from the record.
  delete_stream(field_stream->stream);
  delete field_stream;
}

cleanup_entry *push_delete_field_stream_cleanup(memory_field_stream *field_stream)
{
  return push_cleanup(delete_field_stream_fn, field_stream);
}

void delete_field_stream_fn(void *field_stream)
{
  delete_field_stream(static_cast<memory_field_stream *>(field_stream));
}

int set_uiout_flags(ui_out *out, int mask)
{
  int old = out->flags;
  // Bits already set stay set: flags 1 with mask 2 become 3, and 1 is returned.
  out->flags |= mask;
  return old;
}

int clear_uiout_flags(ui_out *out, int mask)
{
  int old = out->flags;
  out->flags &= ~mask;
  return old;
}

int test_uiout_flags(ui_out *out, int mask)
{
  // Gives the matching bits rather than 0 or 1, so test the result for nonzero.
  return out->flags & mask;
}

int uiout_verbosity(ui_out *)
{
  return 0;
}

int uiout_is_machine_like(ui_out *out)
{
  return out->impl->machine_like;
}

void init_ui_out_module()
{
}
