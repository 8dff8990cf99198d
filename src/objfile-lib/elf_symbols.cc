// ELF symbol tables read into the library's symbols: ranges of raw entries
// with their extension words, names, the static and dynamic tables with
// their versions, the space callers need for their pointer arrays, and the
// symbol record the ELF vectors make.

#include <algorithm>
#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

constexpr std::size_t symbol_entry_size = 16;
constexpr std::size_t extension_entry_size = 4;

// A name through string table LINK; a nameless section symbol takes its
// section's name.
const char *symbol_name_in(kaz_file *file, unsigned link, const elf_symbol_fields *symbol)
{
  elf_file_data *data = elf_data(file);
  if (symbol->st_name == 0 && elf_st_type(symbol->st_info) == STT_SECTION) {
    bool real = symbol->shndx_extended || elf_is_real_index(symbol->st_shndx);
    if (!real || symbol->st_shndx >= data->section_header_count)
      return "";
    return kaz_elf_string_at(file, data->header.e_shstrndx,
                             data->section_headers[symbol->st_shndx]->sh_name);
  }
  return kaz_elf_string_at(file, link, symbol->st_name);
}

kaz_section *section_of_symbol(kaz_file *file, const elf_symbol_fields *symbol)
{
  std::uint32_t index = symbol->st_shndx;
  if (index == SHN_UNDEF)
    return &kaz_und_section;
  if (!symbol->shndx_extended) {
    if (index == SHN_COMMON)
      return &kaz_com_section;
    if (!elf_is_real_index(index))
      return &kaz_abs_section;
  }
  kaz_section *section = kaz_elf_section_of_index(file, index);
  return section != nullptr ? section : &kaz_abs_section;
}

std::uint32_t symbol_flags(const elf_symbol_fields *symbol, bool dynamic)
{
  std::uint32_t flags = 0;
  bool undefined_or_common =
      symbol->st_shndx == SHN_UNDEF || (!symbol->shndx_extended && symbol->st_shndx == SHN_COMMON);
  switch (elf_st_bind(symbol->st_info)) {
  case STB_GLOBAL:
    if (!undefined_or_common)
      flags |= SYM_GLOBAL;
    break;
  case STB_LOCAL:
    flags |= SYM_LOCAL;
    break;
  case STB_WEAK:
    flags |= SYM_WEAK;
    break;
  default:
    break;
  }
  switch (elf_st_type(symbol->st_info)) {
  case STT_OBJECT:
    flags |= SYM_OBJECT;
    break;
  case STT_FUNC:
    flags |= SYM_FUNCTION;
    break;
  case STT_SECTION:
    flags |= SYM_SECTION | SYM_DEBUG;
    break;
  case STT_FILE:
    flags |= SYM_FILE | SYM_DEBUG;
    break;
  default:
    break;
  }
  if (dynamic)
    flags |= SYM_DYNAMIC;
  return flags;
}

// The version of every symbol, or an empty vector when the table's count
// does not match (reported) or there is none.  False on a read failure.
bool read_version_symbols(kaz_file *file, std::size_t symbol_total,
                          std::vector<std::uint16_t> *versions)
{
  elf_file_data *data = elf_data(file);
  const elf_section_header &header = data->versym_header;
  std::size_t version_total = header.sh_size / 2;
  if (version_total != symbol_total) {
    kaz_error_hook("%s: version count (%ld) does not match symbol count (%ld)",
                   kaz_display_name(file), static_cast<long>(version_total),
                   static_cast<long>(symbol_total));
    return true;
  }
  std::vector<unsigned char> bytes(version_total * 2);
  if (!kaz_read_at(file, header.sh_offset, bytes.data(), bytes.size()))
    return false;
  versions->resize(version_total);
  for (std::size_t i = 0; i < version_total; i++)
    kaz_elf_swap_versym_in(file, &bytes[i * 2], &(*versions)[i]);
  return true;
}

// Raw entries are read this many at a time when the caller gives no buffer
// for them, so that reading a table never holds a copy of all of it.
constexpr std::size_t symbols_per_block = 4096;

