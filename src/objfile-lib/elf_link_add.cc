// The first half of the ELF linker: the symbols of one input (an object, a
// shared object, or the members of an archive that the link needs) go into
// the link table, with the ELF facts that come with them: warning sections,
// the libraries a shared object needs, versions, visibility, sizes and
// types, thread-local commons, weak aliases and the relocation scan of the
// back end.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/merge_sections.h"
#include "objfile-lib/stabs_merge.h"
#include "support/checked_memory.h"
#include "support/string_helpers.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}
bool is_dynamic(const kaz_file *file) { return (file->file_flags & FILE_DYNAMIC) != 0; }
bool collect_flag(const kaz_file *file)
{
  return (elf_backend(file)->backend_flags & ELF_BACKEND_COLLECT) != 0;
}

// Returning false here lets a caller record the error and leave in one statement.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// The member at POSITION recognised as an object, or null.
kaz_file *object_member_at(kaz_file *archive, long position)
{
  // A member whose format is not recognised as an object gives the same null as one that cannot be
  // opened, so callers have one failure to test.
  kaz_file *member = kaz_member_at_position(archive, position);
  if (member == nullptr || !kaz_recognize_format(member, kaz_format_object))
    return nullptr;
  return member;
}

// Looks NAME up without creating; an archive's f@@V also answers for f@V
// and f.
kaz_link_entry *lookup_map_name(kaz_file *archive, kaz_link_hash_table *table, const char *name)
{
  // The exact name is tried first, and only a name whose first '@' is doubled goes on to the two
  // shorter spellings.
  kaz_link_entry *entry = kaz_link_lookup(table, name, false, false, false);
  if (entry != nullptr)
    return entry;
  const char *at = std::strchr(name, '@');
  if (at == nullptr || at[1] != '@')
    return nullptr;
  std::size_t length = std::strlen(name);
  // Dropping one '@' frees exactly the byte needed, so the copy takes strlen(name) bytes with its
  // terminator. For "f@@V" the length is 4 and base is 1: "f@" is copied first, then "V" and its
  // null, which gives "f@V" in 4 bytes.
  auto *copy = static_cast<char *>(kaz_pool_alloc(archive, length));
  if (copy == nullptr)
    return nullptr;
  std::size_t base = static_cast<std::size_t>(at - name);
  std::memcpy(copy, name, base + 1);
  std::memcpy(copy + base + 1, at + 2, length - base - 1);
  entry = kaz_link_lookup(table, copy, false, false, false);
  if (entry == nullptr) {
    // Cutting the copy at the '@' leaves the bare name, "f" in the example, for the last try.
    copy[base] = 0;
    entry = kaz_link_lookup(table, copy, false, false, false);
  }
  // The copy can be given back before returning because none of the lookups was asked to create an
  // entry.
  kaz_pool_release(archive, copy);
  return entry;
}

} // namespace

// Chooses the path by the recognised format. An archive comes back to elf_link_add_object_symbols
// once for each member it pulls in, so both paths end in the same code.
bool elf_link_add_symbols(kaz_file *file, kaz_link_context *context)
{
  switch (file->file_format) {
  case kaz_format_object:
    return elf_link_add_object_symbols(file, context);
  case kaz_format_archive:
    return elf_link_search_archive(file, context);
  default:
    return fail(kaz_err_wrong_format);
  }
}

// Answers from the symbol's binding, type and section index alone. Weak and local symbols fail the
// binding test and functions fail the type test. Undefined and common symbols do not count as
// definitions.
bool elf_is_global_data_definition(const elf_symbol_fields *symbol)
{
  unsigned binding = elf_st_bind(symbol->st_info);
  if (binding != STB_GLOBAL && (binding < 10 || binding > 15))
    return false;
  if (elf_st_type(symbol->st_info) == STT_FUNC)
    return false;
  // With an extended index the symbol has a real section whose number did not fit the 16-bit
  // field, so the reserved-range tests below must not be applied to it.
  if (symbol->shndx_extended)
    return true;
  std::uint32_t index = symbol->st_shndx;
  if (index == SHN_UNDEF || index == SHN_COMMON)
    return false;
  // Ordinary section numbers lie below the reserved range. At its upper end an absolute symbol,
  // index 0xfff1, still counts as a definition, while 0xff00 to 0xfff0 do not.
  return index < SHN_LORESERVE || index > 0xfff0;
}

// Used by elf_link_search_archive for a name that is so far only common: the member is worth
// loading if it holds a real data definition of that name. It reads the member's symbols into a
// temporary buffer and leaves the link table alone. A member that was already added answers false.
bool elf_archive_member_defines(kaz_file *archive, const kaz_map_entry *map_entry)
{
  kaz_file *member = object_member_at(archive, map_entry->position);
  if (member == nullptr || member->archive_pass != 0 || !elf_is_elf_file(member))
    return false;
  elf_file_data *data = elf_data(member);
  // A shared object is judged by its dynamic symbols when it has them, since those are what it
  // offers to a link.
  elf_section_header *header = is_dynamic(member) && data->dynsym_index != 0
                                   ? &data->dynsym_header
                                   : &data->symtab_header;
  std::size_t total = header->sh_size / 16;
  // In ELF, sh_info is the index of the first non-local symbol, so the locals are skipped. When
  // the table is marked bad that split cannot be relied on, and every symbol is read.
  std::size_t first = data->bad_symbol_table ? 0 : header->sh_info;
  if (first >= total)
    return false;
  unique_malloc_ptr<elf_symbol_fields> symbols(
      static_cast<elf_symbol_fields *>(kaz_alloc((total - first) * sizeof(elf_symbol_fields))));
  if (symbols == nullptr
      || kaz_elf_read_elf_symbols(member, header, total - first, first, symbols.get(), nullptr,
                                  nullptr)
             == nullptr)
    return false;
  for (std::size_t i = 0; i < total - first; i++) {
    const char *name = kaz_elf_string_at(member, header->sh_link, symbols.get()[i].st_name);
    if (name == nullptr)
      return false;
    // The first symbol with the wanted name decides the answer, and later ones of the same name
    // are not looked at. An unreadable name ends the search with false.
    if (std::strcmp(name, map_entry->name) == 0)
      return elf_is_global_data_definition(&symbols.get()[i]);
  }
  return false;
}

