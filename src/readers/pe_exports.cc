// The export table of a portable-executable image read straight from the
// file: the export directory is found through the optional header's data
// directory and the section holding it, and each exported name becomes
// two minimal symbols in the text, data or bss it lies in.  Every position
// taken from the image is checked against the data read before it is
// followed: an export that points elsewhere is skipped.

#include "readers/pe_exports.h"

#include "core/errors.h"
#include "core/pager.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct pe_section_range {
  core_addr address_offset = 0;
  // An unseen section matches no address.
  std::uint32_t rva_start = 1;
  std::uint32_t rva_end = 0;
  msymbol_kind kind;
};

constexpr const char *range_names[] = {".text", ".data", ".bss"};
constexpr unsigned section_entry_bytes = 40;
constexpr unsigned export_directory_bytes = 40;

std::uint32_t le32(const unsigned char *p)
{
  return kaz_load_le32(p);
}

std::uint16_t le16(const unsigned char *p)
{
  return kaz_load_le16(p);
}

// The export data as read, addressed by RVA.
struct export_data {
  std::uint32_t rva;
  std::vector<unsigned char> bytes;

  // The position of COUNT bytes at RVA R in the data, or npos.
  std::size_t at(std::uint32_t r, std::size_t count) const
  {
    if (r < rva || r - rva > bytes.size() || bytes.size() - (r - rva) < count)
      return std::string::npos;
    return r - rva;
  }
  // Entry INDEX of WIDTH bytes of the table at RVA TABLE, or npos.
  std::size_t entry(std::uint32_t table, std::uint64_t index, unsigned width) const
  {
    std::uint64_t r = table + index * width;
    return r > 0xffffffffu ? std::string::npos : at(static_cast<std::uint32_t>(r), width);
  }
  // The NUL-terminated text at RVA R, or null when it runs out of the data.
  const char *text(std::uint32_t r) const
  {
    std::size_t start = at(r, 1);
    if (start == std::string::npos)
      return nullptr;
    const void *end = std::memchr(bytes.data() + start, '\0', bytes.size() - start);
    return end == nullptr ? nullptr : reinterpret_cast<const char *>(bytes.data() + start);
  }
};

struct range_walk {
  pe_section_range *ranges;
};

void note_section_address(kaz_file *, kaz_section *section, void *data)
{
  int slot = pe_section_slot(section->section_name);
  if (slot < 0)
    return;
  pe_section_range &range = static_cast<range_walk *>(data)->ranges[slot];
  range.address_offset = section->section_vma - range.rva_start;
}

// Two minimal symbols at RVA in RANGE: "DLL!name", then the plain name.
void add_pe_export(const char *name, std::uint32_t rva, const pe_section_range &range,
                   const char *dll_name, objfile *file)
{
  core_addr address = rva + range.address_offset;
  std::string qualified = std::string(dll_name) + "!" + name;
  add_minimal_symbol(qualified.c_str(), address, range.kind, file);
  add_minimal_symbol(name, address, range.kind, file);
}

} // namespace

int pe_section_slot(const char *name)
{
  if (name == nullptr)
    return -1;
  for (int i = 0; i < 3; i++)
    if (std::strcmp(name, range_names[i]) == 0)
      return i;
  return -1;
}

void load_pe_exports(objfile *file)
{
  kaz_file *kfile = file->obkaz;
  std::string_view vector = kfile->file_vector->vector_name;
  if (vector != "pe-i386" && vector != "pei-i386")
    return;

  unsigned char word[4];
  if (!kaz_read_at(kfile, 0x3c, word, sizeof word))
    return;
  std::uint64_t header = le32(word);
  unsigned char pe[128];
  if (!kaz_read_at(kfile, header, pe, sizeof pe))
    return;
  if (le32(pe + 116) == 0)
    return;
  std::uint32_t export_rva = le32(pe + 120);
  std::uint32_t export_size = le32(pe + 124);
  unsigned section_count = le16(pe + 6);
  std::uint64_t table_at = header + 24 + le16(pe + 20);
  std::vector<unsigned char> table(std::size_t{section_count} * section_entry_bytes);
  if (!table.empty() && !kaz_read_at(kfile, table_at, table.data(), table.size()))
    return;

  pe_section_range ranges[3];
  ranges[0].kind = msym_text;
  ranges[1].kind = msym_data;
  ranges[2].kind = msym_bss;
  bool found = false;
  std::uint64_t export_at = 0;
  for (unsigned i = 0; i < section_count; i++) {
    const unsigned char *entry = table.data() + std::size_t{i} * section_entry_bytes;
    std::uint32_t virtual_size = le32(entry + 8);
    std::uint32_t virtual_address = le32(entry + 12);
    if (!found && virtual_address <= export_rva &&
        export_rva - virtual_address < virtual_size) {
      found = true;
      std::uint32_t into = export_rva - virtual_address;
      export_at = std::uint64_t{le32(entry + 20)} + into;
      if (export_size > virtual_size - into)
        export_size = virtual_size - into;
    }
    char name[9] = {};
    std::memcpy(name, entry, 8);
    int slot = pe_section_slot(name);
    if (slot >= 0) {
      ranges[slot].rva_start = virtual_address;
      ranges[slot].rva_end = virtual_address + virtual_size;
    }
  }
  if (!found || export_size == 0)
    return;
  long file_size = kaz_file_size(kfile);
  if (file_size < 0 || export_at >= static_cast<std::uint64_t>(file_size))
    return;
  // The data cannot run past the end of the file.
  if (export_size > static_cast<std::uint64_t>(file_size) - export_at)
    export_size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(file_size) - export_at);

  export_data data{export_rva, std::vector<unsigned char>(export_size)};
  if (!kaz_read_at(kfile, export_at, data.bytes.data(), export_size))
    return;
  if (export_size < export_directory_bytes)
    return;
  const unsigned char *directory = data.bytes.data();
  // Names past what the data could hold have no entry in it to follow.
  std::uint32_t name_count = std::min<std::uint32_t>(le32(directory + 24), export_size / 4);
  std::uint32_t addresses = le32(directory + 28);
  std::uint32_t names = le32(directory + 32);
  std::uint32_t ordinals = le32(directory + 36);
  const char *dll = data.text(le32(directory + 12));
  if (dll == nullptr)
    return;

  range_walk walk{ranges};
  kaz_map_over_sections(kfile, note_section_address, &walk);
  core_addr text_offset = text_section_offset(file);
  for (pe_section_range &range : ranges)
    range.address_offset += text_offset;

  print_paged("Minimal symbols from %s...", dll);
  mark_wrap_point("");
  std::string dll_name(dll, std::strcspn(dll, "."));

  for (std::uint32_t i = 0; i < name_count; i++) {
    check_quit();
    std::size_t name_at = data.entry(names, i, 4);
    std::size_t ordinal_at = data.entry(ordinals, i, 2);
    if (name_at == std::string::npos || ordinal_at == std::string::npos)
      continue;
    std::size_t address_at = data.entry(addresses, le16(data.bytes.data() + ordinal_at), 4);
    const char *name = data.text(le32(data.bytes.data() + name_at));
    if (address_at == std::string::npos || name == nullptr)
      continue;
    std::uint32_t rva = le32(data.bytes.data() + address_at);
    for (const pe_section_range &range : ranges)
      if (range.rva_start <= rva && rva < range.rva_end) {
        add_pe_export(name, rva, range, dll_name.c_str(), file);
        break;
      }
  }
}
