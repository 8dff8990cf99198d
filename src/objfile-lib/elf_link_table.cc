// The ELF link table: its entries and their initial ELF facts, the generic
// hooks that copy an indirect symbol's facts and hide a symbol, the needed
// lists of a link and the DT_NEEDED names of one file, and the section
// cache of local symbols.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/merge_sections.h"
#include "objfile-lib/stabs_merge.h"
#include "support/checked_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

// A caller with a larger entry type passes memory it has allocated; null asks for a plain
// elf_link_entry from the table's pool. The base constructor runs before the ELF fields are set,
// and null is returned if either step fails.
kaz_hash_entry *kaz_elf_new_link_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                       const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(elf_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_link_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  // The hash table is the first member of the link table, which is the
  // first member of the ELF one.
  auto *elf_table = reinterpret_cast<elf_link_table *>(table);
  auto *elf = reinterpret_cast<elf_link_entry *>(entry);
  elf->symbol_index = -1;
  // -1 means not dynamic, and the sizing code tests for exactly this value.
  elf->dynamic_index = -1;
  elf->dynamic_name_index = 0;
  elf->name_hash = 0;
  elf->weak_definition = nullptr;
  elf->version_info = nullptr;
  elf->section_pointers = nullptr;
  elf->vtable_entries_size = 0;
  elf->vtable_entries_used = nullptr;
  elf->vtable_parent = nullptr;
  // Before sizing this is the starting count. kaz_elf32_size_dynamic_sections later copies
  // init_offset over init_refcount, so an entry made after that starts with no offset instead of a
  // count.
  elf->got = elf_table->init_refcount;
  elf->plt = elf_table->init_refcount;
  elf->size = 0;
  elf->type = 0;
  elf->other = 0;
  // Each entry starts as if no ELF input had seen it. One that still carries the flag at sizing
  // has its regular flags worked out by elf_fix_symbol_flags.
  elf->elf_flags = ELF_LINK_NON_ELF;
  // Once one name with a version mark has been seen the flag stays set, which spares later names
  // the search.
  if (!elf_table->versioned_names && std::strchr(name, '@') != nullptr)
    elf_table->versioned_names = true;
  return entry;
}

bool kaz_elf_link_table_init(elf_link_table *table, kaz_file *output,
                             kaz_hash_entry_constructor constructor)
{
  const elf_backend_record *backend = elf_backend(output);
  table->dynamic_sections_created = false;
  table->dynamic_object = nullptr;
  // A back end that counts references starts at 0; one that does not starts at -1, the same value
  // as "no offset".
  table->init_refcount = (backend->backend_flags & ELF_BACKEND_CAN_REFCOUNT) != 0 ? 0 : -1;
  table->init_offset = -1;
  // Starts at 1 because index 0 of an ELF dynamic symbol table is the null symbol.
  table->dynamic_symbol_count = 1;
  table->dynamic_strings = nullptr;
  table->bucket_count = 0;
  table->needed_list = nullptr;
  table->got_symbol = nullptr;
  table->stabs_info = nullptr;
  table->merge_info = nullptr;
  table->eh_frame_info = {};
  table->local_dynamic_symbols = nullptr;
  table->runpath_list = nullptr;
  table->tls_segment = {};
  table->loaded_list = nullptr;
  table->versioned_names = false;
  bool made = kaz_link_table_init(&table->root, output, constructor);
  // Set after the base initialisation so that this value stands. kaz_elf_link_table_free and
  // made_by_elf rely on it before they treat the table as an ELF one.
  table->root.table_kind = 1;
  // The sizing's walks that need no order go through the entries in the
  // order they were made.
  if (made)
    kaz_hash_keep_made_order(&table->root.table);
  return made;
}