// Walks the archive map again and again, adding each member that defines a name the link still
// lacks, until a pass adds no new undefined symbol. Repeating matters because a member added late
// may need one whose map entry was already passed over.
bool elf_link_search_archive(kaz_file *archive, kaz_link_context *context)
{
  if (!archive->has_map) {
    // An archive without a map is accepted when it has no members, as there is nothing to search.
    // With members it is an error, because nothing says which of them define what.
    if (kaz_open_next_member(archive, nullptr) != nullptr)
      return fail(kaz_err_no_archive_map);
    return true;
  }
  kaz_archive_data *map = kaz_archive_data_of(archive);
  unsigned count = map == nullptr ? 0 : map->map_entry_count;
  if (count == 0)
    return true;
  // Two marks take an entry out of later passes: defined when its name is already settled in the
  // link, included when its member has been loaded.
  std::vector<char> defined(count), included(count);
  kaz_link_hash_table *table = context->link_table;
  bool again;
  do {
    again = false;
    long last_position = -1;
    for (unsigned i = 0; i < count; i++) {
      if (defined[i] || included[i])
        continue;
      const kaz_map_entry &entry_of_map = map->map_entries[i];
      // Map entries of the member just loaded need no lookup. If entries 4, 5 and 6 share a
      // position and 4 caused the load, 5 and 6 are marked here.
      if (static_cast<long>(entry_of_map.position) == last_position) {
        included[i] = 1;
        continue;
      }
      kaz_link_entry *entry = lookup_map_name(archive, table, entry_of_map.name);
      if (entry == nullptr)
        continue;
      // A common symbol is already satisfied, so a member is loaded for it only if it would
      // replace the common with a real data definition.
      if (entry->link_kind == link_common) {
        if (!elf_archive_member_defines(archive, &entry_of_map))
          continue;
      } else if (entry->link_kind != link_undefined) {
        // A weak undefined reference does not pull a member in, but its entry stays open: a member
        // added later may turn it into a strong reference, which a following pass must see. Other
        // kinds are settled for good.
        if (entry->link_kind != link_undefined_weak)
          defined[i] = 1;
        continue;
      }
      kaz_file *member = object_member_at(archive, entry_of_map.position);
      if (member == nullptr)
        return false;
      // A member that was already added should have resolved its names, so needing it again is
      // reported as a bad value instead of adding its symbols twice.
      if (member->archive_pass != 0)
        return fail(kaz_err_bad_value);
      member->archive_pass = 1;
      // The tail of the undefined list is remembered before the member is added. If it has moved
      // afterwards, the member brought new undefined symbols and the map must be walked once more.
      kaz_link_entry *tail = table->undefined_tail;
      // The hook comes before the member's symbols are added, and a false answer stops the whole
      // search, not just this member.
      if (!context->hooks->archive_member_needed(context, member, entry_of_map.name))
        return false;
      if (!elf_link_add_object_symbols(member, context))
        return false;
      if (table->undefined_tail != tail)
        again = true;
      // Every earlier entry of the same member is done with it.
      for (unsigned j = i + 1; j-- > 0;) {
        if (map->map_entries[j].position != entry_of_map.position)
          break;
        included[j] = 1;
      }
      last_position = static_cast<long>(entry_of_map.position);
    }
  } while (again);
  return true;
}

// Reads one relocation table and converts it entry by entry. The entry size tells the two layouts
// apart, with or without an addend, and any other size is a wrong format. A null header counts as
// an empty table and succeeds, which lets the caller pass both of its headers unconditionally. The
// external buffer must hold sh_size bytes.
bool elf_read_relocs_from_header(kaz_file *file, const elf_section_header *header,
                                 void *external_buffer, elf_reloc_fields *internal_buffer)
{
  if (header == nullptr)
    return true;
  const elf_size_record *sizes = elf_backend(file)->size_record;
  std::uint32_t entry_size = header->sh_entsize;
  if (entry_size != sizes->rel_size && entry_size != sizes->rela_size)
    return fail(kaz_err_wrong_format);
  if (!kaz_read_at(file, header->sh_offset, external_buffer, header->sh_size))
    return false;
  auto *bytes = static_cast<const unsigned char *>(external_buffer);
  // Whole entries only: a table of 28 bytes with 8-byte entries gives 3, and the last 4 bytes are
  // not converted.
  std::size_t count = header->sh_size / entry_size;
  for (std::size_t i = 0; i < count; i++) {
    if (entry_size == sizes->rel_size)
      sizes->rel_in(file, bytes + i * entry_size, &internal_buffer[i]);
    else
      sizes->rela_in(file, bytes + i * entry_size, &internal_buffer[i]);
  }
  return true;
}

// Returns the section's relocations in internal form, from the cache if an earlier call kept them.
// Null means a failure but also a section without relocations, so a caller should test reloc_total
// first, as check_relocs does. With keep set the result is cached and must not be freed. Otherwise
// a buffer made here is on the heap and belongs to the caller.
elf_reloc_fields *elf_link_read_relocs(kaz_file *file, kaz_section *section,
                                       void *external_buffer, elf_reloc_fields *internal_buffer,
                                       bool keep)
{
  elf_section_data *data = elf_section_of(section);
  if (data == nullptr)
    return nullptr;
  if (data->cached_relocs != nullptr)
    return static_cast<elf_reloc_fields *>(data->cached_relocs);
  if (section->reloc_total == 0)
    return nullptr;
  // A section can have two relocation tables. An empty first one is turned into null here, so that
  // the size loop and the reader both skip it.
  const elf_section_header *first = data->reloc_header.sh_size != 0 ? &data->reloc_header : nullptr;
  const elf_section_header *second = data->reloc_header_2;
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
  for (const elf_section_header *header : {first, second}) {
    if (header == nullptr)
      continue;
    // A table must lie in the file before a buffer of its size is made.
    if (!kaz_fits_in_file(file, header->sh_offset, 1, header->sh_size)) {
      kaz_record_error(kaz_err_truncated);
      return nullptr;
    }
    // The external buffer is sized for both tables together, though each read starts at its
    // beginning; the raw bytes of the first are no longer needed once converted.
    bytes += header->sh_size;
    if (header->sh_entsize != 0)
      entries += header->sh_size / header->sh_entsize;
  }
  unsigned per_entry = elf_backend(file)->size_record->relocs_per_entry;
  if (per_entry == 0)
    per_entry = 1;
  unique_malloc_ptr<void> made_external;
  if (external_buffer == nullptr) {
    made_external.reset(kaz_alloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes)));
    if (made_external == nullptr)
      return nullptr;
    external_buffer = made_external.get();
  }
  unique_malloc_ptr<elf_reloc_fields> made_internal;
  bool from_pool = false;
  std::size_t internal_size = (entries == 0 ? 1 : entries) * per_entry * sizeof(elf_reloc_fields);
  if (internal_buffer == nullptr) {
    // Relocations to be cached come from the file's pool, so that they live as long as the file
    // does. Others come from the heap and can be freed after one use.
    if (keep) {
      internal_buffer = static_cast<elf_reloc_fields *>(kaz_pool_alloc(file, internal_size));
      from_pool = true;
    } else {
      made_internal.reset(static_cast<elf_reloc_fields *>(kaz_alloc(internal_size)));
      internal_buffer = made_internal.get();
    }
    if (internal_buffer == nullptr)
      return nullptr;
  }
  // On failure, pool memory has to be given back by hand, while a heap buffer is freed by its
  // owning pointer. A buffer supplied by the caller is left to the caller.
  auto release = [&] {
    if (from_pool)
      kaz_pool_release(file, internal_buffer);
  };
  // The second table's entries go behind those of the first. With one internal slot per entry and
  // 24 bytes of 8-byte entries in the first table, the second starts at slot 3.
  std::size_t first_count =
      first != nullptr && first->sh_entsize != 0 ? first->sh_size / first->sh_entsize : 0;
  if (!elf_read_relocs_from_header(file, first, external_buffer, internal_buffer)
      || !elf_read_relocs_from_header(file, second, external_buffer,
                                      internal_buffer + first_count * per_entry)) {
    release();
    return nullptr;
  }
  // A caller that passes its own buffer together with keep must leave it alive, since later calls
  // return this same pointer.
  if (keep)
    data->cached_relocs = internal_buffer;
  // Ownership of a heap buffer passes to the caller here. For pool or caller memory the pointer is
  // empty and this does nothing.
  made_internal.release();
  return internal_buffer;
}

