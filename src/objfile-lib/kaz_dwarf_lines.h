// Source positions of addresses from DWARF: the library's own small
// readers of DWARF 2 (".debug_info", ".debug_abbrev", ".debug_line",
// ".debug_str") and of DWARF 1 (".debug", ".line"), for the formats'
// nearest-line operations.  Both are lazy: units are parsed only until one
// covers the address, and a unit's lines and functions on its first
// question.  Everything lives in the file's pool.
#pragma once

#include "objfile-lib/kaz_file.h"

struct kaz_section;
struct kaz_symbol;

// SLOT is the caller's per-file pointer to the lookup state (null at
// first).  ADDRESS_SIZE is the width of the unit-length field, 0 meaning 4.
bool kaz_dwarf2_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                             kaz_vma offset, const char **file_name, const char **function_name,
                             unsigned *line, unsigned address_size, void **slot);

// SLOT as above; SYMBOLS is not read.
bool _kaz_dwarf1_find_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                                   kaz_vma offset, const char **file_name,
                                   const char **function_name, unsigned *line, void **slot);
