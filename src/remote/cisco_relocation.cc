// Where a router loaded the image: the "N" stop reply gives the addresses
// of its text, data and bss, and the main symbol file and the executable's
// sections move by their distances from where the file put them.

#include "remote/cisco.h"

#include "remote/packet_framing.h"
#include "remote/remote_target.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "objfile-lib/kaz_section.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The lowest address of FILE's sections whose names end in SUFFIX; 0 when
// there is none.
core_addr lowest_section_ending_in(objfile *file, std::string_view suffix)
{
  // A separate flag is needed because 0 is also a possible section address, and comparing against
  // the initial 0 alone would never pick a higher one.
  bool found = false;
  core_addr lowest = 0;
  for (objfile_section *s = file->sections; s != file->sections_end; ++s) {
    const char *name = s->the_kaz_section->section_name;
    std::string_view text = name != nullptr ? name : "";
    // Matching by ending accepts .rodata as well as .data, which is why several sections can
    // compete and the lowest address wins.
    if (!text.ends_with(suffix))
      continue;
    if (!found || s->addr < lowest)
      lowest = s->addr;
    found = true;
  }
  return lowest;
}

}  // namespace

bool parse_relocation_fields(const char *text, core_addr addresses[3])
{
  const char *p = text;
  for (int field = 0; field < 3; field++) {
    const char *start = p;
    core_addr value = 0;
    // Digits are gathered until the first character that is not hexadecimal: "1a;20;30" gives
    // 0x1a, 0x20 and 0x30. Whatever follows the third number is ignored.
    for (int digit; (digit = hex_digit_or_none(*p)) >= 0; p++)
      value = (value << 4) + static_cast<core_addr>(digit);
    // No digit was consumed, so the field is empty. Fields read before it have already been
    // stored, and the caller must not use them after a false result.
    if (p == start)
      return false;
    addresses[field] = value;
    if (field < 2) {
      if (*p != ';')
        return false;
      p++;
    }
  }
  return true;
}

int cisco_section_offsets(core_addr text_address, core_addr data_address, core_addr bss_address,
                          core_addr *text_offset, core_addr *data_offset,
                          core_addr *bss_offset)
{
  objfile *file = main_symbol_objfile;
  if (file == nullptr)
    return -1;
  // Text is measured from the symbol _start, while data and bss are measured from their lowest
  // sections. The three results are left untouched on a return of -1.
  minimal_symbol *start = find_minimal_symbol("_start", nullptr, nullptr);
  if (start == nullptr)
    return -1;
  // With _start now at 0x1000 and a reported text address of 0x5000, the text distance is 0x4000.
  core_addr text_base = msymbol_address(start);
  core_addr data_base = lowest_section_ending_in(file, "data");
  core_addr bss_base = lowest_section_ending_in(file, "bss");
  *text_offset = text_address - text_base;
  *data_offset = data_address - data_base;
  *bss_offset = bss_address - bss_base;
  if (remote_debug) {
    print_raw_to(log_stream, "VMA:          text = 0x%08lx data = 0x%08lx bss = 0x%08lx\n",
                 static_cast<unsigned long>(text_address),
                 static_cast<unsigned long>(data_address),
                 static_cast<unsigned long>(bss_address));
    print_raw_to(log_stream, "Reloc offset: text = 0x%s data = 0x%s bss = 0x%s\n",
                 hex_number_string(*text_offset).c_str(),
                 hex_number_string(*data_offset).c_str(),
                 hex_number_string(*bss_offset).c_str());
  }
  return 0;
}

void cisco_relocate(core_addr text_offset, core_addr data_offset, core_addr bss_offset)
{
  // A router that repeats the same report ends here, because the earlier move already brought the
  // distances to zero.
  if (text_offset == 0 && data_offset == 0 && bss_offset == 0)
    return;
  objfile *file = main_symbol_objfile;
  if (file == nullptr)
    return;
  // A negative index means the section was never identified, and it must be caught before the
  // casts below turn it into a huge subscript. Text and data are required, whereas a missing bss
  // is simply passed over.
  if (file->sect_index_text < 0)
    report_internal_error(__FILE__, __LINE__, "sect_index_text not initialized");
  if (file->sect_index_data < 0)
    report_internal_error(__FILE__, __LINE__, "sect_index_data not initialized");
  // The distances are measured from where the sections are now, so they
  // add to what earlier reports moved them by.
  std::vector<core_addr> offsets(file->section_offsets,
                                 file->section_offsets + file->num_sections);
  offsets[static_cast<std::size_t>(file->sect_index_text)] += text_offset;
  offsets[static_cast<std::size_t>(file->sect_index_data)] += data_offset;
  // When bss shares its index with data or text, that entry has already been moved, and adding the
  // bss distance would move it twice.
  if (file->sect_index_bss >= 0 && file->sect_index_bss != file->sect_index_data &&
      file->sect_index_bss != file->sect_index_text)
    offsets[static_cast<std::size_t>(file->sect_index_bss)] += bss_offset;
  // The symbol file takes the complete new offsets, with the other sections' entries unchanged,
  // while the executable's sections take only the distances. Both calls are needed to keep symbols
  // and sections in step.
  apply_objfile_offsets(file, offsets.data());
  shift_exec_sections(text_offset, data_offset, bss_offset);
}

void cisco_relocation_reply(const std::string &reply, bool async)
{
  if (main_symbol_objfile == nullptr) {
    report_warning(async ? "Relocation packet recieved with no symbol file.  Packet Dropped"
                         : "Relocation packet received with no symbol file.  Packet Dropped");
    return;
  }
  core_addr addresses[3] = {0, 0, 0};
  // Addresses that cannot be read move nothing.
  if (reply.size() < 3 || !parse_relocation_fields(reply.c_str() + 3, addresses)) {
    report_warning("Malformed relocation packet: Packet '%s'", reply.c_str());
    return;
  }
  core_addr text_offset = 0, data_offset = 0, bss_offset = 0;
  // Without _start no distance can be measured, and the program stays where it is with no warning.
  if (cisco_section_offsets(addresses[0], addresses[1], addresses[2], &text_offset,
                            &data_offset, &bss_offset) == 0)
    cisco_relocate(text_offset, data_offset, bss_offset);
}
