// The a.out symbol and string tables: the raw tables read once and bounded
// by the file, the translation of a.out types into the library's flags and
// sections and back, the cache of symbols read, and the writing of an
// output file's symbol and string tables.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_tables.h"

namespace {

// Carries a.out symbols both ways between their raw entries and the library's records. Reading
// goes from aout_load_external_symbols, which fetches the raw entries and strings, through
// aout_32_translate_symbols and aout_symbol_from_native into a cache that aout_32_read_symtab
// hands out by pointer. The stages share the file's aout_file_data, where this bit marks the cache
// as filled so that later calls return at once. Writing runs through aout_32_write_symbols, which
// turns each output symbol into an entry with aout_symbol_to_native and puts the string table
// after the last entry.
enum : std::uint32_t {
  aout_symbols_loaded = 0x1,
};

// The flags and section a stab's type bits name; the value becomes an
// offset in that section.
kaz_section *section_of_type(aout_file_data *data, std::uint8_t type)
{
  // The mask drops N_EXT and the stab bits, so a data line stab of 0x46 leaves 0x06, which is
  // N_DATA.
  switch (type & N_TYPE) {
  case N_TEXT:
    return data->text_section;
  case N_DATA:
    return data->data_section;
  case N_BSS:
    return data->bss_section;
  default:
    return &kaz_abs_section;
  }
}

// Raw entries hold addresses, while the library counts from the section's start: 0x2010 in a
// section at 0x2000 becomes 0x10. aout_symbol_to_native adds the section's address back.
void in_section(kaz_symbol &symbol, kaz_section *section, bool minus_address)
{
  symbol.symbol_section = section;
  if (minus_address)
    symbol.symbol_value -= section->section_vma;
}

bool is_common(const kaz_section *section)
{
  return section == &kaz_com_section || (section->section_flags & SECTION_IS_COMMON) != 0;
}

// Lets aout_32_write_symbols return early from a failed step without leaking the string table.
struct strtab_deleter {
  void operator()(kaz_string_table *table) const { kaz_strtab_destroy(table); }
};

} // namespace

// Entries and strings are loaded under separate tests, because aout_32_load_symbols may free the
// entries while the strings must stay for the names. A later call then reads the entries again and
// leaves the strings where they are. If the strings fail to load, the entries already read are
// kept.
bool aout_load_external_symbols(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  const aout_exec_header &h = *data->exec_header;
  if (data->external_symbols == nullptr) {
    // A partial entry at the end is not read.
    unsigned count = h.symbols_size / aout_symbol_entry_bytes;
    std::size_t bytes = std::size_t{count} * aout_symbol_entry_bytes;
    // The table must fit in the file before memory is taken for it, so a damaged header cannot ask
    // for a huge block.
    if (count != 0 && !kaz_fits_in_file(file, data->symbols_pos, count, aout_symbol_entry_bytes)) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    auto *raw = static_cast<unsigned char *>(kaz_alloc(bytes));
    // With no entries the allocation has zero bytes, and a null result is then not a failure.
    if (raw == nullptr && count != 0)
      return false;
    if (count != 0 && !kaz_read_at(file, data->symbols_pos, raw, bytes)) {
      std::free(raw);
      return false;
    }
    data->external_symbols = raw;
    data->external_symbol_count = count;
  }

  // A file without symbols may have no string table at all, so no size word is looked for and the
  // strings stay null.
  if (data->external_strings == nullptr && h.symbols_size != 0) {
    unsigned char size_word[4];
    if (!kaz_read_at(file, data->strings_pos, size_word, sizeof size_word))
      return false;
    std::uint32_t size = file->file_vector->hdr_load32(size_word);
    // The size counts its own word.
    if (size < 4) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    if (!kaz_fits_in_file(file, data->strings_pos, 1, size)) {
      kaz_record_error(kaz_err_truncated);
      return false;
    }
    // The text is stored at the same offsets as in the file, size word included, so an entry's
    // n_strx indexes this block directly. For a size of 10, six bytes go to offsets 4 to 9, then
    // offsets 9 and 10 are set to NUL.
    auto *strings = static_cast<char *>(kaz_alloc(std::size_t{size} + 1));
    if (strings == nullptr)
      return false;
    if (size > 4 && !kaz_read_at(file, data->strings_pos + 4, strings + 4, size - 4)) {
      std::free(strings);
      return false;
    }
    // Index 0 reads as the empty string, and every string ends inside.
    std::memset(strings, 0, 4);
    strings[size - 1] = '\0';
    strings[size] = '\0';
    data->external_strings = strings;
    data->external_string_size = size;
  }
  return true;
}

