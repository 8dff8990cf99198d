// Stand-in for the debug-information scan whose reader does not exist
// yet: ECOFF in ELF builds no partial symbol tables.

#include "readers/debug_scans.h"

void mdebug_scan_elf_section(objfile *, const void *, kaz_section *) {}
