// The COFF link table and the adding of symbols: an object's globals,
// commons and references go into the table with the COFF type, class and
// auxiliary entries of their definitions; an archive member is pulled in
// only for a symbol that is still undefined in the link.

#include "objfile-lib/coff_link.h"
#include "objfile-lib/generic_link.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_bytes.h"

#include <cstdlib>
#include <cstring>

namespace {

// Feeds a COFF file's external symbols to the linker's hash table. coff_add_link_symbols is the
// entry: an object is loaded and walked by coff_link_add_symbols, while an archive goes to the
// generic search with coff_member_check as its callback, which loads a member, asks
// coff_member_defines_needed and adds the member on a yes. Both walks read raw entries from
// external_symbols, so these must be loaded first, and both check the auxiliary count with
// coff_symbol_fits_table before stepping over it. The back end's add_link_symbol settles an entry
// before take_coff_information records COFF details on it.
bool fail(kaz_error_code code)
{
  kaz_record_error(code);
  return false;
}

// Restores the raw symbols' keep flag when adding ends, also on failure.
class keep_symbols_while_adding {
public:
  // The previous value is saved rather than taken to be false, so a file whose symbols were
  // already being kept stays that way afterwards.
  explicit keep_symbols_while_adding(coff_file_data *data)
      : data_(data), saved_(data->keep_external_symbols)
  {
    data_->keep_external_symbols = true;
  }
  ~keep_symbols_while_adding() { data_->keep_external_symbols = saved_; }
  // A copy would restore the flag a second time, and the first of the two destructors would do it
  // too early.
  keep_symbols_while_adding(const keep_symbols_while_adding &) = delete;
  keep_symbols_while_adding &operator=(const keep_symbols_while_adding &) = delete;

private:
  coff_file_data *data_;
  bool saved_;
};

// INDEX counts raw entries, auxiliary ones included. With 18-byte entries, index 5 starts at byte
// 90. The caller must keep INDEX below raw_count, as no check is made here.
const unsigned char *raw_entry(kaz_file *file, unsigned index)
{
  return coff_data(file)->external_symbols + std::size_t{index} * coff_backend(file)->symbol_size;
}

// The entry's type word after a definition of type NEW_TYPE; warns when a
// known type changes to another one.
void take_type(coff_link_entry *entry, const char *name, unsigned new_type, kaz_file *file)
{
  // Type 0 says nothing about the symbol, so it neither replaces a known type nor warns.
  if (new_type == 0)
    return;
  // A warning needs a different derived part or two different nonzero basic types. With the usual
  // COFF masks, 0x20 (a function of unknown result) followed by 0x24 (a function returning int) is
  // a refinement and passes silently.
  unsigned old_type = entry->symbol_type;
  if (old_type != 0 && old_type != new_type &&
      (((old_type & N_TMASK) >> N_BTSHFT) != ((new_type & N_TMASK) >> N_BTSHFT) ||
       ((old_type & N_BTMASK) != 0 && (new_type & N_BTMASK) != 0)))
    kaz_error_hook(kaz_translate("Warning: type of symbol `%s' changed from %d to %d in %s"), name,
                   static_cast<int>(old_type), static_cast<int>(new_type),
                   kaz_display_name(file));
  // A type without a basic part does not replace a known one: 0x24 stays when 0x20 follows, while
  // 0x20 gives way to 0x24.
  if ((new_type & N_BTMASK) != 0 || old_type == 0)
    entry->symbol_type = static_cast<std::uint16_t>(new_type);
}

bool take_coff_information(kaz_link_hash_table *table, kaz_file *file, coff_link_entry *entry,
                           const char *name, const coff_symbol_record &symbol, unsigned index)
{
  // The link kind is read after add_link_symbol has run, so it already reflects how this symbol
  // was resolved.
  bool defined =
      entry->link.link_kind == link_defined || entry->link.link_kind == link_defined_weak;
  bool knows_nothing = entry->storage_class == 0 && entry->symbol_type == 0;
  // Section number 0 means a reference when the value is 0 and a common when it is not. Once the
  // entry knows something, a reference adds nothing, and a common of size 8 must not overwrite the
  // class and type of a real definition.
  if (!knows_nothing && symbol.n_scnum == 0 && (symbol.n_value == 0 || defined))
    return true;
  entry->storage_class = symbol.n_sclass;
  take_type(entry, name, symbol.n_type, file);
  entry->aux_file = file;
  if (symbol.n_numaux == 0)
    return true;
  // The converted entries come from the table's pool, since the raw symbols they are read from may
  // be freed as soon as adding ends.
  auto *aux = static_cast<coff_aux_record *>(
      kaz_hash_pool_alloc(&table->table, sizeof(coff_aux_record) * symbol.n_numaux));
  if (aux == nullptr)
    return fail(kaz_err_no_memory);
  const coff_backend_table *backend = coff_backend(file);
  // The auxiliary entries directly follow their symbol, hence index + 1 + a. The caller has
  // already checked that the last of them lies inside the table.
  for (unsigned a = 0; a < symbol.n_numaux; a++)
    backend->swap_aux_in(file, raw_entry(file, index + 1 + a), symbol.n_type, symbol.n_sclass,
                         a, symbol.n_numaux, &aux[a]);
  entry->aux_count = symbol.n_numaux;
  entry->aux_entries = aux;
  return true;
}

}  // namespace