namespace {

// One input being added: what the steps share.
struct object_adder {
  kaz_file *file;
  kaz_link_context *context;
  elf_link_table *table;  // null for another linker's table
  const elf_backend_record *backend;
  bool dynamic;
  // Set when the context only reads. Warning sections, thread-local commons, common alignment, the
  // relocation scan and section merging are then left out.
  bool reader;
  // Whether the link table was created for an ELF output. It can be true for a vector other than
  // this file's, so same_creator is the stricter test.
  bool elf_creator;
  // Set for a shared object that gets its DT_NEEDED entry only once a regular object is found to
  // use one of its definitions. Cleared as soon as that entry is added.
  bool needed_if_referenced = false;
  const char *soname = nullptr;
  unique_malloc_ptr<unsigned char> versym;
  std::size_t versym_count = 0;
  // Head of a list of weak definitions, chained through their own weak_definition fields while
  // symbols are being added. The last entry points to itself, so a non-null field also means the
  // entry is already on the list. weak_aliases takes the list apart and gives the field its
  // lasting meaning.
  elf_link_entry *weak_list = nullptr;
  // Definitions of a regular object named n@V with a single '@', kept for non_default_versions,
  // which can run only after all symbols are in.
  std::vector<elf_link_entry *> non_default;

  object_adder(kaz_file *f, kaz_link_context *c)
      : file(f), context(c), table(elf_link_table_of(c)), backend(elf_backend(f)),
        dynamic(is_dynamic(f)), reader(c->reader_context),
        elf_creator(elf_is_elf_vector(c->link_table->creator_vector))
  {
  }

  bool same_creator() const { return context->link_table->creator_vector == file->file_vector; }

  // Turns each section named with the prefix below into a warning attached to a symbol: the rest
  // of the section name is the symbol and the contents are the text. A section ".zub.warning.f"
  // warns about "f". This must run before dynamic_bookkeeping, which resets the section list
  // walked here.
  bool warning_sections()
  {
    if (shared_output(context) || reader)
      return true;
    constexpr const char prefix[] = ".zub.warning.";
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section) {
      const char *name = section->section_name;
      if (std::strncmp(name, prefix, sizeof prefix - 1) != 0)
        continue;
      const char *symbol = name + sizeof prefix - 1;
      // If the link already defines the symbol, this shared object's definition is not the one in
      // use, so its warning would mislead. The text is dropped and no warning entry is made.
      if (dynamic && same_creator()) {
        kaz_link_entry *entry = kaz_link_lookup(context->link_table, symbol, false, false, true);
        if (entry != nullptr
            && (entry->link_kind == link_defined || entry->link_kind == link_defined_weak)) {
          cut_size(section);
          continue;
        }
      }
      std::uint32_t size = section->stored_size;
      // A damaged header may claim more than the file holds: nothing is
      // allocated for it.
      if (!kaz_section_contents_fit_file(file, section))
        return false;
      // The size is widened before one byte is added for the terminator, so the largest 32-bit
      // size cannot wrap to zero. Pool memory is used because the text is handed on to the link
      // table.
      auto *text = static_cast<char *>(kaz_pool_alloc(file, std::size_t{size} + 1));
      if (text == nullptr || !kaz_read_section_contents(file, section, text, 0, size))
        return false;
      text[size] = 0;
      if (!_kaz_generic_link_add_one_symbol(context, file, symbol, SYM_WARNING, section, 0, text,
                                            false, collect_flag(file), nullptr))
        return false;
      // Once recorded, the text is kept out of the output by giving the section size zero. A
      // relocatable output keeps the section, so the next link can still find the warning.
      if ((context->link_flags & kaz_link_flags::relocatable_output) == 0)
        cut_size(section);
    }
    return true;
  }

