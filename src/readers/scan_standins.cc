// Stand-ins for the debug-information scans whose readers do not exist
// yet: stabs in ELF and ECOFF in ELF build no partial symbol tables.

#include "readers/debug_scans.h"

void stabs_scan_elf_sections(objfile *, int, kaz_section *, long, std::uint32_t) {}

void mdebug_scan_elf_section(objfile *, const void *, kaz_section *) {}
