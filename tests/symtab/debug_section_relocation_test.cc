// Debugging sections of a relocatable object as the DWARF readers get
// them: relocated with every section at 0, and null for a section that
// the plain contents serve.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "objfile-lib/kaz.h"
#include "objfile-lib/reloc_test_support.h"
#include "symtab/symfile.h"

namespace {

TEST(debug_section_relocation, relocated_sections_come_with_every_section_at_zero)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  const std::string &path = reloc_test::clang_object();
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_section *info = kaz_find_section(file.get(), ".debug_info");
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(text, nullptr);
  // Wherever a section was placed before, it is read at 0.
  text->offset_in_output = 0x1000;

  std::vector<unsigned char> buffer(info->stored_size);
  ASSERT_EQ(read_debug_section_relocated(file.get(), info, buffer.data()), buffer.data());
  EXPECT_EQ(text->output_section_of, text);
  EXPECT_EQ(text->offset_in_output, 0u);
  std::unique_ptr<unsigned char, decltype(&std::free)> fresh(
      read_debug_section_relocated(file.get(), info, nullptr), &std::free);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(fresh.get()), info->stored_size),
            std::string(reinterpret_cast<char *>(buffer.data()), buffer.size()));
  // b, the second int, is at 4 of .data where its location names it.
  std::string raw = reloc_test::dumped_section(path, ".debug_info");
  ASSERT_EQ(raw.size(), buffer.size());
  unsigned places = 0;
  for (const reloc_test::readelf_reloc &row : reloc_test::readelf_relocs(path, ".rel.debug_info")) {
    if (row.symbol_name != "b")
      continue;
    places++;
    EXPECT_EQ(kaz_load_le32(&buffer[row.offset]), kaz_load_le32(&raw[row.offset]) + 4);
  }
  EXPECT_EQ(places, 1u);

  for (const char *plain : {".debug_abbrev", ".text"}) {
    kaz_section *section = kaz_find_section(file.get(), plain);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(read_debug_section_relocated(file.get(), section, nullptr), nullptr) << plain;
  }
}

} // namespace