// Expects symbol_type and the raw symbol_value to be set already, and fills in the section, the
// flags and the section-relative value from them.
bool aout_symbol_from_native(kaz_file *file, aout_symbol *record)
{
  aout_file_data *data = aout_data(file);
  kaz_symbol &symbol = record->symbol;
  std::uint8_t type = record->symbol_type;
  std::uint32_t visible = (type & N_EXT) != 0 ? SYM_GLOBAL : SYM_LOCAL;

  // Stabs have to be taken out before the switch, whose cases compare the whole type byte. The raw
  // type stays in the record, and SYM_DEBUG makes aout_symbol_to_native write it back unchanged.
  if ((type & N_STAB) != 0 || type == N_FN) {
    in_section(symbol, section_of_type(data, type), true);
    symbol.symbol_flags = SYM_DEBUG;
    return true;
  }
  switch (type) {
  case N_UNDF | N_EXT:
    // An undefined external with a value is a common symbol and the value is its size, so it is
    // left as it is. A value of 0 means a plain reference.
    if (symbol.symbol_value != 0) {
      symbol.symbol_section = &kaz_com_section;
      symbol.symbol_flags = SYM_GLOBAL;
    } else {
      symbol.symbol_section = &kaz_und_section;
      symbol.symbol_flags = 0;
    }
    break;
  case N_TEXT:
  case N_TEXT | N_EXT:
    in_section(symbol, data->text_section, true);
    symbol.symbol_flags = visible;
    break;
  case N_DATA:
  case N_DATA | N_EXT:
  case N_SETV:
  case N_SETV | N_EXT:
    in_section(symbol, data->data_section, true);
    symbol.symbol_flags = visible;
    break;
  case N_BSS:
  case N_BSS | N_EXT:
    in_section(symbol, data->bss_section, true);
    symbol.symbol_flags = visible;
    break;
  case N_INDR:
  case N_INDR | N_EXT:
    symbol.symbol_section = &kaz_ind_section;
    symbol.symbol_flags = SYM_DEBUG | SYM_INDIRECT | visible;
    break;
  case N_WEAKU:
    symbol.symbol_section = &kaz_und_section;
    symbol.symbol_flags = SYM_WEAK;
    break;
  case N_WEAKA:
    symbol.symbol_section = &kaz_abs_section;
    symbol.symbol_flags = SYM_WEAK;
    break;
  case N_WEAKT:
    in_section(symbol, data->text_section, true);
    symbol.symbol_flags = SYM_WEAK;
    break;
  case N_WEAKD:
    in_section(symbol, data->data_section, true);
    symbol.symbol_flags = SYM_WEAK;
    break;
  case N_WEAKB:
    in_section(symbol, data->bss_section, true);
    symbol.symbol_flags = SYM_WEAK;
    break;
  case N_SETA:
  case N_SETA | N_EXT:
  case N_SETT:
  case N_SETT | N_EXT:
  case N_SETD:
  case N_SETD | N_EXT:
  case N_SETB:
  case N_SETB | N_EXT: {
    static constexpr std::uint8_t set_types[] = {N_SETA, N_SETT, N_SETD, N_SETB};
    kaz_section *sections[] = {&kaz_abs_section, data->text_section, data->data_section,
                               data->bss_section};
    // N_EXT is masked off to find the set type, whose position in set_types picks the section from
    // the parallel array.
    for (std::size_t i = 0; i < 4; i++)
      if ((type & ~N_EXT) == set_types[i])
        symbol.symbol_section = sections[i];
    // The flag is added to what the record holds, so the record must arrive zeroed, as the memset
    // in aout_32_expand_minisymbol leaves it.
    symbol.symbol_flags |= SYM_CONSTRUCTOR;
    break;
  }
  case N_WARNING:
    symbol.symbol_section = &kaz_abs_section;
    symbol.symbol_flags = SYM_DEBUG | SYM_WARNING;
    break;
  default:
    symbol.symbol_section = &kaz_abs_section;
    symbol.symbol_flags = visible;
    break;
  }
  return true;
}

