// The symbol questions the COFF vector answers: room for relocation
// pointers, new and debugging symbols, symbol details and listings, the
// local-label test, the size of the headers, and the access to a symbol's
// raw records for COFF-aware callers.

#include <cstring>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// Answers callers' questions about COFF symbols by going from the canonical symbol to its native
// table entry, which holds the raw fields and is followed directly by its auxiliary entries. A
// symbol may lack a native entry: the record accessors then fail with kaz_err_bad_operation, while
// dumping falls back to the canonical fields. Ordinary new symbols start without an entry,
// debugging symbols start with a blank run of them, and setting a storage class makes one on
// demand. Symbols and entries made here come from the file's pool, so no function here frees them.
constexpr unsigned debug_native_entries = 10;

// The position of ENTRY in the file's table.
long table_index(kaz_file *file, const coff_entry *entry)
{
  return static_cast<long>(entry - coff_data(file)->raw_entries);
}

// The symbol's native entry, or null (with kaz_err_bad_operation) for a
// symbol without one.
coff_entry *native_of(kaz_file *file, kaz_symbol *symbol)
{
  coff_symbol *native = coff_symbol_of(file, symbol);
  if (native == nullptr || native->native == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return nullptr;
  }
  return native->native;
}

// Picks the layout from the storage class first and from the stored form second, so an auxiliary
// entry of a file symbol prints as the bare word File whatever it holds.
void print_aux(std::FILE *stream, const coff_entry &symbol, const coff_entry &aux)
{
  const coff_symbol_record &record = symbol.sym;
  unsigned storage_class = record.n_sclass;
  if (storage_class == coff_class_file) {
    std::fputs("File ", stream);
    return;
  }
  if (aux.aux.form == coff_aux_form::section && storage_class == coff_class_static) {
    const coff_aux_section &s = aux.aux.x_scn;
    std::fprintf(stream, "AUX scnlen 0x%lx nreloc %d nlnno %d",
                 static_cast<unsigned long>(s.x_scnlen), s.x_nreloc, s.x_nlinno);
    // The three extra fields are printed together as soon as one of them is nonzero.
    if (s.x_checksum != 0 || s.x_associated != 0 || s.x_comdat != 0)
      std::fprintf(stream, " checksum 0x%lx assoc %d comdat %d",
                   static_cast<unsigned long>(s.x_checksum), s.x_associated, s.x_comdat);
    return;
  }
  // Entries of another form print as the symbol form with nothing in it.
  coff_aux_symbol fields{};
  if (aux.aux.form == coff_aux_form::symbol)
    fields = aux.aux.x_sym;
  // Resolved indexes are kept as table positions, which is what is shown.
  long tag = fields.x_tagndx;
  bool external_or_static =
      storage_class == coff_class_external || storage_class == coff_class_static;
  if (external_or_static && coff_is_function_type(record.n_type)) {
    std::fprintf(stream, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tag,
                 static_cast<unsigned long>(fields.x_fsize), static_cast<long>(fields.x_lnnoptr),
                 static_cast<long>(fields.x_endndx));
    return;
  }
  std::fprintf(stream, "AUX lnno %d size 0x%x tagndx %ld", fields.x_lnno, fields.x_size, tag);
  // fix_end is set when the end index is positive and inside the table, so a zero or out-of-range
  // index is left out of the listing.
  if (aux.fix_end)
    std::fprintf(stream, " endndx %ld", static_cast<long>(fields.x_endndx));
}

