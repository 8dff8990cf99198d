// The MI implementation of structured output.  Every field is preceded by a
// comma unless it opens a group's members, so a command's results append
// directly to the record class ("^done" then ",name=...").  Nothing is
// padded or aligned, and plain text never reaches the results.

#include "core/ui_out.h"
#include "mi/mi_out.h"
#include "mi/mi.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

namespace {

// Results are built up as text in a memory stream and reach a real stream only when put_mi_output
// copies them there. The callbacks in mi_uiout_table go through a few shared helpers, which use
// separator_suppressed to decide where commas belong. Both put_mi_output and rewind_mi_output
// empty the buffer, so one of them has to run before the next record is built.
mi_output_data *mi_data(ui_out *out)
{
  return static_cast<mi_output_data *>(uiout_private_data(out));
}

// The flag skips a single comma and is used up by doing so. A field a, then a group b holding c
// and d, comes out as ,a="1",b={c="2",d="3"}.
void write_separator(mi_output_data *data)
{
  if (data->separator_suppressed)
    data->separator_suppressed = 0;
  else
    stream_fputs(",", data->buffer);
}

// The opening and closing bracket of a group.
const char *group_bracket(ui_group_type type, bool closing)
{
  switch (type) {
  case ui_group_type::tuple:
    return closing ? "}" : "{";
  case ui_group_type::list:
    return closing ? "]" : "[";
  }
  report_internal_error(__FILE__, __LINE__, "bad switch");
}

// A null name gives a bare bracket, as for the column headers inside the "hdr" list.
void open_group(ui_out *out, const char *name, ui_group_type type)
{
  mi_output_data *data = mi_data(out);
  write_separator(data);
  // Set after the group's own separator is written, because write_separator would otherwise use it
  // up before the first member.
  data->separator_suppressed = 1;
  if (name) {
    stream_fputs(name, data->buffer);
    stream_fputs("=", data->buffer);
  }
  stream_fputs(group_bracket(type, false), data->buffer);
}

void close_group(ui_out *out, ui_group_type type)
{
  mi_output_data *data = mi_data(out);
  stream_fputs(group_bracket(type, true), data->buffer);
  // An empty group never used the flag; without this reset, whatever follows "[]" would lose its
  // comma.
  data->separator_suppressed = 0;
}

void mi_string_field(ui_out *out, int, int, ui_alignment, const char *name, const char *text)
{
  mi_output_data *data = mi_data(out);
  write_separator(data);
  if (name) {
    stream_fputs(name, data->buffer);
    stream_fputs("=", data->buffer);
  }
  stream_fputs("\"", data->buffer);
  // Null text gives the same empty pair of quotes as an empty string.
  if (text)
    print_string_escaped_raw(text, '"', data->buffer);
  stream_fputs("\"", data->buffer);
}

// Numbers go through the string writer and are therefore quoted, as in nr_rows="2".
void mi_int_field(ui_out *out, int position, int width, ui_alignment alignment, const char *name,
                  int value)
{
  std::string text = std::to_string(value);
  mi_string_field(out, position, width, alignment, name, text.c_str());
}

void mi_empty_field(ui_out *out, int position, int width, ui_alignment alignment,
                    const char *name)
{
  mi_string_field(out, position, width, alignment, name, "");
}

// The formatted text goes in as it comes, without escaping.
void mi_formatted_field(ui_out *out, int, int, ui_alignment, const char *name, const char *format,
                        va_list args)
{
  mi_output_data *data = mi_data(out);
  write_separator(data);
  if (name) {
    stream_fputs(name, data->buffer);
    stream_fputs("=", data->buffer);
  }
  stream_fputs("\"", data->buffer);
  // Callers must pass text that needs no escaping, such as the "%lu" figures of the download
  // records, since a stray quote would end the value early.
  vprint_raw_to(data->buffer, format, args);
  stream_fputs("\"", data->buffer);
}

// Leaves two groups open, the table's tuple and its header list. For id "t", 2 rows and 3 columns
// the buffer gains ,t={nr_rows="2",nr_cols="3",hdr=[ and the column headers must come next.
void mi_table_begin(ui_out *out, int columns, int rows, const char *id)
{
  open_group(out, id, ui_group_type::tuple);
  mi_int_field(out, 0, 0, ui_alignment::none, "nr_rows", rows);
  mi_int_field(out, 0, 0, ui_alignment::none, "nr_cols", columns);
  open_group(out, "hdr", ui_group_type::list);
}

void mi_table_body(ui_out *out)
{
  // Closes the list that mi_table_begin left open; mi_table_end later closes the body and then the
  // tuple, innermost first.
  close_group(out, ui_group_type::list);
  open_group(out, "body", ui_group_type::list);
}

void mi_table_end(ui_out *out)
{
  close_group(out, ui_group_type::list);
  close_group(out, ui_group_type::tuple);
}

void mi_column_header(ui_out *out, int width, ui_alignment alignment, const char *column_name,
                      const char *header_text)
{
  open_group(out, nullptr, ui_group_type::tuple);
  mi_int_field(out, 0, 0, ui_alignment::none, "width", width);
  // The alignment goes out as the enumerator's number, not its name.
  mi_int_field(out, 0, 0, ui_alignment::none, "alignment", static_cast<int>(alignment));
  mi_string_field(out, 0, 0, ui_alignment::none, "col_name", column_name);
  mi_string_field(out, 0, 0, ui_alignment::none, "colhdr", header_text);
  close_group(out, ui_group_type::tuple);
}

void mi_group_begin(ui_out *out, ui_group_type type, int, const char *id)
{
  open_group(out, id, type);
}

void mi_group_end(ui_out *out, ui_group_type type, int)
{
  close_group(out, type);
}

void mi_break_hint(ui_out *, const char *indent)
{
  mark_wrap_point(indent);
}

void mi_flush_output(ui_out *out)
{
  stream_flush(mi_data(out)->buffer);
}

// Adapter for stream_put; the destination must really be a ui_file, as the cast is unchecked.
void write_to_stream(void *destination, const char *bytes, long length)
{
  stream_write(static_cast<ui_file *>(destination), bytes, length);
}

}  // namespace

