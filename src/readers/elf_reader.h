// The symbol reader of ELF files: minimal symbols from the static and
// dynamic symbol tables, where the linker put each source file's data (for
// stabs), and the hand-off to the debug-information scans.
#pragma once

#include "core/format_cells.h"
#include "symtab/symbols.h"

#include <cstdint>
#include <vector>

struct objfile;
struct kaz_section;

// Where the data, read-only data and bss of one source file start, by the
// objfile's section numbers (0: not known).
struct elf_stab_section_info {
  const char *file_name = nullptr;  // null: no file symbol came before it
  std::vector<core_addr> section_starts;
  elf_stab_section_info *next = nullptr;
  int times_found = 0;
};

void elf_reader_fresh_start(objfile *file);
void elf_reader_file_setup(objfile *file);
void elf_reader_read(objfile *file, int mainline);
void elf_reader_file_teardown(objfile *file);
void elf_record_minimal_symbols(objfile *file, int dynamic);
minimal_symbol *elf_record_msymbol(const char *name, core_addr address, msymbol_kind kind,
                                   std::uint32_t size, kaz_section *section, objfile *file);
void release_elf_stab_section_info(objfile *file);
void apply_elf_stab_section_info(objfile *file, psymtab *p);
