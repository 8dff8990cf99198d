// The debug-information scans an object-file reader hands its sections to:
// DWARF 2, DWARF 1, stabs in ELF and ECOFF in ELF.  Each builds the partial
// symbol tables of its format.
#pragma once

#include <cstdint>

struct objfile;
struct kaz_file;
struct kaz_section;
struct ecoff_debug_swap;

// Notes where the DWARF 2 sections lie; true when ".debug_info" and
// ".debug_abbrev" both have contents in the file.
bool dwarf2_present(kaz_file *file);
// Called right after dwarf2_present answered true, with the state it left.
void dwarf2_scan_units(objfile *file, int mainline);
void dwarf1_scan_units(objfile *file, int mainline, long debug_pos, std::uint32_t debug_size,
                       long line_pos, std::uint32_t line_size);
void stabs_scan_elf_sections(objfile *file, int mainline, kaz_section *stab_section,
                             long stabstr_pos, std::uint32_t stabstr_size);
// SWAP is the file's ECOFF debug-swapping record.
void mdebug_scan_elf_section(objfile *file, const ecoff_debug_swap *swap, kaz_section *section);

