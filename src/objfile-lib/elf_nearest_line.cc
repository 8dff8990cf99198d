// Source positions of addresses in ELF files: the line readers in order
// (DWARF 1, DWARF 2, stabs), then the symbol table alone for a function
// name without a line.

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_dwarf_lines.h"

namespace {

// A DWARF answer that lacks the function (or file) takes it from the
// symbol table.
void complete_from_symbols(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                           kaz_vma offset, const char **file_name, const char **function_name)
{
  if (*function_name != nullptr || symbols == nullptr)
    return;
  const char *symbol_file = nullptr;
  if (kaz_elf_find_function(file, section, symbols, offset, &symbol_file, function_name) &&
      *file_name == nullptr)
    *file_name = symbol_file;
}

} // namespace

bool kaz_elf_find_function(kaz_file *, kaz_section *section, kaz_symbol **symbols,
                           kaz_vma offset, const char **file_name, const char **function_name)
{
  const char *current_file = nullptr;
  const char *best_file = nullptr;
  const kaz_symbol *best = nullptr;
  kaz_vma best_value = 0;
  for (kaz_symbol **p = symbols; *p != nullptr; p++) {
    const auto *symbol = reinterpret_cast<const elf_symbol *>(*p);
    unsigned type = elf_st_type(symbol->internal.st_info);
    // File symbols sit in the absolute section, before the locals they
    // name the source of.
    if (type == STT_FILE) {
      current_file = symbol->symbol.symbol_name;
      continue;
    }
    if (symbol->symbol.symbol_section != section || (type != STT_NOTYPE && type != STT_FUNC))
      continue;
    kaz_vma value = symbol->symbol.symbol_value;
    if (value >= best_value && value <= offset) {
      best = &symbol->symbol;
      best_value = value;
      best_file = current_file;
    }
  }
  if (best == nullptr)
    return false;
  if (file_name != nullptr)
    *file_name = best_file;
  *function_name = best->symbol_name;
  return true;
}

bool kaz_elf_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                          kaz_vma offset, const char **file_name, const char **function_name,
                          unsigned *line)
{
  elf_file_data *data = elf_data(file);
  *file_name = nullptr;
  *function_name = nullptr;
  *line = 0;
  if (_kaz_dwarf1_find_nearest_line(file, section, symbols, offset, file_name, function_name,
                                    line, &data->dwarf1_line_state) ||
      kaz_dwarf2_nearest_line(file, section, symbols, offset, file_name, function_name, line, 0,
                              &data->dwarf2_line_state)) {
    complete_from_symbols(file, section, symbols, offset, file_name, function_name);
    return true;
  }

  bool found = false;
  auto *stabs = static_cast<kaz_stab_info *>(data->stabs_line_state);
  bool stabs_ok = kaz_stab_nearest_line(file, symbols, section, offset, &found, file_name,
                                        function_name, line, &stabs);
  data->stabs_line_state = stabs;
  if (!stabs_ok)
    return false;
  if (found && (*function_name != nullptr || *line != 0))
    return true;

  if (symbols == nullptr)
    return false;
  if (!kaz_elf_find_function(file, section, symbols, offset, file_name, function_name))
    return false;
  *line = 0;
  return true;
}
