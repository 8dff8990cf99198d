// Section headers of an ELF file being written: each section's header is
// made up from its flags and name, the sections are numbered (indexes run
// on through 0xff00 and beyond; a symbol's index from there on escapes
// through ".symtab_shndx"), group sections get their member lists, and
// contents go to their file positions.  Also the copying of an input
// file's and section's private ELF data to an output file.

#include <cstring>
#include <string>
#include <string_view>

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_strtab.h"
#include "objfile-lib/kaz_link.h"

namespace {

bool starts_with(const char *name, std::string_view prefix)
{
  return std::strncmp(name, prefix.data(), prefix.size()) == 0;
}

// SUFFIX must view text that ends in a NUL, as the literals passed here do, because strcmp reads
// up to it. The length test comes first so that the subtraction cannot point ahead of the name.
bool ends_with(const char *name, std::string_view suffix)
{
  std::size_t length = std::strlen(name);
  return length >= suffix.size() && std::strcmp(name + length - suffix.size(), suffix.data()) == 0;
}

// Until kaz_elf_assign_section_numbers has laid this table out, a header's sh_name holds an index
// into it, not a byte position.
elf_string_table *names_of(kaz_file *file)
{
  return static_cast<elf_string_table *>(elf_data(file)->section_names);
}

// Exactly named sections and their types; the first match wins.
struct named_type {
  const char *name;
  std::uint32_t type;
  // 0 leaves the entry size to whatever kaz_elf_fake_section kept from before.
  std::uint32_t entsize;
};

// The entry sizes are those of 32-bit ELF: a 4-byte hash word, a 16-byte symbol, and a tag and
// value of 4 bytes each.
constexpr named_type exact_types[] = {
    {".dynstr", SHT_STRTAB, 0},        {".hash", SHT_HASH, 4},
    {".dynsym", SHT_DYNSYM, 16},       {".dynamic", SHT_DYNAMIC, 8},
};

constexpr named_type array_types[] = {
    {".init_array", SHT_INIT_ARRAY, 0},
    {".fini_array", SHT_FINI_ARRAY, 0},
    {".preinit_array", SHT_PREINIT_ARRAY, 0},
};

// The largest end of a thread-local section's link orders, for a section
// that has neither size nor contents of its own.
std::uint32_t link_order_end(const kaz_section *section)
{
  // Takes the maximum over the whole list, so its order does not matter: orders at 0 with size 8
  // and at 16 with size 4 give 20. An empty list gives 0.
  std::uint32_t end = 0;
  for (const kaz_link_order *order = section->first_link_order; order != nullptr;
       order = order->next)
    if (order->output_offset + order->size > end)
      end = order->output_offset + order->size;
  return end;
}

// Settles the type, and the entry size where the type fixes one. Names are tried before flags, so
// a section with a known name gets its type whatever its flags say.
bool choose_type(kaz_file *file, kaz_section *section, elf_section_header *header)
{
  const char *name = section->section_name;
  std::uint32_t backend_flags = elf_backend(file)->backend_flags;
  for (const named_type &t : exact_types)
    if (std::strcmp(name, t.name) == 0) {
      header->sh_type = t.type;
      header->sh_entsize = t.entsize;
      return true;
    }
  // Has to come before the ".rel" test, since a name such as ".rela.text" begins with that prefix
  // too.
  if (starts_with(name, ".rela") && (backend_flags & ELF_BACKEND_MAY_USE_RELA) != 0) {
    header->sh_type = SHT_RELA;
    header->sh_entsize = 12;
    return true;
  }
  if (starts_with(name, ".rel") && (backend_flags & ELF_BACKEND_MAY_USE_REL) != 0) {
    header->sh_type = SHT_REL;
    header->sh_entsize = 8;
    return true;
  }
  for (const named_type &t : array_types)
    if (std::strcmp(name, t.name) == 0) {
      header->sh_type = t.type;
      return true;
    }
  if (starts_with(name, ".note")) {
    header->sh_type = SHT_NOTE;
    return true;
  }
  // Matches names such as ".stabstr"; kaz_elf_assign_section_numbers later links the section of
  // stabs to this one.
  if (starts_with(name, ".stab") && ends_with(name, "str")) {
    header->sh_type = SHT_STRTAB;
    return true;
  }
  elf_file_data *data = elf_data(file);
  if (std::strcmp(name, ".zub.version") == 0) {
    header->sh_type = SHT_VERSYM;
    header->sh_entsize = 2;
    return true;
  }
  bool verdef = std::strcmp(name, ".zub.version_d") == 0;
  if (verdef || std::strcmp(name, ".zub.version_r") == 0) {
    header->sh_type = verdef ? SHT_VERDEF : SHT_VERNEED;
    header->sh_entsize = 0;
    // The count comes from the version tables held for the file. A count already in sh_info, kept
    // from copying, is expected to agree with it; the check is skipped when either is 0.
    unsigned count = verdef ? data->verdef_count : data->verneed_count;
    if (header->sh_info != 0 && count != 0 && header->sh_info != count)
      kaz_report_assertion("elf", __LINE__);
    header->sh_info = count;
    return true;
  }
  std::uint32_t flags = section->section_flags;
  if ((flags & SECTION_GROUP) != 0) {
    header->sh_type = SHT_GROUP;
    // Without a known name the flags decide. A section with only SECTION_ALLOC, such as ".bss",
    // becomes SHT_NOBITS; adding SECTION_LOAD makes it SHT_PROGBITS, unless SECTION_NEVER_LOAD is
    // set too.
    header->sh_entsize = 4;
  } else if ((flags & SECTION_ALLOC) == 0
             || ((flags & (SECTION_LOAD | SECTION_HAS_CONTENTS)) != 0
                 && (flags & SECTION_NEVER_LOAD) == 0)) {
    header->sh_type = SHT_PROGBITS;
  } else {
    header->sh_type = SHT_NOBITS;
  }
  return true;
}

unsigned next_number(unsigned number) { return number + 1; }

// The section named NAME of FILE's output, or none.
unsigned index_of_named(kaz_file *file, const char *name)
{
  kaz_section *section = kaz_find_section(file, name);
  // 0 is the index of the null header, so a link made from a missing section refers to none.
  return section != nullptr ? elf_section_of(section)->section_index : 0;
}

} // namespace

