// The symbols and relocations of a NetWare Loadable Module as read: the
// publics, debug records and imports make one symbol table, loaded once;
// the fixups and the imports' relocation words make each section's
// relocations.  Every count from the header is checked against the file
// before anything is allocated for it.

#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/nlm.h"

namespace {

// The least bytes of each kind of record.
constexpr std::uint64_t public_record_least = 1 + 4;
// A kind byte, a value word and the length byte of a name that may be empty.
constexpr std::uint64_t debug_record_least = 1 + 4 + 1;
// The length byte of the name and the word that counts its relocations, either of which may be
// zero.
constexpr std::uint64_t import_record_least = 1 + 4;
constexpr std::uint64_t reloc_word_bytes = 4;

// A count of zero passes whatever the offset says, since nothing will be read there. The least
// record size makes this a lower bound only: a count that passes can still run into the end of the
// file while its records are read.
bool counts_fit(kaz_file *file, std::uint64_t offset, std::uint64_t count, std::uint64_t least)
{
  if (count == 0 || kaz_fits_in_file(file, offset, count, least))
    return true;
  kaz_record_error(kaz_err_truncated);
  return false;
}

// A length byte and the name it counts, into the pool with a zero byte.
const char *read_name(kaz_file *file)
{
  std::uint8_t length;
  if (!nlm_read_exact(file, &length, 1))
    return nullptr;
  auto *name = static_cast<char *>(kaz_pool_alloc(file, length + 1u));
  if (name == nullptr || !nlm_read_exact(file, name, length))
    return nullptr;
  // The file stores no zero byte, hence the extra byte allocated above. A length of 0 yields an
  // empty string, so null means only a failure.
  name[length] = '\0';
  return name;
}

bool read_word(kaz_file *file, std::uint32_t *value)
{
  unsigned char bytes[4];
  if (!nlm_read_exact(file, bytes, sizeof bytes))
    return false;
  *value = file->file_vector->hdr_load32(bytes);
  return true;
}

bool seek(kaz_file *file, std::uint32_t position)
{
  return kaz_seek_to(file, static_cast<long>(position), SEEK_SET) == 0;
}

// Whether the header's publics, debug records and imports could all be in
// the file; kaz_err_truncated when they cannot.
bool symbol_counts_fit(kaz_file *file)
{
  const nlm_fixed_header &h = nlm_data(file)->fixed;
  return counts_fit(file, h.publics_offset, h.publics_count, public_record_least) &&
         counts_fit(file, h.debug_info_offset, h.debug_record_count, debug_record_least) &&
         counts_fit(file, h.external_reference_offset, h.external_reference_count,
                    import_record_least);
}

// Tells whether a symbol belongs to a file of this format, which nlm_read_reloc_table must know
// before it treats the symbol as an nlm_symbol.
bool is_nlm_symbol(const kaz_symbol *symbol)
{
  return symbol->symbol_owner != nullptr &&
         symbol->symbol_owner->file_vector->format_family == kaz_format_family::nlm;
}

} // namespace

namespace {

bool read_symbols(kaz_file *file, nlm_symbol *symbols);

} // namespace

// The table is kept only when it was read whole: a later call after a
// failure reads it again and fails the same way.
bool nlm_load_symbols(kaz_file *file)
{
  nlm_file_data *data = nlm_data(file);
  if (data->nlm_symbols != nullptr)
    return true;
  const nlm_fixed_header &h = data->fixed;
  // read_symbols counts up from here as it completes each symbol, so an earlier value must not
  // remain.
  file->symbol_count = 0;
  // Added in 64 bits, because three 32-bit counts can exceed what 32 bits hold.
  std::uint64_t total = std::uint64_t{h.publics_count} + h.debug_record_count +
                        h.external_reference_count;
  // With no symbols the table stays null. That is harmless to the callers here, which loop up to a
  // symbol count of zero.
  if (total == 0)
    return true;
  if (!symbol_counts_fit(file))
    return false;
  if (!seek(file, h.publics_offset))
    return false;
  // The pool memory is zeroed, which the import reader relies on when it increments
  // import_reloc_count.
  auto *symbols = static_cast<nlm_symbol *>(kaz_pool_zalloc(file, total * sizeof(nlm_symbol)));
  if (symbols == nullptr)
    return false;
  if (!read_symbols(file, symbols)) {
    // A partial count would lead callers to index a table that was never stored.
    file->symbol_count = 0;
    return false;
  }
  data->nlm_symbols = symbols;
  return true;
}

