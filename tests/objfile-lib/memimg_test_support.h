// Helpers for the memory-image format tests: capture of the library's
// reports, writing hand-made sections through a vector, and reading a file
// back as its sections, entry address and symbols.
#pragma once

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace memimg {

inline std::string &reports()
{
  static std::string text;
  return text;
}

inline void capture_report(const char *format, ...)
{
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  reports() += buffer;
  reports() += '|';
}

// Installs the capturing hook for one test and puts the old one back.
struct report_capture {
  kaz_report_fn old = kaz_install_report_hook(capture_report);
  report_capture() { reports().clear(); }
  ~report_capture() { kaz_install_report_hook(old); }
  std::string text() const { return reports(); }
};

struct section_spec {
  std::string name;
  std::uint32_t flags;
  kaz_vma lma;
  std::string bytes;
};

constexpr std::uint32_t loadable = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;

// Writes SECTIONS (and SYMBOLS, as absolute symbols) to PATH through
// TARGET; true when every step and the close succeeded.
inline bool write_image(const std::string &path, const char *target,
                        const std::vector<section_spec> &sections, kaz_vma entry = 0,
                        const std::vector<std::pair<std::string, kaz_vma>> &symbols = {})
{
  kaz_file *file = kaz_openw(path.c_str(), target);
  if (file == nullptr || !kaz_assign_format(file, kaz_format_object))
    return false;
  std::vector<kaz_section *> made;
  for (const section_spec &spec : sections) {
    kaz_section *s = kaz_make_new_section(file, spec.name.c_str());
    if (s == nullptr)
      return false;
    s->section_flags = spec.flags;
    s->section_vma = s->section_lma = spec.lma;
    kaz_store_section_size(file, s, static_cast<std::uint32_t>(spec.bytes.size()));
    made.push_back(s);
  }
  std::vector<kaz_symbol *> table;
  for (const auto &[name, value] : symbols) {
    kaz_symbol *symbol = file->file_vector->new_symbol(file);
    symbol->symbol_owner = file;
    symbol->symbol_name = name.c_str();
    symbol->symbol_value = value;
    symbol->symbol_flags = SYM_GLOBAL;
    symbol->symbol_section = &kaz_abs_section;
    table.push_back(symbol);
  }
  if (!table.empty()) {
    table.push_back(nullptr);
    kaz_set_output_symbols(file, table.data(), static_cast<unsigned>(table.size() - 1));
  }
  bool ok = true;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].bytes.empty())
      ok = kaz_write_section_contents(file, made[i], sections[i].bytes.data(), 0,
                                      sections[i].bytes.size()) && ok;
  kaz_set_entry_address(file, entry);
  // A writer that fails at close leaves the record to its caller.
  if (!kaz_close_file(file)) {
    kaz_close_file_only(file);
    return false;
  }
  return ok;
}

struct read_section {
  std::string name;
  kaz_vma vma;
  std::uint32_t flags;
  std::string bytes;
  bool operator==(const read_section &) const = default;
};

struct read_image {
  bool recognized = false;
  kaz_error_code error = kaz_err_none;
  std::vector<read_section> sections;
  kaz_vma entry = 0;
  std::vector<std::pair<std::string, kaz_vma>> symbols;
};

inline read_image read_back(const std::string &path, const char *target)
{
  read_image image;
  kaz_error = kaz_err_none;
  kaz_file *file = kaz_open_for_reading(path.c_str(), target);
  if (file == nullptr)
    return image;
  // The vector's own recogniser: the generic search would go on to try
  // every other vector and leave their codes behind.
  file->file_format = kaz_format_object;
  const kaz_target_vector *vector = file->file_vector;
  image.recognized = vector->format_recognizer[kaz_format_object](file) == vector;
  image.error = kaz_last_error();
  if (image.recognized) {
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      std::string bytes(s->stored_size, '\0');
      if (!kaz_read_section_contents(file, s, bytes.data(), 0, bytes.size()))
        bytes = "<unreadable>";
      image.sections.push_back({s->section_name, s->section_vma, s->section_flags, bytes});
    }
    image.entry = file->entry_address;
    long space = file->file_vector->symtab_space(file);
    if (space > 0) {
      std::vector<kaz_symbol *> array(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1);
      long count = file->file_vector->read_symtab(file, array.data());
      for (long i = 0; i < count; ++i)
        image.symbols.emplace_back(array[i]->symbol_name, array[i]->symbol_value);
    }
  }
  kaz_close_file(file);
  return image;
}

} // namespace memimg