// Fills COUNT records from consecutive raw entries. Names are pointers into STRINGS, not copies,
// so the strings must outlive the records. On failure the records before the bad entry are already
// filled, and the caller has to discard them.
bool aout_32_translate_symbols(kaz_file *file, aout_symbol *records, const unsigned char *raw,
                               unsigned count, const char *strings, std::uint32_t string_size,
                               bool dynamic)
{
  for (unsigned i = 0; i < count; i++) {
    aout_nlist entry;
    aout_swap_nlist_in(file, raw + std::size_t{i} * aout_symbol_entry_bytes, &entry);
    aout_symbol &record = records[i];
    record.symbol.symbol_owner = file;
    // Outside dynamic tables, offset 0 means no name. In a dynamic table it is an ordinary offset
    // and goes through the bounds test below.
    if (entry.n_strx == 0 && !dynamic) {
      record.symbol.symbol_name = "";
    } else if (entry.n_strx < string_size && strings != nullptr) {
      record.symbol.symbol_name = strings + entry.n_strx;
    } else {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    record.symbol.symbol_value = entry.n_value;
    record.symbol_desc = entry.n_desc;
    record.symbol_other = entry.n_other;
    record.symbol_type = entry.n_type;
    record.symbol.symbol_user_data = nullptr;
    // Must follow the assignments of value and type, which it reads and adjusts.
    if (!aout_symbol_from_native(file, &record))
      return false;
    if (dynamic)
      record.symbol.symbol_flags |= SYM_DYNAMIC;
  }
  return true;
}

bool aout_32_load_symbols(kaz_file *file)
{
  aout_file_data *data = aout_data(file);
  if ((data->data_flags & aout_symbols_loaded) != 0)
    return true;
  // Noted before loading, since afterwards the entries are present either way. Entries that were
  // there before this call are kept, and those read just for it are freed at the end.
  bool held = data->external_symbols != nullptr;
  if (!aout_load_external_symbols(file))
    return false;
  unsigned count = data->external_symbol_count;
  auto *cache = static_cast<aout_symbol *>(kaz_zalloc(sizeof(aout_symbol) * std::size_t{count}));
  if (cache == nullptr && count != 0)
    return false;
  if (!aout_32_translate_symbols(file, cache, data->external_symbols, count,
                                 data->external_strings, data->external_string_size, false)) {
    std::free(cache);
    return false;
  }
  // The count, the cache and the flag are set only after every entry has translated, so a failed
  // call leaves no half-filled cache behind.
  file->symbol_count = count;
  data->symbol_cache = cache;
  data->data_flags |= aout_symbols_loaded;
  // The strings stay: the names point into them.
  if (!held) {
    std::free(data->external_symbols);
    data->external_symbols = nullptr;
  }
  return true;
}

// SYMBOLS needs the room aout_32_symtab_space reports: three symbols take four pointers, the last
// one null. The pointers lead into the shared cache, so a change to a symbol shows in later reads
// too.
long aout_32_read_symtab(kaz_file *file, kaz_symbol **symbols)
{
  if (!aout_32_load_symbols(file))
    return -1;
  aout_file_data *data = aout_data(file);
  unsigned count = file->symbol_count;
  for (unsigned i = 0; i < count; i++)
    symbols[i] = &data->symbol_cache[i].symbol;
  symbols[count] = nullptr;
  return count;
}

long aout_32_symtab_space(kaz_file *file)
{
  if (!aout_32_load_symbols(file))
    return -1;
  return static_cast<long>((std::size_t{file->symbol_count} + 1) * sizeof(kaz_symbol *));
}

kaz_symbol *aout_32_new_symbol(kaz_file *file)
{
  // A whole aout_symbol is allocated although only its kaz_symbol part is returned, because other
  // functions cast that pointer back to reach the type, desc and other fields.
  auto *symbol = static_cast<aout_symbol *>(kaz_pool_zalloc(file, sizeof(aout_symbol)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.symbol_owner = file;
  return &symbol->symbol;
}

// The caller sets n_type beforehand, to the native type or to 0. The section supplies the type
// bits first, then the flags adjust the result, with weakness last.
bool aout_symbol_to_native(kaz_file *file, kaz_symbol *symbol, aout_nlist *entry)
{
  aout_file_data *data = aout_data(file);
  // Only the section bits are cleared. A function stab of 0x24 becomes 0x20 here, and N_TEXT makes
  // it 0x24 again.
  entry->n_type &= static_cast<std::uint8_t>(~N_TYPE);
  kaz_section *section = symbol->symbol_section;
  if (section == nullptr) {
    kaz_error_hook(
        kaz_translate("%s: can not represent section for symbol `%s' in a.out object file format"),
        file->file_name,
        symbol->symbol_name != nullptr ? symbol->symbol_name : kaz_translate("*unknown*"));
    kaz_record_error(kaz_err_unrepresentable);
    return false;
  }
  kaz_vma value = symbol->symbol_value;
  // A symbol in an input section is moved to the output section: value 0x10 in a section placed at
  // 0x200, with the output at 0x1000, ends as 0x1210 once the address is added below.
  if (section->output_section_of != nullptr) {
    value += section->offset_in_output;
    section = section->output_section_of;
  }

  if (section == &kaz_abs_section) {
    entry->n_type |= N_ABS;
  } else if (section == data->text_section) {
    entry->n_type |= N_TEXT;
  } else if (section == data->data_section) {
    entry->n_type |= N_DATA;
  } else if (section == data->bss_section) {
    entry->n_type |= N_BSS;
  } else if (section == &kaz_und_section) {
    entry->n_type = N_UNDF | N_EXT;
  } else if (section == &kaz_ind_section) {
    entry->n_type = N_INDR;
  } else if (is_common(section)) {
    // Same type as an undefined symbol; the nonzero size in the value is what tells them apart
    // when read back.
    entry->n_type = N_UNDF | N_EXT;
  } else if (aout_section_merges_with_text(file, section)) {
    entry->n_type |= N_TEXT;
  } else {
    kaz_error_hook(kaz_translate("%s: can not represent section `%s' in a.out object file format"),
                   file->file_name, section->section_name);
    kaz_record_error(kaz_err_unrepresentable);
    return false;
  }
  value += section->section_vma;

  // The raw type a symbol read from an a.out file brought with it; others
  // have the entry's.
  bool from_aout = symbol->symbol_owner != nullptr &&
                   symbol->symbol_owner->file_vector->format_family == kaz_format_family::aout;
  // Taken before the flags change n_type, so for a symbol from another format it is the type just
  // derived from its section.
  std::uint8_t raw_type =
      from_aout ? reinterpret_cast<aout_symbol *>(symbol)->symbol_type : entry->n_type;
  std::uint32_t flags = symbol->symbol_flags;
  if ((flags & SYM_WARNING) != 0)
    entry->n_type = N_WARNING;
  // The raw type already carries its own N_EXT, so the global and local flags are not applied to a
  // debugging symbol.
  if ((flags & SYM_DEBUG) != 0)
    entry->n_type = raw_type;
  else if ((flags & SYM_GLOBAL) != 0)
    entry->n_type |= N_EXT;
  else if ((flags & SYM_LOCAL) != 0)
    entry->n_type &= static_cast<std::uint8_t>(~N_EXT);

  if ((flags & SYM_CONSTRUCTOR) != 0) {
    // Symbols from other formats arrive with a bare section type and get the matching set type.
    // One read from a.out normally has its set type already and keeps it through the default case.
    switch (raw_type) {
    case N_ABS:
      entry->n_type = N_SETA;
      break;
    case N_TEXT:
      entry->n_type = N_SETT;
      break;
    case N_DATA:
      entry->n_type = N_SETD;
      break;
    case N_BSS:
      entry->n_type = N_SETB;
      break;
    default:
      entry->n_type = raw_type;
      break;
    }
  }
  // Comes last because the weak types replace the whole byte. An undefined symbol is N_UNDF |
  // N_EXT by now, the mask leaves N_UNDF, and N_WEAKU results.
  if ((flags & SYM_WEAK) != 0) {
    switch (entry->n_type & N_TYPE) {
    case N_TEXT:
      entry->n_type = N_WEAKT;
      break;
    case N_DATA:
      entry->n_type = N_WEAKD;
      break;
    case N_BSS:
      entry->n_type = N_WEAKB;
      break;
    case N_UNDF:
      entry->n_type = N_WEAKU;
      break;
    default:
      entry->n_type = N_WEAKA;
      break;
    }
  }
  entry->n_value = value;
  return true;
}

bool aout_emit_string_table(kaz_file *file, const kaz_string_table *table)
{
  unsigned char size_word[4];
  // The stored size includes its own four bytes, as the reader expects: 6 bytes of names give 10,
  // and an empty table gives 4.
  file->file_vector->hdr_store32(kaz_strtab_total(table) + 4, size_word);
  return kaz_write_bytes(size_word, sizeof size_word, file) == sizeof size_word &&
         kaz_strtab_write(file, table);
}

// Writes at the file's current position, so the caller must have placed it at the symbol table. A
// failure part way leaves the entries already written in the file.
bool aout_32_write_symbols(kaz_file *file)
{
  std::unique_ptr<kaz_string_table, strtab_deleter> strings(kaz_strtab_create());
  if (strings == nullptr)
    return false;
  bool hash = (file->file_flags & FILE_TRADITIONAL) == 0;
  for (unsigned i = 0; i < file->symbol_count; i++) {
    kaz_symbol *symbol = file->output_symbols[i];
    aout_nlist entry{};
    const char *name = symbol->symbol_name;
    if (name != nullptr && *name != '\0') {
      std::uint32_t index = kaz_strtab_put(strings.get(), name, hash, false);
      if (index == kaz_strtab_no_index)
        return false;
      // Offsets count from the size word, so index 0 is stored as 4. An unnamed symbol keeps 0,
      // which reads back as the empty string.
      entry.n_strx = index + 4;
    }
    kaz_file *owner = symbol->symbol_owner;
    // Only a symbol of the same format family is an aout_symbol underneath and may be cast. Others
    // keep the zeros from the entry's initialization.
    if (owner != nullptr && owner->file_vector->format_family == file->file_vector->format_family) {
      const auto *native = reinterpret_cast<const aout_symbol *>(symbol);
      entry.n_desc = native->symbol_desc;
      entry.n_other = native->symbol_other;
      entry.n_type = native->symbol_type;
    }
    if (!aout_symbol_to_native(file, symbol, &entry))
      return false;
    unsigned char raw[aout_symbol_entry_bytes];
    aout_swap_nlist_out(file, &entry, raw);
    if (kaz_write_bytes(raw, sizeof raw, file) != sizeof raw)
      return false;
    // Replaces the symbol's user data with its index in the written table.
    symbol->symbol_user_data = reinterpret_cast<void *>(static_cast<std::uintptr_t>(i));
  }
  return aout_emit_string_table(file, strings.get());
}
