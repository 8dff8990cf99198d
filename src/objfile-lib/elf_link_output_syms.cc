// The output symbol table of an ELF final link: one writer every symbol
// goes through (a buffer flushed to the end of ".symtab", names added to the
// symbol string table), the traversal that writes the global symbols and at
// the same time fills ".dynsym", ".hash" and the version-symbol table, the
// excuse of an undefined symbol that another shared object defines under a
// hidden version, and the move of symbols of merged sections.

#include "objfile-lib/elf_link_final.h"
#include "objfile-lib/kaz_bytes.h"

#include <cstring>

namespace {

// The size of a 32-bit ELF symbol in the file, which is independent of the size of
// elf_symbol_fields in memory.
constexpr std::size_t symbol_size = 16;

bool relocatable(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::relocatable_output) != 0;
}
bool shared(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}

bool has(const elf_link_entry *entry, std::uint16_t flag) { return (entry->elf_flags & flag) != 0; }

// Decides only about ".symtab". A symbol stripped here can still be written to ".dynsym", which
// elf_link_output_extsym handles separately.
bool stripped(elf_final_link_state *state, elf_link_entry *entry)
{
  kaz_link_context *context = state->context;
  // An index of -2 outranks every rule below, even strip_all, so this test has to come first.
  if (entry->symbol_index == -2)
    return false;
  // No regular input defines or mentions the name, only shared objects do, so the output's own
  // table has no use for it.
  if ((has(entry, ELF_LINK_DEF_DYNAMIC) || has(entry, ELF_LINK_REF_DYNAMIC))
      && !has(entry, ELF_LINK_DEF_REGULAR) && !has(entry, ELF_LINK_REF_REGULAR))
    return true;
  if (context->strip_mode == strip_all)
    return true;
  // With strip_some only names found in keep_table survive; without a table none do.
  if (context->strip_mode == strip_some
      && (context->keep_table == nullptr
          || kaz_hash_lookup(context->keep_table, entry->link.root.name, false, false) == nullptr))
    return true;
  if ((context->link_flags & kaz_link_flags::strip_discarded) != 0
      && (entry->link.link_kind == link_defined || entry->link.link_kind == link_defined_weak)
      && elf_section_discarded(entry->link.u.def.def_section))
    return true;
  return false;
}

// Puts ENTRY's dynamic symbol into ".dynsym" and its hash chain.
bool write_dynamic(elf_final_link_state *state, elf_link_entry *entry, elf_symbol_fields symbol)
{
  kaz_file *output = state->output;
  elf_link_table *table = elf_link_table_of(state->context);
  kaz_section *dynsym = state->dynsym_section;
  kaz_section *hash = state->hash_section;
  std::size_t index = static_cast<std::size_t>(entry->dynamic_index);
  // Sizes were fixed earlier, so a symbol that does not fit is an internal error. Index 5 needs (5
  // + 1) * 16 = 96 bytes.
  if (dynsym == nullptr || dynsym->memory_contents == nullptr
      || (index + 1) * symbol_size > dynsym->stored_size)
    kaz_internal_abort("elflink", __LINE__, "elf_link_output_extsym");
  // The name offset now refers to the dynamic string table. The symbol was passed by value, so the
  // caller's copy for ".symtab" is not affected.
  symbol.st_name = entry->dynamic_name_index;
  kaz_elf32_swap_symbol_out(output, &symbol, dynsym->memory_contents + index * symbol_size,
                            nullptr);
  if (hash != nullptr && hash->memory_contents != nullptr && table->bucket_count != 0) {
    unsigned width = elf_backend(output)->size_record->hash_entry_size;
    if (width != 4)
      kaz_internal_abort("elflink", __LINE__, "elf_link_output_extsym");
    // The table is two header words, then the buckets, then one chain word per dynamic symbol.
    // With 3 buckets, a hash of 10 and index 5, the bucket is 1 at byte (1 + 2) * 4 = 12 and the
    // chain word is at (3 + 2 + 5) * 4 = 40.
    std::size_t buckets = table->bucket_count;
    std::size_t bucket = entry->name_hash % buckets;
    std::size_t bucket_at = (bucket + 2) * width;
    std::size_t chain_at = (buckets + 2 + index) * width;
    if (chain_at + width > hash->stored_size)
      kaz_internal_abort("elflink", __LINE__, "elf_link_output_extsym");
    const kaz_target_vector *v = output->file_vector;
    // The symbol becomes the head of its bucket and its chain word takes the former head; a bucket
    // that held 0 thereby ends the chain. Each index may be inserted once only: inserting the
    // current head again would make it point to itself and a lookup would loop.
    std::uint32_t previous = v->load32(hash->memory_contents + bucket_at);
    v->store32(static_cast<std::uint32_t>(index), hash->memory_contents + bucket_at);
    v->store32(previous, hash->memory_contents + chain_at);
  }
  // One 16-bit version number per dynamic symbol, at the same index as in ".dynsym". The section
  // is optional, and an index beyond its end is skipped.
  kaz_section *versions = state->versym_section;
  if (versions != nullptr && versions->memory_contents != nullptr
      && (index + 1) * 2 <= versions->stored_size)
    output->file_vector->store16(elf_symbol_version_number(entry),
                                 versions->memory_contents + index * 2);
  return true;
}

} // namespace