// The sum is made in 64 bits so that a large index cannot wrap round to a small one. In a table of
// 10, symbol 8 with one auxiliary entry ends at 10 and fits; with two it ends at 11 and is
// refused.
bool coff_symbol_fits_table(kaz_file *file, unsigned index, const coff_symbol_record &symbol)
{
  unsigned count = coff_data(file)->raw_count;
  if (std::uint64_t{index} + 1 + symbol.n_numaux <= count)
    return true;
  kaz_error_hook(kaz_translate("%s: auxiliary entries of symbol %u run past the symbol table"),
                 kaz_display_name(file), index);
  return fail(kaz_err_bad_value);
}

kaz_hash_entry *coff_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                    const char *name)
{
  // A null entry asks for a new block; a caller with a larger entry type passes its own block,
  // which must begin with a coff_link_entry.
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(coff_link_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_link_new_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto *coff = reinterpret_cast<coff_link_entry *>(entry);
  coff->coff_index = coff_index_none;
  // Class 0 together with type 0 is what take_coff_information reads as an entry that knows
  // nothing yet.
  coff->symbol_type = 0;
  coff->storage_class = 0;
  coff->aux_count = 0;
  coff->aux_file = nullptr;
  coff->aux_entries = nullptr;
  return entry;
}

// The constructor is a parameter so that a table with larger entries can share this setup; it must
// build entries that begin with a coff_link_entry.
bool coff_link_table_init(coff_link_table *table, kaz_file *output,
                          kaz_hash_entry_constructor constructor)
{
  table->stabs_info = nullptr;
  return kaz_link_table_init(&table->root, output, constructor);
}

kaz_link_hash_table *coff_link_table_create(kaz_file *output)
{
  auto *table = static_cast<coff_link_table *>(kaz_alloc(sizeof(coff_link_table)));
  if (table == nullptr)
    return nullptr;
  // The block is still plain memory owned here when setup fails, so it is freed before null is
  // returned.
  if (!coff_link_table_init(table, output, coff_link_new_entry)) {
    std::free(table);
    return nullptr;
  }
  return &table->root;
}

bool coff_link_add_symbols(kaz_file *file, kaz_link_context *context)
{
  coff_file_data *data = coff_data(file);
  const coff_backend_table *backend = coff_backend(file);
  keep_symbols_while_adding keep(data);
  bool keep_memory = (context->link_flags & kaz_link_flags::keep_memory) != 0;
  unsigned count = data->raw_count;

  // One zeroed slot per raw entry, indexed like the raw table. Slots of local symbols and of
  // auxiliary entries stay null.
  auto **entries =
      static_cast<coff_link_entry **>(kaz_pool_zalloc(file, sizeof(coff_link_entry *) * count));
  // An empty symbol table may yield a null array, which is no failure.
  if (entries == nullptr && count != 0)
    return fail(kaz_err_no_memory);
  data->link_entries = reinterpret_cast<void **>(entries);
  // raw_entry steps by symbol_size over auxiliary entries too, which is right when both sizes are
  // equal.
  if (backend->symbol_size != backend->aux_size)
    kaz_report_assertion("coff_link_table", __LINE__);

  kaz_link_hash_table *table = context->link_table;
  // Entries are treated as coff_link_entry just when the table's creator is of the same format
  // family; otherwise the generic part alone is used.
  bool same_family = table->creator_vector->format_family == file->file_vector->format_family;
  for (unsigned i = 0; i < count;) {
    coff_symbol_record symbol;
    backend->swap_sym_in(file, raw_entry(file, i), &symbol);
    if (!coff_symbol_fits_table(file, i, symbol))
      return false;
    int kind = backend->classify_symbol(file, &symbol);
    if (kind != coff_symbol_local) {
      // Eight characters of a name stored in the symbol itself, and the ending zero.
      char buffer[9];
      const char *name = coff_internal_symbol_name(file, &symbol, buffer);
      if (name == nullptr)
        return false;
      // A name in buffer is gone after this round, and without keep_memory the symbol buffers are
      // freed after adding, so the table needs its own copy in both cases.
      bool copy = !keep_memory || name == buffer || *name == '\0';
      std::uint32_t flags = SYM_GLOBAL;
      kaz_section *section;
      kaz_vma value = symbol.n_value;
      if (kind == coff_symbol_global) {
        section = coff_section_of_number(file, symbol.n_scnum);
        // The linker wants an offset within the section: value 0x1040 in a section at 0x1000
        // becomes 0x40. A common keeps n_value, which is its size.
        value -= section->section_vma;
      } else if (kind == coff_symbol_undefined) {
        flags = 0;
        section = &kaz_und_section;
      } else {
        section = &kaz_com_section;
      }
      // This follows the choice by kind because weakness replaces the flags of a definition and of
      // a reference alike.
      if (symbol.n_sclass == coff_class_weak_external)
        flags = SYM_WEAK;
      auto **slot = reinterpret_cast<kaz_link_entry **>(&entries[i]);
      if (!backend->add_link_symbol(context, file, name, flags, section, value, nullptr, copy,
                                    false, slot))
        return false;
      coff_link_entry *entry = entries[i];
      // A common's alignment is capped at the back end's default: 5 under a default of 2 becomes
      // 2, that is 4 bytes rather than 32.
      if (kind == coff_symbol_common && entry->link.link_kind == link_common &&
          entry->link.u.common.common_info->align_log2 > backend->default_section_align_log2)
        entry->link.u.common.common_info->align_log2 = backend->default_section_align_log2;
      if (same_family && !take_coff_information(table, file, entry, name, symbol, i))
        return false;
    }
    i += 1 + symbol.n_numaux;
  }
  // Stabs are left as they are: no merging state is kept for them.
  return true;
}

// Stops at the first symbol that settles the matter and adds nothing to the table. A false return
// means an error, not an unneeded member; that answer is in *needed.
bool coff_member_defines_needed(kaz_file *member, kaz_link_context *context, bool *needed)
{
  *needed = false;
  coff_file_data *data = coff_data(member);
  const coff_backend_table *backend = coff_backend(member);
  for (unsigned i = 0; i < data->raw_count;) {
    coff_symbol_record symbol;
    backend->swap_sym_in(member, raw_entry(member, i), &symbol);
    if (!coff_symbol_fits_table(member, i, symbol))
      return false;
    int kind = backend->classify_symbol(member, &symbol);
    if (kind == coff_symbol_global || kind == coff_symbol_common) {
      char buffer[9];
      const char *name = coff_internal_symbol_name(member, &symbol, buffer);
      if (name == nullptr)
        return false;
      kaz_link_entry *entry = kaz_link_lookup(context->link_table, name, false, false, true);
      // With auto import, a member defining __imp_foo also answers an undefined foo; the 6 skips
      // the prefix.
      if (entry == nullptr && context->auto_import != 0 && std::strncmp(name, "__imp_", 6) == 0)
        entry = kaz_link_lookup(context->link_table, name + 6, false, false, true);
      // A common in the link is not enough reason to pull the member in.
      if (entry != nullptr && entry->link_kind == link_undefined) {
        // A refusal by the hook ends the search as a failure, with *needed still false.
        if (!context->hooks->archive_member_needed(context, member, name))
          return false;
        *needed = true;
        return true;
      }
    }
    i += 1 + symbol.n_numaux;
  }
  return true;
}

// The member's symbols stay loaded just when it was taken and keep_memory is set; otherwise the
// buffers are freed, so a search through many members does not pile them up.
bool coff_member_check(kaz_file *member, kaz_link_context *context, bool *needed)
{
  if (!coff_load_external_symbols(member))
    return false;
  if (!coff_member_defines_needed(member, context, needed))
    return false;
  if (*needed && !coff_link_add_symbols(member, context))
    return false;
  bool keep_memory = (context->link_flags & kaz_link_flags::keep_memory) != 0;
  if (!*needed || !keep_memory)
    return coff_free_symbol_buffers(member);
  return true;
}

bool coff_add_link_symbols(kaz_file *file, kaz_link_context *context)
{
  switch (file->file_format) {
  case kaz_format_object: {
    if (!coff_load_external_symbols(file) || !coff_link_add_symbols(file, context))
      return false;
    if ((context->link_flags & kaz_link_flags::keep_memory) == 0)
      return coff_free_symbol_buffers(file);
    return true;
  }
  case kaz_format_archive:
    // Loading and freeing are left to coff_member_check, one member at a time.
    return kaz_link_search_archive(file, context, coff_member_check);
  default:
    return fail(kaz_err_wrong_format);
  }
}
