// The i386 back end's finishing of dynamic symbols and sections, on
// linker sections the test sizes itself: PLT entries of executables and
// shared objects, their GOT words and jump-slot relocations, GLOB_DAT and
// RELATIVE GOT words, copy relocations, PLT0 and the ".dynamic" entries.

#include "objfile-lib/elf_i386_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

constexpr const kaz_link_hooks &hooks = kaz_test::accepting_hooks;

// A linker section of SIZE bytes placed at ADDRESS.
struct placed_section {
  // The input section has output offset zero, so its address is simply the output section's
  // address.
  kaz_section section{};
  kaz_section output{};
  std::vector<unsigned char> bytes;
  placed_section(const char *name, kaz_vma address, std::uint32_t size) : bytes(size)
  {
    section.section_name = name;
    section.output_section_of = &output;
    section.stored_size = size;
    // Points into this object's own vector, as output_section_of points at its own member; a copy
    // would still refer to the original, so these objects stay where they are made.
    section.memory_contents = bytes.data();
    output.section_vma = address;
  }
};

// Stands in for the sizing steps of a link: it hands the back end's table ready-made sections, so
// a test only sets up symbols and calls the finishing functions.
struct finish_link {
  // Before the file, which keeps it as its name.
  std::string path;
  file_ptr file;
  kaz_link_context context{};
  kaz_report_fn old_hook;
  // 48 bytes are PLT0 and two entries of 16. The sections that go with it match: ".got.plt" has
  // three reserved words and two slots (20 bytes), ".rel.plt" two relocations of 8.
  placed_section plt{".plt", 0x8048100, 48};
  placed_section got_plt{".got.plt", 0x804a000, 20};
  placed_section rel_plt{".rel.plt", 0x8048200, 16};
  placed_section got{".got", 0x804b000, 8};
  placed_section rel_got{".rel.got", 0x8048300, 16};
  placed_section rel_bss{".rel.bss", 0x8048400, 8};
  placed_section bss{".dynbss", 0x804c000, 16};

  explicit finish_link(std::uint32_t flags)
  {
    kaz_test::reports.clear();
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    path = elf_test::build("finish.o", "s", "  .text\n  ret\n", "clang -m32 -c -o %o %s");
    // When this fails the constructor stops with a null link table, so each test has to check the
    // file before it uses the link.
    file = elf_test::open_object(path);
    if (file == nullptr)
      return;
    context.hooks = &hooks;
    context.link_flags = flags;
    context.link_table = file->file_vector->new_link_table(file.get());
    elf_i386_link_table *table = elf_i386_table_of(&context);
    table->plt_section = &plt.section;
    table->got_plt_section = &got_plt.section;
    table->plt_reloc_section = &rel_plt.section;
    table->got_section = &got.section;
    table->got_reloc_section = &rel_got.section;
    table->bss_reloc_section = &rel_bss.section;
    // Set by hand because nothing here runs the step that creates the dynamic sections.
    table->elf.dynamic_sections_created = true;
  }
  ~finish_link()
  {
    // Runs before the members are destroyed, so the file and its vector are still there to free
    // the table. The report hook is put back even when the constructor stopped early.
    if (context.link_table != nullptr)
      file->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  elf_link_entry *entry(const char *name)
  {
    auto *made = reinterpret_cast<elf_link_entry *>(
        kaz_link_lookup(context.link_table, name, true, true, false));
    made->dynamic_index = 1;
    // An offset of -1 means no GOT word or PLT entry was given, so finishing skips that part; a
    // test sets only the offsets it is about.
    made->got = -1;
    made->plt = -1;
    return made;
  }
  std::uint32_t word(const placed_section &s, unsigned at) const
  {
    return file->file_vector->load32(s.bytes.data() + at);
  }
};

std::vector<unsigned char> bytes_at(const placed_section &s, unsigned at, unsigned count)
{
  return {s.bytes.begin() + at, s.bytes.begin() + at + count};
}

TEST(elf_i386_finish, plt_entries_of_executables_and_shared_objects)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "executable");
    finish_link link(shared ? kaz_link_flags::shared_output : 0);
    ASSERT_NE(link.file, nullptr);
    elf_link_entry *add2 = link.entry("add2");
    // The first entry after PLT0. Its index is 16 / 16 - 1 = 0, which gives the GOT byte (0 + 3) *
    // 4 = 12 and relocation offset 0.
    add2->plt = 16;
    add2->dynamic_index = 3;
    elf_symbol_fields symbol{};
    // Any nonzero index will do; it makes the reset to 0 visible.
    symbol.st_shndx = 5;
    ASSERT_TRUE(elf_i386_finish_dynamic_symbol(link.file.get(), &link.context, add2, &symbol));
    // The first PLT symbol: its entry at 16, its word at ".got.plt" byte 12,
    // its relocation first in ".rel.plt".
    std::vector<unsigned char> expected =
        shared ? std::vector<unsigned char>{0xff, 0xa3, 12, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9,
                                            0xe0, 0xff, 0xff, 0xff}
               : std::vector<unsigned char>{0xff, 0x25, 0x0c, 0xa0, 0x04, 0x08, 0x68, 0, 0, 0, 0,
                                            0xe9, 0xe0, 0xff, 0xff, 0xff};
    // An executable jumps through the absolute address 0x804a00c, a shared object through
    // 12(%ebx). Both then push relocation offset 0 and jump by 0xffffffe0, which is -32 from the
    // entry's end at 32 and so lands on PLT0.
    EXPECT_EQ(bytes_at(link.plt, 16, 16), expected);
    // Until the symbol is bound, the slot leads back to the push that follows the 6-byte jump, at
    // 0x8048116, so the first call goes on to PLT0.
    EXPECT_EQ(link.word(link.got_plt, 12), 0x8048100u + 16 + 6);
    EXPECT_EQ(link.word(link.rel_plt, 0), 0x804a00cu);
    EXPECT_EQ(link.word(link.rel_plt, 4), (3u << 8) | R_386_JUMP_SLOT);
    // Not defined by a regular object: an undefined PLT symbol.
    EXPECT_EQ(symbol.st_shndx, 0u);

    // ".dynamic" as the sizing leaves it: ".rel.plt" counted in DT_RELSZ and
    // first of the relocations.
    kaz_section *dynamic = kaz_make_new_section(link.file.get(), ".dynamic");
    ASSERT_NE(dynamic, nullptr);
    // Tag and value pairs: DT_PLTGOT, DT_JMPREL, DT_PLTRELSZ, DT_REL, DT_RELSZ, DT_NEEDED,
    // DT_NULL. The 24 bytes of relocations include the 16 of ".rel.plt", so finishing leaves
    // DT_REL at 0x8048200 + 16 and DT_RELSZ at 24 - 16 = 8.
    const std::uint32_t entries[][2] = {{3, 0}, {23, 0}, {2, 0}, {17, 0x8048200}, {18, 24},
                                        {1, 7}, {0, 0}};
    std::vector<unsigned char> words(sizeof entries);
    for (unsigned i = 0; i < 14; i++)
      link.file->file_vector->store32(entries[i / 2][i % 2], words.data() + 4 * i);
    dynamic->memory_contents = words.data();
    dynamic->stored_size = static_cast<std::uint32_t>(words.size());
    elf_i386_table_of(&link.context)->elf.dynamic_object = link.file.get();
    ASSERT_TRUE(elf_i386_finish_dynamic_sections(link.file.get(), &link.context));
    std::vector<std::uint32_t> values;
    for (unsigned i = 0; i < 7; i++)
      values.push_back(link.file->file_vector->load32(words.data() + 8 * i + 4));
    // DT_PLTGOT, DT_JMPREL, DT_PLTRELSZ, DT_REL moved past ".rel.plt",
    // DT_RELSZ without it, DT_NEEDED untouched.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x804b000, 0x8048200, 16, 0x8048210, 8, 7, 0}));
    // The vector belongs to this scope and dies before the link closes the file, so the section
    // must let go of it first.
    dynamic->memory_contents = nullptr;
    std::vector<unsigned char> plt0 =
        shared ? std::vector<unsigned char>{0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0}
               : std::vector<unsigned char>{0xff, 0x35, 0x04, 0xa0, 0x04, 0x08,
                                            0xff, 0x25, 0x08, 0xa0, 0x04, 0x08};
    // PLT0 pushes the second ".got.plt" word and jumps through the third, by absolute address or
    // relative to %ebx. Only these 12 bytes of the 16 are compared.
    EXPECT_EQ(bytes_at(link.plt, 0, 12), plt0);
    EXPECT_EQ(link.word(link.got_plt, 0), kaz_elf_output_address(dynamic));
  }
}