// The caller owns the result and gives it back through kaz_elf_link_table_free. If initialisation
// fails, the block is freed here and null returned.
kaz_link_hash_table *kaz_elf_new_link_table(kaz_file *output)
{
  auto *table = static_cast<elf_link_table *>(kaz_zalloc(sizeof(elf_link_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_elf_link_table_init(table, output, kaz_elf_new_link_entry)) {
    std::free(table);
    return nullptr;
  }
  return &table->root;
}

void kaz_elf_link_table_free(kaz_link_hash_table *table)
{
  // The ELF parts are released first, while the table that points to them still exists. A table of
  // another kind has none of these members and goes straight to the generic function.
  if (table->table_kind == 1) {
    auto *elf = reinterpret_cast<elf_link_table *>(table);
    if (elf->dynamic_strings != nullptr)
      elf_strtab_delete(elf->dynamic_strings);
    kaz_merge_free_tables(elf->merge_info);
    kaz_stabs_free_tables(elf->stabs_info);
    elf_eh_frame_free(&elf->eh_frame_info);
  }
  generic_link_table_free(table);
}

// The reference flags are merged for any pair. The GOT and PLT values and the dynamic index move
// only when the second entry really is indirect, which lets elf_fix_symbol_flags use the hook for
// a weak symbol and its definition.
void kaz_elf_copy_indirect_symbol(const elf_backend_record *backend, elf_link_entry *direct,
                                  elf_link_entry *indirect)
{
  direct->elf_flags |= indirect->elf_flags
                       & (ELF_LINK_REF_REGULAR | ELF_LINK_REF_DYNAMIC
                          | ELF_LINK_REF_REGULAR_STRONG | ELF_LINK_NON_GOT_REFERENCE);
  if (indirect->link.link_kind != link_indirect)
    return;
  // Below this a count is no reference at all.
  std::int32_t unused = (backend->backend_flags & ELF_BACKEND_CAN_REFCOUNT) != 0 ? 1 : 0;
  // With counting, a direct entry at 0 and an indirect one at 3 trade places, so the direct one
  // ends with 3. If both are in use the direct value is kept and the clash reported, since the two
  // are not added up.
  if (direct->got < unused)
    std::swap(direct->got, indirect->got);
  else if (indirect->got >= unused)
    kaz_report_assertion("elflink", __LINE__);
  if (direct->plt < unused)
    std::swap(direct->plt, indirect->plt);
  else if (indirect->plt >= unused)
    kaz_report_assertion("elflink", __LINE__);
  // The index and the name's string reference move together, so nothing is held or released. The
  // hash is made from the direct entry's name up to the '@', so "foo@@V1" hashes as "foo".
  if (direct->dynamic_index == -1) {
    direct->dynamic_index = indirect->dynamic_index;
    direct->dynamic_name_index = indirect->dynamic_name_index;
    direct->name_hash = kaz_elf_hash_prefix(direct->link.root.name, '@');
    indirect->dynamic_index = -1;
    indirect->dynamic_name_index = 0;
  } else if (indirect->dynamic_index != -1) {
    kaz_report_assertion("elflink", __LINE__);
  }
}

// Without force_local the symbol only loses its PLT entry and can stay dynamic. With it the symbol
// also leaves the dynamic table and gives up its reference to its name; the test on the index
// keeps a second call from releasing that twice.
void kaz_elf_hide_symbol(kaz_link_context *context, elf_link_entry *entry, bool force_local)
{
  elf_link_table *table = elf_link_table_of(context);
  entry->plt = table != nullptr ? table->init_offset : -1;
  entry->elf_flags &= ~ELF_LINK_NEEDS_PLT;
  if (!force_local)
    return;
  entry->elf_flags |= ELF_LINK_FORCED_LOCAL;
  if (entry->dynamic_index != -1) {
    entry->dynamic_index = -1;
    if (table != nullptr && table->dynamic_strings != nullptr)
      elf_strtab_release(table->dynamic_strings, entry->dynamic_name_index);
  }
}

namespace {

bool is_elf_object(const kaz_file *file)
{
  return elf_is_elf_file(file) && file->file_format == kaz_format_object
         && file->format_data != nullptr;
}

} // namespace

// A file that is not an ELF object is passed over silently, because elf_data may be used only
// after is_elf_object has said yes.
void kaz_elf_set_needed_name(kaz_file *file, const char *name)
{
  if (is_elf_object(file))
    elf_data(file)->needed_name = name;
}

void kaz_elf_set_needed_soname(kaz_file *file, const char *name)
{
  if (is_elf_object(file))
    elf_data(file)->needed_soname = name;
}

const char *kaz_elf_needed_name(kaz_file *file)
{
  return is_elf_object(file) ? elf_data(file)->needed_name : nullptr;
}

namespace {

// Both sides must be ELF: the table, or the cast to elf_link_table would be wrong, and the
// output's target.
bool made_by_elf(kaz_file *output, kaz_link_context *context)
{
  return context->link_table != nullptr && context->link_table->table_kind == 1
         && elf_is_elf_vector(output->file_vector);
}

} // namespace

needed_entry *kaz_elf_link_needed_list(kaz_file *output, kaz_link_context *context)
{
  return made_by_elf(output, context) ? elf_link_table_of(context)->needed_list : nullptr;
}

needed_entry *kaz_elf_link_runpath_list(kaz_file *output, kaz_link_context *context)
{
  return made_by_elf(output, context) ? elf_link_table_of(context)->runpath_list : nullptr;
}

// A file that is not an ELF object, or has no ".dynamic" contents, succeeds with an empty list.
// Nodes come from the file's pool, so the caller does not free them singly. After a failure the
// list may hold the names found so far.
bool kaz_elf_file_needed_list(kaz_file *file, needed_entry **list)
{
  *list = nullptr;
  if (!is_elf_object(file))
    return true;
  kaz_section *dynamic = kaz_find_section(file, ".dynamic");
  if (dynamic == nullptr || dynamic->stored_size == 0)
    return true;
  unique_malloc_ptr<unsigned char> bytes(static_cast<unsigned char *>(kaz_alloc(dynamic->stored_size)));
  if (bytes == nullptr
      || !kaz_read_section_contents(file, dynamic, bytes.get(), 0, dynamic->stored_size))
    return false;
  elf_section_data *section_data = elf_section_of(dynamic);
  if (section_data == nullptr)
    return false;
  // The section's link field gives the index of the string table in which the name offsets are
  // looked up.
  unsigned strings = section_data->this_header.sh_link;
  const elf_size_record *sizes = elf_backend(file)->size_record;
  // Whole entries only: a trailing part of one is not read.
  for (std::uint32_t offset = 0; offset + sizes->dyn_size <= dynamic->stored_size;
       offset += sizes->dyn_size) {
    elf_dyn_entry entry;
    sizes->dyn_in(file, bytes.get() + offset, &entry);
    // Tag 0 is DT_NULL, which ends the table even if bytes follow; tag 1 is DT_NEEDED, the only
    // one gathered.
    if (entry.d_tag == 0)
      break;
    if (entry.d_tag != 1)
      continue;
    const char *name = kaz_elf_string_at(file, strings, entry.d_val);
    if (name == nullptr)
      return false;
    auto *node = static_cast<needed_entry *>(kaz_pool_alloc(file, sizeof(needed_entry)));
    if (node == nullptr)
      return false;
    node->by = file;
    node->name = name;
    // Each node goes to the front, so names come out in reverse: entries for a, then b, give the
    // list b, a.
    node->next = *list;
    *list = node;
  }
  return true;
}

kaz_section *kaz_elf_symbol_section(kaz_file *file, elf_symbol_section_cache *cache,
                                    kaz_section *default_section, unsigned long index)
{
  // The mask picks a slot by the low bits of the index, which needs a cache size that is a power
  // of two. Symbols with equal low bits share a slot, and the newer one replaces the older.
  unsigned slot = index & (elf_symbol_cache_size - 1);
  if (cache->file == file && cache->indexes[slot] == index)
    return cache->sections[slot];
  // Indexes mean something only within one file, so a new file clears all slots. The filler ~0ul
  // keeps an untouched slot from matching a real index such as 0.
  if (cache->file != file) {
    for (unsigned long &known : cache->indexes)
      known = ~0ul;
    cache->file = file;
  }
  elf_file_data *data = elf_data(file);
  elf_symbol_fields symbol;
  if (kaz_elf_read_elf_symbols(file, &data->symtab_header, 1, index, &symbol, nullptr, nullptr)
      == nullptr)
    return nullptr;
  kaz_section *section = default_section;
  // Reserved section indexes keep the default section, except when the symbol is marked as having
  // an extended index, whose number is real whatever its value. An index for which no section is
  // found also falls back to the default.
  if (symbol.shndx_extended || elf_is_real_index(symbol.st_shndx)) {
    kaz_section *found = kaz_elf_section_of_index(file, symbol.st_shndx);
    if (found != nullptr)
      section = found;
  }
  // Written only after the symbol was read, so a failed read leaves no false match in the slot.
  cache->indexes[slot] = index;
  cache->sections[slot] = section;
  return section;
}
