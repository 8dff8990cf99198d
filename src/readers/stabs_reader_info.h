// The stabs readers' per-objfile record (where the entries and their
// string table lie, the include files of full reads, the ELF per-file
// section information), the per-psymtab record, and the entry points by
// which the object-file readers hand their stabs over.
#pragma once

#include "core/format_cells.h"
#include "readers/elf_reader.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct objfile;
struct kaz_section;
struct type;

// An include file met by N_BINCL in a full read; every unit that includes
// the same instance shares its types.
struct header_file_entry {
  std::string name;
  std::uint32_t instance = 0;
  std::vector<type *> types;
};

struct stabs_reader_info {
  core_addr text_start = 0;
  std::uint32_t text_size = 0;
  int symbol_count = 0;
  // The whole string table on the psymbol obstack with a NUL past its end;
  // null when there is none.
  char *string_table = nullptr;
  std::uint32_t string_table_size = 0;
  long symbol_table_pos = 0;
  unsigned symbol_entry_size = 0;
  // The per-file section information as the stabs pass walks it, newest
  // first; the records themselves are owned by the list beside it.
  elf_stab_section_info *stab_section_chain = nullptr;
  std::list<elf_stab_section_info> section_records;
  std::vector<header_file_entry> header_files;
  kaz_section *text_section = nullptr;
  kaz_section *data_section = nullptr;
  kaz_section *bss_section = nullptr;
  // The stab section when the entries come from one; further sections
  // (COFF) follow it in the list.
  kaz_section *stab_section = nullptr;
  std::vector<kaz_section *> stab_section_list;
  // The entries come from stab sections, whose strings are in one table
  // per object file (marked by N_UNDF entries).
  bool entries_from_sections = false;
};

// What each stabs psymtab keeps to be read in later.
struct stabs_psymtab_data {
  std::int32_t first_symbol_offset;
  std::int32_t symbols_length;
  std::int32_t entry_size;
  std::int32_t symbol_table_pos;
  std::int32_t string_table_pos;
  std::int32_t file_string_offset;
};

// Frees the record and what full reads hung on it (the header files).
// Every reader's teardown calls it.
void release_stabs_reader_info(objfile *file);
// Empties the chain of global symbols waiting for their addresses.
void reset_global_sym_chain();

// The hand-over entry points.
void stabs_scan_coff_sections(objfile *file, int mainline, core_addr text_addr,
                              std::uint32_t text_size, const std::vector<kaz_section *> &sections,
                              long stabstr_pos, std::uint32_t stabstr_size);
void stabsect_build_psymtabs(objfile *file, int mainline, const char *stab_name,
                             const char *stabstr_name, const char *text_name);
// The common read operation over the entries the record describes.
void aout_reader_read(objfile *file, int mainline);
// Minimal symbols from the dynamic symbols of a dynamic a.out file without
// static ones, and trampolines from its dynamic relocations.
void aout_record_dynamic_symbols(objfile *file);