// Makes one section's header, and that of its relocations if it has them. The failure flag is
// shared between calls: once it is set, later calls return at once. It has to run before
// kaz_elf_assign_section_numbers, which expects the string index stored in sh_name here.
void kaz_elf_fake_section(kaz_file *file, kaz_section *section, void *failed_flag)
{
  bool *failed = static_cast<bool *>(failed_flag);
  if (*failed)
    return;
  elf_section_data *own = elf_section_of(section);
  elf_section_header *header = &own->this_header;
  // The text is not copied, so the section's name must stay in place as long as the string table
  // uses it.
  std::uint32_t name = elf_strtab_intern(names_of(file), section->section_name, false);
  if (name == elf_strtab_failed) {
    *failed = true;
    return;
  }
  // kaz_elf_copy_section_private may have filled these two fields already, and the reset below
  // would wipe them.
  std::uint32_t kept_info = header->sh_info;
  std::uint32_t kept_entsize = header->sh_entsize;
  *header = elf_section_header{};
  header->sh_name = name;
  std::uint32_t flags = section->section_flags;
  if ((flags & SECTION_ALLOC) != 0 || (section->section_state_bits & SECTION_STATE_USER_SET_VMA) != 0)
    header->sh_addr = section->section_vma;
  header->sh_size = section->stored_size;
  // A log of 3 gives an alignment of 8. The log must stay below 32, the width of the shifted
  // value.
  header->sh_addralign = std::uint32_t{1} << section->align_log2;
  header->owner_section = section;
  // What private-data copying put there, for the types that keep it.
  header->sh_info = kept_info;
  header->sh_entsize = kept_entsize;
  // The kept entry size is set aside while the type is chosen, so that a size fixed by the type
  // wins. A kept 4 survives on a plain SHT_PROGBITS section, but ".dynsym" ends up with 16
  // whatever was kept.
  std::uint32_t preset_entsize = header->sh_entsize;
  header->sh_entsize = 0;
  if (!choose_type(file, section, header)) {
    *failed = true;
    return;
  }
  // These four are the types for which kaz_elf_copy_section_private carries sh_info over; on
  // others a kept value would be stale. Relocation and group sections get theirs in later steps.
  if (header->sh_type != SHT_SYMTAB && header->sh_type != SHT_DYNSYM
      && header->sh_type != SHT_VERDEF && header->sh_type != SHT_VERNEED)
    header->sh_info = 0;
  if (header->sh_entsize == 0)
    header->sh_entsize = preset_entsize;

  if ((flags & SECTION_ALLOC) != 0)
    header->sh_flags |= SHF_ALLOC;
  // Writability is the absence of a flag, so even a section that takes no memory gets SHF_WRITE
  // unless it is marked read-only.
  if ((flags & SECTION_READONLY) == 0)
    header->sh_flags |= SHF_WRITE;
  if ((flags & SECTION_CODE) != 0)
    header->sh_flags |= SHF_EXECINSTR;
  if ((flags & SECTION_MERGEABLE) != 0) {
    header->sh_flags |= SHF_MERGE;
    // For a mergeable section the entry size is the size of the elements to merge, so it replaces
    // the one chosen above.
    header->sh_entsize = section->entity_size;
    if ((flags & SECTION_MERGE_STRINGS) != 0)
      header->sh_flags |= SHF_STRINGS;
  }
  // The group section also uses next_in_group, to reach its first member, but it is not a member
  // itself and must not carry the flag.
  if ((flags & SECTION_GROUP) == 0 && own->next_in_group != nullptr)
    header->sh_flags |= SHF_GROUP;
  if ((flags & SECTION_TLS_DATA) != 0) {
    header->sh_flags |= SHF_TLS;
    // A thread-local section without contents may still have size 0 here although link orders were
    // placed in it. Its size is then where the last of them ends, and SHT_NOBITS keeps it from
    // taking file space.
    if (header->sh_size == 0 && (flags & SECTION_HAS_CONTENTS) == 0) {
      header->sh_size = link_order_end(section);
      if (header->sh_size != 0)
        header->sh_type = SHT_NOBITS;
    }
  }
  // The backend comes after all the general choices, so that it sees the finished header and can
  // change it.
  const elf_backend_record *backend = elf_backend(file);
  if (backend->fake_section_hook != nullptr && !backend->fake_section_hook(file, header, section)) {
    *failed = true;
    return;
  }
  if ((flags & SECTION_RELOC) != 0
      && !kaz_elf_init_reloc_header(file, &own->reloc_header, section,
                                    (section->section_state_bits & SECTION_STATE_USE_RELA) != 0))
    *failed = true;
}

