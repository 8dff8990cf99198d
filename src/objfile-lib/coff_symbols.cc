// The symbol table of a COFF file: the raw entries and the string table
// read once, the in-memory table of symbol and auxiliary entries with their
// names, the canonical symbols with the library's flags and sections, the
// classification the linker asks for, and the line-number tables of the
// sections.  Every size that comes from the file is checked against the
// file before anything is allocated for it.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// A NUL-terminated copy of the first LIMIT bytes of TEXT (fewer when a NUL
// comes first), from the file's pool.
const char *pool_copy(kaz_file *file, const char *text, std::size_t limit)
{
  // Name fields that are completely filled have no NUL, so the length is bounded by the field: an
  // eight-character short name is copied into nine bytes.
  std::size_t length = strnlen(text, limit);
  auto *copy = static_cast<char *>(kaz_pool_alloc(file, length + 1));
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The string at OFFSET of the table; "" for an offset the table does not
// hold, so no text outside it is ever read.
const char *string_at(const coff_file_data *data, std::uint32_t offset)
{
  // The size is zero while no table is loaded, so the null table pointer is not followed either.
  if (offset >= data->string_table_size)
    return "";
  return data->string_table + offset;
}

// Resolves the tag and end indexes of an auxiliary entry that name
// entries of the table.
void fix_aux_indexes(const coff_symbol_record &symbol, coff_entry &aux, unsigned count)
{
  if (aux.aux.form != coff_aux_form::symbol)
    return;
  coff_aux_symbol &fields = aux.aux.x_sym;
  // Zero means no index, and the sign is tested before the cast so that a negative index cannot
  // pass as a large unsigned one. In a table of 10 entries, 9 is marked and 10 is not.
  if (coff_aux_has_function_fields(symbol.n_type, symbol.n_sclass) && fields.x_endndx > 0 &&
      static_cast<std::uint32_t>(fields.x_endndx) < count)
    aux.fix_end = true;
  if (fields.x_tagndx > 0 && static_cast<std::uint32_t>(fields.x_tagndx) < count)
    aux.fix_tag = true;
}

// The name text of symbol entry ENTRY (its auxiliary entries follow it).
bool name_entry(kaz_file *file, coff_file_data *data, coff_entry *entry)
{
  const coff_symbol_record &symbol = entry->sym;
  // The string table is loaded on the first name that needs it, so a file whose names are all
  // inline gets by without one.
  auto strings_needed = [&]() {
    return data->string_table != nullptr || coff_load_string_table(file) != nullptr;
  };
  // A file symbol takes its name from its first auxiliary entry. The count was already cut to the
  // entries present, so entry[1] exists when it is above zero.
  if (symbol.n_sclass == coff_class_file && symbol.n_numaux > 0) {
    const coff_aux_file &name = entry[1].aux.x_file;
    if (name.x_fname[0] != 0) {
      entry->name_text = pool_copy(file, name.x_fname, sizeof name.x_fname);
      return entry->name_text != nullptr;
    }
    // The inline name is empty but the zero marker is not, so the offset field does not count as
    // one and the name is empty.
    if (name.x_zeroes != 0) {
      entry->name_text = "";
      return true;
    }
    if (!strings_needed())
      return false;
    entry->name_text = string_at(data, name.x_offset);
    return true;
  }
  // An inline name may fill its field without a NUL and is therefore copied, while a longer name
  // points straight into the string table.
  if (!coff_name_in_strings(symbol)) {
    entry->name_text = pool_copy(file, symbol.n_name, sizeof symbol.n_name);
    return entry->name_text != nullptr;
  }
  if (!strings_needed())
    return false;
  entry->name_text = string_at(data, symbol.n_offset);
  return true;
}

// What make_canonical needs to know about a class: the symbol flags, whether the section's address
// is taken off the value, and whether to report the class as unrecognized.
struct class_result {
  std::uint32_t flags;
  bool relative_to_section;
  bool report;
};

// Flags and value rule of one storage class; the external classes are
// decided by the caller.
class_result flags_of_class(const coff_symbol_record &symbol)
{
  switch (symbol.n_sclass) {
  case coff_class_static:
  case coff_class_label:
    // A static or label symbol in the debug pseudo-section becomes a debugging symbol instead of a
    // local one.
    return {symbol.n_scnum == coff_section_debug ? SYM_DEBUG : SYM_LOCAL, true, false};
  case coff_class_external_def:
    return {SYM_GLOBAL, false, false};
  case coff_class_block:
  case coff_class_function:
  case coff_class_end_of_function:
    return {SYM_LOCAL, true, false};
  case 1:
  case 4:
  case 8:
  case 9:
  case 10:
  case 11:
  case 12:
  case 13:
  case 15:
  case 16:
  case 17:
  case 18:
  case 19:
  case 102:
  case coff_class_file:
    return {SYM_DEBUG, false, false};
  case 0:
    // An entry that is zero in type, value and section passes quietly with no flags; any other
    // entry of class 0 is reported.
    if (symbol.n_type == 0 && symbol.n_value == 0 && symbol.n_scnum == 0)
      return {0, false, false};
    return {SYM_DEBUG, false, true};
  default:
    return {SYM_DEBUG, false, true};
  }
}

// For these classes the section number and value decide between defined, common and undefined,
// both in make_canonical and in coff_classify_symbol.
bool is_external_class(unsigned storage_class)
{
  return storage_class == coff_class_external || storage_class == coff_class_hidden_external ||
         storage_class == coff_class_weak_external;
}

// The sections by their COFF number, so that each symbol finds its own
// in one step.
std::vector<kaz_section *> sections_by_number(kaz_file *file)
{
  std::vector<kaz_section *> table;
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section) {
    unsigned number = section->output_index;
    // Number 0 in a symbol means that it has no section, so no section may be found under it.
    if (number == 0)
      continue;
    if (number >= table.size())
      table.resize(std::size_t{number} + 1, nullptr);
    // When two sections share a number the first in the list wins, which matches the list walk in
    // coff_section_of_number.
    if (table[number] == nullptr)
      table[number] = section;
  }
  return table;
}

