// The nearest source line of an address in a COFF file: stabs first, then
// DWARF 2, then the file's own records: the source file from the chain of
// file symbols, the function and line from the section's line table.  Each
// section remembers where its last walk stopped, so that queries at rising
// offsets go on from there.

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_dwarf_lines.h"

namespace {

// A function this far past its start, with no line entries after it, is
// taken to have no line information there.
constexpr kaz_vma past_last_function = 0x100;

struct table_view {
  const coff_entry *entries;
  unsigned count;

  bool is_symbol(std::uint64_t index) const { return index < count && entries[index].is_symbol; }
  // The symbol entry after symbol entry INDEX.
  std::uint64_t next_symbol(std::uint64_t index) const
  {
    return index + 1 + entries[index].sym.n_numaux;
  }
  bool is_file(std::uint64_t index) const
  {
    return is_symbol(index) && entries[index].sym.n_sclass == coff_class_file;
  }
};

bool names_section(kaz_file *file, int number, const kaz_section *section)
{
  return number > 0 && section->owner_file == file &&
         section->output_index == static_cast<unsigned>(number);
}

// The source file of ADDRESS: of the chain of file symbols, the one whose
// first symbol in SECTION lies closest below it.
const char *source_file_of(kaz_file *file, const table_view &table, const kaz_section *section,
                           kaz_vma address)
{
  std::uint64_t at = 0;
  while (at < table.count && !table.is_file(at))
    at = table.next_symbol(at);
  if (at >= table.count)
    return nullptr;

  const char *name = table.entries[at].name_text;
  kaz_vma best = 0xffffffff;
  for (;;) {
    std::uint64_t probe = table.next_symbol(at);
    while (probe < table.count && !table.is_file(probe) &&
           !names_section(file, table.entries[probe].sym.n_scnum, section))
      probe = table.next_symbol(probe);
    if (probe < table.count && !table.is_file(probe)) {
      kaz_vma value = table.entries[probe].sym.n_value;
      // Ties go to the later file, so an empty file's successor wins.
      if (address >= value && address - value <= best) {
        name = table.entries[at].name_text;
        best = address - value;
      }
    }
    // A file symbol's value is the index of the next one; the chain only
    // ever moves forward and ends on anything but a file symbol.
    std::uint64_t next = table.entries[at].sym.n_value;
    if (next <= at || !table.is_file(next))
      break;
    at = next;
  }
  return name;
}

// The line number of the opening block of the function whose symbol entry
// is at INDEX, or false when the table does not have one.
bool function_line_base(const table_view &table, std::uint64_t index, unsigned *base)
{
  std::uint64_t block = table.next_symbol(index);
  if (!table.is_symbol(block))
    return false;
  if (table.entries[block].sym.n_scnum == coff_section_debug) {
    block = table.next_symbol(block);
    if (!table.is_symbol(block))
      return false;
  }
  if (table.entries[block].sym.n_numaux == 0)
    return false;
  const coff_aux_record &aux = table.entries[block + 1].aux;
  if (aux.form != coff_aux_form::symbol)
    return false;
  *base = aux.x_sym.x_lnno;
  return true;
}

// Walks SECTION's line table from the state in WALK up to OFFSET.
void walk_lines(kaz_file *file, const table_view &table, const kaz_section *section,
                kaz_vma offset, coff_line_cache &walk)
{
  if (section->line_table == nullptr)
    return;
  for (; walk.element < section->line_total; walk.element++) {
    const kaz_line_entry &element = section->line_table[walk.element];
    if (element.line_number != 0) {
      if (element.u.offset > offset)
        break;
      walk.line = element.line_number + walk.line_base - 1;
      continue;
    }
    kaz_symbol *symbol = element.u.symbol;
    if (symbol == nullptr)
      continue;
    if (symbol->symbol_value > offset)
      break;
    walk.function_name = symbol->symbol_name;
    walk.function_value = symbol->symbol_value;
    walk.saw_function = true;
    coff_symbol *coff = coff_symbol_of(file, symbol);
    if (coff != nullptr && coff->native != nullptr && symbol->symbol_owner == file) {
      unsigned base;
      if (function_line_base(table, static_cast<std::uint64_t>(coff->native - table.entries),
                             &base)) {
        walk.line_base = base;
        walk.line = base;
      }
    }
  }
}

} // namespace

bool coff_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                       kaz_vma offset, const char **file_name, const char **function_name,
                       unsigned *line)
{
  coff_file_data *data = coff_data(file);
  if (file->file_vector->format_family != kaz_format_family::coff || data == nullptr)
    return false;

  bool found = false;
  if (!kaz_stab_nearest_line(file, symbols, section, offset, &found, file_name, function_name,
                             line, &data->stabs_line_info))
    return false;
  if (found)
    return true;
  if (kaz_dwarf2_nearest_line(file, section, symbols, offset, file_name, function_name, line, 0,
                              &data->dwarf2_line_info))
    return true;

  *file_name = nullptr;
  *function_name = nullptr;
  *line = 0;
  if (data->raw_entries == nullptr)
    return false;
  table_view table{data->raw_entries, data->raw_count};
  *file_name = source_file_of(file, table, section, offset + section->section_vma);

  coff_line_cache walk{};
  coff_section_data *kept = coff_section_of(section);
  if (kept != nullptr && kept->last_line.element != 0 && kept->last_line.offset <= offset)
    walk = kept->last_line;
  walk_lines(file, table, section, offset, walk);
  walk.offset = offset;

  *function_name = walk.function_name;
  *line = walk.line;
  bool ran_to_end = section->line_table != nullptr && walk.element >= section->line_total;
  if (ran_to_end && walk.saw_function && offset - walk.function_value > past_last_function) {
    *function_name = nullptr;
    *line = 0;
  }

  if (section->owner_file == file)
    if (coff_section_data *cache = coff_section_data_for(file, section))
      cache->last_line = walk;
  return true;
}