namespace {

// Fills one array with publics, then debug records, then imports, with NEXT running on through the
// three groups. The caller has already moved to the publics; the other two groups are found by
// their own offsets. SYMBOLS must have room for the sum of the three header counts.
bool read_symbols(kaz_file *file, nlm_symbol *symbols)
{
  const nlm_fixed_header &h = nlm_data(file)->fixed;
  const nlm_backend_table *backend = nlm_backend(file);
  kaz_section *text = kaz_find_section(file, ".text");
  kaz_section *data_section = kaz_find_section(file, ".data");

  nlm_symbol *next = symbols;
  for (std::uint32_t i = 0; i < h.publics_count; i++, next++) {
    kaz_symbol &symbol = next->symbol;
    symbol.symbol_owner = file;
    symbol.symbol_name = read_name(file);
    std::uint32_t word;
    if (symbol.symbol_name == nullptr || !read_word(file, &word))
      return false;
    symbol.symbol_flags = SYM_GLOBAL;
    symbol.symbol_value = word;
    if (backend->public_section != nullptr) {
      // A back end with its own rule decides the section from the symbol, whose value is set by
      // then. Without one the top bit decides: 0x80000120 is a function at 0x120 in .text, and
      // 0x120 is a value in .data.
      symbol.symbol_section = backend->public_section(file, next);
    } else if ((word & 0x80000000u) != 0) {
      symbol.symbol_flags |= SYM_FUNCTION;
      symbol.symbol_value = word & ~0x80000000u;
      symbol.symbol_section = text;
    } else {
      symbol.symbol_section = data_section;
    }
    file->symbol_count++;
  }

  if (h.debug_record_count > 0 && !seek(file, h.debug_info_offset))
    return false;
  for (std::uint32_t i = 0; i < h.debug_record_count; i++, next++) {
    kaz_symbol &symbol = next->symbol;
    std::uint8_t kind;
    std::uint32_t value;
    if (!nlm_read_exact(file, &kind, 1) || !read_word(file, &value))
      return false;
    symbol.symbol_owner = file;
    symbol.symbol_name = read_name(file);
    if (symbol.symbol_name == nullptr)
      return false;
    symbol.symbol_flags = SYM_LOCAL;
    symbol.symbol_value = value;
    // Kind 0 is data and kind 1 code. Any other kind is taken as an absolute value that belongs to
    // no section of the module.
    if (kind == 0) {
      symbol.symbol_section = data_section;
    } else if (kind == 1) {
      symbol.symbol_flags |= SYM_FUNCTION;
      symbol.symbol_section = text;
    } else {
      symbol.symbol_section = &kaz_abs_section;
    }
    file->symbol_count++;
  }

  // Without this hook imports are left out, and symbol_count ends lower than the header's total.
  if (backend->read_import != nullptr) {
    if (!seek(file, h.external_reference_offset))
      return false;
    for (std::uint32_t i = 0; i < h.external_reference_count; i++, next++) {
      if (!backend->read_import(file, next))
        return false;
      file->symbol_count++;
    }
  }
  return true;
}

} // namespace

// Reads the fixups once into two parallel arrays, where entry i of fixup_sections is the section
// that fixup_relocs[i] applies to. They are stored only after the last word was read. A back end
// without read_reloc succeeds with nothing loaded, so callers must allow for null arrays.
bool nlm_load_fixups(kaz_file *file)
{
  nlm_file_data *data = nlm_data(file);
  const nlm_backend_table *backend = nlm_backend(file);
  if (backend->read_reloc == nullptr || data->fixup_relocs != nullptr)
    return true;
  const nlm_fixed_header &h = data->fixed;
  if (h.fixup_count == 0)
    return true;
  if (!counts_fit(file, h.fixup_offset, h.fixup_count, reloc_word_bytes) ||
      !seek(file, h.fixup_offset))
    return false;
  auto *relocs = static_cast<kaz_reloc *>(kaz_pool_zalloc(file, h.fixup_count * sizeof(kaz_reloc)));
  auto *sections = static_cast<kaz_section **>(
      kaz_pool_zalloc(file, h.fixup_count * sizeof(kaz_section *)));
  if (relocs == nullptr || sections == nullptr)
    return false;
  // The null symbol tells read_reloc that this word is a fixup and not part of an import.
  for (std::uint32_t i = 0; i < h.fixup_count; i++)
    if (!backend->read_reloc(file, nullptr, &sections[i], &relocs[i]))
      return false;
  data->fixup_relocs = relocs;
  data->fixup_sections = sections;
  return true;
}