// Gives the same answers as coff_section_of_number, with a table lookup instead of a list walk. A
// number that no section has ends up as the undefined section, so the result is not null.
kaz_section *section_from_table(const std::vector<kaz_section *> &table, int number)
{
  if (number == coff_section_absolute || number == coff_section_debug)
    return &kaz_abs_section;
  if (number > 0 && static_cast<std::size_t>(number) < table.size() && table[number] != nullptr)
    return table[number];
  return &kaz_und_section;
}

void make_canonical(kaz_file *file, coff_entry *entry, coff_symbol *out, kaz_section *section)
{
  const coff_symbol_record &symbol = entry->sym;
  *out = coff_symbol{};
  out->symbol.symbol_owner = file;
  out->symbol.symbol_name = entry->name_text;
  out->symbol.symbol_section = section;
  out->symbol.symbol_flags = 0;
  out->symbol.symbol_value = symbol.n_value;
  // Symbol and entry point at each other: the way back through canonical is how line numbers find
  // the symbol from a raw index.
  out->native = entry;
  entry->canonical = out;

  if (is_external_class(symbol.n_sclass)) {
    // A section number means a definition, so the value becomes relative to the section: 0x1030 in
    // a section at 0x1000 becomes 0x30. Without a number, a nonzero value marks a common symbol
    // and stays as it is, and zero marks an undefined one.
    if (symbol.n_scnum != 0) {
      out->symbol.symbol_flags = SYM_GLOBAL;
      if (coff_is_function_type(symbol.n_type))
        out->symbol.symbol_flags |= SYM_OUTPUT_NOW | SYM_FUNCTION;
      out->symbol.symbol_value = symbol.n_value - section->section_vma;
    } else if (symbol.n_value != 0) {
      out->symbol.symbol_section = &kaz_com_section;
    } else {
      out->symbol.symbol_section = &kaz_und_section;
      out->symbol.symbol_value = 0;
    }
    // The weak flag is added to whatever was decided above, so a defined weak symbol is both
    // global and weak and an undefined one is just weak.
    if (symbol.n_sclass == coff_class_weak_external)
      out->symbol.symbol_flags |= SYM_WEAK;
    return;
  }

  class_result rule = flags_of_class(symbol);
  // An unrecognized class is reported but does not stop the reading; the symbol goes on as a
  // debugging symbol.
  if (rule.report)
    kaz_error_hook(kaz_translate("%s: Unrecognized storage class %d for %s symbol `%s'"),
                   kaz_display_name(file), symbol.n_sclass, section->section_name,
                   entry->name_text);
  out->symbol.symbol_flags = rule.flags;
  if (rule.relative_to_section)
    out->symbol.symbol_value = symbol.n_value - section->section_vma;
}

} // namespace

