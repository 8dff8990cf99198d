// COFF relocations: the internal records read for the linker, cached or
// into the caller's buffers, and tables the file cannot hold.

#include <gtest/gtest.h>

#include <cstdlib>

#include "coff_test_support.h"

namespace {

using coff_test::open_image;

struct relocated {
  coff_test::small_object object;
  elf_test::file_ptr file;
  kaz_section *text = nullptr;
};

relocated relocated_object(const char *name)
{
  relocated r;
  r.object.builder.sections[0].relocs = {{0x1011, r.object.f_index, 20}, {0x1015, 0, 6},
                                         {0x1019, 0xffffffff, 7}};
  r.file = open_image(name, r.object.builder.build());
  if (r.file != nullptr)
    r.text = kaz_find_section(r.file.get(), ".text");
  return r;
}

TEST(CoffInternalRelocs, ReadCachedAndCopied)
{
  relocated r = relocated_object("internal.o");
  ASSERT_NE(r.file, nullptr);
  kaz_file *file = r.file.get();
  coff_reloc_record *fresh = coff_load_internal_relocs(file, r.text, false, nullptr, false, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0].r_vaddr, 0x1011u);
  EXPECT_EQ(fresh[0].r_symndx, r.object.f_index);
  EXPECT_EQ(fresh[0].r_type, 20u);
  EXPECT_EQ(fresh[2].r_symndx, 0xffffffffu);
  EXPECT_EQ(fresh[2].r_type, 7u);
  EXPECT_EQ(coff_section_of(r.text), nullptr);
  std::free(fresh);

  coff_reloc_record *cached = coff_load_internal_relocs(file, r.text, true, nullptr, false, nullptr);
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(coff_section_of(r.text), nullptr);
  EXPECT_EQ(coff_section_of(r.text)->relocs, cached);
  EXPECT_EQ(coff_load_internal_relocs(file, r.text, true, nullptr, false, nullptr), cached);

  coff_reloc_record copy[3] = {};
  EXPECT_EQ(coff_load_internal_relocs(file, r.text, false, nullptr, true, copy), copy);
  EXPECT_EQ(copy[1].r_vaddr, 0x1015u);
  EXPECT_EQ(copy[1].r_type, 6u);
}

TEST(CoffInternalRelocs, CallersBuffers)
{
  relocated r = relocated_object("buffers.o");
  ASSERT_NE(r.file, nullptr);
  unsigned char external[30];
  coff_reloc_record internal[3] = {};
  EXPECT_EQ(coff_load_internal_relocs(r.file.get(), r.text, true, external, true, internal),
            internal);
  EXPECT_EQ(internal[2].r_vaddr, 0x1019u);
  // Nothing was made here, so nothing is cached.
  EXPECT_EQ(coff_section_of(r.text), nullptr);
  EXPECT_EQ(kaz_load_le32(external + 20), 0x1019u);
}

TEST(CoffInternalRelocs, TablesOutsideTheFile)
{
  relocated r = relocated_object("relocs_outside.o");
  ASSERT_NE(r.file, nullptr);
  for (auto [position, count] : {std::pair{0x7ffffff0L, 3u}, std::pair{r.text->relocs_pos, 60000u}}) {
    r.text->relocs_pos = position;
    r.text->reloc_total = count;
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(coff_load_internal_relocs(r.file.get(), r.text, true, nullptr, false, nullptr),
              nullptr);
    EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  }
  EXPECT_EQ(coff_section_of(r.text), nullptr);
}

} // namespace
