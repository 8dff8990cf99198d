// Debugging sections of relocatable object files hold addresses that only
// their relocations complete.  Linked programs need none of this; until the
// object-file library can relocate one section on its own, every section is
// read as it stands.

#include "symtab/symfile.h"

#include "objfile-lib/kaz.h"

unsigned char *read_debug_section_relocated(kaz_file *, kaz_section *section, unsigned char *)
{
  constexpr std::uint32_t wanted = SECTION_RELOC | SECTION_DEBUG_INFO;
  if ((section->section_flags & wanted) != wanted)
    return nullptr;
  // No single-section relocation yet: the plain contents serve.
  return nullptr;
}