// Walks the section list on each call, and answers with the undefined section for zero and for
// numbers that no section has.
kaz_section *coff_section_of_number(kaz_file *file, int number)
{
  if (number == coff_section_absolute || number == coff_section_debug)
    return &kaz_abs_section;
  if (number > 0)
    for (kaz_section *section = file->section_list; section != nullptr;
         section = section->next_section)
      if (section->output_index == static_cast<unsigned>(number))
        return section;
  return &kaz_und_section;
}

bool coff_load_external_symbols(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  // An empty table counts as success and leaves the buffer null, so callers must look at raw_count
  // before they read from it.
  if (data->external_symbols != nullptr || data->raw_count == 0)
    return true;
  unsigned size = coff_backend(file)->symbol_size;
  if (!kaz_fits_in_file(file, data->symbols_pos, data->raw_count, size)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  std::size_t bytes = std::size_t{data->raw_count} * size;
  auto *buffer = static_cast<unsigned char *>(kaz_alloc(bytes));
  if (buffer == nullptr)
    return false;
  if (!kaz_read_at(file, data->symbols_pos, buffer, bytes)) {
    std::free(buffer);
    return false;
  }
  // Kept with the file after the read has succeeded; coff_free_symbol_buffers frees it, unless the
  // keep flag is set.
  data->external_symbols = buffer;
  return true;
}

const char *coff_load_string_table(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  if (data->string_table != nullptr)
    return data->string_table;
  if (data->symbols_pos == 0) {
    kaz_record_error(kaz_err_no_symbols);
    return nullptr;
  }
  // The string table begins right behind the symbol entries: 10 entries of 18 bytes at 0x200 put
  // it at 0x2b4. The product is widened to 64 bits so that a large count does not wrap.
  std::uint64_t at =
      data->symbols_pos + std::uint64_t{data->raw_count} * coff_backend(file)->symbol_size;
  unsigned char size_word[4];
  std::uint32_t size = 4;
  if (kaz_read_at(file, at, size_word, sizeof size_word)) {
    // A read cut short by the end of the file means there is no table; any other read error makes
    // the load fail.
    size = file->file_vector->hdr_load32(size_word);
  } else if (kaz_last_error() != kaz_err_truncated) {
    return nullptr;
  } else {
    // No table after the symbols: every name is inline.
    size = 4;
  }
  // The size includes its own four bytes, so 4 is an empty table and anything less is malformed.
  if (size < 4) {
    kaz_error_hook(kaz_translate("%s: bad string table size %lu"), kaz_display_name(file),
                   static_cast<unsigned long>(size));
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (!kaz_fits_in_file(file, at + 4, 1, size - 4) && size > 4) {
    kaz_record_error(kaz_err_truncated);
    return nullptr;
  }
  // One NUL past the end, so that a last name without its own ends too.
  auto *table = static_cast<char *>(kaz_alloc(std::size_t{size} + 1));
  if (table == nullptr)
    return nullptr;
  // Name offsets count from the start of the size word. Its bytes are zeroed here, so offsets 0 to
  // 3 read as an empty name.
  std::memset(table, 0, 4);
  if (size > 4 && !kaz_read_at(file, at + 4, table + 4, size - 4)) {
    std::free(table);
    return nullptr;
  }
  table[size] = '\0';
  data->string_table = table;
  data->string_table_size = size;
  return table;
}

// Frees just the buffers whose keep flag is off, and clears each pointer so that a later load
// reads the file again.
bool coff_free_symbol_buffers(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  if (data == nullptr)
    return true;
  if (!data->keep_external_symbols) {
    std::free(data->external_symbols);
    data->external_symbols = nullptr;
  }
  if (!data->keep_string_table) {
    std::free(data->string_table);
    data->string_table = nullptr;
    // string_at compares against this size, so it has to go back to zero together with the
    // pointer.
    data->string_table_size = 0;
  }
  return true;
}

bool coff_close_file(kaz_file *file)
{
  if (file->file_format != kaz_format_object && file->file_format != kaz_format_core)
    return true;
  coff_file_data *data = coff_data(file);
  if (data == nullptr)
    return true;
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section)
    if (coff_section_data *kept = coff_section_of(section)) {
      // The array cached by coff_load_internal_relocs is heap memory that the pool does not cover,
      // so it is freed here.
      std::free(kept->relocs);
      kept->relocs = nullptr;
    }
  // With both keep flags cleared the call below frees the two buffers whatever was asked before.
  // Long symbol names point into the string table and must not be used after this.
  data->keep_external_symbols = false;
  data->keep_string_table = false;
  return coff_free_symbol_buffers(file);
}

coff_entry *coff_raw_symbol_table(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  // The flag is tested rather than the pointer, because a file without symbols may have a null
  // table that is nevertheless complete.
  if ((data->data_flags & coff_raw_table_built) != 0)
    return data->raw_entries;
  const coff_backend_table *backend = coff_backend(file);
  unsigned count = data->raw_count;
  if (count != 0 && !kaz_fits_in_file(file, data->symbols_pos, count, backend->symbol_size)) {
    kaz_record_error(kaz_err_truncated);
    return nullptr;
  }
  auto *table = static_cast<coff_entry *>(kaz_pool_zalloc(file, sizeof(coff_entry) * count));
  if (table == nullptr && count != 0)
    return nullptr;
  if (!coff_load_external_symbols(file))
    return nullptr;

  const unsigned char *raw = data->external_symbols;
  std::uint64_t walked = 0;
  // Each turn takes one symbol with its auxiliary entries and then steps over them, so i stands on
  // a symbol at the top of the loop.
  for (unsigned i = 0; i < count;) {
    coff_entry *entry = &table[i];
    backend->swap_sym_in(file, raw + std::size_t{i} * backend->symbol_size, &entry->sym);
    entry->is_symbol = true;
    unsigned declared = entry->sym.n_numaux;
    // Adds up the declared counts to notice a table that does not come out even. If a symbol at
    // index 3 of 5 declares four auxiliary entries, one is present, and the sum of 3 + 5 = 8 gets
    // reported after the loop.
    walked += 1 + std::uint64_t{declared};
    // Entries past the table's end are not there: the record says how
    // many follow, so every walk over the table stays inside it.
    unsigned present = declared < count - i - 1 ? declared : count - i - 1;
    entry->sym.n_numaux = static_cast<std::uint8_t>(present);
    for (unsigned a = 0; a < present; a++) {
      coff_entry *aux = &table[i + 1 + a];
      // Symbols and auxiliary entries share one index, so this offset is right only while aux_size
      // equals symbol_size.
      backend->swap_aux_in(file, raw + std::size_t{i + 1 + a} * backend->aux_size,
                           entry->sym.n_type, entry->sym.n_sclass, a, present, &aux->aux);
      fix_aux_indexes(entry->sym, *aux, count);
    }
    i += 1 + present;
  }

  // Must be set once names are handed out, because name_text may point into the string table and
  // freeing it would leave those names dangling.
  data->keep_string_table = true;
  if (!data->keep_external_symbols) {
    std::free(data->external_symbols);
    data->external_symbols = nullptr;
  }

  // Names come in a second pass, once the auxiliary entries that may hold a file's name have been
  // converted.
  for (unsigned i = 0; i < count; i += 1 + table[i].sym.n_numaux)
    if (!name_entry(file, data, &table[i]))
      return nullptr;

  if (walked != count)
    kaz_report_assertion("coff_symbols", __LINE__);
  // The table and its flag are set last, so a failure above leaves the file unmarked and a later
  // call builds the table anew.
  data->raw_entries = table;
  data->data_flags |= coff_raw_table_built;
  return table;
}

// The buffer takes eight name bytes and a NUL. The result may lie in that buffer or in the string
// table, so it lasts no longer than either of them.
const char *coff_internal_symbol_name(kaz_file *file, const coff_symbol_record *record,
                                      char buffer[9])
{
  if (!coff_name_in_strings(*record)) {
    std::memcpy(buffer, record->n_name, sizeof record->n_name);
    buffer[8] = '\0';
    return buffer;
  }
  if (coff_load_string_table(file) == nullptr)
    return nullptr;
  // An offset below 4 falls into the size word; it is reported, and the name then comes out empty.
  if (record->n_offset < 4)
    kaz_report_assertion("coff_symbols", __LINE__);
  return string_at(coff_data(file), record->n_offset);
}

// Judges by the symbol's owner and ignores the file argument, so a symbol from a file of another
// format yields null.
coff_symbol *coff_symbol_of(kaz_file *, kaz_symbol *symbol)
{
  if (symbol == nullptr || symbol->symbol_owner == nullptr)
    return nullptr;
  kaz_file *owner = symbol->symbol_owner;
  if (owner->file_vector->format_family != kaz_format_family::coff || owner->format_data == nullptr)
    return nullptr;
  // The cast holds only while the canonical symbol is the first member of coff_symbol.
  return reinterpret_cast<coff_symbol *>(symbol);
}

bool coff_read_canonical_symbols(kaz_file *file)
{
  coff_file_data *data = coff_data(file);
  if ((data->data_flags & coff_canonical_symbols_read) != 0)
    return true;
  coff_entry *table = coff_raw_symbol_table(file);
  if (table == nullptr && data->raw_count != 0)
    return false;
  unsigned count = data->raw_count;

  // A first pass counts the symbols without their auxiliary entries, so that the canonical array
  // has exactly one element for each.
  unsigned symbols = 0;
  for (unsigned i = 0; i < count; i += 1 + table[i].sym.n_numaux)
    symbols++;
  auto *canonical = static_cast<coff_symbol *>(kaz_pool_alloc(file, sizeof(coff_symbol) * symbols));
  auto *map = static_cast<unsigned *>(kaz_pool_alloc(file, sizeof(unsigned) * count));
  if ((canonical == nullptr && symbols != 0) || (map == nullptr && count != 0))
    return false;

  std::vector<kaz_section *> sections = sections_by_number(file);
  unsigned n = 0;
  for (unsigned i = 0; i < count;) {
    coff_entry *entry = &table[i];
    // Symbols with two, zero and one auxiliary entries fill six raw slots, and the map reads 0,
    // none, none, 1, 2, none.
    map[i] = n;
    make_canonical(file, entry, &canonical[n],
                   section_from_table(sections, entry->sym.n_scnum));
    n++;
    unsigned next = i + 1 + entry->sym.n_numaux;
    for (i++; i < next; i++)
      map[i] = coff_no_canonical;
  }

  data->canonical_symbols = canonical;
  data->raw_to_canonical = map;
  file->symbol_count = n;
  // Must be set before the line tables are read, since coff_read_section_lines refuses to work
  // without it.
  data->data_flags |= coff_canonical_symbols_read;

  // The result of each read is ignored: a section whose lines cannot be read stays without a
  // table, and the symbols still count as read.
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section)
    if (section->line_table == nullptr)
      coff_read_section_lines(file, section);
  return true;
}

