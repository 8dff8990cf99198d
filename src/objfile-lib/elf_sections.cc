// Sections of an ELF file being read: what each section header stands for
// (a section, a table kept in the per-file record, or the relocations of
// another section), the flags and load addresses of the sections made, and
// the circular lists of section groups.

#include <cstring>
#include <iterator>
#include <string_view>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// Turns section headers into sections, on demand and recursively. kaz_elf_section_from_header
// marks a header as being made and passes it to dispatch, whose handlers first make the headers it
// links to, so a symbol table is known before the relocations or groups that need it. Headers kept
// in the per-file record are copied there and their slot in section_headers is pointed at the
// copy, so code should go through the slot and not hold on to an old pointer. Groups are scanned
// once, when the first member asks, and the members are then joined into a ring through
// next_in_group.
constexpr const char *debugging_prefixes[] = {".debug", ".zub.linkonce.wi.", ".line", ".stab"};
// A name that starts with ".zub.linkonce.wi." matches this prefix and the debugging list, so such
// a section can get both flags.
constexpr std::string_view link_once_prefix = ".zub.linkonce";

// substr stops at the end of the name, so a name shorter than the prefix compares unequal and
// nothing past its end is read.
bool has_prefix(const char *name, std::string_view prefix)
{
  return std::string_view(name).substr(0, prefix.size()) == prefix;
}

bool is_debugging_name(const char *name)
{
  for (auto p = std::rbegin(debugging_prefixes); p != std::rend(debugging_prefixes); ++p)
    if (has_prefix(name, *p))
      return true;
  return false;
}

// Can give null when the name cannot be found, so callers test the result before making a section
// from it.
const char *header_name(kaz_file *file, const elf_section_header *header)
{
  return kaz_elf_string_at(file, elf_header(file)->e_shstrndx, header->sh_name);
}

// Checks the upper bound only. Index 0, the null header, passes, so code that needs a real header
// has to rule out 0 itself.
bool in_range(kaz_file *file, std::uint32_t index)
{
  return index < elf_data(file)->section_header_count;
}

// Returns false so that a bool function can record the error and leave in one statement; functions
// that return a pointer call it and then return null.
bool malformed()
{
  kaz_record_error(kaz_err_wrong_format);
  return false;
}

// The records of INDEX, which must be a header of the file.
bool make_records_of(kaz_file *file, std::uint32_t index)
{
  if (!in_range(file, index))
    return malformed();
  return kaz_elf_section_from_header(file, index);
}

// Copies HEADER into the embedded record HOME and makes INDEX's slot point
// there.
void keep_in_record(kaz_file *file, unsigned index, elf_section_header *header,
                    elf_section_header *home)
{
  // The copy takes the being_made mark with it, and kaz_elf_section_from_header clears that later
  // through the slot. After this call the slot no longer reaches HEADER, so changes made to HEADER
  // are not seen by others.
  if (header != home)
    *home = *header;
  elf_data(file)->section_headers[index] = home;
}

