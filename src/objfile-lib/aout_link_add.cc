// The a.out link table and the adding of an a.out object's symbols to a
// link: every external raw symbol goes into the table by its type, and an
// archive member is pulled in only when it defines a symbol the link still
// lacks (or, by the common rule, one it only has as a common).

#include <cstdlib>
#include <cstring>

#include "objfile-lib/generic_link.h"
#include "objfile-lib/aout_link.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"

namespace {

bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// With this flag set the raw symbols stay loaded and the link table is not asked to copy their
// names; without it the names are copied and the raw symbols freed.
bool keep_memory(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::keep_memory) != 0;
}

unsigned default_align_power(const kaz_file *file)
{
  return kaz_arch_record_of(file)->section_align_log2;
}

bool is_stab(std::uint8_t type) { return (type & N_STAB) != 0; }

// Relies on the weak definition types having consecutive numbers; N_WEAKU, a weak reference, lies
// outside the range.
bool is_weak_definition(std::uint8_t type) { return type >= N_WEAKA && type <= N_WEAKB; }

// How one raw type enters the table; a null section skips the symbol.
struct symbol_entry_kind {
  kaz_section *section = nullptr;
  std::uint32_t flags = 0;
  // The value is taken relative to the section's address.
  bool relative = false;
  // The next raw entry's name is the target (or, for a warning, the
  // symbol, this one's name being the text).
  bool takes_next = false;
  bool skip_next = false;
};

symbol_entry_kind kind_of(const aout_file_data *data, const aout_nlist &entry)
{
  symbol_entry_kind k;
  switch (entry.n_type) {
  case N_INDR:
    // A local indirect symbol is still a pair of entries. Passing over just the first would make
    // its target look like a symbol of its own.
    k.skip_next = true;
    break;
  case N_UNDF | N_EXT:
    // An undefined external with a nonzero value is a common, and the value is its size.
    if (entry.n_value == 0) {
      k.section = &kaz_und_section;
    } else {
      k.section = &kaz_com_section;
      k.flags = SYM_GLOBAL;
    }
    break;
  case 0x13:
    k.section = &kaz_com_section;
    k.flags = SYM_GLOBAL;
    break;
  case N_ABS | N_EXT:
    k.section = &kaz_abs_section;
    k.flags = SYM_GLOBAL;
    break;
  case N_TEXT | N_EXT:
    k = {data->text_section, SYM_GLOBAL, true};
    break;
  case N_DATA | N_EXT:
  case N_SETV | N_EXT:
    k = {data->data_section, SYM_GLOBAL, true};
    break;
  case N_BSS | N_EXT:
    k = {data->bss_section, SYM_GLOBAL, true};
    break;
  case N_INDR | N_EXT:
    k = {&kaz_ind_section, SYM_GLOBAL | SYM_INDIRECT, false, true};
    break;
  case N_WEAKU:
    k = {&kaz_und_section, SYM_WEAK};
    break;
  case N_WEAKA:
    k = {&kaz_abs_section, SYM_WEAK};
    break;
  case N_WEAKT:
    k = {data->text_section, SYM_WEAK, true};
    break;
  case N_WEAKD:
    k = {data->data_section, SYM_WEAK, true};
    break;
  case N_WEAKB:
    k = {data->bss_section, SYM_WEAK, true};
    break;
  case N_SETA:
  case N_SETA | N_EXT:
    k = {&kaz_abs_section, SYM_GLOBAL | SYM_CONSTRUCTOR};
    break;
  case N_SETT:
  case N_SETT | N_EXT:
    k = {data->text_section, SYM_GLOBAL | SYM_CONSTRUCTOR, true};
    break;
  case N_SETD:
  case N_SETD | N_EXT:
    k = {data->data_section, SYM_GLOBAL | SYM_CONSTRUCTOR, true};
    break;
  case N_SETB:
  case N_SETB | N_EXT:
    k = {data->bss_section, SYM_GLOBAL | SYM_CONSTRUCTOR, true};
    break;
  case N_WARNING:
    k = {&kaz_und_section, SYM_GLOBAL | SYM_WARNING, false, true};
    break;
  default:
    // Locals, N_FN, N_SETV and the types no symbol has.
    break;
  }
  return k;
}

} // namespace