// Needs a symbol with a native entry and an owner with COFF data; coff_dump_symbol tests both
// before it calls.
void print_native(kaz_file *file, std::FILE *stream, coff_symbol *symbol)
{
  const coff_entry &entry = *symbol->native;
  const coff_symbol_record &record = entry.sym;
  std::fprintf(stream, "[%3ld]", table_index(file, &entry));
  std::fprintf(stream, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x%08lx %s", record.n_scnum,
               record.n_flags, record.n_type, record.n_sclass, record.n_numaux,
               static_cast<unsigned long>(record.n_value),
               symbol->symbol.symbol_name != nullptr ? symbol->symbol.symbol_name : "");
  const coff_backend_table *backend = coff_backend(file);
  coff_entry *table = coff_data(file)->raw_entries;
  for (unsigned a = 0; a < record.n_numaux; a++) {
    std::fputc('\n', stream);
    // The auxiliary entries lie right behind their symbol, and n_numaux was cut to what the table
    // holds when the table was read, so this stays inside it.
    coff_entry *aux = symbol->native + 1 + a;
    // A true result means the backend has printed the entry itself, and the general form is
    // skipped.
    if (backend->print_aux != nullptr &&
        backend->print_aux(file, stream, table, symbol->native, aux, a))
      continue;
    print_aux(stream, entry, *aux);
  }
  if (symbol->lines == nullptr)
    return;
  // The first entry of a function's lines names the function instead of an address, so it is
  // printed as a heading and the loop starts one further on.
  const kaz_line_entry *line = symbol->lines;
  const kaz_symbol *owner = line->u.symbol;
  std::fprintf(stream, "\n%s :", owner != nullptr && owner->symbol_name != nullptr
                                      ? owner->symbol_name
                                      : "");
  kaz_vma base = symbol->symbol.symbol_section != nullptr
                     ? symbol->symbol.symbol_section->section_vma
                     : 0;
  // The walk ends at the next zero line number, which is either the start of another function or
  // the table's terminator. Offsets are stored relative to the section, so 0x10 in a section at
  // 0x1000 prints as 0x1010.
  for (line++; line->line_number != 0; line++)
    std::fprintf(stream, "\n%4d : 0x%lx", line->line_number,
                 static_cast<unsigned long>(line->u.offset + base));
}

} // namespace

long coff_reloc_space(kaz_file *file, kaz_section *section)
{
  if (file->file_format != kaz_format_object) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  // One pointer more than there are relocations, for the null that coff_read_reloc_table puts at
  // the end: three relocations need room for four pointers.
  return static_cast<long>((std::size_t{section->reloc_total} + 1) * sizeof(kaz_reloc *));
}

// The memory is zeroed, so the symbol begins with no native entry and no lines. The owner must be
// set, because coff_symbol_of decides by the owner whether a symbol is a COFF one.
kaz_symbol *coff_new_symbol(kaz_file *file)
{
  auto *symbol = static_cast<coff_symbol *>(kaz_pool_zalloc(file, sizeof(coff_symbol)));
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol.symbol_owner = file;
  return &symbol->symbol;
}

kaz_symbol *coff_new_debug_symbol(kaz_file *file, void *, std::size_t)
{
  auto *symbol = static_cast<coff_symbol *>(kaz_pool_zalloc(file, sizeof(coff_symbol)));
  if (symbol == nullptr)
    return nullptr;
  // One entry for the symbol itself and nine after it for auxiliary entries. n_numaux is still
  // zero, so none of the nine counts as present until the caller raises it.
  auto *native = static_cast<coff_entry *>(
      kaz_pool_zalloc(file, sizeof(coff_entry) * debug_native_entries));
  if (native == nullptr)
    return nullptr;
  native[0].is_symbol = true;
  symbol->native = native;
  symbol->symbol.symbol_owner = file;
  symbol->symbol.symbol_section = &kaz_abs_section;
  symbol->symbol.symbol_flags = SYM_DEBUG;
  return &symbol->symbol;
}

void coff_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info)
{
  // The general summary runs first so that the table position below has the last word on the
  // value.
  kaz_symbol_summary(file, symbol, info);
  coff_symbol *native = coff_symbol_of(file, symbol);
  // A resolved value is a table position; it is given as that position.
  if (native != nullptr && native->native != nullptr && native->native->fix_value)
    info->value = native->native->sym.n_value;
}