// Swaps COUNT entries of the table HEADER describes, from entry FIRST, each
// with its extension word, and hands each to STORE (index from 0, fields).
// EXTERNAL and EXTENSION, when given, receive the raw entries and words of
// the whole range.
template <typename Store>
bool swap_symbols_in(kaz_file *file, elf_section_header *header, std::size_t count,
                     std::size_t first, unsigned char *external, unsigned char *extension,
                     Store store)
{
  elf_file_data *data = elf_data(file);
  std::size_t table_total = header->sh_size / symbol_entry_size;
  if (first > table_total || count > table_total - first) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  if (external == nullptr && !kaz_fits_in_file(file, header->sh_offset, 1, header->sh_size)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }

  // Symbols past the end of the extension table (or without one) that
  // still ask for it read as absolute rather than stopping the program.
  std::size_t extension_total = 0;
  if (header == &data->symtab_header && data->shndx_header.sh_size != 0) {
    std::size_t table_words = data->shndx_header.sh_size / extension_entry_size;
    if (first < table_words)
      extension_total = table_words - first < count ? table_words - first : count;
  }
  unsigned char absolute_word[extension_entry_size];
  file->file_vector->hdr_store32(SHN_ABS, absolute_word);

  // Where COUNT items of SIZE bytes from item DONE go: the caller's buffer
  // in place, else the block buffer.
  auto destination = [](unsigned char *given, std::vector<unsigned char> &block, std::size_t done,
                        std::size_t count, std::size_t size) {
    if (given != nullptr)
      return given + done * size;
    block.resize(count * size);
    return block.data();
  };
  std::size_t block = external != nullptr ? count : std::min(count, symbols_per_block);
  std::vector<unsigned char> entry_block, word_block;
  for (std::size_t done = 0; done < count;) {
    std::size_t n = std::min(block, count - done);
    unsigned char *bytes = destination(external, entry_block, done, n, symbol_entry_size);
    if (!kaz_read_at(file, std::uint64_t{header->sh_offset} + (first + done) * symbol_entry_size,
                     bytes, n * symbol_entry_size))
      return false;
    std::size_t with_words = done < extension_total ? std::min(n, extension_total - done) : 0;
    unsigned char *words =
        destination(extension, word_block, done, with_words, extension_entry_size);
    if (with_words != 0 &&
        !kaz_read_at(file,
                     std::uint64_t{data->shndx_header.sh_offset} +
                         (first + done) * extension_entry_size,
                     words, with_words * extension_entry_size))
      return false;
    for (std::size_t i = 0; i < n; i++) {
      const unsigned char *word = i < with_words ? words + i * extension_entry_size : absolute_word;
      elf_symbol_fields fields;
      kaz_elf32_swap_symbol_in(file, bytes + i * symbol_entry_size, word, &fields);
      if (word == absolute_word)
        fields.shndx_extended = false;
      store(done + i, fields);
    }
    done += n;
  }
  return true;
}

} // namespace