// The load address of an ALLOC section from the program headers.
void set_load_address(kaz_file *file, const elf_section_header *h, kaz_section *section)
{
  // The section already has its virtual address as load address, and each early return here leaves
  // it that way.
  elf_file_data *data = elf_data(file);
  unsigned count = data->header.e_phnum;
  const elf_program_header *phdrs = data->program_headers;
  if (phdrs == nullptr)
    return;
  // If p_paddr is zero in all program headers, the field is taken as not filled in; using it would
  // place sections at wrong addresses near zero.
  bool any_paddr = false;
  for (unsigned i = 0; i < count; i++)
    any_paddr = any_paddr || phdrs[i].p_paddr != 0;
  if (!any_paddr)
    return;
  bool loaded = (section->section_flags & SECTION_LOAD) != 0;
  // The sums are made in 64 bits, so an offset and a size that together pass 4 GiB do not wrap
  // round and appear to lie inside a segment.
  std::uint64_t start = h->sh_offset;
  std::uint64_t end = start + h->sh_size;
  for (unsigned i = 0; i < count; i++) {
    const elf_program_header &p = phdrs[i];
    if (p.p_type != PT_LOAD)
      continue;
    if (start < p.p_offset || end > std::uint64_t{p.p_offset} + p.p_memsz)
      continue;
    // Contents that are loaded must lie within the part of the segment stored in the file; the
    // rest of p_memsz has no bytes behind it.
    if (loaded && end > std::uint64_t{p.p_offset} + p.p_filesz)
      continue;
    // Loaded sections are placed by file offset: p_offset 0x1000, p_paddr 0x8000 and sh_offset
    // 0x1200 give 0x8200. Sections without contents have no meaningful file position, so their
    // distance is measured by address.
    if (loaded)
      section->section_lma = p.p_paddr + (h->sh_offset - p.p_offset);
    else
      section->section_lma = p.p_paddr + (h->sh_addr - p.p_vaddr);
    // A segment that also covers the section's addresses settles the matter. Otherwise the value
    // just set is provisional, and a later segment may replace it.
    if (h->sh_addr >= p.p_vaddr
        && std::uint64_t{h->sh_addr} + h->sh_size <= std::uint64_t{p.p_vaddr} + p.p_memsz)
      break;
  }
}

// Reads and converts every group of the file, once.
bool scan_groups(kaz_file *file)
{
  // group_section_count has two special values: 0 means not scanned yet, and ~0u means scanned
  // with nothing found. Without the second, a file with no groups would be scanned again for each
  // section that asks.
  elf_file_data *data = elf_data(file);
  unsigned total = data->section_header_count;
  unsigned count = 0;
  for (unsigned i = 1; i < total; i++) {
    const elf_section_header *h = data->section_headers[i];
    // Eight bytes are the flag word and one member, the smallest group worth keeping. The second
    // loop must apply the same test, since the arrays are sized by this count.
    if (h->sh_type == SHT_GROUP && h->sh_size >= 8)
      count++;
  }
  if (count == 0) {
    data->group_section_count = ~0u;
    return true;
  }
  auto **groups =
      static_cast<elf_section_header **>(kaz_pool_zalloc(file, sizeof(elf_section_header *) * count));
  auto **tables = static_cast<std::uintptr_t **>(kaz_pool_zalloc(file, sizeof(std::uintptr_t *) * count));
  if (groups == nullptr || tables == nullptr)
    return false;
  std::size_t file_size = static_cast<std::size_t>(kaz_file_size(file));
  unsigned n = 0;
  for (unsigned i = 1; i < total; i++) {
    elf_section_header *h = data->section_headers[i];
    if (h->sh_type != SHT_GROUP || h->sh_size < 8)
      continue;
    groups[n] = h;
    // Never allocate more than the file holds.
    if (h->sh_offset > file_size || h->sh_size > file_size - h->sh_offset) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    // The flag word is included: a group of 12 bytes has 3 words, flags and two members.
    std::size_t words = h->sh_size / 4;
    // The words are widened to uintptr_t because each member index is replaced by a pointer to its
    // header.
    auto *table = static_cast<std::uintptr_t *>(kaz_pool_zalloc(file, words * sizeof(std::uintptr_t)));
    unsigned char *raw = kaz_elf_read_block(file, h->sh_offset, words * 4);
    if (table == nullptr || raw == nullptr)
      return false;
    // Word 0 keeps the flag word; the others become header pointers.
    table[0] = file->file_vector->hdr_load32(raw);
    for (std::size_t w = words - 1; w >= 1; w--) {
      std::uint32_t index = file->file_vector->hdr_load32(raw + w * 4);
      if (index >= total) {
        kaz_error_hook("%s: invalid SHT_GROUP entry", kaz_display_name(file));
        // A bad member is replaced by the null header, so one wrong entry does not cost the whole
        // group.
        index = 0;
      }
      // The pointer is the one the slot holds now, and kaz_elf_setup_group recognises members by
      // comparing such pointers.
      table[w] = reinterpret_cast<std::uintptr_t>(data->section_headers[index]);
    }
    tables[n++] = table;
    // The group's section may have been made before this scan, when its flag word had not been
    // read. If it is made later, group_section sets the same flag.
    if (h->owner_section != nullptr && (table[0] & GRP_COMDAT) != 0)
      h->owner_section->section_flags |= SECTION_DISCARD_DUPLICATES;
  }
  // Stored only when each group has been converted. After a failure the count is still 0, so the
  // record does not point to half-filled tables.
  data->group_sections = groups;
  data->group_tables = tables;
  data->group_section_count = count;
  return true;
}

