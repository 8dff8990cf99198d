// The shared test of the stabs and ".eh_frame" editors: which relocations
// of a section name a discarded place.

#include "objfile-lib/elf_link.h"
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

} // namespace
