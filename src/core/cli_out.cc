// The console implementation of structured output: each field becomes its
// text padded to the column width and followed by one separating space,
// written through the pager; groups print nothing.

#include "core/cli_out.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cstring>
#include <string>

// Lays out structured output as plain text on one stream. Callers reach the static functions
// through the table of function pointers, and each one gets the stream and the suppress flag from
// the ui_out's private data. Header, integer and empty fields all end in the string field routine,
// which does the padding and the separator; formatted fields bypass the padding. A table begun
// with zero rows raises the flag, the writing functions then return early, and the table's end
// lowers it, so begin and end must be paired.
static console_output_state *console_state(ui_out *out)
{
  return static_cast<console_output_state *>(uiout_private_data(out));
}

static void write_field_separator(ui_out *out)
{
  // Writes unconditionally; the callers have already tested the suppress flag.
  put_char_paged_to(' ', console_state(out)->stream);
}

// A null text has no padding and prints nothing but the separator.
static void console_string_field(ui_out *out, int /*field_number*/, int width,
                                 ui_alignment alignment, const char * /*field_name*/,
                                 const char *text)
{
  console_output_state *data = console_state(out);
  if (data->suppress_output)
    return;
  long long before = 0;
  long long after = 0;
  if (alignment != ui_alignment::none && text) {
    // The length is made signed before subtracting, so a text longer than its column gives a
    // negative pad, not a huge one. Eight characters in a width of 5 give -3: no padding, and the
    // text is printed whole.
    long long pad = static_cast<long long>(width) - static_cast<long long>(std::strlen(text));
    if (pad > 0) {
      switch (alignment) {
      case ui_alignment::right:
        before = pad;
        break;
      case ui_alignment::left:
        after = pad;
        break;
      case ui_alignment::centre:
        // An odd space goes before the text.
        after = pad / 2;
        // Width 10 with a three-character text leaves 7 spaces: 3 after and 4 before.
        before = pad - after;
        break;
      case ui_alignment::none:
        break;
      }
    }
  }
  if (before > 0)
    emit_spaces(out, static_cast<int>(before));
  if (text)
    fputs_paged(text, data->stream);
  if (after > 0)
    emit_spaces(out, static_cast<int>(after));
  // Alignment none gets neither padding nor separator. Right-aligned "42" in width 5 comes out as
  // three spaces, the digits and one separating space.
  if (alignment != ui_alignment::none)
    write_field_separator(out);
}

static void cli_table_begin(ui_out *out, int /*column_count*/, int row_count,
                            const char * /*table_id*/)
{
  console_output_state *data = console_state(out);
  // Only an exact zero mutes the table; a negative count leaves output on. The assertion catches a
  // flag still raised from an earlier table.
  if (row_count == 0)
    data->suppress_output = 1;
  else
    wyr_assert(data->suppress_output == 0);
}

static void cli_table_body(ui_out *out)
{
  console_output_state *data = console_state(out);
  if (data->suppress_output)
    return;
  // Ends the header line, whose cells were written side by side without a line break.
  fputs_paged("\n", data->stream);
}

static void cli_table_end(ui_out *out)
{
  // Lowered whatever the row count was, so that text after an empty table appears again.
  console_state(out)->suppress_output = 0;
}

static void cli_column_header(ui_out *out, int width, ui_alignment alignment,
                              const char * /*column_name*/, const char *header_text)
{
  // Headers use the same padding code as the fields, which keeps titles and values in line. The
  // zero and the null name are ignored there.
  console_string_field(out, 0, width, alignment, nullptr, header_text);
}

static void cli_int_field(ui_out *out, int field_number, int width, ui_alignment alignment,
                          const char *field_name, int value)
{
  if (console_state(out)->suppress_output)
    return;
  std::string text = std::to_string(value);
  console_string_field(out, field_number, width, alignment, field_name, text.c_str());
}

static void cli_empty_field(ui_out *out, int field_number, int width, ui_alignment alignment,
                            const char *field_name)
{
  // Passes a non-null text, because a null one would skip the padding and shift the columns that
  // follow.
  console_string_field(out, field_number, width, alignment, field_name, "");
}

static void cli_formatted_field(ui_out *out, int /*field_number*/, int /*width*/,
                                ui_alignment alignment, const char * /*field_name*/,
                                const char *format, va_list args)
{
  console_output_state *data = console_state(out);
  if (data->suppress_output)
    return;
  // The width is ignored: the formatted text goes out as it is, so any alignment must come from
  // the format itself.
  vprint_paged_to(data->stream, format, args);
  if (alignment != ui_alignment::none)
    write_field_separator(out);
}

static void cli_pad_spaces(ui_out *out, int count)
{
  console_output_state *data = console_state(out);
  if (data->suppress_output)
    return;
  print_spaces_paged_to(count, data->stream);
}

static void cli_plain_text(ui_out *out, const char *text)
{
  console_output_state *data = console_state(out);
  if (data->suppress_output || !text)
    return;
  fputs_paged(text, data->stream);
}

static void cli_verbose_message(ui_out *out, int verbosity, const char *format, va_list args)
{
  console_output_state *data = console_state(out);
  // At a verbosity setting of 1, messages of level 0 and 1 are printed and level 2 is dropped.
  if (data->suppress_output || verbosity > uiout_verbosity(out))
    return;
  vprint_raw_to(data->stream, format, args);
}

static void cli_break_hint(ui_out *out, const char *indent)
{
  if (console_state(out)->suppress_output)
    return;
  mark_wrap_point(indent);
}

static void cli_flush_output(ui_out *out)
{
  // Does not test the suppress flag, as flushing adds no text of its own.
  stream_flush(console_state(out)->stream);
}

// Designated initialisers must follow the member order of uiout_impl_table, so a new entry goes at
// its declared position.
const uiout_impl_table console_uiout_table = {
    .table_begin = cli_table_begin,
    .table_body = cli_table_body,
    .table_end = cli_table_end,
    .column_header = cli_column_header,
    .group_begin = nullptr,
    .group_end = nullptr,
    .int_field = cli_int_field,
    .empty_field = cli_empty_field,
    .string_field = console_string_field,
    .formatted_field = cli_formatted_field,
    .pad_spaces = cli_pad_spaces,
    .plain_text = cli_plain_text,
    .verbose_message = cli_verbose_message,
    .break_hint = cli_break_hint,
    .flush_output = cli_flush_output,
    .machine_like = 0,
};

ui_out *new_console_uiout(ui_file *stream)
{
  return create_uiout(&console_uiout_table, new console_output_state{stream, 0}, uiout_source_lines);
}

void delete_console_uiout(ui_out *console)
{
  if (!console)
    return;
  // The private data is cast without a check, so the table's identity is what shows that it really
  // is a console state.
  wyr_assert(console->impl == &console_uiout_table);
  // The state is reached through the ui_out, so it has to be deleted before the ui_out itself.
  delete console_state(console);
  delete_uiout(console);
}

ui_file *swap_console_stream(ui_out *console, ui_file *stream)
{
  wyr_assert(console->impl == &console_uiout_table);
  console_output_state *data = console_state(console);
  // Nothing is flushed or closed here; the caller keeps the returned stream to install it again
  // later.
  ui_file *previous = data->stream;
  data->stream = stream;
  return previous;
}

void init_console_uiout()
{
  // out_stream is read once, so assigning it later does not redirect this console;
  // swap_console_stream does.
  uiout = new_console_uiout(out_stream);
}

void init_cli_out_module()
{
}