  static void cut_size(kaz_section *section)
  {
    // After relocation the section's size has already been used for layout and contents, so
    // changing it then is treated as an internal error.
    if ((section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0)
      kaz_internal_abort("elflink", __LINE__, "elf_link_add_object_symbols");
    section->stored_size = 0;
  }

  // Step 3 for a shared object; *done is set when it is needed already.
  bool dynamic_bookkeeping(bool *done)
  {
    if (table == nullptr)
      return false;
    if (file->section_list != nullptr
        && kaz_section_kind(file->section_list) == kaz_contents_symbols_only)
      return false;
    elf_file_data *data = elf_data(file);
    const char *name = file->file_name;
    bool add_needed = true;
    if (data->needed_name != nullptr) {
      name = data->needed_name;
      // An empty preset name means no DT_NEEDED entry for now. If a soname was set with it, the
      // entry is only postponed until elf_facts sees a regular reference.
      if (*name == 0) {
        add_needed = false;
        if (data->needed_soname != nullptr) {
          needed_if_referenced = true;
          soname = data->needed_soname;
        }
      }
    }
    if (!read_dynamic_section(&name))
      return false;
    // Nothing of a shared object's sections reaches the output.
    kaz_reset_section_list(file);
    if (!elf_link_create_dynamic_sections(file, context))
      return false;
    if (add_needed) {
      // Interning a string that is already present leaves the table's size unchanged. Only then
      // can an older DT_NEEDED entry carry the same index, so the scan of .dynamic is skipped for
      // a new string.
      std::uint32_t before = elf_strtab_size(table->dynamic_strings);
      std::uint32_t index = elf_strtab_intern(table->dynamic_strings, name, false);
      if (index == elf_strtab_failed)
        return false;
      if (elf_strtab_size(table->dynamic_strings) == before && needed_already(index)) {
        // The intern above took one more reference to the string; it is returned because no new
        // entry will use it.
        elf_strtab_release(table->dynamic_strings, index);
        *done = true;
        return true;
      }
      if (!elf_add_dynamic_entry(context, DT_NEEDED, index))
        return false;
    }
    // With neither a soname nor a preset name left, the object is remembered by the last part of
    // its path.
    if (*name == 0)
      name = path_base_name(file->file_name);
    data->needed_name = name;
    return true;
  }

  // Scans the output's .dynamic contents built so far for a DT_NEEDED entry with this string
  // index. Each entry is 8 bytes, a 4-byte tag and a 4-byte value, read in the byte order of the
  // file that holds the dynamic sections.
  bool needed_already(std::uint32_t index)
  {
    kaz_section *dynamic_section = kaz_find_section(table->dynamic_object, ".dynamic");
    if (dynamic_section == nullptr) {
      kaz_report_assertion("elflink", __LINE__);
      return false;
    }
    const kaz_target_vector *vector = table->dynamic_object->file_vector;
    const unsigned char *bytes = dynamic_section->memory_contents;
    for (std::uint32_t offset = 0; bytes != nullptr && offset + 8 <= dynamic_section->stored_size;
         offset += 8)
      if (vector->load32(bytes + offset) == DT_NEEDED
          && vector->load32(bytes + offset + 4) == index)
        return true;
    return false;
  }

  // Makes a list node with its own copy of the text, both in the file's pool. The caller may then
  // free what it read without harming the table's lists.
  needed_entry *make_needed(const char *text)
  {
    auto *node = static_cast<needed_entry *>(kaz_pool_zalloc(file, sizeof(needed_entry)));
    if (node == nullptr)
      return nullptr;
    std::size_t length = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(kaz_pool_alloc(file, length));
    if (copy == nullptr)
      return nullptr;
    std::memcpy(copy, text, length);
    node->by = file;
    node->name = copy;
    return node;
  }

  // The node goes to the end, so search order follows input order. As its next pointer is kept, a
  // whole chain can be appended in one call, which read_dynamic_section does with the run paths.
  static void append(needed_entry **list, needed_entry *node)
  {
    while (*list != nullptr)
      list = &(*list)->next;
    *list = node;
  }

  // Collects the soname, the needed libraries and the run paths of the shared object. *name is
  // replaced only when a DT_SONAME is found, so the caller's choice stays as the fallback. A file
  // without .dynamic is accepted and changes nothing.
  bool read_dynamic_section(const char **name)
  {
    kaz_section *section = kaz_find_section(file, ".dynamic");
    if (section == nullptr)
      return true;
    elf_section_data *data = elf_section_of(section);
    if (data == nullptr)
      return true;
    std::uint32_t size = section->stored_size;
    unique_malloc_ptr<unsigned char> bytes(
        static_cast<unsigned char *>(kaz_alloc(size == 0 ? 1 : size)));
    if (bytes == nullptr || !kaz_read_section_contents(file, section, bytes.get(), 0, size))
      return false;
    unsigned strings = data->this_header.sh_link;
    const elf_size_record *sizes = backend->size_record;
    needed_entry *runpath = nullptr;
    needed_entry *rpath = nullptr;
    for (std::uint32_t offset = 0; offset + sizes->dyn_size <= size; offset += sizes->dyn_size) {
      elf_dyn_entry entry;
      sizes->dyn_in(file, bytes.get() + offset, &entry);
      if (entry.d_tag == DT_NULL)
        break;
      // DT_RPATH is ignored once a DT_RUNPATH has been seen. The opposite order, an RPATH read
      // first, is settled after the loop. Tags that do not hold one of the wanted strings are
      // skipped before d_val is used as a string offset.
      if (entry.d_tag != DT_SONAME && entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH
          && (entry.d_tag != DT_RPATH || runpath != nullptr))
        continue;
      const char *text = kaz_elf_string_at(file, strings, entry.d_val);
      if (text == nullptr)
        return false;
      if (entry.d_tag == DT_SONAME) {
        *name = text;
        continue;
      }
      needed_entry *node = make_needed(text);
      if (node == nullptr)
        return false;
      if (entry.d_tag == DT_NEEDED)
        append(&table->needed_list, node);
      else if (entry.d_tag == DT_RUNPATH)
        append(&runpath, node);
      else
        append(&rpath, node);
    }
    // DT_RUNPATH takes the place of DT_RPATH entirely; the two are not joined. The RPATH nodes
    // simply stay unused in the file's pool.
    if (runpath != nullptr)
      rpath = runpath;
    if (rpath != nullptr)
      append(&table->runpath_list, rpath);
    return true;
  }

  // Loads the table that gives each dynamic symbol a 16-bit version. The bounds are checked before
  // allocation, so a damaged size cannot ask for a huge buffer. Without such a table versym stays
  // null, and version_of then answers 0 for each symbol.
  bool read_versym(const elf_file_data *data)
  {
    if (data->versym_index == 0)
      return true;
    const elf_section_header &header = data->versym_header;
    if (!kaz_fits_in_file(file, header.sh_offset, 1, header.sh_size))
      return fail(kaz_err_truncated);
    versym.reset(static_cast<unsigned char *>(kaz_alloc(header.sh_size == 0 ? 1 : header.sh_size)));
    if (versym == nullptr || !kaz_read_at(file, header.sh_offset, versym.get(), header.sh_size))
      return false;
    versym_count = header.sh_size / 2;
    return true;
  }

  // The symbol's entry of the version-symbol table; past its end, 1.
  std::uint16_t version_of(std::size_t index) const
  {
    if (versym == nullptr)
      return 0;
    if (index >= versym_count)
      return 1;
    // INDEX counts from the start of the symbol table, locals included, because the version table
    // runs parallel to the whole of it.
    std::uint16_t version;
    kaz_elf_swap_versym_in(file, versym.get() + 2 * index, &version);
    return version;
  }

  // NAME with its version appended, or null after a report.
  const char *versioned_name(const char *name, const elf_symbol_fields &symbol,
                             std::uint16_t version)
  {
    elf_file_data *data = elf_data(file);
    unsigned number = version & 0x7fff;
    bool hidden = (version & 0x8000) != 0;
    const char *version_name = nullptr;
    // A definition takes its version from those the file defines, an undefined symbol from those
    // it needs from other libraries. The number is looked up in a different table in each case.
    if (symbol.st_shndx != SHN_UNDEF || symbol.shndx_extended) {
      unsigned announced = data->verdef_header.sh_info;
      // A number beyond the announced count points at no version definition, so the input is
      // rejected instead of being linked under a guessed name.
      if (number > announced) {
        kaz_error_hook(kaz_translate("%s: %s: invalid version %u (max %d)"),
                       kaz_display_name(file), name, number, static_cast<int>(announced));
        kaz_record_error(kaz_err_bad_value);
        return nullptr;
      }
      // Numbers 0 and 1 are ELF's reserved local and global versions. Higher ones index the array
      // from 1, so version 2 is verdefs[1].
      if (number <= 1)
        version_name = "";
      else if (number - 1 < data->verdef_count && data->verdefs[number - 1].name != nullptr)
        version_name = data->verdefs[number - 1].name;
      else
        version_name = "";
    } else {
      for (elf_verneed *need = data->verneeds; need != nullptr && version_name == nullptr;
           need = need->next_need)
        for (elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
          if (aux->vna_other == number) {
            version_name = aux->name != nullptr ? aux->name : "";
            break;
          }
      if (version_name == nullptr) {
        kaz_error_hook(kaz_translate("%s: %s: invalid needed version %d"),
                       kaz_display_name(file), name, static_cast<int>(number));
        kaz_record_error(kaz_err_bad_value);
        return nullptr;
      }
    }
    // Only a definition that is not hidden can be the default version; a reference gets a single
    // '@'.
    bool default_version = !hidden && (symbol.st_shndx != SHN_UNDEF || symbol.shndx_extended);
    std::size_t name_length = std::strlen(name);
    std::size_t version_length = std::strlen(version_name);
    // Room for the longest case: two '@' signs and the terminator. With a single '@' one byte is
    // left over.
    auto *made = static_cast<char *>(
        kaz_pool_alloc(file, name_length + 2 + version_length + 1));
    if (made == nullptr)
      return nullptr;
    char *out = made;
    std::memcpy(out, name, name_length);
    out += name_length;
    *out++ = '@';
    if (default_version)
      *out++ = '@';
    // The extra byte copied is the version string's terminator, which ends the new name as well.
    std::memcpy(out, version_name, version_length + 1);
    return made;
  }

  // Adds the postponed DT_NEEDED entry. The flag is cleared first, so later symbols of the same
  // object do not add it again. Finding the entry already present is unexpected here and raises an
  // assertion report.
  bool add_needed_soname()
  {
    if (table == nullptr)
      return false;
    needed_if_referenced = false;
    std::uint32_t before = elf_strtab_size(table->dynamic_strings);
    std::uint32_t index = elf_strtab_intern(table->dynamic_strings, soname, false);
    if (index == elf_strtab_failed)
      return false;
    if (elf_strtab_size(table->dynamic_strings) == before && needed_already(index))
      kaz_report_assertion("elflink", __LINE__);
    return elf_add_dynamic_entry(context, DT_NEEDED, index);
  }

  bool record_dynamic(elf_link_entry *entry)
  {
    return kaz_elf_record_dynamic_symbol(context, entry);
  }

  // Step 4: every global symbol.
  bool symbols()
  {
    elf_file_data *data = elf_data(file);
    elf_section_header *header = dynamic && data->dynsym_index != 0 ? &data->dynsym_header
                                                                     : &data->symtab_header;
    std::size_t total = header->sh_size / 16;
    // Slots and symbols both start at the first non-local symbol, so slot i belongs to table entry
    // first + i. global_count must use the same rule.
    std::size_t first = data->bad_symbol_table ? 0 : header->sh_info;
    if (first > total)
      first = total;
    std::size_t count = total - first;
    // A table its file cannot hold fails before a slot is made for it.
    if (count != 0 && !kaz_fits_in_file(file, header->sh_offset, total, 16)) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    if (data->symbol_link_entries == nullptr && count != 0) {
      // The slots come from the file's pool because later stages reach them through the file, long
      // after this adder is gone. An array that already exists is used again.
      data->symbol_link_entries =
          static_cast<void **>(kaz_pool_zalloc(file, count * sizeof(void *)));
      if (data->symbol_link_entries == nullptr)
        return false;
    }
    auto **slots = reinterpret_cast<elf_link_entry **>(data->symbol_link_entries);
    if (count == 0)
      return true;
    if (dynamic) {
      // Version definitions and needs are loaded before the loop because versioned_name looks them
      // up for each versioned symbol.
      if ((data->verdef_index != 0 || data->verneed_index != 0) && data->verdefs == nullptr
          && data->verneeds == nullptr && !kaz_elf_read_versions(file))
        return false;
      if (!read_versym(data))
        return false;
    }
    unique_malloc_ptr<elf_symbol_fields> read(
        static_cast<elf_symbol_fields *>(kaz_alloc(count * sizeof(elf_symbol_fields))));
    if (read == nullptr
        || kaz_elf_read_elf_symbols(file, header, count, first, read.get(), nullptr, nullptr)
               == nullptr)
      return false;
    for (std::size_t i = 0; i < count; i++) {
      // The slot is cleared first, so a symbol that one_symbol skips, such as a local or one the
      // back end drops, leaves null there. Later walks over the slots must allow for that.
      slots[i] = nullptr;
      if (!one_symbol(read.get()[i], first + i, header, &slots[i], count - i))
        return false;
    }
    return true;
  }

  // Takes one symbol from its raw fields to a link table entry: section and value, the back end's
  // hook, the versioned name, the merge with what the link has, then the generic add. elf_facts
  // finishes the ELF side. The order matters, since each step may change the name, section or
  // value that the next one uses.
  bool one_symbol(const elf_symbol_fields &symbol, std::size_t index,
                  const elf_section_header *header, elf_link_entry **slot, std::size_t remaining)
  {
    unsigned binding = elf_st_bind(symbol.st_info);
    unsigned type = elf_st_type(symbol.st_info);
    if (binding == STB_LOCAL)
      return true;
    std::uint32_t flags = 0;
    bool real = symbol.shndx_extended || elf_is_real_index(symbol.st_shndx);
    // An undefined or common symbol of global binding gets no flag; its section alone tells the
    // generic code what it is.
    if (binding == STB_GLOBAL && symbol.st_shndx != SHN_UNDEF
        && (symbol.shndx_extended || symbol.st_shndx != SHN_COMMON))
      flags = SYM_GLOBAL;
    else if (binding == STB_WEAK)
      flags = SYM_WEAK;
    kaz_section *section = nullptr;
    kaz_vma value = symbol.st_value;
    if (!symbol.shndx_extended && symbol.st_shndx == SHN_UNDEF) {
      section = &kaz_und_section;
    } else if (real) {
      section = kaz_elf_section_of_index(file, symbol.st_shndx);
      // A real index without a matching section is treated as absolute, so its value is kept as it
      // stands.
      if (section == nullptr)
        section = &kaz_abs_section;
      else if ((file->file_flags & (FILE_EXECUTABLE | FILE_DYNAMIC)) != 0)
        value -= section->section_vma;
    } else if (symbol.st_shndx == SHN_ABS) {
      section = &kaz_abs_section;
    } else if (symbol.st_shndx == SHN_COMMON) {
      section = &kaz_com_section;
      // A common symbol has no place yet, so its size is passed as the value. ELF keeps its
      // alignment in st_value, which is read further down.
      value = symbol.st_size;
    }
    const char *name = kaz_elf_string_at(file, header->sh_link, symbol.st_name);
    if (name == nullptr)
      return false;
    // Thread-local commons get a section of their own, so that they are not allocated together
    // with ordinary commons. The back end's hook is not called for them.
    if (section == &kaz_com_section && type == STT_TLS && !reader) {
      section = thread_common();
      if (section == nullptr)
        return false;
    } else if (backend->add_symbol_hook != nullptr) {
      if (!backend->add_symbol_hook(file, context, &symbol, &name, &flags, &section, &value))
        return false;
      // A back end can drop a symbol by clearing its name; that is success, and the slot stays
      // null.
      if (name == nullptr)
        return true;
    }
    // Reserved indexes not handled above leave the section null unless the back end's hook
    // supplied one. The symbol cannot be placed without it.
    if (section == nullptr)
      return fail(kaz_err_bad_value);
    bool definition =
        section != &kaz_und_section && (section->section_flags & SECTION_IS_COMMON) == 0;
    // Size changes are not yet allowed; type changes when the back end says.
    elf_merge_permissions permissions{(backend->backend_flags & 0x2) != 0, false};
    bool override = false;
    elf_link_entry *entry = nullptr;
    bool dynamic_ref_weak_set = false;
    if (elf_creator && table != nullptr) {
      std::uint16_t version = version_of(index);
      unsigned number = version & 0x7fff;
      // Versions 0 and 1 add nothing to the name unless the hidden bit is set. Absolute symbols
      // with a higher number also keep the plain name, again unless hidden.
      if (versym != nullptr
          && ((version & 0x8000) != 0 || (number > 1 && section != &kaz_abs_section))) {
        name = versioned_name(name, symbol, version);
        if (name == nullptr)
          return false;
      }
      if (!elf_link_merge_symbol(file, context, name, &symbol, &section, &value, &entry,
                                 &override, &permissions, needed_if_referenced))
        return false;
      // The merge decided that what the link already has wins, so from here on this symbol counts
      // as a reference.
      if (override)
        definition = false;
      elf_file_data *data = elf_data(file);
      if (data->verdefs != nullptr && !override && definition && number > 1)
        entry->version_info =
            number - 1 < data->verdef_count ? &data->verdefs[number - 1] : nullptr;
    }
    // Passing the entry found by the merge saves a second lookup. Without one, the slot is null
    // and the generic code finds the entry by name.
    kaz_link_entry *link_slot = entry == nullptr ? nullptr : &entry->link;
    if (!_kaz_generic_link_add_one_symbol(context, file, name, flags, section, value, nullptr,
                                          false, collect_flag(file), &link_slot))
      return false;
    // The name may lead to an indirect or warning entry, and the facts below belong to the entry
    // at its end.
    entry = elf_link_follow(link_slot);
    *slot = entry;
    if (!elf_creator || table == nullptr)
      return true;

    // Weak data definitions of a shared object are queued for weak_aliases, as the strong symbol
    // at the same address may come later in the table. Functions are left out.
    if (dynamic && definition && binding == STB_WEAK && type != STT_FUNC
        && entry->weak_definition == nullptr) {
      entry->weak_definition = weak_list != nullptr ? weak_list : entry;
      weak_list = entry;
      dynamic_ref_weak_set = true;
    }
    if (entry->link.link_kind == link_common && !reader) {
      unsigned power = kaz_floor_log2(symbol.st_value);
      kaz_link_common_info *info = entry->link.u.common.common_info;
      // The alignment is only ever raised: an st_value of 8 gives power 3 and replaces a smaller
      // exponent, but not a larger one.
      if (power > info->align_log2 || (symbol.st_value == 1 && info->align_log2 == 0))
        info->align_log2 = power;
    }
    symbol_facts facts{definition, override, dynamic_ref_weak_set, permissions, section, value};
    return elf_facts(entry, symbol, facts, name, remaining);
  }

  // Finds or creates the file's section for thread-local commons. The common flag keeps its
  // symbols from being counted as definitions in one_symbol.
  kaz_section *thread_common()
  {
    kaz_section *section = kaz_find_section(file, ".tcommon");
    if (section != nullptr)
      return section;
    section = kaz_make_section_or_existing(file, ".tcommon");
    if (section == nullptr
        || !kaz_store_section_flags(file, section,
                                    SECTION_ALLOC | SECTION_TLS_DATA | SECTION_IS_COMMON
                                        | SECTION_LINKER_MADE))
      return nullptr;
    return section;
  }

  // What the steps before 4.12 settled for one symbol.
  struct symbol_facts {
    bool definition;
    bool override;
    // Tells elf_facts that weak_definition was set just now as a list link, so it must not be
    // taken for a strong alias.
    bool weak_set_here;
    elf_merge_permissions permissions;
    kaz_section *section;
    kaz_vma value;
  };

  // Step 4.12.
  bool elf_facts(elf_link_entry *entry, const elf_symbol_fields &symbol, symbol_facts &facts,
                 const char *name, std::size_t remaining)
  {
    bool definition = facts.definition;
    bool weak_set_here = facts.weak_set_here;
    // A definition replaces the recorded size, while a reference only fills in one that is
    // missing. The warning is for a definition that disagrees with an earlier non-zero size.
    if (symbol.st_size != 0 && (definition || entry->size == 0)) {
      if (definition && entry->size != 0 && entry->size != symbol.st_size
          && !facts.permissions.size_change_ok)
        kaz_error_hook(kaz_translate("Warning: size of symbol `%s' changed from %lu to %lu in %s"),
                       name, static_cast<unsigned long>(entry->size),
                       static_cast<unsigned long>(symbol.st_size), kaz_display_name(file));
      entry->size = symbol.st_size;
    }
    // For a common symbol the generic table has already settled the size among all inputs, so its
    // value overrides the one from this file.
    if (entry->link.link_kind == link_common)
      entry->size = entry->link.u.common.common_size;
    unsigned type = elf_st_type(symbol.st_info);
    // Types follow the same rule as sizes: a definition replaces, a reference only fills a gap,
    // and type 0 says nothing.
    if (type != 0 && (definition || entry->type == 0)) {
      if (definition && entry->type != 0 && entry->type != type
          && !facts.permissions.type_change_ok)
        kaz_error_hook(kaz_translate("Warning: type of symbol `%s' changed from %d to %d in %s"),
                       name, static_cast<int>(entry->type), static_cast<int>(type),
                       kaz_display_name(file));
      entry->type = static_cast<std::uint8_t>(type);
    }
    if (symbol.st_other != 0) {
      // The bits above the visibility are taken from a definition; a reference leaves those
      // already recorded.
      unsigned high = definition ? symbol.st_other & ~3u : entry->other & ~3u;
      unsigned visibility = elf_visibility(symbol.st_other);
      if (elf_visibility(entry->other) > visibility)
        visibility = elf_visibility(entry->other);
      entry->other = static_cast<std::uint8_t>(high | visibility);
    }
    bool must_be_dynamic = false;
    entry->elf_flags &= ~ELF_LINK_NON_ELF;
    if (!dynamic) {
      if (definition)
        entry->elf_flags |= ELF_LINK_DEF_REGULAR;
      else {
        entry->elf_flags |= ELF_LINK_REF_REGULAR;
        // Strong references are noted separately, so that it stays known whether regular objects
        // refer to the symbol only weakly.
        if (elf_st_bind(symbol.st_info) != STB_WEAK)
          entry->elf_flags |= ELF_LINK_REF_REGULAR_STRONG;
      }
      // A regular object's symbol goes into the dynamic table if the output is shared, or if a
      // shared object seen earlier defines or uses the name.
      must_be_dynamic = shared_output(context)
                        || (entry->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_DYNAMIC)) != 0;
    } else {
      entry->elf_flags |= definition ? ELF_LINK_DEF_DYNAMIC : ELF_LINK_REF_DYNAMIC;
      // The mirror case: a shared object's symbol matters once a regular object has mentioned it.
      // It is also needed when its strong alias is already dynamic, so that the pair stays
      // together.
      must_be_dynamic = (entry->elf_flags & (ELF_LINK_DEF_REGULAR | ELF_LINK_REF_REGULAR)) != 0
                        || (!weak_set_here && entry->weak_definition != nullptr
                            && entry->weak_definition->dynamic_index != -1);
    }
    if (definition || entry->link.link_kind == link_common) {
      // This may still change must_be_dynamic, so it has to come before the dynamic index is
      // assigned.
      if (!elf_link_add_default_version(file, context, entry, name, &symbol, &facts.section,
                                        &facts.value, &must_be_dynamic, facts.override,
                                        needed_if_referenced))
        return false;
    }
    const char *at = std::strchr(name, '@');
    if (!dynamic && definition && at != nullptr && at[1] != '@') {
      // Reserving once for all symbols still to come avoids growing the list later.
      if (non_default.capacity() == 0)
        non_default.reserve(remaining + 1);
      non_default.push_back(entry);
    }
    if (must_be_dynamic) {
      if (entry->dynamic_index == -1) {
        if (!record_dynamic(entry))
          return false;
        // The strong alias is recorded along with the weak name. This is skipped when the field
        // was set as a list link a moment ago, since it then names an unrelated symbol.
        elf_link_entry *alias = entry->weak_definition;
        if (!weak_set_here && alias != nullptr && alias->dynamic_index == -1
            && !record_dynamic(alias))
          return false;
      } else {
        // The symbol got a dynamic index earlier, but its visibility may have been narrowed since,
        // and an internal or hidden symbol must not be exported.
        unsigned visibility = elf_visibility(entry->other);
        if ((visibility == STV_INTERNAL || visibility == STV_HIDDEN)
            && backend->hide_symbol != nullptr)
          backend->hide_symbol(context, entry, true);
      }
    }
    // A regular object uses a definition of this postponed shared object, so the output now really
    // needs it.
    if (needed_if_referenced && definition && (entry->elf_flags & ELF_LINK_REF_REGULAR) != 0)
      return add_needed_soname();
    return true;
  }

  // Step 5: a plain name defined like n@V becomes indirect to it.
  void non_default_versions()
  {
    elf_file_data *data = elf_data(file);
    auto **slots = reinterpret_cast<elf_link_entry **>(data->symbol_link_entries);
    for (elf_link_entry *versioned : non_default) {
      kaz_link_kind kind = versioned->link.link_kind;
      if (kind != link_defined && kind != link_defined_weak)
        continue;
      const char *name = versioned->link.root.name;
      const char *at = std::strchr(name, '@');
      if (at == nullptr)
        continue;
      std::string base(name, static_cast<std::size_t>(at - name));
      auto *plain = reinterpret_cast<elf_link_entry *>(
          kaz_link_lookup(context->link_table, base.c_str(), false, false, false));
      // Kind, value and section must all agree. A plain name defined elsewhere is a separate
      // symbol and stays as it is.
      if (plain == nullptr || plain->link.link_kind != kind
          || plain->link.u.def.def_value != versioned->link.u.def.def_value
          || plain->link.u.def.def_section != versioned->link.u.def.def_section)
        continue;
      // Hiding comes before the kind is changed, while the plain entry is still an ordinary
      // definition; its remaining facts are then carried over by the copy hook.
      if (backend->hide_symbol != nullptr)
        backend->hide_symbol(context, plain, true);
      plain->link.link_kind = link_indirect;
      plain->link.u.indirect.link_target = &versioned->link;
      plain->link.u.indirect.warning_text = nullptr;
      if (backend->copy_indirect_symbol != nullptr)
        backend->copy_indirect_symbol(backend, versioned, plain);
      std::size_t count = global_count();
      // Relocations reach symbols through these slots, so any that held the plain entry are
      // redirected to the versioned one.
      for (std::size_t i = 0; i < count; i++)
        if (slots[i] == plain)
          slots[i] = versioned;
    }
  }

  std::size_t global_count() const
  {
    elf_file_data *data = elf_data(file);
    const elf_section_header &header = dynamic && data->dynsym_index != 0 ? data->dynsym_header
                                                                           : data->symtab_header;
    std::size_t total = header.sh_size / 16;
    std::size_t first = data->bad_symbol_table ? 0 : header.sh_info;
    return first > total ? 0 : total - first;
  }

  // Step 7: each weak definition learns its strong alias.
  bool weak_aliases()
  {
    elf_file_data *data = elf_data(file);
    auto **slots = reinterpret_cast<elf_link_entry **>(data->symbol_link_entries);
    std::size_t count = global_count();
    // Each entry is unlinked before it is examined, and the entry that points to itself ends the
    // list. The field must be cleared even when no alias is found, or the old list link would pass
    // for one.
    while (weak_list != nullptr) {
      elf_link_entry *weak = weak_list;
      weak_list = weak->weak_definition == weak ? nullptr : weak->weak_definition;
      weak->weak_definition = nullptr;
      kaz_link_kind kind = weak->link.link_kind;
      if (kind != link_defined && kind != link_defined_weak && kind != link_common
          && kind != link_indirect) {
        kaz_report_assertion("elflink", __LINE__);
        continue;
      }
      // Commons and indirect entries have no section and value of their own to compare, so they
      // are left without an alias.
      if (kind != link_defined && kind != link_defined_weak)
        continue;
      for (std::size_t i = 0; i < count; i++) {
        elf_link_entry *other = slots[i];
        // An alias is a strong definition at the same section and offset: with weak "w" and strong
        // "s" both at offset 0x20 of one section, w learns s. The first match is taken.
        if (other == nullptr || other == weak || other->link.link_kind != link_defined
            || other->link.u.def.def_section != weak->link.u.def.def_section
            || other->link.u.def.def_value != weak->link.u.def.def_value)
          continue;
        weak->weak_definition = other;
        // If one of the two names is in the dynamic symbol table the other must be too, so that
        // both can be kept at one address at run time.
        if (weak->dynamic_index != -1 && other->dynamic_index == -1 && !record_dynamic(other))
          return false;
        if (other->dynamic_index != -1 && weak->dynamic_index == -1 && !record_dynamic(weak))
          return false;
        break;
      }
    }
    return true;
  }

  // Step 8: the back end counts what each relocation needs.
  bool check_relocs()
  {
    if (reader || dynamic || !same_creator() || backend->check_relocs == nullptr)
      return true;
    bool strip_debug = context->strip_mode == strip_all || context->strip_mode == strip_debugger;
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section) {
      if ((section->section_flags & SECTION_RELOC) == 0 || section->reloc_total == 0)
        continue;
      if (strip_debug && (section->section_flags & SECTION_DEBUG_INFO) != 0)
        continue;
      if (section->output_section_of == &kaz_abs_section)
        continue;
      bool keep = (context->link_flags & kaz_link_flags::keep_memory) != 0;
      elf_reloc_fields *relocs = elf_link_read_relocs(file, section, nullptr, nullptr, keep);
      // Sections without relocations were skipped above, so null can only mean failure here.
      if (relocs == nullptr)
        return false;
      bool checked = backend->check_relocs(file, context, section, relocs);
      // Cached relocations belong to the section data and stay; a heap copy is freed at once,
      // before the result of the check is looked at.
      if (relocs != elf_section_of(section)->cached_relocs)
        std::free(relocs);
      if (!checked)
        return false;
    }
    return true;
  }

