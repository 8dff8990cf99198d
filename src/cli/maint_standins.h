// What the maintenance commands need of the exec-file target, the core
// file, the object files, the minimal symbols and the table dumps of other
// subsystems before those exist: nothing is open and every dump is empty.
// Each goes once its subsystem provides it.
#pragma once

#include "cli/maint.h"

struct ui_file;

namespace maint_standin {

// The executable and the core file, when one is open.
inline const section_file_view *exec_file_sections()
{
  return nullptr;
}
inline const section_file_view *core_file_sections()
{
  return nullptr;
}

// Every loaded object file, named, with its sections.
inline std::vector<section_file_view> objfile_sections()
{
  return {};
}

// The minimal symbol at or below an address, in a section or in the
// address's own section.
struct minimal_symbol_view {
  const char *name;
  const char *demangled_name;  // null when the name is not mangled
  core_addr address;
};
inline const minimal_symbol_view *minimal_symbol_at_pc_in_section(core_addr /*pc*/,
                                                                  const section_view * /*section*/)
{
  return nullptr;
}
inline const minimal_symbol_view *minimal_symbol_at_pc(core_addr /*pc*/)
{
  return nullptr;
}

// The dumps of the types, the symbol tables and the architecture vector.
inline void maintenance_print_type(const char * /*expression*/) {}
inline void maintenance_print_symbols(const char * /*args*/) {}
inline void maintenance_print_msymbols(const char * /*args*/) {}
inline void maintenance_print_psymbols(const char * /*args*/) {}
inline void maintenance_print_objfiles() {}
inline void maintenance_check_symtabs() {}
inline void report_objfile_statistics() {}
inline void report_symbol_cache_statistics() {}

}  // namespace maint_standin
