// The shared test of the stabs and ".eh_frame" editors: which relocations
// of a section name a discarded place; and the walk over a link's inputs
// that lets both editors drop the entries of discarded code.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "elf_test_files.h"
#include "link_test_hooks.h"
#include "placed_output.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using elf_test::file_ptr;

constexpr const kaz_link_hooks &hooks = kaz_test::accepting_hooks;

const char source[] = R"(
  .text
  .globl main
main:
  call f
  call gone
  ret
  .section .discard.f,"ax",@progbits
f:
  ret
  .globl gone
gone:
  ret
)";

unsigned long index_of(kaz_file *file, const char *name)
{
  elf_file_data *data = elf_data(file);
  for (unsigned long i = 0; i < data->symtab_header.sh_size / 16; i++) {
    elf_symbol_fields fields;
    kaz_elf_read_elf_symbols(file, &data->symtab_header, 1, i, &fields, nullptr, nullptr);
    const char *text = kaz_elf_symbol_name(file, &fields);
    if (text != nullptr && std::string(text) == name)
      return i;
  }
  ADD_FAILURE() << name;
  return 0;
}

TEST(elf_discard_info, relocations_at_discarded_places)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  std::string path = elf_test::build("discard.o", "s", source, "clang -m32 -c -o %o %s");
  file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_link_context context{};
  context.hooks = &hooks;
  context.link_table = file->file_vector->new_link_table(file.get());
  ASSERT_TRUE(file->file_vector->add_link_symbols(file.get(), &context));
  kaz_find_section(file.get(), ".discard.f")->output_section_of = &kaz_abs_section;
  kaz_find_section(file.get(), ".text")->output_section_of = kaz_find_section(file.get(), ".text");

  elf_local_symbols locals;
  ASSERT_TRUE(elf_read_local_symbols(file.get(), false, &locals));
  auto at = [&](std::uint32_t offset, const char *name) {
    return elf_reloc_fields{offset, static_cast<std::uint32_t>(index_of(file.get(), name) << 8) | 2, 0};
  };
  std::vector<elf_reloc_fields> relocs{at(1, "f"), {5, 2, 0}, at(9, "gone"), at(13, "main")};
  struct probe {
    kaz_vma offset;
    bool discarded;
  };
  // A local and a global of the dropped section, symbol 0, a kept global
  // and an offset no relocation has.
  const probe probes[] = {{0, false}, {1, true}, {5, true}, {9, true}, {13, false}, {14, false}};
  for (bool bad_table : {false, true}) {
    elf_reloc_cursor cursor{relocs.data(),   relocs.data(),   relocs.data() + relocs.size(),
                            locals.symbols,  file.get(),      locals.count,
                            locals.first_global, elf_data(file.get())->symbol_link_entries,
                            bad_table};
    for (const probe &p : probes)
      EXPECT_EQ(elf_reloc_targets_discarded(p.offset, &cursor), p.discarded)
          << "offset " << p.offset << (bad_table ? " unordered" : "");
  }
  file->file_vector->free_link_table(context.link_table);
}

// A function in a COMDAT group, with its stabs and frames beside those
// of main; linking two copies discards the second copy's group.
const char comdat_source[] = R"s(
  .stabs "main:F(0,1)",36,0,0,main
  .stabs "",36,0,0,1
  .stabs "f:F(0,1)",36,0,0,f
  .stabs "",36,0,0,1
  .text
  .globl main
main:
  .cfi_startproc
  ret
  .cfi_endproc
  .section .text.f,"axG",@progbits,f_group,comdat
f:
  .cfi_startproc
  ret
  .cfi_endproc
)s";

// Frames whose only FDE is relocated against symbol 0.
const char symbol_0_source[] = R"(
  .text
  .globl z
z:
  ret
  .section .eh_frame,"a",@progbits
cie:
  .long 12
  .long 0
  .byte 1,0,1,0x7c,8,0x0c,4,4
  .long 12
  .long . - cie
1:
  .reloc 1b, R_386_32, 0
  .long 0
  .long 1
)";