// Fills in st_name in the caller's symbol and appends it to the buffer. The symbol's index in the
// output is output->symbol_count as it was before the call, so a caller that needs the index must
// read it first.
bool elf_link_output_symbol(elf_final_link_state *state, const char *name,
                            elf_symbol_fields *symbol, kaz_section *input_section)
{
  kaz_file *output = state->output;
  // Offset 0 of an ELF string table is the empty string, so unnamed symbols and those of excluded
  // sections add nothing to the table.
  if (name == nullptr || *name == '\0'
      || (input_section != nullptr && (input_section->section_flags & SECTION_EXCLUDED) != 0)) {
    symbol->st_name = 0;
  } else {
    symbol->st_name = kaz_strtab_put(state->symbol_strings, name, true, false);
    // All ones is the string table's failure value, not an offset.
    if (symbol->st_name == ~std::uint32_t{0})
      return false;
  }
  // Flushing before the write, not after it, guarantees a free slot for this symbol.
  if (state->symbol_buffer_count == state->symbol_buffer_capacity
      && !elf_flush_output_symbols(state))
    return false;
  void *extension = nullptr;
  // An empty buffer means no extension entries are kept. This buffer is not emptied by a flush, so
  // it is indexed by the overall symbol count and not by the position in symbol_buffer. The count
  // grows by one at a time, so one doubling is enough.
  if (!state->extension_buffer.empty()) {
    if (output->symbol_count >= state->extension_buffer.size())
      state->extension_buffer.resize(state->extension_buffer.size() * 2, 0);
    extension = &state->extension_buffer[output->symbol_count];
  }
  kaz_elf32_swap_symbol_out(output, symbol,
                            state->symbol_buffer.data() + state->symbol_buffer_count * symbol_size,
                            extension);
  state->symbol_buffer_count += 1;
  output->symbol_count += 1;
  return true;
}

// Also has to be called after the last symbol, since a partly filled buffer is not written
// otherwise. An empty buffer is a success and touches nothing.
bool elf_flush_output_symbols(elf_final_link_state *state)
{
  if (state->symbol_buffer_count == 0)
    return true;
  kaz_file *output = state->output;
  elf_section_header &header = elf_data(output)->symtab_header;
  std::size_t bytes = state->symbol_buffer_count * symbol_size;
  // sh_size doubles as the write position. With sh_offset 1000 and sh_size 320, four buffered
  // symbols go to byte 1320 and sh_size becomes 384. On a failed seek or write both the size and
  // the buffer count stay as they were.
  if (kaz_seek_to(output, static_cast<long>(header.sh_offset + header.sh_size), SEEK_SET) != 0
      || kaz_write_bytes(state->symbol_buffer.data(), bytes, output) != bytes)
    return false;
  header.sh_size += static_cast<std::uint32_t>(bytes);
  state->symbol_buffer_count = 0;
  return true;
}