// Leaves sh_link and sh_info at 0, since they need section numbers; kaz_elf_assign_section_numbers
// fills them in.
bool kaz_elf_init_reloc_header(kaz_file *file, elf_section_header *header, kaz_section *section,
                               bool use_rela)
{
  std::string name = use_rela ? ".rela" : ".rel";
  name += section->section_name;
  // The name, for example ".rel" and ".text" joined to ".rel.text", lives in a local string, so
  // the table has to keep its own copy.
  std::uint32_t index = elf_strtab_intern(names_of(file), name.c_str(), true);
  if (index == elf_strtab_failed)
    return false;
  *header = elf_section_header{};
  header->sh_name = index;
  header->sh_type = use_rela ? SHT_RELA : SHT_REL;
  // Each entry has an offset word and an info word, 8 bytes; the third word with SHT_RELA is the
  // addend.
  header->sh_entsize = use_rela ? 12 : 8;
  header->sh_addralign = 4;
  return true;
}

// Numbers the sections, lays out their names, builds the array of headers and sets the links
// between them. Every header's sh_name must hold a string index on entry and holds a byte position
// on return, so a second run needs the headers made afresh first.
bool kaz_elf_assign_section_numbers(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  elf_string_table *names = names_of(file);
  // Interning took references for every header made so far. Starting again from none and holding
  // only the names of numbered headers lets layout drop the rest.
  elf_strtab_release_all(names);

  // Index 0 belongs to the null header.
  unsigned number = 1;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    elf_section_data *own = elf_section_of(s);
    own->section_index = number;
    number = next_number(number);
    elf_strtab_hold(names, own->this_header.sh_name);
    // Relocations are numbered directly after their section: if ".text" has them and ".data" does
    // not, ".text" is 1, ".rel.text" 2 and ".data" 3.
    if ((s->section_flags & SECTION_RELOC) != 0) {
      own->reloc_index = number;
      number = next_number(number);
      elf_strtab_hold(names, own->reloc_header.sh_name);
      if (own->reloc_header_2 != nullptr) {
        own->reloc_index_2 = number;
        number = next_number(number);
        elf_strtab_hold(names, own->reloc_header_2->sh_name);
      }
    } else {
      // The loop that fills the header array takes a nonzero index as a sign that the header
      // exists, so numbers from an earlier run must not stay.
      own->reloc_index = 0;
      own->reloc_index_2 = 0;
    }
  }
  data->shstrtab_index = number;
  number = next_number(number);
  data->header.e_shstrndx = data->shstrtab_index;
  elf_strtab_hold(names, data->shstrtab_header.sh_name);
  data->symtab_index = data->shndx_index = data->strtab_index = 0;
  if (file->symbol_count != 0) {
    data->symtab_index = number;
    number = next_number(number);
    elf_strtab_hold(names, data->symtab_header.sh_name);
    // At 0xfeff, adding the string table would bring the count of headers to 0xff00, where plain
    // symbol indexes end, so the extension table is added from here on.
    if (number >= 0xfeff) {
      // Interning takes a reference by itself, so unlike the other names this one needs no
      // separate hold.
      std::uint32_t name = elf_strtab_intern(names, ".symtab_shndx", false);
      if (name == elf_strtab_failed)
        return false;
      data->shndx_header = elf_section_header{};
      data->shndx_header.sh_name = name;
      data->shndx_index = number;
      number = next_number(number);
    }
    data->strtab_index = number;
    number = next_number(number);
    elf_strtab_hold(names, data->strtab_header.sh_name);
  }

  // All names must be interned and held by now: layout fixes the byte positions and drops strings
  // without references. Only afterwards does elf_strtab_size give bytes instead of a count of
  // entries.
  elf_strtab_layout(names);
  data->shstrtab_header.sh_size = elf_strtab_size(names);
  data->section_header_count = number;
  data->header.e_shnum = number;

  // The array is zeroed so that the last loop can tell the slots nobody filled.
  auto **headers = static_cast<elf_section_header **>(
      kaz_pool_zalloc(file, sizeof(elf_section_header *) * number));
  auto *null_header = static_cast<elf_section_header *>(kaz_pool_zalloc(file, sizeof(elf_section_header)));
  if (headers == nullptr || null_header == nullptr)
    return false;
  data->section_headers = headers;
  headers[0] = null_header;
  headers[data->shstrtab_index] = &data->shstrtab_header;
  if (data->symtab_index != 0) {
    headers[data->symtab_index] = &data->symtab_header;
    data->symtab_header.sh_link = data->strtab_index;
    headers[data->strtab_index] = &data->strtab_header;
  }
  if (data->shndx_index != 0) {
    headers[data->shndx_index] = &data->shndx_header;
    data->shndx_header.sh_link = data->symtab_index;
  }

  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    elf_section_data *own = elf_section_of(s);
    elf_section_header *header = &own->this_header;
    headers[own->section_index] = header;
    if (own->reloc_index != 0) {
      headers[own->reloc_index] = &own->reloc_header;
      // Relocations refer to symbols through sh_link and name the section they apply to in
      // sh_info.
      own->reloc_header.sh_link = data->symtab_index;
      own->reloc_header.sh_info = own->section_index;
    }
    if (own->reloc_index_2 != 0) {
      headers[own->reloc_index_2] = own->reloc_header_2;
      own->reloc_header_2->sh_link = data->symtab_index;
      own->reloc_header_2->sh_info = own->section_index;
    }
    const char *name = s->section_name;
    switch (header->sh_type) {
    case SHT_STRTAB:
      if (starts_with(name, ".stab") && ends_with(name, "str")) {
        // Dropping the last three characters gives the partner's name: ".stabstr" leads to
        // ".stab". The link is set on that section's header, pointing back to these strings.
        std::string stab(name, std::strlen(name) - 3);
        if (kaz_section *target = kaz_find_section(file, stab.c_str())) {
          elf_section_header *th = &elf_section_of(target)->this_header;
          th->sh_link = own->section_index;
          if (th->sh_entsize == 0)
            th->sh_entsize = 12;
        }
      }
      break;
    case SHT_REL:
    case SHT_RELA: {
      header->sh_link = index_of_named(file, ".dynsym");
      // Skips ".rela" or ".rel" to find the section the relocations apply to: ".rela.plt" gives
      // ".plt". If no section has the remaining name, sh_info becomes 0.
      const char *rest = name + (header->sh_type == SHT_RELA ? 5 : 4);
      header->sh_info = index_of_named(file, rest);
      break;
    }
    case SHT_HASH:
    case SHT_VERSYM:
      header->sh_link = index_of_named(file, ".dynsym");
      break;
    case SHT_DYNAMIC:
    case SHT_DYNSYM:
    case SHT_VERDEF:
    case SHT_VERNEED:
      // These four hold offsets into the dynamic string table, so they link to it.
      header->sh_link = index_of_named(file, ".dynstr");
      break;
    case SHT_GROUP:
      // The symbol that names the group goes into sh_info later, in kaz_elf_set_group_contents.
      header->sh_link = data->symtab_index;
      break;
    default:
      break;
    }
  }

  for (unsigned i = 1; i < number; i++) {
    // An unfilled slot shares the null header, so code that walks the array, such as
    // kaz_elf_section_index, can follow every pointer.
    if (headers[i] == nullptr) {
      headers[i] = null_header;
      continue;
    }
    // Trades the string index for its byte position, using up the one reference taken for this
    // header above. Doing it twice would read a position as an index.
    headers[i]->sh_name = elf_strtab_position(names, headers[i]->sh_name);
  }
  return true;
}

