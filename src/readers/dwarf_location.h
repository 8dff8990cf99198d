// DWARF location descriptions of symbols: the value of a variable whose
// location is an expression, whether finding it needs a frame, the text
// that says where it lives, and its translation into agent bytecode.  A
// computed symbol carries `dwarf2_computed_location_ops` and a baton with
// its expression; a function's symbol carries its frame base the same way.
#pragma once

#include <cstddef>

// Whether the expression reads registers, the frame base or thread-local
// storage: a run that touches no target.
bool dwarf_location_needs_frame(const unsigned char *start, std::size_t size);
