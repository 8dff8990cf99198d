// Symbol-version records: the definitions (indexed by version number) and
// the requirements of a dynamic object, read whole from their sections.
// Every record must lie inside its section; a file that breaks that gets
// kaz_err_bad_value and no versions at all.

#include <cstdint>

#include "objfile-lib/elf.h"

namespace {

// These are the sizes of the records as stored in the file. They serve the range and count checks
// only; the walks step by the offsets that the records themselves carry.
constexpr std::uint64_t verdef_size = 20;
constexpr std::uint64_t verdaux_size = 8;
constexpr std::uint64_t verneed_size = 16;
constexpr std::uint64_t vernaux_size = 16;

// The bytes of one version section and the walk through its records.
struct version_section {
  const unsigned char *bytes;
  std::uint64_t size;
  unsigned names;

  // Subtracts instead of adding, so a huge offset cannot wrap round and pass. In a section of 40
  // bytes a 20-byte record fits at offset 20, while at 21 only 19 bytes are left and it is
  // refused.
  bool holds(std::uint64_t offset, std::uint64_t record_size) const
  {
    return offset <= size && record_size <= size - offset;
  }
  // No more records than the section could hold side by side, so a count
  // from the file cannot make the walk run on.
  bool count_fits(std::uint64_t count, std::uint64_t record_size) const
  {
    return count <= size / record_size;
  }
};

// The link is checked first because every name is later looked up through that string table. An
// empty section succeeds even with null bytes: count_fits then admits no record, so the bytes are
// never touched.
bool load_section(kaz_file *file, const elf_section_header &header, version_section *section)
{
  if (header.sh_link >= elf_data(file)->section_header_count) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  section->size = header.sh_size;
  section->names = header.sh_link;
  section->bytes = kaz_elf_read_block(file, header.sh_offset, header.sh_size);
  return section->bytes != nullptr || header.sh_size == 0;
}

bool bad_value()
{
  kaz_record_error(kaz_err_bad_value);
  return false;
}

// Walks the records twice: the first pass finds how large the table must be, the second fills it
// by version number.
bool read_definitions(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  const elf_section_header &header = data->verdef_header;
  version_section section;
  if (!load_section(file, header, &section))
    return false;
  unsigned entries = header.sh_info;
  if (!section.count_fits(entries, verdef_size))
    return bad_value();

  // First pass: every entry inside the section, and the highest number.
  unsigned highest = 0;
  std::uint64_t offset = 0;
  for (unsigned k = 0; k < entries; k++) {
    if (!section.holds(offset, verdef_size))
      return bad_value();
    elf_verdef entry;
    kaz_elf_swap_verdef_in(file, section.bytes + offset, &entry);
    // The top bit is not part of the number, so 0x8003 counts as 3. Number 0 is refused because
    // the slot is the number less one, which would wrap.
    unsigned number = entry.vd_ndx & 0x7fff;
    if (number == 0)
      return bad_value();
    if (number > highest)
      highest = number;
    offset += entry.vd_next;
  }
  if (highest == 0)
    return true;

  // Sized by the highest number, not by the count of records: records numbered 2 and 5 give five
  // slots, and slots 0, 2 and 3 stay zeroed. The 15-bit mask keeps this at 32767 slots at the
  // most.
  auto *defs = static_cast<elf_verdef *>(kaz_pool_zalloc(file, highest * sizeof(elf_verdef)));
  if (defs == nullptr)
    return false;
  // The second walk visits the same offsets as the first, so the records need no second range
  // check; their auxiliary entries have not been checked yet.
  offset = 0;
  for (unsigned k = 0; k < entries; k++) {
    elf_verdef entry;
    kaz_elf_swap_verdef_in(file, section.bytes + offset, &entry);
    unsigned slot = (entry.vd_ndx & 0x7fff) - 1u;
    elf_verdef *def = &defs[slot];
    *def = entry;
    def->owner = file;
    if (entry.vd_cnt != 0) {
      if (!section.count_fits(entry.vd_cnt, verdaux_size))
        return bad_value();
      auto *auxes =
          static_cast<elf_verdaux *>(kaz_pool_zalloc(file, entry.vd_cnt * sizeof(elf_verdaux)));
      if (auxes == nullptr)
        return false;
      // The auxiliary offset counts from the start of its own record, not from the start of the
      // section.
      std::uint64_t aux_offset = offset + entry.vd_aux;
      for (unsigned a = 0; a < entry.vd_cnt; a++) {
        if (!section.holds(aux_offset, verdaux_size))
          return bad_value();
        kaz_elf_swap_verdaux_in(file, section.bytes + aux_offset, &auxes[a]);
        auxes[a].name = kaz_elf_string_at(file, section.names, auxes[a].vda_name);
        if (auxes[a].name == nullptr)
          return false;
        auxes[a].next_aux = a + 1 < entry.vd_cnt ? &auxes[a + 1] : nullptr;
        aux_offset += auxes[a].vda_next;
      }
      def->first_aux = auxes;
      // The first auxiliary entry carries the name of the definition itself.
      def->name = auxes[0].name;
    }
    def->next_def = k + 1 < entries && slot + 1 < highest ? &defs[slot + 1] : nullptr;
    offset += entry.vd_next;
  }
  // Stored only after every record was read, so an early return never leaves a half-filled table
  // here.
  data->verdefs = defs;
  data->verdef_count = highest;
  return true;
}

// One pass is enough here: requirements are kept in file order, so the header's count is already
// the table's size.
bool read_requirements(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  const elf_section_header &header = data->verneed_header;
  version_section section;
  if (!load_section(file, header, &section))
    return false;
  unsigned entries = header.sh_info;
  if (!section.count_fits(entries, verneed_size))
    return bad_value();
  if (entries == 0)
    return true;

  auto *needs = static_cast<elf_verneed *>(kaz_pool_zalloc(file, entries * sizeof(elf_verneed)));
  if (needs == nullptr)
    return false;
  std::uint64_t offset = 0;
  for (unsigned k = 0; k < entries; k++) {
    if (!section.holds(offset, verneed_size))
      return bad_value();
    elf_verneed *need = &needs[k];
    kaz_elf_swap_verneed_in(file, section.bytes + offset, need);
    need->owner = file;
    need->file_name = kaz_elf_string_at(file, section.names, need->vn_file);
    if (need->file_name == nullptr)
      return false;
    if (need->vn_cnt != 0) {
      if (!section.count_fits(need->vn_cnt, vernaux_size))
        return bad_value();
      auto *auxes =
          static_cast<elf_vernaux *>(kaz_pool_zalloc(file, need->vn_cnt * sizeof(elf_vernaux)));
      if (auxes == nullptr)
        return false;
      std::uint64_t aux_offset = offset + need->vn_aux;
      for (unsigned a = 0; a < need->vn_cnt; a++) {
        if (!section.holds(aux_offset, vernaux_size))
          return bad_value();
        kaz_elf_swap_vernaux_in(file, section.bytes + aux_offset, &auxes[a]);
        auxes[a].name = kaz_elf_string_at(file, section.names, auxes[a].vna_name);
        if (auxes[a].name == nullptr)
          return false;
        // The list follows array order; the file's own offset in vna_next only steers the walk.
        auxes[a].next_aux = a + 1 < need->vn_cnt ? &auxes[a + 1] : nullptr;
        aux_offset += auxes[a].vna_next;
      }
      need->first_aux = auxes;
    }
    need->next_need = k + 1 < entries ? &needs[k + 1] : nullptr;
    offset += need->vn_next;
  }
  data->verneeds = needs;
  data->verneed_count = entries;
  return true;
}

// Drops both tables together, so definitions that were read before the requirements failed do not
// survive alone. The records themselves stay in the file's pool.
void forget_versions(elf_file_data *data)
{
  data->verdefs = nullptr;
  data->verdef_count = 0;
  data->verneeds = nullptr;
  data->verneed_count = 0;
}

} // namespace

bool kaz_elf_read_versions(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  // Index 0 means the file has no such section, which is not a failure; a file with neither
  // succeeds and its tables are left as they were.
  if ((data->verdef_index != 0 && !read_definitions(file)) ||
      (data->verneed_index != 0 && !read_requirements(file))) {
    forget_versions(data);
    return false;
  }
  return true;
}
