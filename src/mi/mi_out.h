// Machine-interface output: the structured output that turns fields,
// tuples, lists and tables into the compact result syntax a front end
// reads, collected in a buffer that the executor writes behind a record
// class, and the console streams that turn each finished line of ordinary
// output into one stream record.
#pragma once

#include "core/ui_out.h"

struct ui_file;

// The private data of one MI structured output.
struct mi_output_data {
  // Set right after a group opened: its first member gets no comma.
  int separator_suppressed;
  // 1 for "mi1", 3 for "mi".
  int version;
  // Every field and group is written here.
  ui_file *buffer;
};

extern const uiout_impl_table mi_uiout_table;

ui_out *new_mi_output(int version);
// Frees an MI structured output with its buffer.
void delete_mi_output(ui_out *out);
// Copies the buffered text to STREAM and empties the buffer; an output of
// another kind has nothing buffered.
void put_mi_output(ui_out *out, ui_file *stream);
// Empties the buffer without writing it.
void rewind_mi_output(ui_out *out);
int mi_output_version(ui_out *out);

// A stream that collects text and, at each newline (or flush), writes what
// it holds to RAW as one record: PREFIX, then the bytes escaped, between
// double quotes when QUOTE is '"' (0 for an unquoted record), then a
// newline.
ui_file *new_mi_console_stream(ui_file *raw, const char *prefix, int quote);
