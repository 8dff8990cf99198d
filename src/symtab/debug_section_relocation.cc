// Debugging sections of relocatable object files hold addresses that only
// their relocations complete.  Such a section is read through the object
// library's one-file link with every section of the file placed at 0, so
// the addresses come out as offsets within their sections.

#include "symtab/symfile.h"

#include "objfile-lib/kaz.h"

namespace {

void place_at_zero(kaz_file *, kaz_section *section, void *)
{
  section->output_section_of = section;
  section->offset_in_output = 0;
}

} // namespace

bool debug_section_has_relocations(const kaz_section *section)
{
  constexpr std::uint32_t wanted = SECTION_RELOC | SECTION_DEBUG_INFO;
  return (section->section_flags & wanted) == wanted;
}

unsigned char *read_debug_section_relocated(kaz_file *file, kaz_section *section,
                                            unsigned char *buffer)
{
  if (!debug_section_has_relocations(section))
    return nullptr;
  kaz_map_over_sections(file, place_at_zero, nullptr);
  return kaz_simple_get_relocated_section_contents(file, section, buffer);
}
