// An "elf32-i386" output file whose sections a test makes and fills by
// hand, with input sections placed in them as a link would place them,
// and inputs opened and added to the output's link table.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "report_capture.h"

namespace kaz_test {

template <typename... Args>
bool go_on(kaz_link_context *, Args...)
{
  return true;
}

inline constexpr kaz_link_hooks quiet_hooks = {
    go_on, go_on, go_on, go_on, go_on, go_on, go_on, go_on, go_on, go_on, go_on,
};

struct placed_output {
  std::string path;
  kaz_file *file = nullptr;
  kaz_link_context context{};
  std::vector<elf_test::file_ptr> inputs;
  // The library keeps the names it is given.
  std::deque<std::string> names;
  kaz_report_fn old_hook;

  explicit placed_output(const std::string &name, std::uint32_t flags = 0)
      : path(elf_test::fixture_dir().file(name))
  {
    reports.clear();
    old_hook = kaz_install_report_hook(capture_report);
    file = kaz_openw(path.c_str(), "elf32-i386");
    if (file == nullptr || !kaz_assign_format(file, kaz_format_object)
        || !file->file_vector->set_arch_machine(file, 9, 0))
      return;
    context.link_flags = flags;
    context.hooks = &quiet_hooks;
    context.link_table = file->file_vector->new_link_table(file);
  }
  ~placed_output()
  {
    if (context.link_table != nullptr)
      file->file_vector->free_link_table(context.link_table);
    if (file != nullptr)
      kaz_close_file(file);
    inputs.clear();
    kaz_install_report_hook(old_hook);
  }
  elf_link_table *table() { return elf_link_table_of(&context); }

  // Opens PATH as an input; null when it cannot be read.
  kaz_file *open(const std::string &input_path)
  {
    names.push_back(input_path);
    elf_test::file_ptr input = elf_test::open_object(names.back());
    if (input == nullptr)
      return nullptr;
    input->link_next = nullptr;
    if (!inputs.empty())
      inputs.back()->link_next = input.get();
    else
      context.input_files = input.get();
    inputs.push_back(std::move(input));
    return inputs.back().get();
  }
  kaz_file *add(const std::string &input_path)
  {
    kaz_file *input = open(input_path);
    if (input == nullptr || !input->file_vector->add_link_symbols(input, &context))
      return nullptr;
    return input;
  }

  kaz_section *section(const char *name, std::uint32_t size, kaz_vma vma = 0,
                       std::uint32_t flags = SECTION_HAS_CONTENTS | SECTION_READONLY)
  {
    kaz_section *s = kaz_make_section_or_existing(file, name);
    if (s == nullptr || !kaz_store_section_flags(file, s, flags)
        || !kaz_store_section_size(file, s, size))
      return nullptr;
    s->section_vma = s->section_lma = vma;
    return s;
  }
  static void place(kaz_section *input, kaz_section *output, kaz_vma offset)
  {
    input->output_section_of = output;
    input->offset_in_output = offset;
  }
  // Fixes the file positions by writing zeros over every section.
  bool start()
  {
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      std::vector<unsigned char> zeros(s->stored_size);
      if (!kaz_write_section_contents(file, s, zeros.data(), 0, zeros.size()))
        return false;
    }
    return true;
  }
  // Writes the file out; later reads go through written().
  bool finish()
  {
    if (context.link_table != nullptr)
      file->file_vector->free_link_table(context.link_table);
    context.link_table = nullptr;
    bool closed = kaz_close_file(file);
    file = nullptr;
    return closed;
  }
  // The bytes of section NAME in the written file.
  std::vector<unsigned char> written(const char *name) const
  {
    elf_test::file_ptr back = elf_test::open_object(path);
    std::vector<unsigned char> bytes;
    if (back == nullptr)
      return bytes;
    kaz_section *s = kaz_find_section(back.get(), name);
    if (s == nullptr)
      return bytes;
    bytes.resize(s->stored_size);
    if (!kaz_read_section_contents(back.get(), s, bytes.data(), 0, bytes.size()))
      bytes.clear();
    return bytes;
  }
};

// The whole stored contents of SECTION.
inline std::vector<unsigned char> contents_of(kaz_section *section)
{
  std::vector<unsigned char> bytes(section->stored_size);
  if (!kaz_read_section_contents(section->owner_file, section, bytes.data(), 0, bytes.size()))
    bytes.clear();
  return bytes;
}

} // namespace kaz_test