kaz_hash_entry *aout_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                    const char *name)
{
  // A caller with a larger entry type can pass in its own allocation; only a null entry is
  // allocated here, at the size of aout_link_entry. The generic part is set up next, and this
  // table's own fields last.
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(aout_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_link_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *link = reinterpret_cast<aout_link_entry *>(entry);
  link->written_flag = false;
  link->symbol_index = aout_index_unwritten;
  return entry;
}

kaz_link_hash_table *aout_32_new_link_table(kaz_file *file)
{
  auto *table = static_cast<kaz_link_hash_table *>(kaz_alloc(sizeof(kaz_link_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_link_table_init(table, file, aout_link_new_entry)) {
    std::free(table);
    return nullptr;
  }
  return table;
}

// The index i must be below external_symbol_count, which is not checked here. The name is not
// copied: unless empty, it points into the file's string table and is valid only as long as that
// is.
bool aout_raw_symbol(kaz_file *file, unsigned i, aout_nlist *entry, const char **name)
{
  const aout_file_data *data = aout_data(file);
  aout_swap_nlist_in(file, data->external_symbols + std::size_t{i} * aout_symbol_entry_bytes,
                     entry);
  // Offset 0 means no name and is accepted even without a string table.
  if (entry->n_strx == 0) {
    *name = "";
    return true;
  }
  if (data->external_strings == nullptr || entry->n_strx >= data->external_string_size)
    return fail(kaz_err_bad_value);
  *name = data->external_strings + entry->n_strx;
  return true;
}

bool aout_link_drop_symbols(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  std::free(data->external_symbols);
  data->external_symbols = nullptr;
  data->external_symbol_count = 0;
  // The names of the file's own symbols point into the strings.
  if (data->symbol_cache == nullptr) {
    std::free(data->external_strings);
    data->external_strings = nullptr;
    data->external_string_size = 0;
  }
  return true;
}

bool aout_link_add_symbols(kaz_file *file, kaz_link_context *context)
{
  aout_file_data *data = aout_data(file);
  unsigned count = data->external_symbol_count;
  // One slot for each raw symbol, at the same index, lets a raw index lead to its link entry; the
  // slots of skipped symbols stay null. At least one slot is requested, so a file without symbols
  // does not ask for zero bytes.
  auto **slots = static_cast<kaz_link_entry **>(
      kaz_pool_zalloc(file, (count == 0 ? 1 : count) * sizeof(kaz_link_entry *)));
  if (slots == nullptr)
    return false;
  data->link_symbol_entries = reinterpret_cast<void **>(slots);
  // aout_link_drop_symbols can free the strings when memory is not kept, so the table then needs
  // its own copies of the names.
  bool copy = !keep_memory(context);
  unsigned align_limit = default_align_power(file);

  for (unsigned i = 0; i < count; i++) {
    slots[i] = nullptr;
    aout_nlist entry;
    const char *name;
    if (!aout_raw_symbol(file, i, &entry, &name))
      return false;
    if (is_stab(entry.n_type))
      continue;
    symbol_entry_kind k = kind_of(data, entry);
    if (k.skip_next) {
      i++;
      continue;
    }
    if (k.section == nullptr)
      continue;
    const char *string = nullptr;
    if (k.takes_next) {
      // A pair cut off by the end of the table, such as one starting at entry 4 of 5, has no
      // second half to read and is dropped.
      if (i + 1 >= count) {
        kaz_report_assertion("aoutx", __LINE__);
        continue;
      }
      aout_nlist next;
      const char *next_name;
      if (!aout_raw_symbol(file, i + 1, &next, &next_name))
        return false;
      // A warning is stored with its text first and its symbol second, the reverse of an indirect
      // symbol and its target, so the names trade places.
      if (entry.n_type == N_WARNING) {
        string = name;
        name = next_name;
      } else {
        string = next_name;
      }
    }
    kaz_vma value = entry.n_value;
    // The link table takes offsets within sections: a text symbol at 0x1234 with the text at
    // 0x1000 enters as 0x234.
    if (k.relative)
      value -= k.section->section_vma;
    if (!_kaz_generic_link_add_one_symbol(context, file, name, k.flags, k.section, value, string,
                                          copy, false, &slots[i]))
      return false;

    kaz_link_entry *added = slots[i];
    if (added != nullptr) {
      // The alignment of a common is capped at the section alignment of the file's architecture.
      if (added->link_kind == link_common && added->u.common.common_info != nullptr
          && added->u.common.common_info->align_log2 > align_limit)
        added->u.common.common_info->align_log2 = align_limit;
      if (added->link_kind == link_new) {
        // Only a set element can leave its entry new.
        if ((k.flags & SYM_CONSTRUCTOR) == 0)
          kaz_report_assertion("aoutx", __LINE__);
        slots[i] = nullptr;
      }
    }
    // The second entry of a pair is used up. Its slot stays null, and the link entry sits in the
    // slot of the first.
    if (k.takes_next)
      i++;
  }
  return true;
}

namespace {

// A refusal by the hook comes back as false, which ends the scan as a failure rather than passing
// the symbol over.
bool pull_in(kaz_file *member, kaz_link_context *context, const char *name, bool *needed)
{
  if (!context->hooks->archive_member_needed(context, member, name))
    return false;
  *needed = true;
  return true;
}

// Whether a member's definition of a symbol that is common in the link is
// passed over, by the context's choice: 1 passes text definitions, 2 data
// definitions, anything else every definition.
bool common_skips_definition(const kaz_link_context *context, std::uint8_t type)
{
  switch (context->common_archive_skip) {
  case 1:
    return type == (N_TEXT | N_EXT);
  case 2:
    // Every type but text counts as data here, including bss, absolute and indirect definitions.
    return type != (N_TEXT | N_EXT);
  default:
    return true;
  }
}

// Makes the undefined ENTRY a common of SIZE, as a member's common
// declaration asks.
bool make_common(kaz_link_hash_table *table, kaz_file *member, kaz_link_entry *entry,
                 kaz_vma size)
{
  // The referrer is taken while the entry is still undefined, before it is rewritten below.
  kaz_file *referrer = entry->u.undef.first_referrer;
  auto *info = static_cast<kaz_link_common_info *>(
      kaz_hash_pool_alloc(&table->table, sizeof(kaz_link_common_info)));
  if (info == nullptr)
    return false;
  unsigned power = kaz_floor_log2(size);
  unsigned limit = default_align_power(member);
  // A common of 12 bytes has power 3 and so is aligned to 8, unless the limit is lower.
  info->align_log2 = power < limit ? power : limit;
  // The section is made in the file that refers to the symbol, since a common alone does not pull
  // the member in.
  info->section = kaz_make_section_or_existing(referrer, "COMMON");
  if (info->section == nullptr || !kaz_store_section_flags(referrer, info->section, SECTION_ALLOC))
    return false;
  // The entry is changed only after every step that can fail, so a failure leaves it undefined.
  entry->link_kind = link_common;
  entry->u.common.common_size = size;
  entry->u.common.common_info = info;
  return true;
}

} // namespace

// Stops at the first symbol that calls for the member. Common declarations met on the way already
// change the link table, even when the member turns out not to be needed.
bool aout_link_member_needed(kaz_file *member, kaz_link_context *context, bool *needed)
{
  *needed = false;
  aout_file_data *data = aout_data(member);
  unsigned count = data->external_symbol_count;
  for (unsigned i = 0; i < count; i++) {
    aout_nlist entry;
    const char *name;
    if (!aout_raw_symbol(member, i, &entry, &name))
      return false;
    std::uint8_t type = entry.n_type;
    // Weak definitions are let through by a test of their own because some of their type numbers
    // lack the N_EXT bit.
    if (((type & N_EXT) == 0 || is_stab(type) || type == N_FN) && !is_weak_definition(type)) {
      if (type == N_WARNING || type == N_INDR)
        i++;
      continue;
    }
    kaz_link_entry *h = kaz_link_lookup(context->link_table, name, false, false, true);
    if (h == nullptr || (h->link_kind != link_undefined && h->link_kind != link_common)) {
      if (type == (N_INDR | N_EXT))
        i++;
      continue;
    }
    if (type == (N_TEXT | N_EXT) || type == (N_DATA | N_EXT) || type == (N_BSS | N_EXT)
        || type == (N_ABS | N_EXT) || type == (N_INDR | N_EXT)) {
      if (h->link_kind == link_common && common_skips_definition(context, type))
        continue;
      return pull_in(member, context, name, needed);
    }
    if (type == (N_UNDF | N_EXT) && entry.n_value != 0) {
      if (h->link_kind == link_undefined) {
        // A reference made outside the library has no file to hold a
        // common in: the member's definition is taken instead.
        if (h->u.undef.first_referrer == nullptr)
          return pull_in(member, context, name, needed);
        if (!make_common(context->link_table, member, h, entry.n_value))
          return false;
      } else if (entry.n_value > h->u.common.common_size) {
        // An existing common grows to the larger size: 8 in the link and 16 in the member give 16,
        // while a smaller one changes nothing.
        h->u.common.common_size = entry.n_value;
      }
      continue;
    }
    // A weak definition answers an undefined reference but does not replace a common.
    if (is_weak_definition(type) && h->link_kind == link_undefined)
      return pull_in(member, context, name, needed);
  }
  return true;
}

bool aout_link_check_archive_member(kaz_file *member, kaz_link_context *context, bool *needed)
{
  *needed = false;
  // Only a.out objects are read as such; other members define nothing here.
  if (member->file_format != kaz_format_object
      || member->file_vector->format_family != kaz_format_family::aout)
    return true;
  if (!aout_load_external_symbols(member))
    return false;
  bool ok = aout_link_member_needed(member, context, needed);
  if (ok && *needed)
    ok = aout_link_add_symbols(member, context);
  // The raw symbols stay loaded only for a member that was pulled in without error while memory is
  // being kept.
  if (!ok || !keep_memory(context) || !*needed)
    aout_link_drop_symbols(member);
  return ok;
}

bool aout_32_add_link_symbols(kaz_file *file, kaz_link_context *context)
{
  switch (file->file_format) {
  case kaz_format_object: {
    if (!aout_load_external_symbols(file))
      return false;
    bool ok = aout_link_add_symbols(file, context);
    if (!keep_memory(context))
      aout_link_drop_symbols(file);
    return ok;
  }
  case kaz_format_archive:
    // The archive search is handed the callback that both judges a member and adds its symbols.
    return kaz_link_search_archive(file, context, aout_link_check_archive_member);
  default:
    return fail(kaz_err_wrong_format);
  }
}
