// The archive search every linker without one of its own uses: the names
// the link still wants are walked on the undefined list and looked up in a
// table made from the archive's map, and each member that may define one
// is put to the caller's member check.  The generic check links a member
// that defines a wanted name and turns a wanted name into a common one
// when the member only has it as a common symbol.

#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

#include <cstdio>
#include <cstring>

namespace {

// A member linked, or not an object: never looked at again.
constexpr unsigned pass_done = 0xffffffffu;

struct map_node {
  map_node *next;
  unsigned map_index;
};

// One name of the archive map and every map entry of that name, in map
// order.
struct map_name_entry {
  kaz_hash_entry root;
  map_node *first;
  map_node *last;
};

kaz_hash_entry *map_name_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                   const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(map_name_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *named = reinterpret_cast<map_name_entry *>(entry);
  named->first = nullptr;
  named->last = nullptr;
  return entry;
}

// The archive map as a table by name, released with the guard.
struct map_table {
  kaz_hash_table table{};
  bool made = false;

  ~map_table()
  {
    if (made)
      kaz_hash_release(&table);
  }

  bool build(const kaz_archive_data *data)
  {
    if (!kaz_hash_setup(&table, map_name_new_entry))
      return false;
    made = true;
    for (unsigned i = 0; i < data->map_entry_count; i++) {
      auto *named = reinterpret_cast<map_name_entry *>(
          kaz_hash_lookup(&table, data->map_entries[i].name, true, false));
      if (named == nullptr)
        return false;
      auto *node = static_cast<map_node *>(kaz_hash_pool_alloc(&table, sizeof(map_node)));
      if (node == nullptr)
        return false;
      node->next = nullptr;
      node->map_index = i;
      if (named->last != nullptr)
        named->last->next = node;
      else
        named->first = node;
      named->last = node;
    }
    return true;
  }

  map_name_entry *find(const char *name)
  {
    return reinterpret_cast<map_name_entry *>(kaz_hash_lookup(&table, name, false, false));
  }
};

bool still_wanted(const kaz_link_entry *entry)
{
  return entry->link_kind == link_undefined || entry->link_kind == link_common;
}

// The map's entries for NAME, or with auto-import for "__imp_" NAME.
bool map_entries_for(map_table &map, const kaz_link_context *context, const char *name,
                     map_name_entry **found)
{
  *found = map.find(name);
  if (*found != nullptr || context->auto_import == 0)
    return true;
  std::size_t size = std::strlen(name) + 10;
  unique_malloc_ptr<char> imported(static_cast<char *>(kaz_alloc(size)));
  if (imported == nullptr)
    return false;
  std::snprintf(imported.get(), size, "__imp_%s", name);
  *found = map.find(imported.get());
  return true;
}

} // namespace

bool kaz_link_search_archive(kaz_file *archive, kaz_link_context *context,
                             kaz_member_check_fn member_check)
{
  if (!archive->has_map) {
    if (kaz_open_next_member(archive, nullptr) == nullptr)
      return true;
    kaz_record_error(kaz_err_no_archive_map);
    return false;
  }
  kaz_archive_data *data = kaz_archive_data_of(archive);
  if (data == nullptr) {
    kaz_record_error(kaz_err_no_archive_map);
    return false;
  }
  map_table map;
  if (!map.build(data))
    return false;

  kaz_link_hash_table *table = context->link_table;
  unsigned pass = archive->archive_pass + 1;
  // The link that leads to the current entry, so spent entries can be cut
  // out of the list.  Entries the members add arrive at the end and are
  // reached by the same walk.
  kaz_link_entry **link = &table->undefined_head;
  while (*link != nullptr) {
    kaz_link_entry *entry = *link;
    if (!still_wanted(entry)) {
      if (entry == table->undefined_tail) {
        link = &entry->undefined_next;
        continue;
      }
      *link = entry->undefined_next;
      // Off the list, but still marked as referenced.
      entry->undefined_next = entry;
      continue;
    }
    map_name_entry *named = nullptr;
    if (!map_entries_for(map, context, entry->root.name, &named))
      return false;
    for (map_node *node = named == nullptr ? nullptr : named->first;
         node != nullptr && still_wanted(entry); node = node->next) {
      kaz_file *member = archive->file_vector->member_at_map_index(archive, node->map_index);
      if (member == nullptr)
        return false;
      if (member->archive_pass == pass_done || member->archive_pass == pass)
        continue;
      if (!kaz_recognize_format(member, kaz_format_object)) {
        member->archive_pass = pass_done;
        continue;
      }
      bool needed = false;
      if (!member_check(member, context, &needed))
        return false;
      if (needed) {
        member->archive_pass = pass_done;
        // Members passed over earlier in this search may be wanted now.
        pass++;
      } else {
        member->archive_pass = pass;
      }
    }
    // The entry may have been cut from the list by a nested change; step
    // from wherever it now stands.
    if (*link == entry)
      link = &entry->undefined_next;
  }
  archive->archive_pass = pass;
  return true;
}

