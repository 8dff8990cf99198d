// The value of a symbol by its address class, whether finding it needs a
// frame, and the address of a variable; and the value layer's view of the
// symbol tables, which this folder installs.
#pragma once

struct symbol;
struct frame_record;
struct value_object;

int symbol_needs_frame(symbol *sym);
// FRAME null means the selected frame, which may be null too.  Null when
// the symbol has no value in that context (a local without a frame).
value_object *symbol_value_by_class(symbol *sym, frame_record *frame);
// A pointer value holding the variable's address.
value_object *locate_var_value(symbol *sym, frame_record *frame);

// Fills the value layer's entries for symbols and minimal symbols.
void install_value_symbol_access();
// The value layer's questions about symbols (value_symbol_queries.cc).
void install_value_symbol_queries();