  // Step 9: ".stab" with its ".stabstr" joins the link's merged stabs.
  bool merge_stabs()
  {
    if ((context->link_flags & kaz_link_flags::traditional_format) != 0 || !elf_creator
        || context->strip_mode == strip_all || context->strip_mode == strip_debugger)
      return true;
    kaz_section *stab = kaz_find_section(file, ".stab");
    kaz_section *stabstr = kaz_find_section(file, ".stabstr");
    if (stab == nullptr || stabstr == nullptr || (stab->section_flags & SECTION_MERGEABLE) != 0
        || stab->output_section_of == &kaz_abs_section)
      return true;
    void **slot = &elf_section_of(stab)->special_info;
    if (!kaz_stabs_link_section(file, &table->stabs_info, stab, stabstr, slot))
      return false;
    // A filled slot means the section was taken into the merge. Only then is its kind changed, so
    // a declined section is still handled as ordinary contents.
    if (*slot != nullptr)
      kaz_set_section_kind(stab, kaz_contents_stabs);
    return true;
  }

  // Step 10: mergeable sections are offered to the link's merge.
  bool offer_mergeable_sections()
  {
    if ((context->link_flags & kaz_link_flags::relocatable_output) != 0)
      return true;
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section) {
      if ((section->section_flags & SECTION_MERGEABLE) == 0
          || section->output_section_of == &kaz_abs_section)
        continue;
      void **slot = &elf_section_of(section)->special_info;
      if (!kaz_merge_add_section(file, &table->merge_info, section, slot))
        return false;
      // As with stabs, the kind changes only if the merge accepted the section and filled its
      // slot.
      if (*slot != nullptr)
        kaz_set_section_kind(section, kaz_contents_mergeable);
    }
    return true;
  }

  // Runs the steps in the order they depend on each other and stops at the first failure. Entries
  // already made in the link table are not taken back, so a false result leaves it partly filled.
  bool add()
  {
    // A shared object cannot become part of a relocatable output, and its dynamic facts fit only a
    // link table of its own vector.
    if (dynamic && ((context->link_flags & kaz_link_flags::relocatable_output) != 0
                    || !same_creator()))
      return fail(kaz_err_bad_operation);
    if (!warning_sections())
      return false;
    if (!dynamic) {
      // A shared output needs its dynamic sections before symbols are added, since must_be_dynamic
      // entries are recorded during that step. The first suitable regular object creates them.
      if (shared_output(context) && table != nullptr && !table->dynamic_sections_created
          && same_creator() && !elf_link_create_dynamic_sections(file, context))
        return false;
    } else {
      bool done = false;
      if (!dynamic_bookkeeping(&done))
        return false;
      if (done)
        return true;
    }
    if (!symbols())
      return false;
    non_default_versions();
    // The version table is needed only while names are being built, so its memory is freed before
    // the relocation scan.
    versym.reset();
    if (!weak_aliases() || !check_relocs())
      return false;
    if (!reader && !dynamic && table != nullptr
        && (!merge_stabs() || !offer_mergeable_sections()))
      return false;
    if (table != nullptr) {
      auto *loaded = static_cast<loaded_entry *>(kaz_pool_alloc(file, sizeof(loaded_entry)));
      if (loaded == nullptr)
        return false;
      // The file joins the list only after every step has succeeded, and at the front, so the list
      // runs from the newest input to the oldest.
      loaded->loaded_file = file;
      loaded->next_loaded = table->loaded_list;
      table->loaded_list = loaded;
    }
    return true;
  }
};

} // namespace