elf_symbol_fields *kaz_elf_read_elf_symbols(kaz_file *file, elf_section_header *header,
                                            std::size_t count, std::size_t first,
                                            elf_symbol_fields *internal, void *external,
                                            void *extension)
{
  if (count == 0)
    return internal;
  std::size_t table_total = header->sh_size / symbol_entry_size;
  if (first > table_total || count > table_total - first) {
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (internal == nullptr) {
    internal = static_cast<elf_symbol_fields *>(kaz_pool_alloc(file, count * sizeof *internal));
    if (internal == nullptr)
      return nullptr;
  }
  if (!swap_symbols_in(file, header, count, first, static_cast<unsigned char *>(external),
                       static_cast<unsigned char *>(extension),
                       [&](std::size_t i, const elf_symbol_fields &fields) { internal[i] = fields; }))
    return nullptr;
  return internal;
}

const char *kaz_elf_symbol_name(kaz_file *file, const elf_symbol_fields *symbol)
{
  return symbol_name_in(file, elf_data(file)->symtab_header.sh_link, symbol);
}

long kaz_elf32_read_symbols(kaz_file *file, kaz_symbol **symbols, bool dynamic)
{
  elf_file_data *data = elf_data(file);
  elf_section_header *header = dynamic ? &data->dynsym_header : &data->symtab_header;
  bool use_versions = false;
  if (dynamic) {
    bool has_version_records = data->verdef_index != 0 || data->verneed_index != 0;
    if (has_version_records && data->verdefs == nullptr && data->verneeds == nullptr &&
        !kaz_elf_read_versions(file))
      return -1;
    use_versions = data->versym_index != 0;
  }

  std::size_t total = header->sh_size / symbol_entry_size;
  if (total == 0) {
    if (symbols != nullptr)
      symbols[0] = nullptr;
    return 0;
  }
  if (header->sh_link >= data->section_header_count) {
    kaz_record_error(kaz_err_wrong_format);
    return -1;
  }
  // Entry 0 is the null symbol.  The rest are swapped straight into the
  // records the file keeps, allocated once the table is known to fit.
  if (!kaz_fits_in_file(file, header->sh_offset, 1, header->sh_size)) {
    kaz_record_error(kaz_err_truncated);
    return -1;
  }
  std::size_t count = total - 1;
  auto *records = static_cast<elf_symbol *>(kaz_pool_zalloc(file, count * sizeof(elf_symbol)));
  if (records == nullptr)
    return -1;
  if (!swap_symbols_in(file, header, count, 1, nullptr, nullptr,
                       [&](std::size_t i, const elf_symbol_fields &fields) {
                         records[i].internal = fields;
                       }))
    return -1;
  std::vector<std::uint16_t> versions;
  if (use_versions && !read_version_symbols(file, total, &versions))
    return -1;

  bool relative = (file->file_flags & (FILE_EXECUTABLE | FILE_DYNAMIC)) != 0;
  const elf_backend_record *backend = elf_backend(file);
  for (std::size_t i = 1; i < total; i++) {
    elf_symbol *record = &records[i - 1];
    const elf_symbol_fields &entry = record->internal;
    kaz_symbol &symbol = record->symbol;
    symbol.symbol_owner = file;
    symbol.symbol_name = symbol_name_in(file, header->sh_link, &entry);
    if (symbol.symbol_name == nullptr)
      return -1;
    symbol.symbol_value = entry.st_value;
    symbol.symbol_section = section_of_symbol(file, &entry);
    if (symbol.symbol_section == &kaz_com_section)
      symbol.symbol_value = entry.st_size;
    else if (relative)
      symbol.symbol_value -= symbol.symbol_section->section_vma;
    symbol.symbol_flags = symbol_flags(&entry, dynamic);
    if (!versions.empty())
      record->version = versions[i];
    if (backend->symbol_hook != nullptr)
      backend->symbol_hook(file, record);
  }
  if (backend->symbol_table_hook != nullptr)
    backend->symbol_table_hook(file, records, static_cast<unsigned>(count));

  if (symbols != nullptr) {
    for (std::size_t i = 0; i < count; i++)
      symbols[i] = &records[i].symbol;
    symbols[count] = nullptr;
  }
  return static_cast<long>(count);
}

namespace {

// One pointer per symbol and the terminating null; -1 for a table that
// the file does not hold.
long space_for(kaz_file *file, const elf_section_header &header)
{
  if (!kaz_fits_in_file(file, header.sh_offset, 1, header.sh_size)) {
    kaz_record_error(kaz_err_truncated);
    return -1;
  }
  std::size_t total = header.sh_size / symbol_entry_size;
  std::size_t pointers = total == 0 ? 1 : total;
  return static_cast<long>(pointers * sizeof(kaz_symbol *));
}

} // namespace

long kaz_elf_symtab_space(kaz_file *file)
{
  return space_for(file, elf_data(file)->symtab_header);
}

long kaz_elf_dyn_symtab_space(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  if (data->dynsym_index == 0) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  return space_for(file, data->dynsym_header);
}

long kaz_elf_read_symtab(kaz_file *file, kaz_symbol **symbols)
{
  long count = elf_backend(file)->size_record->read_symbols(file, symbols, false);
  if (count >= 0)
    file->symbol_count = static_cast<unsigned>(count);
  return count;
}

long kaz_elf_read_dyn_symtab(kaz_file *file, kaz_symbol **symbols)
{
  long count = elf_backend(file)->size_record->read_symbols(file, symbols, true);
  if (count >= 0)
    file->dynamic_symbol_count = static_cast<unsigned>(count);
  return count;
}

kaz_symbol *kaz_elf_new_symbol(kaz_file *file)
{
  auto *record = static_cast<elf_symbol *>(kaz_pool_zalloc(file, sizeof(elf_symbol)));
  if (record == nullptr)
    return nullptr;
  record->symbol.symbol_owner = file;
  return &record->symbol;
}

bool kaz_elf_is_local_label(kaz_file *, const char *name)
{
  return (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) ||
         (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_');
}
