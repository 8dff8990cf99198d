// Stand-ins for the debug-information scans until their readers exist: the
// DWARF 2 sections are noted so that a file is known to carry DWARF 2, but
// no scan builds partial symbol tables yet.

#include "readers/debug_scans.h"

#include "objfile-lib/kaz.h"

#include <cstring>

dwarf2_section_positions dwarf2_sections;

namespace {

struct dwarf2_section_slot {
  const char *name;
  long dwarf2_section_positions::*pos;
  std::uint32_t dwarf2_section_positions::*size;
};

constexpr dwarf2_section_slot dwarf2_section_slots[] = {
    {".debug_info", &dwarf2_section_positions::info_pos, &dwarf2_section_positions::info_size},
    {".debug_abbrev", &dwarf2_section_positions::abbrev_pos,
     &dwarf2_section_positions::abbrev_size},
    {".debug_line", &dwarf2_section_positions::line_pos, &dwarf2_section_positions::line_size},
    {".debug_str", &dwarf2_section_positions::str_pos, &dwarf2_section_positions::str_size},
    {".debug_macinfo", &dwarf2_section_positions::macinfo_pos,
     &dwarf2_section_positions::macinfo_size},
    {".debug_ranges", &dwarf2_section_positions::ranges_pos,
     &dwarf2_section_positions::ranges_size},
    {".debug_frame", &dwarf2_section_positions::frame_pos, &dwarf2_section_positions::frame_size},
    {".eh_frame", &dwarf2_section_positions::eh_frame_pos,
     &dwarf2_section_positions::eh_frame_size},
};

void dwarf2_note_section(kaz_file *, kaz_section *section, void *)
{
  for (const dwarf2_section_slot &slot : dwarf2_section_slots)
    if (section->section_name && std::strcmp(section->section_name, slot.name) == 0) {
      dwarf2_sections.*slot.pos = section->contents_pos;
      dwarf2_sections.*slot.size = section->stored_size;
      return;
    }
}

}  // namespace

bool dwarf2_present(kaz_file *file)
{
  dwarf2_sections = {};
  kaz_map_over_sections(file, dwarf2_note_section, nullptr);
  return dwarf2_sections.info_pos != 0 && dwarf2_sections.abbrev_pos != 0;
}

void dwarf2_scan_units(objfile *, int) {}

void dwarf1_scan_units(objfile *, int, long, std::uint32_t, long, std::uint32_t) {}

void stabs_scan_elf_sections(objfile *, int, kaz_section *, long, std::uint32_t) {}

void mdebug_scan_elf_section(objfile *, const void *, kaz_section *) {}