namespace {

bool pulls_members(const kaz_symbol *symbol)
{
  return (symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0
         || (symbol->symbol_flags & (SYM_GLOBAL | SYM_INDIRECT | SYM_WEAK)) != 0;
}

// A wanted name that a member only has as a common symbol becomes a common
// entry of that size, with its section in the file that wanted it.
bool make_common_from_member(kaz_link_hash_table *table, kaz_link_entry *entry,
                             const kaz_symbol *symbol)
{
  kaz_file *referrer = entry->u.undef.first_referrer;
  auto *info = static_cast<kaz_link_common_info *>(
      kaz_hash_pool_alloc(&table->table, sizeof(kaz_link_common_info)));
  if (info == nullptr)
    return false;
  kaz_vma size = symbol->symbol_value + symbol->symbol_section->section_vma;
  unsigned power = kaz_floor_log2(size);
  info->align_log2 = power > 4 ? 4 : power;
  const char *name = symbol->symbol_section == &kaz_com_section
                         ? "COMMON"
                         : symbol->symbol_section->section_name;
  kaz_section *section = kaz_make_section_or_existing(referrer, name);
  if (section == nullptr || !kaz_store_section_flags(referrer, section, SECTION_ALLOC))
    return false;
  info->section = section;
  entry->link_kind = link_common;
  entry->u.common.common_size = size;
  entry->u.common.common_info = info;
  return true;
}

bool generic_member_needed(kaz_file *member, kaz_link_context *context, bool *needed, bool collect)
{
  *needed = false;
  if (!generic_load_input_symbols(member))
    return false;
  kaz_link_hash_table *table = context->link_table;
  kaz_symbol **symbols = member->output_symbols;
  for (unsigned i = 0; i < member->symbol_count; i++) {
    kaz_symbol *symbol = symbols[i];
    if (!pulls_members(symbol))
      continue;
    kaz_link_entry *entry = kaz_link_lookup(table, symbol->symbol_name, false, false, true);
    if (entry == nullptr || !still_wanted(entry))
      continue;
    bool common = (symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0;
    if (!common) {
      if (!context->hooks->archive_member_needed(context, member, symbol->symbol_name))
        return false;
      if (!generic_enter_symbols(member, context, member->symbol_count, symbols, collect))
        return false;
      *needed = true;
      return true;
    }
    if (entry->link_kind == link_undefined) {
      if (entry->u.undef.first_referrer == nullptr) {
        // The caller made the entry itself: it wants the member linked.
        if (!context->hooks->archive_member_needed(context, member, symbol->symbol_name))
          return false;
        *needed = true;
        return true;
      }
      if (!make_common_from_member(table, entry, symbol))
        return false;
      continue;
    }
    kaz_vma size = symbol->symbol_value + symbol->symbol_section->section_vma;
    if (size > entry->u.common.common_size)
      entry->u.common.common_size = size;
  }
  return true;
}

} // namespace

bool generic_member_check(kaz_file *member, kaz_link_context *context, bool *needed)
{
  return generic_member_needed(member, context, needed, false);
}

bool generic_member_check_collect(kaz_file *member, kaz_link_context *context, bool *needed)
{
  return generic_member_needed(member, context, needed, true);
}