// The converted words of GROUP, or null when the scan did not take it.
const std::uintptr_t *group_table(kaz_file *file, const elf_section_header *group)
{
  elf_file_data *data = elf_data(file);
  // Both special values must be turned away here; ~0u used as a loop limit would run far past the
  // arrays.
  if (data->group_section_count == 0 || data->group_section_count == ~0u)
    return nullptr;
  for (unsigned g = 0; g < data->group_section_count; g++)
    if (data->group_sections[g] == group)
      return data->group_tables[g];
  return nullptr;
}

std::size_t group_words(const elf_section_header *group)
{
  return group->sh_size / 4;
}

// Valid for word 1 and up. Word 0 is the flag word and must not be read as a pointer, which is why
// loops over members start at 1.
elf_section_header *group_member(const std::uintptr_t *table, std::size_t word)
{
  return reinterpret_cast<elf_section_header *>(table[word]);
}

// Attaches a relocation table to the section it relocates. A table with a bad link, an unexpected
// entry size, no target or a symbol table other than the main one becomes an ordinary section
// instead, so its bytes can still be reached.
bool relocation_section(kaz_file *file, unsigned index, elf_section_header *h, const char *name)
{
  elf_file_data *data = elf_data(file);
  if (!elf_is_real_index(h->sh_link) || !in_range(file, h->sh_link)) {
    kaz_error_hook("%s: invalid link %lu for reloc section %s (index %u)", kaz_display_name(file),
                   static_cast<unsigned long>(h->sh_link), name, index);
    return kaz_elf_make_section_from_header(file, h, name);
  }
  const elf_section_header *linked = data->section_headers[h->sh_link];
  if (linked->sh_type != SHT_SYMTAB && linked->sh_type != SHT_DYNSYM) {
    // The link does not lead to a symbol table. If the file has exactly one, that must be the one
    // meant and the link is set to it; with none or several the choice would be a guess, so the
    // link stays.
    unsigned tables = 0;
    unsigned table_index = 0;
    for (unsigned i = 1; i < data->section_header_count; i++) {
      std::uint32_t type = data->section_headers[i]->sh_type;
      if (type == SHT_SYMTAB || type == SHT_DYNSYM) {
        tables++;
        table_index = i;
      }
    }
    if (tables == 1)
      h->sh_link = table_index;
  }
  // Making the symbol table sets symtab_index, which the next test compares with. Without this
  // step the outcome would depend on the order of the headers.
  if (data->section_headers[h->sh_link]->sh_type == SHT_SYMTAB
      && !kaz_elf_section_from_header(file, h->sh_link))
    return false;
  // Tables that use the dynamic symbols end here as sections of their own, which is the form in
  // which dynamic relocations are read later.
  if (h->sh_link != data->symtab_index || h->sh_info == 0)
    return kaz_elf_make_section_from_header(file, h, name);
  // An entry size that the count would divide by wrongly keeps the table
  // as an ordinary section.
  std::uint32_t wanted = h->sh_type == SHT_RELA ? 12 : 8;
  if (h->sh_entsize != wanted) {
    kaz_error_hook("%s: invalid entry size %lu for reloc section %s (index %u)",
                   kaz_display_name(file), static_cast<unsigned long>(h->sh_entsize), name, index);
    return kaz_elf_make_section_from_header(file, h, name);
  }
  // The target has to exist before anything can hang on it, and its header may come after this one
  // in the file.
  if (!make_records_of(file, h->sh_info))
    return false;
  // Headers kept only in the file's record, such as a symbol name table, have no section and so
  // cannot be relocated.
  kaz_section *target = kaz_elf_section_of_index(file, h->sh_info);
  if (target == nullptr)
    return malformed();
  elf_section_data *target_data = elf_section_of(target);
  elf_section_header *home;
  // The target already has relocations, so this is its second table and needs a header from the
  // pool; the first uses the one embedded in the section's data.
  if ((target->section_flags & SECTION_RELOC) != 0 && target->reloc_total != 0) {
    if (target_data->reloc_header_2 != nullptr)
      kaz_report_assertion("elf", __LINE__);
    home = static_cast<elf_section_header *>(kaz_pool_zalloc(file, sizeof(elf_section_header)));
    if (home == nullptr)
      return false;
    target_data->reloc_header_2 = home;
  } else {
    home = &target_data->reloc_header;
  }
  *home = *h;
  // The copy was taken while H was marked, and a mark left standing would later look like a loop.
  home->being_made = false;
  // Drops an array read earlier, which would lack the entries of this table.
  target->input_relocs = nullptr;
  target->section_flags |= SECTION_RELOC;
  data->section_headers[index] = home;
  // Added, not set, because two tables may share a target: 80 bytes of REL and 24 of RELA give 10
  // + 2 = 12. The entry size was checked above, so the divisor is not zero.
  target->reloc_total += h->sh_size / h->sh_entsize;
  target->relocs_pos = h->sh_offset;
  // An empty table says nothing about the form in use, so the default set by
  // kaz_elf_new_section_hook stays.
  if (h->sh_size != 0) {
    if (h->sh_type == SHT_RELA)
      target->section_state_bits |= SECTION_STATE_USE_RELA;
    else
      target->section_state_bits &= ~SECTION_STATE_USE_RELA;
  }
  file->file_flags |= FILE_HAS_RELOCS;
  return true;
}