// Tries the section's own number, then the special sections, then a search through the headers.
// When nothing matches it records an error and returns -1, which callers must not take for an
// index.
long kaz_elf_section_index(kaz_file *file, kaz_section *section)
{
  long index = -1;
  const elf_section_data *own = elf_section_of(section);
  // A number counts only within the file that owns the section, and 0 means that none was assigned
  // yet.
  if (section->owner_file == file && own != nullptr && own->section_index != 0)
    return own->section_index;
  if (section == &kaz_abs_section) {
    index = SHN_ABS;
  } else if ((section->section_flags & SECTION_IS_COMMON) != 0) {
    index = SHN_COMMON;
  } else if (section == &kaz_und_section) {
    index = SHN_UNDEF;
  } else {
    elf_file_data *data = elf_data(file);
    for (unsigned i = 1; i < data->section_header_count; i++)
      if (data->section_headers[i]->owner_section == section) {
        index = i;
        break;
      }
  }
  if (index == -1)
    kaz_record_error(kaz_err_unrepresentable);
  return index;
}

// Writes the group's flag word and the section indexes of its members. It must run after the
// sections are numbered and after symbols have their output numbers in symbol_user_data, because
// both are stored here.
void kaz_elf_set_group_contents(kaz_file *file, kaz_section *section, void *failed_flag)
{
  bool *failed = static_cast<bool *>(failed_flag);
  elf_section_data *own = elf_section_of(section);
  elf_section_header *header = &own->this_header;
  if (*failed || header->sh_type != SHT_GROUP)
    return;
  // A group is named by a symbol: without a symbol table it cannot be
  // written.
  if (elf_data(file)->symtab_index == 0) {
    kaz_record_error(kaz_err_unrepresentable);
    *failed = true;
    return;
  }
  kaz_symbol *key = own->group.key_symbol;
  if (key == nullptr)
    key = section->section_symbol;
  header->sh_info = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key->symbol_user_data));
  // 0 means the key symbol has no number in the output; the file's own symbol for this section is
  // tried instead.
  if (header->sh_info == 0) {
    elf_file_data *data = elf_data(file);
    unsigned number = section->section_number;
    if (number < data->section_symbol_count && data->section_symbols[number] != nullptr)
      header->sh_info = static_cast<std::uint32_t>(
          reinterpret_cast<std::uintptr_t>(data->section_symbols[number]->symbol_user_data));
  }

  // Remembers whether the words are made here. If so, members are followed to their output
  // sections; with contents already present they are taken as they stand.
  bool fresh = false;
  if (header->contents == nullptr) {
    auto *bytes = static_cast<unsigned char *>(kaz_pool_zalloc(file, header->sh_size));
    if (bytes == nullptr) {
      *failed = true;
      return;
    }
    header->contents = bytes;
    fresh = true;
  }
  // A group whose size cannot hold its members (a damaged input's) fails
  // the write instead of running over its words.
  std::size_t words = header->sh_size / 4;
  // The words are filled from the end towards the front. With a size of 16 the first member goes
  // to word 3, the second to 2 and the third to 1; a fourth is an overrun, since word 0 is kept
  // for the flags.
  std::size_t at = words;
  bool overrun = false;
  auto put = [&](std::uint32_t value) {
    if (at <= 1) {
      overrun = true;
      return;
    }
    at--;
    file->file_vector->store32(value, header->contents + at * 4);
  };
  if (kaz_section *first = own->next_in_group) {
    kaz_section *member = first;
    // The member list is normally a ring, so reaching the first member again ends it, as does a
    // null link. The overrun test also stops a ring that never comes back to its first member.
    do {
      kaz_section *counted = member;
      if (fresh && member->output_section_of != nullptr)
        counted = member->output_section_of;
      const elf_section_data *m = elf_section_of(counted);
      // A member that does not belong to this file still takes a word, as 0, so the others keep
      // their places.
      put(counted->owner_file == file && m != nullptr ? m->section_index : 0);
      member = elf_section_of(member)->next_in_group;
    } while (member != nullptr && member != first && !overrun);
  }
  // Words left over are cleared, which matters when the contents were there before and may hold
  // old indexes.
  while (at > 1)
    put(0);
  // With a size below 4 there is not even room for the flag word, so the store that follows must
  // not be reached.
  if (overrun || words == 0) {
    kaz_record_error(kaz_err_bad_value);
    *failed = true;
    return;
  }
  // Flag value 1 marks a group of which the linker keeps only one copy.
  file->file_vector->store32((section->section_flags & SECTION_DISCARD_DUPLICATES) != 0 ? 1 : 0,
                             header->contents);
}