unsigned removed_fdes(kaz_file *file)
{
  kaz_section *eh = kaz_find_section(file, ".eh_frame");
  if (kaz_section_kind(eh) != kaz_contents_exception_frames)
    return 0;
  auto *info = static_cast<const eh_section_info *>(elf_section_of(eh)->special_info);
  unsigned removed = 0;
  for (std::uint32_t i = 0; i < info->count; i++)
    if ((info->entries[i].bits & (EH_ENTRY_CIE | EH_ENTRY_REMOVED)) == EH_ENTRY_REMOVED)
      removed++;
  return removed;
}

struct discard_case {
  const char *label;
  std::uint32_t flags;
  bool changed;
  // Stab entries the second copy loses, FDEs it and the symbol-0 input lose.
  unsigned stabs_lost;
  unsigned fdes_lost;
  unsigned zero_fdes_lost;
  bool frames_edited;
  // The size ".eh_frame_hdr" gets (0: not sized).
  kaz_vma header_size;
};

class discard_unneeded : public ::testing::TestWithParam<discard_case> {};

TEST_P(discard_unneeded, drops_what_describes_discarded_code)
{
  if (!elf_test::have_tool("gcc"))
    GTEST_SKIP() << "gcc missing";
  const discard_case &c = GetParam();
  const std::string command = "gcc -m32 -c -o %o %s";
  std::string one = elf_test::build("comdat1.o", "s", comdat_source, command);
  std::string two = elf_test::build("comdat2.o", "s", comdat_source, command);
  std::string zero = elf_test::build("fde_symbol_0.o", "s", symbol_0_source, command);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(zero.empty());
  kaz_test::placed_output out(std::string("discard_") + c.label + ".out", c.flags);
  kaz_file *first = out.add(one);
  kaz_file *second = out.add(two);
  kaz_file *third = out.add(zero);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(second, nullptr);
  // The second copy's group is the one a link drops.
  kaz_section *group = second->section_list;
  while (group != nullptr && (group->section_flags & SECTION_GROUP) == 0)
    group = group->next_section;
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(second->file_vector->link_discard_group(second, group));
  EXPECT_EQ(kaz_find_section(second, ".text.f")->output_section_of, &kaz_abs_section);
  EXPECT_NE(kaz_find_section(first, ".text.f")->output_section_of, &kaz_abs_section);

  elf_eh_frame_info &state = out.table()->eh_frame_info;
  kaz_section *header = kaz_make_section_or_existing(first, ".eh_frame_hdr");
  ASSERT_NE(header, nullptr);
  state.header_section = header;
  state.want_table = true;
  kaz_section *stab1 = kaz_find_section(first, ".stab");
  kaz_section *stab2 = kaz_find_section(second, ".stab");
  ASSERT_NE(stab2, nullptr);
  kaz_vma before1 = stab1->final_size;
  kaz_vma before2 = stab2->final_size;

  EXPECT_EQ(elf_discard_unneeded_info(out.file, &out.context), c.changed);
  EXPECT_EQ(stab1->final_size, before1);
  EXPECT_EQ(before2 - stab2->final_size, 12u * c.stabs_lost);
  EXPECT_EQ(removed_fdes(first), 0u);
  EXPECT_EQ(removed_fdes(second), c.fdes_lost);
  EXPECT_EQ(removed_fdes(third), c.zero_fdes_lost);
  for (kaz_file *f : {first, second, third})
    EXPECT_EQ(kaz_section_kind(kaz_find_section(f, ".eh_frame")) == kaz_contents_exception_frames,
              c.frames_edited)
        << f->file_name;
  EXPECT_EQ(header->final_size, c.header_size);
  EXPECT_EQ(elf_data(out.file)->eh_frame_header_section,
            c.header_size != 0 ? header : nullptr);
}

using namespace kaz_link_flags;
// Kept FDEs: main and f of the first copy, main of the second: a table of
// three entries after the header's 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    links, discard_unneeded,
    ::testing::Values(discard_case{"final", eh_frame_header, true, 2, 1, 1, true, 12 + 3 * 8},
                      discard_case{"without_header", 0, true, 2, 1, 1, true, 0},
                      // Frames stay whole in relocatable output; stabs are still edited.
                      discard_case{"relocatable", relocatable_output | eh_frame_header, true, 2,
                                   0, 0, false, 0},
                      discard_case{"traditional", traditional_format | eh_frame_header, false,
                                   0, 0, 0, false, 0}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