TEST(elf_i386_finish, got_words_and_copies)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  finish_link link(0);
  ASSERT_NE(link.file, nullptr);
  elf_link_entry *external = link.entry("external");
  external->got = 4;
  external->dynamic_index = 2;
  // A nonzero byte, so that the check for a zeroed word can fail.
  link.got.bytes[4] = 0x55;
  elf_link_entry *copied = link.entry("shared_var");
  copied->dynamic_index = 4;
  copied->elf_flags |= ELF_LINK_NEEDS_COPY;
  copied->link.link_kind = link_defined;
  // The copy's home is byte 8 of ".dynbss", hence the relocation at 0x804c000 + 8.
  copied->link.u.def.def_section = &link.bss.section;
  copied->link.u.def.def_value = 8;
  elf_link_entry *dynamic_label = link.entry("_DYNAMIC");
  elf_symbol_fields symbol{};
  ASSERT_TRUE(elf_i386_finish_dynamic_symbol(link.file.get(), &link.context, external, &symbol));
  ASSERT_TRUE(elf_i386_finish_dynamic_symbol(link.file.get(), &link.context, copied, &symbol));
  // A GLOB_DAT for the GOT word, which is zeroed; a COPY at the new home.
  EXPECT_EQ(link.word(link.got, 4), 0u);
  EXPECT_EQ(link.word(link.rel_got, 0), 0x804b004u);
  EXPECT_EQ(link.word(link.rel_got, 4), (2u << 8) | R_386_GLOB_DAT);
  // The copy went to ".rel.bss", so only the GLOB_DAT is counted here.
  EXPECT_EQ(link.rel_got.section.reloc_total, 1u);
  EXPECT_EQ(link.word(link.rel_bss, 0), 0x804c008u);
  EXPECT_EQ(link.word(link.rel_bss, 4), (4u << 8) | R_386_COPY);
  ASSERT_TRUE(
      elf_i386_finish_dynamic_symbol(link.file.get(), &link.context, dynamic_label, &symbol));
  EXPECT_EQ(symbol.st_shndx, SHN_ABS);
  EXPECT_TRUE(kaz_test::reports.empty());
}

} // namespace