// Handles both kinds of symbol table, with KNOWN referring to the index field of the kind asked
// for. Since other headers lead here through their links, the second visit returns at once.
bool symbol_table(kaz_file *file, unsigned index, elf_section_header *h, bool dynamic)
{
  elf_file_data *data = elf_data(file);
  unsigned &known = dynamic ? data->dynsym_index : data->symtab_index;
  if (known == index)
    return true;
  if (h->sh_entsize != 16)
    kaz_report_assertion("elf", __LINE__);
  if (known != 0)
    kaz_report_assertion("elf", __LINE__);
  if (!in_range(file, h->sh_link))
    return malformed();
  known = index;
  elf_section_header *home = dynamic ? &data->dynsym_header : &data->symtab_header;
  keep_in_record(file, index, h, home);
  file->file_flags |= FILE_HAS_SYMBOLS;
  // The section belongs to the record's copy, which the slot now reaches.
  if (dynamic || ((h->sh_flags & SHF_ALLOC) != 0 && (file->file_flags & FILE_DYNAMIC) != 0)) {
    // The dynamic table also becomes a section, as does a static one that is allocated in a shared
    // object. Other static tables live only in the record.
    const char *name = header_name(file, home);
    return name != nullptr && kaz_elf_make_section_from_header(file, home, name);
  }
  return true;
}