bool elf_link_add_object_symbols(kaz_file *file, kaz_link_context *context)
{
  // object_adder reads the ELF data and back end without further tests, so both conditions must
  // hold before it is built.
  if (!elf_is_elf_file(file) || file->format_data == nullptr)
    return fail(kaz_err_wrong_format);
  object_adder adder(file, context);
  return adder.add();
}

// Prepares the entry for a symbol that the linker itself will define by assignment. It is marked
// as regularly defined and, where shared objects are involved, given a dynamic index. With a table
// that is not ELF there is nothing to prepare. PROVIDE marks an assignment meant to apply only
// where it is needed.
bool elf_link_record_assignment(kaz_file *, kaz_link_context *context, const char *name,
                                bool provide)
{
  if (!elf_is_elf_vector(context->link_table->creator_vector))
    return true;
  auto *entry = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(context->link_table, name, true, true, false));
  if (entry == nullptr)
    return false;
  if (entry->link.link_kind == link_new)
    entry->elf_flags &= ~ELF_LINK_NON_ELF;
  bool dynamic_only = (entry->elf_flags & ELF_LINK_DEF_DYNAMIC) != 0
                      && (entry->elf_flags & ELF_LINK_DEF_REGULAR) == 0;
  if (dynamic_only) {
    // A provided symbol that only a shared object defines is put back to undefined, so the
    // provided value can take effect. For a plain assignment the version is cleared instead, since
    // it belonged to the shared object's definition.
    if (provide)
      entry->link.link_kind = link_undefined;
    else
      entry->version_info = nullptr;
  }
  entry->elf_flags |= ELF_LINK_DEF_REGULAR;
  // The index is needed when a shared object defines or uses the name, or when the output is
  // itself shared. An entry that already has one is left alone.
  if (((entry->elf_flags & (ELF_LINK_DEF_DYNAMIC | ELF_LINK_REF_DYNAMIC)) != 0
       || shared_output(context))
      && entry->dynamic_index == -1) {
    if (!kaz_elf_record_dynamic_symbol(context, entry))
      return false;
    // The strong alias goes in together with the weak name, the same rule that elf_facts and
    // weak_aliases keep.
    elf_link_entry *alias = entry->weak_definition;
    if (alias != nullptr && alias->dynamic_index == -1
        && !kaz_elf_record_dynamic_symbol(context, alias))
      return false;
  }
  return true;
}
