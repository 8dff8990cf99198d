// What the built-in commands need of the symbol tables, the selected frame
// and the disassembler before those subsystems exist: no symbols, no
// frame, no target memory.  Each goes once its subsystem provides it.
#pragma once

#include "core/errors.h"

namespace neighbour_standin {

// Sets up the default source file; without symbols there is none.
[[noreturn]] inline void ensure_current_source_symtab()
{
  report_error("No symbol table is loaded.  Use the \"file\" command.");
}

// Forgets the cached full names of the source files.
inline void drop_cached_source_info() {}

// Non-zero when a function contains PC, with its name and bounds.
inline int function_bounds_for_pc(unsigned /*pc*/, const char ** /*name*/, unsigned * /*start*/,
                                  unsigned * /*end*/)
{
  return 0;
}

// Whether a frame is selected, and its pc.
inline bool selected_frame_pc(unsigned * /*pc*/)
{
  return false;
}

// Disassembles [START, END); without a program no byte of it can be read.
inline void disassemble_range(unsigned start, unsigned end)
{
  if (start < end)
    report_error("Cannot access memory at address 0x%x", start);
}

}  // namespace neighbour_standin