// The section name table and the main symbol table's strings stay in the record without a section.
// The dynamic strings are put in the record and become a section too, and other string tables are
// plain sections.
bool string_table(kaz_file *file, unsigned index, elf_section_header *h)
{
  elf_file_data *data = elf_data(file);
  if (h->owner_section != nullptr)
    return true;
  if (index == data->header.e_shstrndx) {
    data->shstrtab_index = index;
    keep_in_record(file, index, h, &data->shstrtab_header);
    return true;
  }
  // Only a symbol table's link makes a string table part of the record.
  for (unsigned i = 1; i < data->section_header_count; i++) {
    const elf_section_header *other = data->section_headers[i];
    if (i == index || other->sh_link != index
        || (other->sh_type != SHT_SYMTAB && other->sh_type != SHT_DYNSYM))
      continue;
    // Makes the symbol table first, so that the index fields below show which kind it turned out
    // to be.
    if (!kaz_elf_section_from_header(file, i))
      return false;
    if (data->symtab_index == i) {
      data->strtab_index = index;
      keep_in_record(file, index, h, &data->strtab_header);
      return true;
    }
    if (data->dynsym_index == i) {
      keep_in_record(file, index, h, &data->dynstr_header);
      // From here on H is the record's copy, so that the new section is noted in the header the
      // slot reaches and not in the one left behind.
      h = &data->dynstr_header;
    }
    break;
  }
  const char *name = header_name(file, h);
  return name != nullptr && kaz_elf_make_section_from_header(file, h, name);
}

// Makes the section for the group itself, named after its signature symbol, and ties it to the
// ring of its members if some have been made already.
bool group_section(kaz_file *file, elf_section_header *h)
{
  const char *name = kaz_elf_group_name(file, h);
  if (name == nullptr)
    return false;
  if (!kaz_elf_make_section_from_header(file, h, name))
    return false;
  const std::uintptr_t *table = group_table(file, h);
  // There is no table if the scan has not run yet or the group is too small. That is no failure: a
  // member made later ties the group in through kaz_elf_setup_group.
  if (table == nullptr)
    return true;
  kaz_section *section = h->owner_section;
  if ((table[0] & GRP_COMDAT) != 0)
    section->section_flags |= SECTION_DISCARD_DUPLICATES;
  for (std::size_t w = 1; w < group_words(h); w++) {
    const elf_section_header *member = group_member(table, w);
    if (member->owner_section != nullptr
        && elf_section_of(member->owner_section)->next_in_group != nullptr) {
      // One member is enough, as the others follow from it round the ring. The group's own section
      // points into the ring but is not part of it.
      elf_section_of(section)->next_in_group = member->owner_section;
      break;
    }
  }
  return true;
}

// Chooses the handler by header type. A true result does not promise a section: null headers,
// tables kept in the record and types nobody takes also succeed, so an unknown type does not stop
// the reading of the file.
bool dispatch(kaz_file *file, unsigned index, elf_section_header *h)
{
  elf_file_data *data = elf_data(file);
  auto named = [&](elf_section_header *header) {
    const char *name = header_name(file, header);
    return name != nullptr && kaz_elf_make_section_from_header(file, header, name);
  };
  switch (h->sh_type) {
  case SHT_NULL:
  case SHT_SHLIB:
    return true;
  case SHT_PROGBITS:
  case SHT_HASH:
  case SHT_NOTE:
  case SHT_NOBITS:
  case SHT_INIT_ARRAY:
  case SHT_FINI_ARRAY:
  case SHT_PREINIT_ARRAY:
    return named(h);
  case SHT_DYNAMIC: {
    if (!named(h))
      return false;
    if (!in_range(file, h->sh_link))
      return malformed();
    // The dynamic section should link to its string table. If it does not, the link is taken from
    // the dynamic symbol table, from the record when that is filled in and otherwise from the
    // first header of that type.
    if (data->section_headers[h->sh_link]->sh_type != SHT_STRTAB) {
      if (data->dynsym_index != 0) {
        h->sh_link = data->dynsym_header.sh_link;
      } else {
        for (unsigned i = 1; i < data->section_header_count; i++)
          if (data->section_headers[i]->sh_type == SHT_DYNSYM) {
            h->sh_link = data->section_headers[i]->sh_link;
            break;
          }
      }
      // this_header was copied when the section was made, so the new link has to be written there
      // as well.
      elf_section_of(h->owner_section)->this_header.sh_link = h->sh_link;
    }
    return true;
  }
  case SHT_SYMTAB:
    return symbol_table(file, index, h, false);
  case SHT_DYNSYM:
    return symbol_table(file, index, h, true);
  case SHT_SYMTAB_SHNDX:
    if (data->shndx_index == index)
      return true;
    // The symbol table is made first so that symtab_index can confirm the link. An extended index
    // table for another symbol table is refused.
    if (!make_records_of(file, h->sh_link))
      return false;
    if (h->sh_link != data->symtab_index || data->symtab_index == 0)
      return malformed();
    data->shndx_index = index;
    data->shndx_header = *h;
    data->shndx_header.being_made = false;
    return true;
  case SHT_STRTAB:
    return string_table(file, index, h);
  case SHT_REL:
  case SHT_RELA: {
    const char *name = header_name(file, h);
    return name != nullptr && relocation_section(file, index, h, name);
  }
  case SHT_VERDEF:
    data->verdef_index = index;
    data->verdef_header = *h;
    // The copy is taken in the middle of making H and carries its mark, so this is cleared here;
    // the slot still reaches H, so nothing else would clear it. The same holds for the two version
    // tables below.
    data->verdef_header.being_made = false;
    return named(h);
  case SHT_VERNEED:
    data->verneed_index = index;
    data->verneed_header = *h;
    data->verneed_header.being_made = false;
    return named(h);
  case SHT_VERSYM:
    data->versym_index = index;
    data->versym_header = *h;
    data->versym_header.being_made = false;
    return named(h);
  case SHT_GROUP:
    return group_section(file, h);
  default: {
    const auto *backend = elf_backend(file);
    if (backend->section_from_header_hook != nullptr) {
      const char *name = header_name(file, h);
      if (name != nullptr)
        backend->section_from_header_hook(file, h, name);
    }
    // The hook's result is not looked at, so a back end that refuses the header does not make the
    // read fail.
    return true;
  }
  }
}

} // namespace

