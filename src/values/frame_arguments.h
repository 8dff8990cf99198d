// The values of a frame's variables as frame lines and variable listings
// show them: the argument list "name=value, ..." of a function in a frame,
// and one symbol's value in a frame.
#pragma once

struct symbol;
struct frame_record;
struct ui_file;

// The arguments of FUNCTION in FRAME as fields of the current ui_out: for
// each "name" and "value" in a tuple, joined by ", ".  When WORDS is not -1
// the argument words that no named argument accounts for follow as bare
// numbers on STREAM.  The caller opens the list that holds them.
void print_frame_args(symbol *function, frame_record *frame, int words, ui_file *stream);

// SYM's value in FRAME as print shows a value.
void print_symbol_value_in_frame(symbol *sym, frame_record *frame, ui_file *stream);