bool kaz_elf_write_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                    std::size_t offset, std::size_t count)
{
  // A file opened for update is patched in place: its layout is the one
  // it was read with.
  long position = section->contents_pos;
  if (file->open_direction != kaz_direction_read_write) {
    // File offsets exist only once the layout is computed, so the first write triggers it, and
    // sh_offset may be read only afterwards.
    if (!file->output_started && !kaz_elf_compute_file_positions(file, nullptr))
      return false;
    position = elf_section_of(section)->this_header.sh_offset;
  }
  if (kaz_seek_to(file, static_cast<long>(position + offset), 0) != 0)
    return false;
  // A short write counts as failure.
  return kaz_write_bytes(bytes, count, file) == count;
}

bool kaz_elf_copy_section_private(kaz_file *input, kaz_section *input_section, kaz_file *output,
                                  kaz_section *output_section)
{
  // Between files that are not both ELF there is nothing to carry over, which counts as success.
  if (!elf_is_elf_file(input) || !elf_is_elf_file(output) || elf_data(input) == nullptr)
    return true;
  elf_file_data *out_data = elf_data(output);
  if (out_data->segment_map == nullptr && elf_header(input)->e_phnum != 0) {
    // The file-level copy waits until no allocated section follows this one in the input. With
    // ".text", ".data" and an unallocated ".comment" it runs at ".data", and again at ".comment"
    // if the output still has no segment map.
    bool alloc_follows = false;
    for (kaz_section *s = input_section->next_section; s != nullptr && !alloc_follows;
         s = s->next_section)
      alloc_follows = (s->section_flags & SECTION_ALLOC) != 0;
    if (!alloc_follows && !copy_private_kaz_data(input, output))
      return false;
  }
  const elf_section_data *from = elf_section_of(input_section);
  elf_section_data *to = elf_section_of(output_section);
  // kaz_elf_fake_section picks up this size and the sh_info below when it makes the output header.
  to->this_header.sh_entsize = from->this_header.sh_entsize;
  std::uint32_t type = from->this_header.sh_type;
  if (type == SHT_SYMTAB || type == SHT_DYNSYM || type == SHT_VERDEF || type == SHT_VERNEED)
    to->this_header.sh_info = from->this_header.sh_info;
  // This still points to a section of the input; kaz_elf_set_group_contents follows such members
  // to their output sections.
  to->next_in_group = from->next_in_group;
  // The key symbol of a copied group is the output symbol of the group's
  // name; it is looked up when the symbols are mapped.
  to->group.key_symbol = nullptr;
  // A group section passes on its own name, any other section the name of the group recorded for
  // it.
  to->copied_group_name = (input_section->section_flags & SECTION_GROUP) != 0
                              ? input_section->section_name
                              : from->group.name;
  // Only the one bit is taken over, set or cleared as in the input; it later decides between
  // ".rela" and ".rel" for the output's relocations.
  output_section->section_state_bits =
      (output_section->section_state_bits & ~SECTION_STATE_USE_RELA)
      | (input_section->section_state_bits & SECTION_STATE_USE_RELA);
  return true;
}

bool kaz_elf_copy_file_private(kaz_file *input, kaz_file *output)
{
  if (!elf_is_elf_file(input) || !elf_is_elf_file(output) || elf_data(input) == nullptr)
    return true;
  elf_file_data *out = elf_data(output);
  const elf_file_data *in = elf_data(input);
  // Flags already set, by an earlier copy for instance, are expected to match the input's; a
  // difference is reported.
  if (out->header_flags_set && out->header.e_flags != in->header.e_flags)
    kaz_report_assertion("elf", __LINE__);
  out->global_pointer_value = in->global_pointer_value;
  out->header.e_flags = in->header.e_flags;
  // Marks the flags as set, so that the next copy into this output is compared with them.
  out->header_flags_set = true;
  return true;
}