// The way in for callers and for the handlers themselves, which come back here for linked headers.
// It may replace the header in the slot, so fetch it from section_headers again afterwards.
bool kaz_elf_section_from_header(kaz_file *file, unsigned index)
{
  elf_file_data *data = elf_data(file);
  if (index >= data->section_header_count)
    return malformed();
  elf_section_header *h = data->section_headers[index];
  // Links that lead back to a header still being made are a loop.
  if (h->being_made)
    return malformed();
  h->being_made = true;
  bool made = dispatch(file, index, h);
  h->being_made = false;
  // The slot may now reach a copy made while the mark was set, so both headers are cleared.
  // Otherwise the next visit would be refused as a loop.
  data->section_headers[index]->being_made = false;
  return made;
}

// Makes the section that stands for H and returns true at once if H already has one. The order
// matters: flags are stored before the group setup and again before the load address is worked
// out, as both steps use the section itself.
bool kaz_elf_make_section_from_header(kaz_file *file, elf_section_header *h, const char *name)
{
  if (h->owner_section != nullptr) {
    if (std::strcmp(h->owner_section->section_name, name) != 0)
      kaz_report_assertion("elf", __LINE__);
    return true;
  }
  kaz_section *section = kaz_make_section_always(file, name);
  if (section == nullptr)
    return false;
  section->contents_pos = h->sh_offset;
  section->section_vma = h->sh_addr;
  section->section_lma = h->sh_addr;
  section->section_state_bits |= SECTION_STATE_USER_SET_VMA;
  section->stored_size = h->sh_size;
  section->final_size = h->sh_size;
  // Alignment is kept as a power of two, so an sh_addralign of 16 is stored as 4.
  section->align_log2 = kaz_floor_log2(h->sh_addralign);

  std::uint32_t flags = 0;
  if (h->sh_type != SHT_NOBITS)
    flags |= SECTION_HAS_CONTENTS;
  if (h->sh_type == SHT_GROUP)
    flags |= SECTION_GROUP | SECTION_EXCLUDED;
  if ((h->sh_flags & SHF_ALLOC) != 0) {
    flags |= SECTION_ALLOC;
    // A section without file contents, such as .bss, takes up memory but has nothing to load, so
    // it gets ALLOC without LOAD. It then gets no DATA flag either.
    if (h->sh_type != SHT_NOBITS)
      flags |= SECTION_LOAD;
  }
  if ((h->sh_flags & SHF_WRITE) == 0)
    flags |= SECTION_READONLY;
  if ((h->sh_flags & SHF_EXECINSTR) != 0)
    flags |= SECTION_CODE;
  else if ((flags & SECTION_LOAD) != 0)
    flags |= SECTION_DATA;
  if ((h->sh_flags & SHF_MERGE) != 0) {
    flags |= SECTION_MERGEABLE;
    section->entity_size = h->sh_entsize;
    if ((h->sh_flags & SHF_STRINGS) != 0)
      flags |= SECTION_MERGE_STRINGS;
  }
  // The group and link-once tests below read the flags set so far.
  section->section_flags = flags;
  if ((h->sh_flags & SHF_GROUP) != 0 && !kaz_elf_setup_group(file, h, section))
    return false;
  // Read back from the section so that a change made during the group setup is not overwritten by
  // the local copy.
  flags = section->section_flags;
  if ((h->sh_flags & SHF_TLS) != 0)
    flags |= SECTION_TLS_DATA;
  if (is_debugging_name(name))
    flags |= SECTION_DEBUG_INFO;
  // This needs the group setup to be done: a member of a group is kept or dropped with its group,
  // so the name rule applies only to sections outside one.
  if (has_prefix(name, link_once_prefix) && elf_section_of(section)->next_in_group == nullptr)
    flags |= SECTION_DISCARD_DUPLICATES;
  const auto *backend = elf_backend(file);
  // The back end sees the finished flags and can change them or reject the section.
  if (backend->section_flags_hook != nullptr && !backend->section_flags_hook(&flags, h))
    return false;
  if (!kaz_store_section_flags(file, section, flags))
    return false;

  if ((flags & SECTION_ALLOC) != 0)
    set_load_address(file, h, section);

  // Set before the header is copied, so that this_header names the section as well. Until now the
  // header has had no owner, which keeps the group setup from finding this section as its own
  // neighbour.
  h->owner_section = section;
  elf_section_data *section_data = elf_section_of(section);
  section_data->this_header = *h;
  section_data->this_header.being_made = false;
  return true;
}

