// DWARF location descriptions of symbols: the value of a variable whose
// location is an expression, whether finding it needs a frame, the text
// that says where it lives, and its translation into agent bytecode.  A
// computed symbol carries `dwarf2_computed_location_ops` and a baton with
// its expression; a function's symbol carries its frame base the same way.
#pragma once

#include "symtab/symbols.h"

#include <cstddef>
#include <cstdint>

struct objfile;
struct frame_record;
struct value_object;

// A location expression inside its objfile's ".debug_info".
struct dwarf2_location_baton {
  const unsigned char *data;
  std::uint32_t size;
  objfile *file;
};

extern const computed_location_ops dwarf2_computed_location_ops;

// The value of SYM, whose location is the SIZE bytes at START, in FRAME.
value_object *evaluate_dwarf_location(symbol *sym, frame_record *frame,
                                      const unsigned char *start, std::size_t size,
                                      objfile *file);
// Whether the expression reads registers, the frame base or thread-local
// storage: a run that touches no target.
bool dwarf_location_needs_frame(const unsigned char *start, std::size_t size);
