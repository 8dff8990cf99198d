// Pointer slots in a linker section made from a test template: shared and
// separate slots, slots written once, and the one relative relocation of a
// local symbol's slot in a shared output.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using elf_test::file_ptr;

// Exercises elf_create_section_pointer and elf_finish_section_pointer directly, on sections and a
// link context filled in by hand, with no full link around them. Each test builds a template_link,
// makes its create calls so that stored_size of the slot and relocation sections grows, then calls
// sized() to attach buffers, and after that lets the finish calls write into them. That order
// matters, because the sections have no contents until sized() has run. Results are read back from
// the two byte buffers, from the section counters and from the captured reports.
constexpr const kaz_link_hooks &hooks = kaz_test::accepting_hooks;

const char source[] = R"(
  .text
  .globl _start
_start:
  ret
local_thing:
  ret
)";

// Handed to each finish call as the relocation type; the second test expects it back in the info
// word.
constexpr unsigned relative_type = 8;

struct template_link {
  // Before the file, which keeps it as its name.
  std::string path;
  // Members are destroyed after the destructor body has run, so the file is still open when the
  // body frees the link table through it.
  file_ptr file;
  kaz_link_context context{};
  kaz_section slots{};
  kaz_section relocs{};
  kaz_section output{};
  elf_linker_section linker{};
  unsigned char slot_bytes[64]{};
  unsigned char reloc_bytes[64]{};
  kaz_report_fn old_hook;

  // When the file can't be opened this returns early with link_table still null, and the tests
  // then stop at their check of file.
  explicit template_link(std::uint32_t flags)
  {
    kaz_test::reports.clear();
    // Installed before the early return below, so the destructor has a valid hook to put back on
    // both paths.
    old_hook = kaz_install_report_hook(kaz_test::capture_report);
    path = elf_test::build("pointers.o", "s", source, "clang -m32 -c -o %o %s");
    file = elf_test::open_object(path);
    if (file == nullptr)
      return;
    context.hooks = &hooks;
    context.link_flags = flags;
    context.link_table = file->file_vector->new_link_table(file.get());
    // Together with offset_in_output this places the first slot at 0x1000 + 0x20 = 0x1020, the
    // address the relative relocation has to name.
    output.section_vma = 0x1000;
    slots.section_name = ".slots";
    slots.output_section_of = &output;
    slots.offset_in_output = 0x20;
    relocs.section_name = ".rela.slots";
    linker.name = ".slots";
    linker.reloc_name = ".rela.slots";
    linker.section = &slots;
    linker.reloc_section = &relocs;
    linker.kind = 3;
  }
  ~template_link()
  {
    if (context.link_table != nullptr)
      file->file_vector->free_link_table(context.link_table);
    kaz_install_report_hook(old_hook);
  }
  // The sizing is done: both sections get their contents.
  void sized()
  {
    ASSERT_LE(slots.stored_size, sizeof slot_bytes);
    ASSERT_LE(relocs.stored_size, sizeof reloc_bytes);
    slots.memory_contents = slot_bytes;
    relocs.memory_contents = reloc_bytes;
  }
  // Reads with the target file's own load32, so the expected words don't depend on the byte order
  // of the host.
  std::uint32_t word(unsigned char *bytes, unsigned at) { return file->file_vector->load32(bytes + at); }
};

TEST(elf_linker_section, one_slot_per_symbol_and_addend)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  template_link link(0);
  ASSERT_NE(link.file, nullptr);
  auto *entry = reinterpret_cast<elf_link_entry *>(
      kaz_link_lookup(link.context.link_table, "slot_target", true, true, false));
  ASSERT_NE(entry, nullptr);
  kaz_file *file = link.file.get();
  // The fields are offset, info and addend. The two records differ in addend, which is what
  // separates their slots.
  elf_reloc_fields first{0, 0, 0};
  elf_reloc_fields second{4, 0, 4};
  ASSERT_TRUE(elf_create_section_pointer(file, &link.context, &link.linker, entry, &first));
  ASSERT_TRUE(elf_create_section_pointer(file, &link.context, &link.linker, entry, &first));
  ASSERT_TRUE(elf_create_section_pointer(file, &link.context, &link.linker, entry, &second));
  // Three calls but two distinct addends, so two slots of 4 bytes.
  EXPECT_EQ(link.slots.stored_size, 8u);
  // The entry became dynamic; each slot of a global reserves one entry.
  EXPECT_NE(entry->dynamic_index, -1);
  // Two slots at 12 bytes a relocation.
  EXPECT_EQ(link.relocs.stored_size, 24u);
  link.sized();

  // Without dynamic sections the slot is written here, once.
  EXPECT_EQ(elf_finish_section_pointer(file, file, &link.context, &link.linker, entry, 0x5000,
                                       &second, relative_type),
            0x20u + 4 - 4);
  // The second slot holds value plus addend, 0x5000 + 4. The returned 0x20 is the section's offset
  // plus the slot's offset, less the addend.
  EXPECT_EQ(link.word(link.slot_bytes, 4), 0x5004u);
  // A different value is passed on purpose: if the slot were written again it would read 0x7004.
  elf_finish_section_pointer(file, file, &link.context, &link.linker, entry, 0x7000, &second,
                             relative_type);
  EXPECT_EQ(link.word(link.slot_bytes, 4), 0x5004u);
  EXPECT_EQ(elf_finish_section_pointer(file, file, &link.context, &link.linker, entry, 0x5000,
                                       &first, relative_type),
            0x20u);
  EXPECT_EQ(link.word(link.slot_bytes, 0), 0x5000u);
  EXPECT_TRUE(kaz_test::reports.empty());
}

TEST(elf_linker_section, a_local_slot_of_a_shared_output_gets_one_relative_relocation)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  template_link link(kaz_link_flags::shared_output);
  ASSERT_NE(link.file, nullptr);
  kaz_file *file = link.file.get();
  // The symbol index sits above the low 8 bits of info, so this is symbol 1 with addend 8. With a
  // null entry the slot belongs to that local symbol.
  elf_reloc_fields use{0, 1u << 8, 8};
  ASSERT_TRUE(elf_create_section_pointer(file, &link.context, &link.linker, nullptr, &use));
  ASSERT_TRUE(elf_create_section_pointer(file, &link.context, &link.linker, nullptr, &use));
  EXPECT_EQ(link.slots.stored_size, 4u);
  EXPECT_EQ(link.relocs.stored_size, 12u);
  link.sized();
  for (int i = 0; i < 3; i++)
    elf_finish_section_pointer(file, file, &link.context, &link.linker, nullptr, 0x3000, &use,
                               relative_type);
  EXPECT_EQ(link.relocs.reloc_total, 1u);
  // 0x3000 + 8: the addend is already in the slot, and the relocation's own addend word stays 0.
  EXPECT_EQ(link.word(link.slot_bytes, 0), 0x3008u);
  // Offset, info, addend of the relative relocation.
  EXPECT_EQ(link.word(link.reloc_bytes, 0), 0x1020u);
  // The info word equals the bare type, so its symbol index is 0.
  EXPECT_EQ(link.word(link.reloc_bytes, 4), relative_type);
  EXPECT_EQ(link.word(link.reloc_bytes, 8), 0u);

  // A symbol index past the locals is refused.
  elf_reloc_fields bad{0, 4000u << 8, 0};
  EXPECT_FALSE(elf_create_section_pointer(file, &link.context, &link.linker, nullptr, &bad));
  ASSERT_FALSE(kaz_test::reports.empty());
  EXPECT_NE(kaz_test::reports.back().find("bad symbol index: 4000"), std::string::npos);
}

} // namespace