// Null covers both an index out of range and a header that has no section, so callers cannot tell
// the two apart.
kaz_section *kaz_elf_section_of_index(kaz_file *file, unsigned index)
{
  elf_file_data *data = elf_data(file);
  if (data == nullptr || index >= data->section_header_count)
    return nullptr;
  return data->section_headers[index]->owner_section;
}

// Gives the first header with this name, though names may repeat. It searches headers, not
// sections, so it also finds tables that have no section.
elf_section_header *kaz_elf_find_header(kaz_file *file, const char *name)
{
  elf_file_data *data = elf_data(file);
  for (unsigned i = 1; i < data->section_header_count; i++) {
    elf_section_header *h = data->section_headers[i];
    const char *text = header_name(file, h);
    if (text != nullptr && std::strcmp(text, name) == 0)
      return h;
  }
  return nullptr;
}

// Finds the group that lists HEADER and puts SECTION into the ring of its members. If several
// groups list it, the first one found is used.
bool kaz_elf_setup_group(kaz_file *file, elf_section_header *header, kaz_section *section)
{
  elf_file_data *data = elf_data(file);
  if (data->group_section_count == 0 && !scan_groups(file))
    return false;
  elf_section_data *own = elf_section_of(section);
  if (data->group_section_count != ~0u) {
    for (unsigned g = 0; g < data->group_section_count; g++) {
      elf_section_header *group = data->group_sections[g];
      const std::uintptr_t *table = data->group_tables[g];
      bool listed = false;
      for (std::size_t w = 1; w < group_words(group) && !listed; w++)
        listed = group_member(table, w) == header;
      if (!listed)
        continue;
      for (std::size_t w = 1; w < group_words(group); w++) {
        kaz_section *member = group_member(table, w)->owner_section;
        // Members not made yet, or not yet in a ring, offer no place to join, so the search goes
        // on to the next.
        if (member == nullptr || elf_section_of(member)->next_in_group == nullptr)
          continue;
        own->group = elf_section_of(member)->group;
        // Inserts the section after MEMBER. If A is alone, A leads to A; when B joins, B takes A's
        // link and A leads to B, which gives A, B, A.
        own->next_in_group = elf_section_of(member)->next_in_group;
        elf_section_of(member)->next_in_group = section;
        break;
      }
      if (own->next_in_group == nullptr) {
        const char *name = group->owner_section != nullptr ? group->owner_section->section_name
                                                           : kaz_elf_group_name(file, group);
        if (name == nullptr)
          return false;
        own->group.name = name;
        // The first member forms a ring of one by pointing to itself, so next_in_group is null
        // only for sections outside a ring.
        own->next_in_group = section;
      }
      if (group->owner_section != nullptr)
        elf_section_of(group->owner_section)->next_in_group = section;
      return true;
    }
  }
  kaz_error_hook("%s: no group info for section %s", kaz_display_name(file),
                 section->section_name);
  // A section that claims a group but is listed in none is reported and then kept as an ordinary
  // section.
  return true;
}