// Style 0 prints the name, style 1 the origin and line marks, and style 2 the full record; another
// style prints nothing. The mark n stands for a symbol with a native entry and g for one without.
void coff_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style)
{
  coff_symbol *native = coff_symbol_of(file, symbol);
  const char *name = symbol->symbol_name;
  const char *origin = native != nullptr && native->native != nullptr ? "n" : "g";
  const char *lines = native != nullptr && native->lines != nullptr ? "l" : " ";
  switch (style) {
  case 0:
    if (name != nullptr)
      std::fputs(name, stream);
    break;
  case 1:
    std::fprintf(stream, "coff %s %s", origin, lines);
    break;
  case 2:
    if (native != nullptr && native->native != nullptr &&
        coff_data(native->symbol.symbol_owner) != nullptr) {
      // The symbol's owner is passed on rather than the file argument, since the printed index is
      // a distance within the owner's table.
      print_native(native->symbol.symbol_owner, stream, native);
      break;
    }
    kaz_print_symbol_flags(file, stream, symbol);
    std::fprintf(stream, " %-5s %s %s %s",
                 symbol->symbol_section != nullptr ? symbol->symbol_section->section_name : "",
                 origin, lines, name != nullptr ? name : "");
    break;
  default:
    break;
  }
}

bool coff_local_label_test(kaz_file *, const char *name)
{
  // The second character is read only after the first has matched, so an empty name is fine. The
  // name .L12 passes and .text does not.
  return name[0] == '.' && name[1] == 'L';
}

// The optional header counts only for output that is not relocatable. With a 20-byte file header,
// 40-byte section headers and three sections, a relocatable file gives 20 + 3 * 40 = 140.
int coff_headers_size(kaz_file *file, bool relocatable)
{
  const coff_backend_table *backend = coff_backend(file);
  unsigned size = backend->file_header_size;
  if (!relocatable)
    size += backend->optional_header_size;
  size += file->section_total * backend->section_header_size;
  return static_cast<int>(size);
}

// Hands out a copy, so changes to it do not reach the table; on failure the caller's record is
// left untouched.
bool coff_symbol_record_of(kaz_file *file, kaz_symbol *symbol, coff_symbol_record *record)
{
  coff_entry *native = native_of(file, symbol);
  if (native == nullptr)
    return false;
  *record = native->sym;
  return true;
}

bool coff_aux_record_of(kaz_file *file, kaz_symbol *symbol, unsigned index,
                        coff_aux_record *record)
{
  coff_entry *native = native_of(file, symbol);
  if (native == nullptr)
    return false;
  // The index counts auxiliary entries from zero, so index 0 is the entry directly behind the
  // symbol and n_numaux itself is already out of range.
  if (index >= native->sym.n_numaux) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  *record = native[1 + index].aux;
  return true;
}

bool coff_set_storage_class(kaz_file *file, kaz_symbol *symbol, unsigned storage_class)
{
  coff_symbol *coff = coff_symbol_of(file, symbol);
  if (coff == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // An existing entry is changed in place, and its section number and value stay as they are.
  if (coff->native != nullptr) {
    coff->native->sym.n_sclass = static_cast<std::uint8_t>(storage_class);
    return true;
  }
  auto *native = static_cast<coff_entry *>(kaz_pool_zalloc(file, sizeof(coff_entry)));
  if (native == nullptr)
    return false;
  native->is_symbol = true;
  native->sym.n_type = 0;
  native->sym.n_sclass = static_cast<std::uint8_t>(storage_class);
  kaz_section *section = symbol->symbol_section;
  // Undefined and common symbols have no section number, and their value is taken over unchanged.
  // The null test must come first, as the last test reads the section's flags.
  if (section == nullptr || section == &kaz_und_section || section == &kaz_com_section ||
      (section->section_flags & SECTION_IS_COMMON) != 0) {
    native->sym.n_scnum = 0;
    native->sym.n_value = symbol->symbol_value;
  } else {
    // A section that has not been given an output section stands as its own.
    kaz_section *output = section->output_section_of != nullptr ? section->output_section_of
                                                                 : section;
    native->sym.n_scnum = static_cast<std::int16_t>(output->output_index);
    // The native value is a full address: value 0x10 in a section placed 0x200 into an output
    // section at 0x401000 gives 0x401210.
    native->sym.n_value = symbol->symbol_value + section->offset_in_output + output->section_vma;
  }
  coff->native = native;
  return true;
}
