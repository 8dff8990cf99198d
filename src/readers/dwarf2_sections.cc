// The DWARF 2 reader's entry from the object-file readers: where the
// debugging sections lie, whether a file carries DWARF 2 at all, reading a
// section into the objfile's memory, and the reader-wide state and error
// reporting every other DWARF 2 file uses.

#include "readers/debug_scans.h"
#include "readers/dwarf2.h"

#include "core/complaints.h"
#include "core/errors.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Locates the DWARF 2 sections of an object file, copies their bytes into the objfile's memory and
// reports the reader's errors. Names and places are parallel tables under one section id, so this
// order must match the ids. dwarf2_present fills the places and has to run before they are used.
// The remaining globals hold the reader's current context and are shared with its other parts.
const char *const dwarf2_section_names[dwarf2_section_count] = {
    ".debug_info",     ".debug_abbrev",   ".debug_line", ".debug_str",
    ".debug_macinfo",  ".debug_ranges",   ".debug_pubnames",
    ".debug_aranges",  ".debug_loc",      ".debug_frame", ".eh_frame",
};
dwarf2_section_place dwarf2_section_places[dwarf2_section_count];
dwarf2_section_set dwarf2_sections;

objfile *dwarf2_objfile;
std::uint32_t unit_offset;
core_addr unit_base_address;
int unit_language;
const language_definition *unit_language_record;
obstack die_obstack;

namespace {

void dwarf2_note_section(kaz_file *, kaz_section *section, void *)
{
  if (section->section_name == nullptr)
    return;
  for (int id = 0; id < dwarf2_section_count; id++)
    if (std::strcmp(section->section_name, dwarf2_section_names[id]) == 0) {
      // If two sections carry the same name, the one visited later replaces the earlier place.
      dwarf2_section_places[id] = {section->contents_pos, section->stored_size, section};
      return;
    }
}

const char *module_name()
{
  // An error can be raised while no objfile is set; the empty string keeps the %s in the message
  // valid.
  return dwarf2_objfile != nullptr ? dwarf2_objfile->name : "";
}

std::string formatted(const char *fmt, va_list args)
{
  char *text = nullptr;
  // After a failed vasprintf the buffer pointer can't be relied on, so it is neither read nor
  // freed.
  if (vasprintf(&text, fmt, args) < 0)
    report_error("virtual memory exhausted.");
  std::string copy = text;
  std::free(text);
  return copy;
}

}  // namespace

bool dwarf2_present(kaz_file *file)
{
  // Cleared first because the callback writes the sections it finds and nothing else; a place left
  // from another file would pass for one of this file's.
  for (dwarf2_section_place &place : dwarf2_section_places)
    place = {};
  kaz_map_over_sections(file, dwarf2_note_section, nullptr);
  // A position of 0 means the section was not found. Both sections are required, since DIEs can't
  // be decoded without their abbreviations.
  return dwarf2_section_places[dwarf2_info].file_pos != 0 &&
         dwarf2_section_places[dwarf2_abbrev].file_pos != 0;
}

void debug_section_unreadable(objfile *file)
{
  report_error("Dwarf Error: Can't read DWARF data from '%s'", file->name);
}

void check_debug_section_place(objfile *file, long file_pos, std::uint32_t size)
{
  long file_size = kaz_file_size(file->obkaz);
  // Negative values are refused before the casts would make them huge. The 64-bit sum can't wrap:
  // in a file of 1000 bytes, position 900 with size 100 passes and size 101 fails.
  if (file_pos < 0 || file_size < 0 || static_cast<std::uint64_t>(file_pos) + size >
                                           static_cast<std::uint64_t>(file_size))
    debug_section_unreadable(file);
}

const unsigned char *load_debug_section(objfile *file, long file_pos, std::uint32_t size,
                                        kaz_section *section)
{
  // Null stands for an empty section, which read_strp_string treats like a missing one.
  if (size == 0)
    return nullptr;
  kaz_file *kfile = file->obkaz;
  // A size no file of this length can hold is never allocated.
  check_debug_section_place(file, file_pos, size);
  auto *buffer = static_cast<unsigned char *>(obstack_take(&file->psymbol_obstack, size));
  // The relocated contents are preferred. If that read gives null, the raw bytes from the file go
  // into the same buffer.
  if (section != nullptr && read_debug_section_relocated(kfile, section, buffer) != nullptr)
    return buffer;
  // A short read counts as a failure, so no partly filled buffer is returned.
  if (kaz_seek_to(kfile, file_pos, 0) != 0 || kaz_read_bytes(buffer, size, kfile) != size)
    debug_section_unreadable(file);
  return buffer;
}

void dwarf2_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string message = formatted(fmt, args);
  va_end(args);
  report_error("Dwarf Error: %s [in module %s]", message.c_str(), module_name());
}

void dwarf2_module_error(const char *text)
{
  report_error("%s [in module %s]", text, module_name());
}

void dwarf2_complaint(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  // Records a complaint and returns, so callers must carry on with a usable value; dwarf2_error
  // reports an error instead.
  vcomplaint(&symfile_complaints, nullptr, 0, fmt, args);
  va_end(args);
}

void complain_location_too_complex()
{
  dwarf2_complaint("location expression too complex");
}

void complain_invalid_attribute_form(const char *attribute, const char *where)
{
  dwarf2_complaint("invalid attribute class or form for '%s' in '%s'", attribute, where);
}
