// Structured output.  Commands that produce results emit named fields,
// grouped in tuples and lists and laid out in tables, to a `ui_out`; the
// ui_out checks the nesting, numbers the fields, matches them to table
// columns and hands each call to its implementation table (console text or
// machine-interface records).
#pragma once

#include "core/format_cells.h"

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct cleanup_entry;
struct ui_file;
struct ui_out;

inline constexpr int MAX_UI_OUT_LEVELS = 6;

// Flag bit: source lines may be listed as text on this output.
inline constexpr int uiout_source_lines = 2;

enum class ui_group_type { tuple = 0, list = 1 };
enum class ui_alignment { left = -1, centre = 0, right = 1, none = 2 };

// The operations of one kind of structured output; a null operation is
// skipped.  Field operations receive the field number, width and alignment
// worked out by the ui_out.
struct uiout_impl_table {
  void (*table_begin)(ui_out *out, int column_count, int row_count, const char *table_id);
  void (*table_body)(ui_out *out);
  void (*table_end)(ui_out *out);
  void (*column_header)(ui_out *out, int width, ui_alignment alignment, const char *column_name,
                        const char *header_text);
  void (*group_begin)(ui_out *out, ui_group_type type, int level, const char *id);
  void (*group_end)(ui_out *out, ui_group_type type, int level);
  void (*int_field)(ui_out *out, int field_number, int width, ui_alignment alignment,
                    const char *field_name, int value);
  void (*empty_field)(ui_out *out, int field_number, int width, ui_alignment alignment,
                      const char *field_name);
  void (*string_field)(ui_out *out, int field_number, int width, ui_alignment alignment,
                       const char *field_name, const char *text);
  void (*formatted_field)(ui_out *out, int field_number, int width, ui_alignment alignment,
                          const char *field_name, const char *format, va_list args);
  void (*pad_spaces)(ui_out *out, int count);
  void (*plain_text)(ui_out *out, const char *text);
  void (*verbose_message)(ui_out *out, int verbosity, const char *format, va_list args);
  void (*break_hint)(ui_out *out, const char *indent);
  void (*flush_output)(ui_out *out);
  // 1 for the machine-interface implementation, 0 otherwise.
  int machine_like;
};

// Every operation does nothing.
extern const uiout_impl_table default_uiout_table;

struct nesting_level_entry {
  // Fields emitted at this level so far.
  int field_count = 0;
  ui_group_type type = ui_group_type::tuple;
};

// One declared column; columns are numbered from 1.
struct table_header_entry {
  int column;
  int width;
  ui_alignment alignment;
  std::optional<std::string> column_name;
  std::optional<std::string> header_text;
};

struct ui_table_state {
  bool in_table = false;
  bool body_started = false;
  // The level at which rows are emitted: one below the table's own.
  int entry_level = 0;
  int column_count = 0;
  std::optional<std::string> id;
  std::vector<table_header_entry> headers;
  // The header the next field of a row takes.
  std::size_t next_header = 0;
};

struct ui_out {
  int flags = 0;
  const uiout_impl_table *impl = &default_uiout_table;
  void *data = nullptr;
  // 0 is the outermost level.
  int level = 0;
  nesting_level_entry levels[MAX_UI_OUT_LEVELS];
  ui_table_state table;
};

// The current structured-output object.  Until start-up installs the
// console one it is a static ui_out over the default table, which drops
// everything.
extern ui_out *uiout;

// A memory stream whose collected text becomes one field: callers print
// into it with the ordinary print functions, then emit it.
struct memory_field_stream {
  ui_out *out;
  ui_file *stream;
};

// A new ui_out at level 0 with no table; a null IMPL is the default table.
ui_out *create_uiout(const uiout_impl_table *impl, void *data, int flags);
// Frees the record (not its private data, which its creator owns); when it
// is the current uiout, the static default becomes current.
void delete_uiout(ui_out *out);
void *uiout_private_data(ui_out *out);

// Tables.  Misuse (nesting, columns after the body, a header count that
// differs from the column count, ...) is an internal error.
void table_begin(ui_out *out, int column_count, int row_count, const char *table_id);
void declare_table_column(ui_out *out, int width, ui_alignment alignment, const char *column_name,
                          const char *header_text);
void table_body(ui_out *out);
void table_end(ui_out *out);
// table_begin, then a general clean-up that ends the table; returns the
// marker.
cleanup_entry *table_begin_with_cleanup(ui_out *out, int column_count, int row_count,
                                        const char *table_id);
void table_end_cleanup_fn(void *out);

// Tuples and lists.  Each row of a table is a group at the table's entry
// level.
void begin_group(ui_out *out, ui_group_type type, const char *id);
void end_group(ui_out *out, ui_group_type type);
cleanup_entry *begin_group_with_cleanup(ui_out *out, ui_group_type type, const char *id);
cleanup_entry *begin_tuple_with_cleanup(ui_out *out, const char *id);
cleanup_entry *begin_list_with_cleanup(ui_out *out, const char *id);
// Pushes a clean-up that closes a group of TYPE; returns the marker.
cleanup_entry *push_end_group_cleanup(ui_out *out, ui_group_type type);
void end_group_cleanup_fn(void *record);

// Fields, each at the next position of the current level.
void emit_int_field(ui_out *out, const char *field_name, int value);
void emit_int_field_aligned(ui_out *out, int width, ui_alignment alignment, const char *field_name,
                            int value);
// The address in hexadecimal, zero-padded to 8 digits (16 when the current
// architecture's addresses are wider than 32 bits).
void emit_address_field(ui_out *out, const char *field_name, core_addr address);
void emit_string_field(ui_out *out, const char *field_name, const char *text);
void emit_formatted_field(ui_out *out, const char *field_name, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Keeps table columns aligned where a value is missing.
void emit_empty_field(ui_out *out, const char *field_name);
// The stream's text as a string field, or an empty field when nothing was
// written; the stream is emptied afterwards.
void emit_stream_field(ui_out *out, const char *field_name, memory_field_stream *field_stream);

// Text outside fields.
void emit_spaces(ui_out *out, int count);
void emit_text(ui_out *out, const char *text);
void emit_message(ui_out *out, int verbosity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void emit_wrap_hint(ui_out *out, const char *indent);
void flush_uiout(ui_out *out);

memory_field_stream *new_field_stream(ui_out *out);
// Deletes the record with its memory stream.
void delete_field_stream(memory_field_stream *field_stream);
cleanup_entry *push_delete_field_stream_cleanup(memory_field_stream *field_stream);
void delete_field_stream_fn(void *field_stream);

// Set and clear return the flags as they were; test returns flags & MASK.
int set_uiout_flags(ui_out *out, int mask);
int clear_uiout_flags(ui_out *out, int mask);
int test_uiout_flags(ui_out *out, int mask);
// Always 0.
int uiout_verbosity(ui_out *out);
int uiout_is_machine_like(ui_out *out);

void init_ui_out_module();
void init_cli_out_module();