// The name is that of the signature symbol: sh_link gives the symbol table and sh_info the
// symbol's index in it. Each failure gives null, which callers must treat as an error.
const char *kaz_elf_group_name(kaz_file *file, elf_section_header *group)
{
  elf_file_data *data = elf_data(file);
  // This also fills in symtab_header, which the size test and the read below depend on.
  if (!make_records_of(file, group->sh_link))
    return nullptr;
  if (group->sh_link != data->symtab_index || data->symtab_index == 0) {
    malformed();
    return nullptr;
  }
  // Symbols take 16 bytes each, so a table of 160 bytes has 10 and the highest valid sh_info is 9.
  std::size_t symbols = data->symtab_header.sh_size / 16;
  if (group->sh_info >= symbols) {
    malformed();
    return nullptr;
  }
  elf_symbol_fields fields{};
  if (kaz_elf_read_elf_symbols(file, &data->symtab_header, 1, group->sh_info, &fields, nullptr,
                               nullptr)
      == nullptr)
    return nullptr;
  return kaz_elf_symbol_name(file, &fields);
}

bool kaz_elf_new_section_hook(kaz_file *file, kaz_section *section)
{
  // A record that is already there is kept, so a back end can put in its own before calling this.
  if (section->section_format_data == nullptr) {
    void *data = kaz_pool_zalloc(file, sizeof(elf_section_data));
    if (data == nullptr)
      return false;
    section->section_format_data = data;
  }
  // This is only the starting value; relocation_section changes it to match the relocation table
  // it finds.
  if ((elf_backend(file)->backend_flags & ELF_BACKEND_DEFAULT_RELA) != 0)
    section->section_state_bits |= SECTION_STATE_USE_RELA;
  return true;
}

// Drops the members of a group by sending their output to the absolute section. The group's own
// section is left alone, and a group without members succeeds with nothing done.
bool kaz_elf_discard_group(kaz_file *file, kaz_section *group)
{
  elf_section_data *data = elf_section_of(group);
  kaz_section *first = data != nullptr ? data->next_in_group : nullptr;
  // The members form a ring; a damaged file's list cannot hold more
  // sections than the file has.
  kaz_section *member = first;
  for (unsigned seen = 0; member != nullptr && seen < file->section_total; seen++) {
    member->output_section_of = &kaz_abs_section;
    elf_section_data *own = elf_section_of(member);
    member = own != nullptr ? own->next_in_group : nullptr;
    // Back at the first member, so the ring has been walked once. A list that leads into a smaller
    // circle never gets here and is ended by the count instead.
    if (member == first)
      break;
  }
  return true;
}
