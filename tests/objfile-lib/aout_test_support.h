// Helpers shared by the a.out tests: images from the test writer opened
// from the scratch directory, and output files made through the library
// and read back as bytes.
#pragma once

#include <deque>
#include <string>

#include "aout_image_builder.h"
#include "objfile-lib/aout.h"
#include "symbol_test_support.h"

namespace aout_test {

using symbol_test::open_image;

// An output file in the scratch directory, made an object of the i386
// a.out vector; null when that fails.
inline elf_test::file_ptr open_output(const std::string &name, std::string *path)
{
  static std::deque<std::string> paths;
  paths.push_back(elf_test::fixture_dir().file(name));
  *path = paths.back();
  elf_test::file_ptr file(kaz_openw(path->c_str(), "a.out-i386"));
  if (file == nullptr || !kaz_assign_format(file.get(), kaz_format_object))
    return nullptr;
  return file;
}

// A section of an output file with flags, size and, when VMA is given, an
// address the layout must keep.
inline kaz_section *output_section(kaz_file *file, const char *name, std::uint32_t flags,
                                   std::uint32_t size)
{
  kaz_section *section = kaz_make_section_or_existing(file, name);
  if (section == nullptr)
    return nullptr;
  kaz_store_section_flags(file, section, flags);
  kaz_store_section_size(file, section, size);
  return section;
}

inline void set_user_vma(kaz_section *section, kaz_vma vma)
{
  section->section_vma = vma;
  section->section_lma = vma;
  section->section_state_bits |= SECTION_STATE_USER_SET_VMA;
}

// Closes FILE, which writes it, and returns its bytes; empty when writing
// failed (the record is then closed without writing).
inline std::string close_and_read(elf_test::file_ptr &file, const std::string &path)
{
  kaz_file *record = file.release();
  if (!kaz_close_file(record)) {
    kaz_close_file_only(record);
    return "";
  }
  return read_whole_file(path);
}

struct output_file {
  elf_test::file_ptr file;
  std::string path;
  kaz_section *text = nullptr;
  kaz_section *data = nullptr;
  kaz_section *bss = nullptr;
};

// An OMAGIC i386 output file with the three standard sections: 8 bytes
// of text and of data, 16 of bss.
inline output_file omagic_output(const char *name)
{
  output_file o;
  o.file = open_output(name, &o.path);
  if (o.file == nullptr)
    return o;
  kaz_file *file = o.file.get();
  file->file_vector->set_arch_machine(file, kaz_arch_i386, 0);
  constexpr std::uint32_t contents = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;
  o.text = output_section(file, ".text", contents | SECTION_CODE, 8);
  o.data = output_section(file, ".data", contents | SECTION_DATA, 8);
  o.bss = output_section(file, ".bss", SECTION_ALLOC, 16);
  return o;
}

// A symbol of FILE's own vector; RAW_TYPE is its a.out type when not 0.
inline kaz_symbol *output_symbol(kaz_file *file, const char *name, kaz_section *section,
                          std::uint32_t value, std::uint32_t flags, std::uint8_t raw_type = 0)
{
  kaz_symbol *symbol = file->file_vector->new_symbol(file);
  symbol->symbol_name = name;
  symbol->symbol_section = section;
  symbol->symbol_value = value;
  symbol->symbol_flags = flags;
  reinterpret_cast<aout_symbol *>(symbol)->symbol_type = raw_type;
  return symbol;
}

} // namespace aout_test