// Draws the same line as make_canonical but works on a bare record: an external class without a
// section is undefined with value 0 and common with value 64.
int coff_classify_symbol(kaz_file *file, const coff_symbol_record *record)
{
  if (is_external_class(record->n_sclass)) {
    if (record->n_scnum != 0)
      return coff_symbol_global;
    return record->n_value == 0 ? coff_symbol_undefined : coff_symbol_common;
  }
  // A local symbol without a section draws a warning and is still classified as local.
  if (record->n_scnum == 0) {
    char buffer[9];
    const char *name = coff_internal_symbol_name(file, record, buffer);
    kaz_error_hook(kaz_translate("warning: %s: local symbol `%s' has no section"),
                   kaz_display_name(file), name != nullptr ? name : "");
  }
  return coff_symbol_local;
}

bool coff_read_section_lines(kaz_file *file, kaz_section *section)
{
  // Meant to run once for each section; a second call is reported and fails instead of building
  // another table.
  if (section->line_table != nullptr) {
    kaz_report_assertion("coff_symbols", __LINE__);
    return false;
  }
  unsigned total = section->line_total;
  if (total == 0)
    return true;
  coff_file_data *data = coff_data(file);
  // Function starts name canonical symbols.
  if ((data->data_flags & coff_canonical_symbols_read) == 0) {
    kaz_record_error(kaz_err_no_symbols);
    return false;
  }
  const coff_backend_table *backend = coff_backend(file);
  if (!kaz_fits_in_file(file, section->lines_pos, total, backend->line_size)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  std::vector<unsigned char> raw(std::size_t{total} * backend->line_size);
  if (!kaz_read_at(file, section->lines_pos, raw.data(), raw.size()))
    return false;
  // One element more than the file has, for the terminator.
  auto *table = static_cast<kaz_line_entry *>(
      kaz_pool_zalloc(file, sizeof(kaz_line_entry) * (std::size_t{total} + 1)));
  if (table == nullptr)
    return false;

  for (unsigned i = 0; i < total; i++) {
    coff_line_record line;
    backend->swap_lineno_in(file, &raw[std::size_t{i} * backend->line_size], &line);
    kaz_line_entry &element = table[i];
    element.line_number = line.l_lnno;
    // A nonzero line number comes with an address, and zero marks the start of a function, where
    // the same field holds a raw symbol index.
    if (line.l_lnno != 0) {
      element.u.offset = line.l_addr - section->section_vma;
      continue;
    }
    auto index = static_cast<std::int32_t>(line.l_addr);
    bool warned = false;
    // The range is tested before the entry is looked at. An index that lands on an auxiliary entry
    // is refused too, as those have no canonical symbol.
    if (index < 0 || static_cast<unsigned>(index) >= data->raw_count ||
        !data->raw_entries[index].is_symbol) {
      kaz_error_hook(kaz_translate("%s: warning: illegal symbol index %ld in line numbers"),
                     kaz_display_name(file), static_cast<long>(index));
      // A bad index is replaced by entry 0, which is a symbol in any table that is not empty. The
      // warned mark keeps the duplicate message from following the first one.
      index = 0;
      warned = true;
    }
    // A file without symbols has nothing to attach the function to.
    if (data->raw_count == 0) {
      element.u.symbol = nullptr;
      continue;
    }
    coff_symbol *symbol = data->raw_entries[index].canonical;
    element.u.symbol = &symbol->symbol;
    if (symbol->lines != nullptr && !warned)
      kaz_error_hook(kaz_translate("%s: warning: duplicate line number information for `%s'"),
                     kaz_display_name(file), symbol->symbol.symbol_name);
    // If a function appears twice, the later block replaces the earlier one as the symbol's lines.
    symbol->lines = &element;
  }
  // A zero line number ends the last function's lines, so a walk over them needs no count.
  table[total].line_number = 0;
  table[total].u.symbol = nullptr;
  section->line_table = table;
  return true;
}

long coff_symtab_space(kaz_file *file)
{
  if (!coff_read_canonical_symbols(file))
    return -1;
  // Leaves room for the closing null that coff_read_symtab writes, so a file with no symbols still
  // needs one pointer.
  return static_cast<long>((std::size_t{file->symbol_count} + 1) * sizeof(kaz_symbol *));
}

// The array must have the room coff_symtab_space asks for. The pointers lead into the file's own
// canonical array, so repeated calls hand out the same symbols.
long coff_read_symtab(kaz_file *file, kaz_symbol **symbols)
{
  if (!coff_read_canonical_symbols(file))
    return -1;
  coff_file_data *data = coff_data(file);
  unsigned count = file->symbol_count;
  for (unsigned i = 0; i < count; i++)
    symbols[i] = &data->canonical_symbols[i].symbol;
  symbols[count] = nullptr;
  return count;
}

// The entry returned is the function's start, with line number 0, so a reader steps past it before
// looking for the next zero. Null means that the symbol has no lines or is not a COFF symbol.
kaz_line_entry *coff_line_numbers(kaz_file *file, kaz_symbol *symbol)
{
  coff_symbol *native = coff_symbol_of(file, symbol);
  return native != nullptr ? native->lines : nullptr;
}