// The table's address also identifies MI output: put_mi_output and rewind_mi_output compare
// against it before touching the private data.
const uiout_impl_table mi_uiout_table = {
    .table_begin = mi_table_begin,
    .table_body = mi_table_body,
    .table_end = mi_table_end,
    .column_header = mi_column_header,
    .group_begin = mi_group_begin,
    .group_end = mi_group_end,
    .int_field = mi_int_field,
    .empty_field = mi_empty_field,
    .string_field = mi_string_field,
    .formatted_field = mi_formatted_field,
    .pad_spaces = nullptr,
    .plain_text = nullptr,
    .verbose_message = nullptr,
    .break_hint = mi_break_hint,
    .flush_output = mi_flush_output,
    .machine_like = 1,
};

// The separator flag starts at 0, so the very first field gets a comma and can follow "^done"
// directly. The private data and its memory stream belong to the result and are released by
// delete_mi_output.
ui_out *new_mi_output(int version)
{
  return create_uiout(&mi_uiout_table, new mi_output_data{0, version, new_memory_stream()}, 0);
}

void delete_mi_output(ui_out *out)
{
  // The private data is reached through OUT, so it is fetched and freed before OUT itself goes.
  mi_output_data *data = mi_data(out);
  delete_stream(data->buffer);
  delete data;
  delete_uiout(out);
}

void put_mi_output(ui_out *out, ui_file *stream)
{
  // uiout may belong to another kind of interpreter, whose private data has a different layout;
  // nothing is written then.
  if (out->impl != &mi_uiout_table)
    return;
  mi_output_data *data = mi_data(out);
  stream_put(data->buffer, write_to_stream, stream);
  // Emptied after copying, so the next record does not repeat these fields.
  stream_rewind(data->buffer);
}

void rewind_mi_output(ui_out *out)
{
  if (out->impl != &mi_uiout_table)
    return;
  stream_rewind(mi_data(out)->buffer);
}

// Unlike the two functions above, this makes no check, so OUT must be an MI output.
int mi_output_version(ui_out *out)
{
  return mi_data(out)->version;
}

// The MI output has no settings or commands of its own.
void init_mi_output_module()
{
}
