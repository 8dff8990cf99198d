// Helpers shared by the symbol tests: reports caught from the library's
// hook, crafted images opened from the scratch directory, symbol arrays
// read through a vector's slots, and a listing in llvm-nm's layout so an
// oracle check is one comparison.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "elf_test_files.h"
#include "objfile-lib/elf.h"

namespace symbol_test {

inline std::vector<std::string> &caught_reports()
{
  static std::vector<std::string> reports;
  return reports;
}

inline void catch_report(const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  caught_reports().push_back(text);
}

struct report_catcher {
  kaz_report_fn previous = kaz_install_report_hook(catch_report);
  report_catcher() { caught_reports().clear(); }
  ~report_catcher() { kaz_install_report_hook(previous); }
  report_catcher(const report_catcher &) = delete;
  report_catcher &operator=(const report_catcher &) = delete;
};

// Writes IMAGE to the scratch directory as NAME and recognises it.  The
// file record keeps the caller's path, so the paths live as long as the
// test program.
inline elf_test::file_ptr open_image(const std::string &name, const std::string &image)
{
  static std::deque<std::string> paths;
  paths.push_back(elf_test::fixture_dir().write(name, image));
  return elf_test::open_object(paths.back());
}

// A symbol table read through the vector's slots; ok false when the space
// or the read failed.
struct symbol_table {
  std::vector<kaz_symbol *> pointers;
  long count = -1;
  bool ok = false;
};

inline symbol_table read_table(kaz_file *file, bool dynamic)
{
  symbol_table table;
  const kaz_target_vector *vector = file->file_vector;
  long space = dynamic ? vector->dyn_symtab_space(file) : vector->symtab_space(file);
  if (space < 0)
    return table;
  table.pointers.assign(static_cast<std::size_t>(space) / sizeof(kaz_symbol *), nullptr);
  table.count = dynamic ? vector->read_dyn_symtab(file, table.pointers.data())
                        : vector->read_symtab(file, table.pointers.data());
  table.ok = table.count >= 0;
  return table;
}

inline kaz_symbol *find_symbol(const symbol_table &table, const std::string &name)
{
  for (long i = 0; i < table.count; i++)
    if (table.pointers[static_cast<std::size_t>(i)]->symbol_name == name)
      return table.pointers[static_cast<std::size_t>(i)];
  return nullptr;
}

// "@VERSION" or "@@VERSION" as llvm-nm -D adds it to a dynamic symbol.
inline std::string version_suffix(kaz_file *file, const elf_symbol *symbol, bool undefined)
{
  elf_file_data *data = elf_data(file);
  unsigned number = symbol->version & 0x7fff;
  bool hidden = (symbol->version & 0x8000) != 0;
  if (number < 2)
    return "";
  if (!undefined && number <= data->verdef_count && data->verdefs[number - 1].name != nullptr)
    return std::string(hidden ? "@" : "@@") + data->verdefs[number - 1].name;
  for (elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need)
    for (elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
      if ((aux->vna_other & 0x7fff) == number)
        return std::string("@") + aux->name;
  return "";
}

// "value letter name" per symbol in table order, the way llvm-nm -p lists
// them: debugging (file and section) symbols left out, undefined ones
// without a value.
inline std::string nm_listing(kaz_file *file, const symbol_table &table, bool dynamic)
{
  std::string out;
  for (long i = 0; i < table.count; i++) {
    kaz_symbol *symbol = table.pointers[static_cast<std::size_t>(i)];
    if ((symbol->symbol_flags & SYM_DEBUG) != 0)
      continue;
    kaz_symbol_info info{};
    file->file_vector->symbol_details(file, symbol, &info);
    char line[64];
    if (kaz_class_is_undefined(info.class_letter))
      std::snprintf(line, sizeof line, "         %c ", info.class_letter);
    else
      std::snprintf(line, sizeof line, "%08x %c ", info.value, info.class_letter);
    out += line;
    out += info.name;
    if (dynamic)
      out += version_suffix(file, reinterpret_cast<elf_symbol *>(symbol),
                            kaz_class_is_undefined(info.class_letter));
    out += '\n';
  }
  return out;
}

// An object file with one ".text", a symbol table of SYMBOLS (after the
// null entry) and its string table.
struct symbol_image {
  elf_image_builder builder;
  elf_image_builder::strings names;
  std::string entries;
  unsigned text_index = 0;

  symbol_image()
  {
    text_index = builder.add({.name = ".text", .type = SHT_PROGBITS,
                              .flags = SHF_ALLOC | SHF_EXECINSTR, .data = std::string(64, '\x90')});
    entries = std::string(16, '\0');
  }
  void add(const std::string &name, std::uint32_t value, unsigned bind, unsigned type,
           std::uint16_t shndx, std::uint32_t size = 0)
  {
    std::uint32_t at = name.empty() ? 0 : names.add(name);
    entries += builder.symbol(at, value, size, bind, type, shndx);
  }
  void add_raw(std::uint32_t name_offset, unsigned bind, unsigned type, std::uint16_t shndx)
  {
    entries += builder.symbol(name_offset, 0, 0, bind, type, shndx);
  }
  // The string table's index is one past the symbol table's.
  std::string build(bool final_nul = true)
  {
    unsigned symtab = static_cast<unsigned>(builder.sections.size()) + 1;
    builder.add({.name = ".symtab", .type = SHT_SYMTAB, .link = symtab + 1, .info = 1,
                 .addralign = 4, .entsize = 16, .data = entries});
    std::string strings = names.bytes;
    if (!final_nul)
      strings.pop_back();
    builder.add({.name = ".strtab", .type = SHT_STRTAB, .data = strings});
    return builder.build();
  }
};

} // namespace symbol_test
