// What the built-in commands need of the symbol tables before those exist:
// no symbols.  Each goes once its subsystem provides it.
#pragma once

#include "core/errors.h"

namespace neighbour_standin {

// Sets up the default source file; without symbols there is none.
[[noreturn]] inline void ensure_current_source_symtab()
{
  report_error("No symbol table is loaded.  Use the \"file\" command.");
}

}  // namespace neighbour_standin