// Thread-local symbols are given as offsets into the TLS block, not as addresses: with the first
// TLS section at 0x2000, 0x2010 becomes 0x10. Without a TLS section the assertion is reported and
// the value returned unchanged.
kaz_vma elf_tls_relative(elf_final_link_state *state, kaz_vma value)
{
  if (state->first_tls_section == nullptr) {
    kaz_report_assertion("elflink", __LINE__);
    return value;
  }
  return value - state->first_tls_section->section_vma;
}

// Called for each entry of the link table. True continues the traversal, also for entries that
// write nothing; false stops it, and pass->failed is set beforehand so that the caller can tell.
// The symbol is built first, then offered to the backend, then written to ".dynsym" and last to
// ".symtab", so each later step sees the earlier changes.
bool elf_link_output_extsym(kaz_link_entry *link, void *data)
{
  auto *pass = static_cast<elf_output_pass *>(data);
  elf_final_link_state *state = pass->state;
  kaz_link_context *context = state->context;
  kaz_file *output = state->output;
  // A warning entry only wraps the real one. If that is still new, no file ever used the name.
  if (link->link_kind == link_warning) {
    link = link->u.indirect.link_target;
    if (link->link_kind == link_new)
      return true;
  }
  auto *entry = reinterpret_cast<elf_link_entry *>(link);
  bool forced_local = has(entry, ELF_LINK_FORCED_LOCAL);
  // ELF wants local symbols ahead of global ones, so the table is walked in two passes:
  // forced-local entries are handled when local_pass is set, the others when it is not.
  if (pass->local_pass != forced_local)
    return true;

  // Covers names that only shared objects refer to and nobody defines. Relocatable output and
  // shared output that allows undefined symbols are exempt, as is a name excused by
  // elf_link_check_versioned_symbol. That costly search comes last, so it runs only when all
  // cheaper tests have passed.
  if (!relocatable(context)
      && !(shared(context) && (context->link_flags & kaz_link_flags::allow_undefined_in_shared) != 0)
      && link->link_kind == link_undefined && has(entry, ELF_LINK_REF_DYNAMIC)
      && !has(entry, ELF_LINK_REF_REGULAR) && !elf_link_check_versioned_symbol(context, entry)) {
    if (!context->hooks->report_undefined(context, link->root.name, link->u.undef.first_referrer,
                                          nullptr, 0, true)) {
      pass->failed = true;
      return false;
    }
  }

  bool strip = stripped(state, entry);
  // A stripped symbol with a dynamic index must go on, because ".dynsym" still needs it, and a
  // forced-local one may still need the backend's finishing call. Both are kept out of ".symtab"
  // further down.
  if (strip && entry->dynamic_index == -1 && !forced_local)
    return true;

  elf_symbol_fields symbol{};
  symbol.st_size = entry->size;
  symbol.st_other = entry->other;
  unsigned binding = STB_GLOBAL;
  if (forced_local)
    binding = STB_LOCAL;
  else if (link->link_kind == link_undefined_weak || link->link_kind == link_defined_weak)
    binding = STB_WEAK;
  // Binding sits in the high four bits and type in the low four: a weak function is (2 << 4) | 2 =
  // 0x22.
  symbol.st_info = static_cast<std::uint8_t>((binding << 4) | (entry->type & 0xf));
  kaz_section *input_section = nullptr;
  switch (link->link_kind) {
  case link_undefined:
  case link_undefined_weak:
    input_section = &kaz_und_section;
    symbol.st_shndx = SHN_UNDEF;
    break;
  case link_defined:
  case link_defined_weak: {
    input_section = link->u.def.def_section;
    kaz_section *out = input_section->output_section_of;
    if (out != nullptr) {
      long index = kaz_elf_section_index(output, out);
      if (index < 0) {
        kaz_error_hook(kaz_translate("%s: could not find output section %s for input section %s"),
                       output->file_name, out->section_name, input_section->section_name);
        pass->failed = true;
        return false;
      }
      symbol.st_shndx = static_cast<std::uint32_t>(index);
      // Relocatable output wants an offset within the output section, other output an address. A
      // value of 4 in an input section placed at 0x20 gives 0x24, and with the output section at
      // 0x1000 it gives 0x1024.
      symbol.st_value = link->u.def.def_value + input_section->offset_in_output;
      if (!relocatable(context)) {
        symbol.st_value += out->section_vma;
        if (entry->type == STT_TLS)
          symbol.st_value = elf_tls_relative(state, symbol.st_value);
      }
    } else {
      // A section without an output section is expected only from a shared object, whose contents
      // are not copied. The symbol is then undefined in this output and resolved at run time.
      kaz_file *owner = input_section->owner_file;
      if (owner != nullptr && (owner->file_flags & FILE_DYNAMIC) == 0)
        kaz_report_assertion("elflink", __LINE__);
      symbol.st_shndx = SHN_UNDEF;
      input_section = &kaz_und_section;
    }
    break;
  }
  case link_common:
    input_section = link->u.common.common_info != nullptr ? link->u.common.common_info->section
                                                          : &kaz_com_section;
    symbol.st_shndx = SHN_COMMON;
    // For a common symbol st_value holds the required alignment, not an address: align_log2 of 3
    // gives 8. Without common_info it is 1.
    symbol.st_value = kaz_vma{1}
                      << (link->u.common.common_info != nullptr
                              ? link->u.common.common_info->align_log2
                              : 0);
    break;
  // An alias writes no symbol of its own; the entry it leads to stands for it.
  case link_indirect:
    return true;
  default:
    kaz_internal_abort("elflink", __LINE__, "elf_link_output_extsym");
  }

  elf_link_table *table = elf_link_table_of(context);
  bool dynamic = table != nullptr && table->dynamic_sections_created;
  const elf_backend_record *backend = elf_backend(output);
  // The backend may change the symbol, so this must precede both writes. Forced-local symbols are
  // offered to it only for shared output.
  if ((entry->dynamic_index != -1 || forced_local) && (shared(context) || !forced_local)
      && dynamic && backend->finish_dynamic_symbol != nullptr
      && !backend->finish_dynamic_symbol(output, context, entry, &symbol)) {
    pass->failed = true;
    return false;
  }

  unsigned bind = elf_st_bind(symbol.st_info);
  // A symbol left undefined takes its binding from how regular files refer to it: one strong
  // reference makes it global, otherwise it is weak. Testing st_shndx after the backend's call
  // lets this cover symbols the backend made undefined.
  if (symbol.st_shndx == SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)
      && has(entry, ELF_LINK_REF_REGULAR)) {
    bind = has(entry, ELF_LINK_REF_REGULAR_STRONG) ? STB_GLOBAL : STB_WEAK;
    symbol.st_info = static_cast<std::uint8_t>((bind << 4) | elf_st_type(symbol.st_info));
  }
  // The low two bits of st_other are the visibility. Without a regular definition they are reset
  // to default, since a shared object's visibility says nothing about this output.
  if (!relocatable(context) && !has(entry, ELF_LINK_DEF_REGULAR))
    symbol.st_other = static_cast<std::uint8_t>(symbol.st_other & ~3u);

  if (entry->dynamic_index != -1 && dynamic && !write_dynamic(state, entry, symbol)) {
    pass->failed = true;
    return false;
  }

  if (strip || (input_section->section_flags & SECTION_EXCLUDED) != 0)
    return true;
  // Recorded before the write, which advances the count: with 12 symbols already out, this one
  // gets index 12.
  entry->symbol_index = static_cast<std::int32_t>(output->symbol_count);
  if (!elf_link_output_symbol(state, link->root.name, &symbol, input_section)) {
    pass->failed = true;
    return false;
  }
  return true;
}

