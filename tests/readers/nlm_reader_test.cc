// The NLM symbol reader: a module's publics, debug records and imports as
// minimal symbols, moved by the module's one offset except in the
// absolute section, the main function's range left unknown without a
// main, and an unreadable symbol table reported as an error.

#include "core/capture_fixture.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/nlm_image_builder.h"
#include "objfile-lib/scratch_files.h"
#include "readers/readers.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

namespace {

class nlm_reader : public capture_fixture {
protected:
  void TearDown() override
  {
    while (object_files != nullptr)
      destroy_objfile(object_files);
    capture_fixture::TearDown();
  }

  objfile *open_module(const std::string &name, const std::string &image)
  {
    paths.push_back(scratch.write(name, image));
    kaz_file *kfile = kaz_open_for_reading(paths.back().c_str(), "nlm32-i386");
    if (kfile == nullptr || !kaz_recognize_format(kfile, kaz_format_object))
      return nullptr;
    objfile *file = create_objfile(kfile, 0);
    default_section_offsets(file, nullptr);
    static bool registered = (init_nlm_reader(), true);
    (void)registered;
    find_symbol_reader(file);
    return file;
  }

  static std::vector<std::tuple<std::string, core_addr, int>> rows_of(const objfile *file)
  {
    std::vector<std::tuple<std::string, core_addr, int>> rows;
    for (int i = 0; i < file->minimal_symbol_count; ++i)
      rows.emplace_back(file->msymbols[i].name, file->msymbols[i].value.address,
                        file->msymbols[i].type);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  scratch_dir scratch;
  std::deque<std::string> paths;
};

nlm_image_builder module()
{
  nlm_image_builder b;
  b.code = std::string(0x40, '\x90');
  b.data = std::string(8, '\0');
  b.publics = {{"main", 0x80000010u}, {"counter", 4}};
  b.debug_records = {{2, 0x1234, "limit"}};
  b.imports = {{"printf", {0x40000015u}}};
  return b;
}

TEST_F(nlm_reader, every_symbol_becomes_a_minimal_symbol)
{
  objfile *file = open_module("prog.nlm", module().build());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->reader->flavour, 7);
  ASSERT_GT(file->num_sections, 0);
  // The module is moved as a whole; the absolute symbol stays.
  file->section_offsets[0] = 0x1000;
  file->reader->read_symbols(file, 1);
  std::vector<std::tuple<std::string, core_addr, int>> wanted = {
      {"counter", 0x1004, msym_data},
      {"limit", 0x1234, msym_unknown},
      {"main", 0x1010, msym_text},
      {"printf", 0x1000, msym_unknown},
  };
  EXPECT_EQ(rows_of(file), wanted);
  // No stabs give no main function: its range stays unknown.
  EXPECT_EQ(file->entry_info.main_func_low, unknown_range_low);
  EXPECT_EQ(file->entry_info.main_func_high, unknown_range_high);
}

TEST_F(nlm_reader, a_module_without_symbols_records_none)
{
  nlm_image_builder b = module();
  b.publics.clear();
  b.debug_records.clear();
  b.imports.clear();
  objfile *file = open_module("bare.nlm", b.build());
  ASSERT_NE(file, nullptr);
  file->reader->read_symbols(file, 1);
  EXPECT_EQ(file->minimal_symbol_count, 0);
}

TEST_F(nlm_reader, an_unreadable_symbol_table_is_an_error)
{
  std::string image = module().build();
  // Publics counted past the end of the file.
  nlm_image_builder::put_word(image, 98, 0xffffffffu);
  objfile *file = open_module("bad.nlm", image);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(catch_kind([&] { file->reader->read_symbols(file, 1); }), 0);
  EXPECT_EQ(last_error(), "Can't read symbols from " + paths.back() + ": File truncated");
  EXPECT_EQ(file->minimal_symbol_count, 0);
}

} // namespace