long nlm_symtab_space(kaz_file *file)
{
  // Counts no file could hold would ask for room they cannot fill.
  if (!symbol_counts_fit(file))
    return -1;
  const nlm_fixed_header &h = nlm_data(file)->fixed;
  // One more pointer is needed for the null that ends the table. Two publics, one debug record and
  // three imports ask for 7 pointers. No symbol is read here, so the result is an upper bound.
  std::uint64_t total = std::uint64_t{h.publics_count} + h.debug_record_count +
                        h.external_reference_count;
  return static_cast<long>((total + 1) * sizeof(kaz_symbol *));
}

// Fills the caller's array with pointers into the loaded table, not copies, so changes made
// through them are seen by later users. The array needs room for symbol_count + 1 entries;
// nlm_symtab_space gives enough.
long nlm_read_symtab(kaz_file *file, kaz_symbol **symbols)
{
  if (!nlm_load_symbols(file))
    return -1;
  nlm_symbol *loaded = nlm_data(file)->nlm_symbols;
  for (unsigned i = 0; i < file->symbol_count; i++)
    symbols[i] = &loaded[i].symbol;
  symbols[file->symbol_count] = nullptr;
  return file->symbol_count;
}

// Allocates the whole nlm_symbol though the caller sees only the part inside it, because
// nlm_read_reloc_table casts back to the larger type.
kaz_symbol *nlm_new_symbol(kaz_file *file)
{
  auto *symbol = static_cast<nlm_symbol *>(kaz_pool_zalloc(file, sizeof(nlm_symbol)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.symbol_owner = file;
  return &symbol->symbol;
}

void nlm_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info)
{
  kaz_symbol_summary(file, symbol, info);
}

// Styles 0 and 1 print the name alone, style 2 adds the flags and the section, and other styles
// print nothing. Symbols without a name or section are allowed.
void nlm_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style)
{
  switch (style) {
  case 0:
  case 1:
    if (symbol->symbol_name != nullptr)
      std::fputs(symbol->symbol_name, stream);
    break;
  case 2:
    kaz_print_symbol_flags(file, stream, symbol);
    std::fprintf(stream, " %-5s",
                 symbol->symbol_section != nullptr ? symbol->symbol_section->section_name : "");
    if (symbol->symbol_name != nullptr)
      std::fprintf(stream, " %s", symbol->symbol_name);
    break;
  default:
    break;
  }
}

// Gives the room for a section's relocation pointers, or -1 on failure. Symbols are loaded first
// because the imports' relocations are counted from them.
long nlm_reloc_space(kaz_file *file, kaz_section *section)
{
  if (nlm_backend(file)->read_reloc == nullptr)
    return -1;
  if ((section->section_flags & (SECTION_CODE | SECTION_DATA)) == 0)
    return 0;
  const nlm_file_data *data = nlm_data(file);
  if (!nlm_load_symbols(file) ||
      !counts_fit(file, data->fixed.fixup_offset, data->fixed.fixup_count, reloc_word_bytes))
    return -1;
  // Counts the relocations of the whole module and not just this section's, which gives an upper
  // bound without sorting them by section.
  std::uint64_t count = data->fixed.fixup_count;
  for (unsigned i = 0; i < file->symbol_count; i++)
    count += data->nlm_symbols[i].import_reloc_count;
  return static_cast<long>((count + 1) * sizeof(kaz_reloc *));
}

// Gathers the fixups of one section, then the import relocations that fall in it. RELOCS needs the
// room nlm_reloc_space reports. SYMBOLS should be the table from nlm_read_symtab, since it is
// indexed up to the file's symbol count; when it is null only fixups are returned.
long nlm_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                          kaz_symbol **symbols)
{
  if (!nlm_load_fixups(file))
    return -1;
  const nlm_file_data *data = nlm_data(file);
  long count = 0;
  if (data->fixup_relocs != nullptr)
    for (std::uint32_t i = 0; i < data->fixed.fixup_count; i++)
      if (data->fixup_sections[i] == section)
        relocs[count++] = &data->fixup_relocs[i];
  for (unsigned i = 0; symbols != nullptr && i < file->symbol_count; i++) {
    kaz_symbol *symbol = symbols[i];
    if (symbol == nullptr || !is_nlm_symbol(symbol))
      continue;
    // The cast back is valid only while the kaz_symbol is the first member of nlm_symbol.
    auto *native = reinterpret_cast<nlm_symbol *>(symbol);
    for (unsigned j = 0; j < native->import_reloc_count; j++) {
      nlm_import_reloc &import = native->import_relocs[j];
      if (import.section != section)
        continue;
      import.reloc.reloc_symbol_slot = &symbols[i];
      // The slot just set points into the caller's array, so that array must live as long as the
      // relocations are used. The relocation itself is shared, and a later call with another table
      // points it there.
      relocs[count++] = &import.reloc;
    }
  }
  // The closing null is not part of the returned count.
  relocs[count] = nullptr;
  return count;
}
