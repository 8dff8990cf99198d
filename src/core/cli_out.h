// Console structured output: fields padded to their column widths and
// separated by one space, table headers as a header line, tuples and lists
// without a trace, and nothing at all for a table declared with zero rows.
// Written through the pager to one stream, normally out_stream.
#pragma once

#include "core/ui_out.h"

struct ui_file;

// The private data of a console ui_out.
struct console_output_state {
  ui_file *stream;
  // Set while a table with zero rows is open.
  int suppress_output;
};

extern const uiout_impl_table console_uiout_table;

// A console ui_out over STREAM, with the flag that lets source lines be
// listed on it.
ui_out *new_console_uiout(ui_file *stream);
// Frees a console ui_out with its state (the stream stays).
void delete_console_uiout(ui_out *console);
// Installs STREAM and returns the previous one.
ui_file *swap_console_stream(ui_out *console, ui_file *stream);

// Makes a new console ui_out over out_stream the current uiout; start-up
// calls it once the standard streams exist.
void init_console_uiout();