// Reads u.undef, so the entry must be undefined. Returns true if another loaded shared object
// defines the name under a hidden version that counts as an excuse. False means "no excuse" as
// well as "could not be read", so after a read error the caller goes on to report the symbol.
bool elf_link_check_versioned_symbol(kaz_link_context *context, elf_link_entry *entry)
{
  kaz_file *referrer = entry->link.u.undef.first_referrer;
  elf_link_table *table = elf_link_table_of(context);
  if (referrer == nullptr || table == nullptr || (referrer->file_flags & FILE_DYNAMIC) == 0
      || !elf_is_elf_vector(table->root.creator_vector) || !elf_is_elf_file(referrer)
      || elf_data(referrer)->needed_soname == nullptr)
    return false;
  for (loaded_entry *loaded = table->loaded_list; loaded != nullptr;
       loaded = loaded->next_loaded) {
    kaz_file *file = loaded->loaded_file;
    if (file == referrer || (file->file_flags & FILE_DYNAMIC) == 0 || !elf_is_elf_file(file))
      continue;
    elf_file_data *data = elf_data(file);
    // Without a version table no symbol of this file can be hidden by version.
    if (data->versym_index == 0)
      continue;
    elf_section_header &symbols = data->dynsym_header;
    std::size_t total = symbols.sh_size / symbol_size;
    // sh_info is the index of the first non-local symbol, so locals are not even read: 100 symbols
    // with sh_info 3 leave 97. In a bad symbol table the order cannot be relied on, so reading
    // starts at 0 and the loop below drops the locals.
    std::size_t first = data->bad_symbol_table ? 0 : symbols.sh_info;
    if (first > total)
      return false;
    std::size_t count = total - first;
    // One element more than needed keeps the request above zero bytes, so null means a failed
    // allocation even when count is 0.
    unique_malloc_ptr<elf_symbol_fields> read(
        static_cast<elf_symbol_fields *>(kaz_alloc((count + 1) * sizeof(elf_symbol_fields))));
    if (read == nullptr
        || (count != 0
            && kaz_elf_read_elf_symbols(file, &symbols, count, first, read.get(), nullptr,
                                        nullptr)
                   == nullptr))
      return false;
    const elf_section_header &versym = data->versym_header;
    std::size_t version_bytes = versym.sh_size;
    // The size comes from the file's header, so it is checked against the file before a buffer of
    // that size is allocated.
    if (!kaz_fits_in_file(file, versym.sh_offset, 1, version_bytes)) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    std::vector<unsigned char> versions(version_bytes);
    if (version_bytes != 0
        && (kaz_seek_to(file, static_cast<long>(versym.sh_offset), SEEK_SET) != 0
            || kaz_read_bytes(versions.data(), version_bytes, file) != version_bytes))
      return false;
    for (std::size_t i = 0; i < count; i++) {
      const elf_symbol_fields &symbol = read.get()[i];
      if (elf_st_bind(symbol.st_info) == STB_LOCAL || symbol.st_shndx == SHN_UNDEF)
        continue;
      const char *name = kaz_elf_string_at(file, symbols.sh_link, symbol.st_name);
      if (name == nullptr || std::strcmp(name, entry->link.root.name) != 0)
        continue;
      // Past the end of a short table a symbol has version 1.
      std::size_t at = (first + i) * 2;
      std::uint16_t version = at + 2 <= versions.size() ? file->file_vector->load16(versions.data() + at) : 1;
      // Only a hidden version excuses; a visible one is no excuse.
      if ((version & 0x8000) == 0)
        continue;
      // The low 15 bits are the version number without the hidden bit. So 0x8002 excuses the
      // symbol, while 0x0002 and 0x8003 do not, and the search goes on.
      if ((version & 0x7fff) == 2)
        return true;
    }
  }
  return false;
}

bool elf_adjust_merged_symbol(kaz_link_entry *link, void *)
{
  if (link->link_kind == link_warning)
    link = link->u.indirect.link_target;
  // Merged sections keep their inputs' offsets until merging moves them;
  // nothing to adjust yet.
  return true;
}
