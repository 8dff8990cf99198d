// Recognising i386 COFF files: clang's objects against llvm-readobj, the
// magic numbers and optional headers the reader takes and refuses, file
// and section flags from the headers, section alignment, and damaged
// headers that must leave the file as it was.

#include <gtest/gtest.h>

#include <cstring>

#include "coff_test_support.h"

namespace {

using coff_test::open_image;

using coff_test::clang_source;

// Returns what follows the first "KEY: " at or after FROM, up to the end of that line, or "" when
// the key is missing. The search is for a plain substring, so a key that ends a longer key matches
// there too.
std::string field(const std::string &text, const std::string &key, std::size_t from)
{
  std::size_t at = text.find(key + ": ", from);
  if (at == std::string::npos)
    return "";
  // Steps over the key and the two characters of ": ". On a last line without a newline the length
  // below comes out huge, and substr cuts it to the end of the text.
  at += key.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

// Base 0 lets one helper read both "0x20" and "32". Text without digits gives 0, so a key that
// field() did not find compares as 0.
unsigned long number(const std::string &text)
{
  return std::strtoul(text.c_str(), nullptr, 0);
}

// The readobj section blocks, in order.
std::vector<std::string> readobj_sections(const std::string &path)
{
  std::string text = elf_test::run("llvm-readobj --sections " + path);
  std::vector<std::string> blocks;
  // A block ends at a brace indented by exactly two spaces. Braces of nested lists are indented
  // further and stay inside the block.
  for (std::size_t at = text.find("Section {"); at != std::string::npos;
       at = text.find("Section {", at + 1))
    blocks.push_back(text.substr(at, text.find("\n  }", at) - at));
  return blocks;
}

// The library's flags for COFF characteristics, by the mapping's rules.
std::uint32_t expected_flags(std::uint32_t characteristics, unsigned relocs, bool contents)
{
  // The first matching bit decides: 0x60 counts as code, since 0x20 is tested before 0x40.
  std::uint32_t flags = 0;
  if (characteristics & 0x20)
    flags = SECTION_CODE | SECTION_LOAD | SECTION_ALLOC;
  else if (characteristics & 0x40)
    flags = SECTION_DATA | SECTION_LOAD | SECTION_ALLOC;
  else if (characteristics & 0x80)
    flags = SECTION_ALLOC;
  else if (characteristics & 0x200)
    flags = SECTION_DEBUG_INFO;
  // This has to follow the chain and assign, not add: 0x8020 contains 0x20, so the chain has
  // already set SECTION_CODE, which read-only data must not keep.
  if ((characteristics & 0x8020) == 0x8020)
    flags = SECTION_READONLY | SECTION_LOAD | SECTION_ALLOC;
  // The relocation and contents bits come from the header's fields and not its characteristics.
  // They are added last so that the assignment above cannot drop them.
  if (relocs != 0)
    flags |= SECTION_RELOC;
  if (contents)
    flags |= SECTION_HAS_CONTENTS;
  return flags;
}

// Every section of the file at PATH as llvm-readobj lists it.
void expect_sections_match_readobj(const std::string &path)
{
  auto file = elf_test::open_object(path);
  // A failed ASSERT returns from this helper only. Nothing may follow a call in a test that relies
  // on the helper having finished.
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->file_vector->vector_name, "coff-i386");
  EXPECT_EQ(kaz_arch_number(file.get()), kaz_arch_i386);
  EXPECT_EQ(file->entry_address, 0u);

  std::vector<std::string> blocks = readobj_sections(path);
  // The loop walks the blocks and the section list side by side, so their counts must agree before
  // entries are compared by position.
  ASSERT_EQ(blocks.size(), file->section_total);
  kaz_section *section = file->section_list;
  for (const std::string &block : blocks) {
    ASSERT_NE(section, nullptr);
    std::string name = field(block, "Name", 0);
    // Cuts the name at the first space, dropping anything readobj prints after it on the line.
    // Without a space, find gives npos and the whole name stays.
    name = name.substr(0, name.find(' '));
    SCOPED_TRACE(name);
    EXPECT_EQ(section->section_name, name);
    EXPECT_EQ(section->output_index, number(field(block, "Number", 0)));
    EXPECT_EQ(section->section_vma, number(field(block, "VirtualAddress", 0)));
    // The physical address is what llvm-readobj calls the virtual size.
    EXPECT_EQ(section->section_lma, number(field(block, "VirtualSize", 0)));
    EXPECT_EQ(section->stored_size, number(field(block, "RawDataSize", 0)));
    EXPECT_EQ(static_cast<unsigned long>(section->contents_pos),
              number(field(block, "PointerToRawData", 0)));
    EXPECT_EQ(static_cast<unsigned long>(section->relocs_pos),
              number(field(block, "PointerToRelocations", 0)));
    EXPECT_EQ(section->reloc_total, number(field(block, "RelocationCount", 0)));
    std::size_t at = block.find("Characteristics [ (");
    ASSERT_NE(at, std::string::npos);
    // "Characteristics [ (" is 19 characters long, so the number starts at at + 19 and runs to the
    // next ')'. From "Characteristics [ (0x60500020)" this takes "0x60500020", whose 0x20 bit
    // makes the section code.
    std::string characteristics = block.substr(at + 19, block.find(')', at) - at - 19);
    // The relocation count was compared with readobj above, so using the section's own value here
    // does not hide a wrong count. A contents position of 0 means that the section has no bytes in
    // the file.
    EXPECT_EQ(section->section_flags,
              expected_flags(static_cast<std::uint32_t>(number(characteristics)),
                             section->reloc_total, section->contents_pos != 0));
    section = section->next_section;
  }
}

TEST(CoffRecognize, ClangObjectMatchesReadobj)
{
  std::string path = coff_test::clang_object("coff_clang.obj", clang_source);
  if (path.empty() || !elf_test::have_tool("llvm-readobj"))
    GTEST_SKIP() << "clang cannot write i386 COFF objects here";
  expect_sections_match_readobj(path);
}

// The object the black-box cases open.
TEST(CoffRecognize, CaseFixtureMatchesReadobj)
{
  if (!elf_test::have_tool("llvm-readobj"))
    GTEST_SKIP() << "llvm-readobj is missing";
  expect_sections_match_readobj(WYR_FIXTURE_DIR "/obj.coff");
}

struct magic_case {
  std::uint16_t magic;
  bool recognised;
};

class CoffMagic : public testing::TestWithParam<magic_case> {};

TEST_P(CoffMagic, OnlyTheI386MagicsAreRead)
{
  coff_image_builder builder;
  builder.magic = GetParam().magic;
  // The rest of the file is the same for each magic, one code section holding a single ret, so
  // only the magic can change the outcome.
  builder.add({.name = ".text", .flags = 0x20, .data = "\xc3"});
  auto file = open_image("magic.o", builder.build());
  EXPECT_EQ(file != nullptr, GetParam().recognised);
  if (file != nullptr) {
    EXPECT_STREQ(file->file_vector->vector_name, "coff-i386");
  }
}

// Of the refused values, 0x14d lies one above an accepted magic, and 0x8664 is the machine number
// of x86-64 COFF.
INSTANTIATE_TEST_SUITE_P(Magics, CoffMagic,
                         testing::Values(magic_case{0x14c, true}, magic_case{0x154, true},
                                         magic_case{0x175, true}, magic_case{0x10d, true},
                                         magic_case{0x14d, false}, magic_case{0x8664, false}));

TEST(CoffRecognize, OneSymbolNoSectionsNoOptionalHeader)
{
  coff_image_builder builder;
  // Section number -1 marks an absolute symbol, which needs no section, so the file is complete
  // with a section count of 0.
  builder.add({.name = "x", .scnum = -1, .sclass = coff_class_static});
  auto file = open_image("one_symbol.o", builder.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_address, 0u);
  EXPECT_EQ(file->section_total, 0u);
  EXPECT_NE(file->file_flags & FILE_HAS_SYMBOLS, 0u);
  EXPECT_EQ(file->symbol_count, 1u);
}

std::string optional_header(std::uint32_t entry)
{
  using b = coff_image_builder;
  // Two 16-bit and six 32-bit fields make 28 bytes. The entry address is the fourth 32-bit field,
  // at offset 2 + 2 + 3 * 4 = 16.
  return b::u16(0x10b) + b::u16(0) + b::u32(0x100) + b::u32(0x20) + b::u32(0x10) + b::u32(entry) +
         b::u32(0) + b::u32(0x100);
}

TEST(CoffRecognize, OptionalHeaderSizes)
{
  coff_image_builder whole;
  whole.optional = optional_header(0x1234);
  auto file = open_image("optional_28.o", whole.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_address, 0x1234u);

  // Ten bytes: the entry address lies beyond them and reads as 0.
  coff_image_builder part;
  // The entry address occupies bytes 16 to 19, so a header cut to 10 bytes holds none of it.
  part.optional = optional_header(0x1234).substr(0, 10);
  part.add({.name = ".text", .flags = 0x20, .data = std::string(40, '\x77')});
  file = open_image("optional_10.o", part.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry_address, 0u);
  // The section headers start where the optional header ends. Finding .text shows that the reader
  // used the stated size of 10 and not the full 28.
  ASSERT_NE(kaz_find_section(file.get(), ".text"), nullptr);

  coff_image_builder too_long;
  // 28 + 2 = 30 bytes is more than the reader's optional header. That makes the file unrecognized,
  // not truncated, although all the bytes are there.
  too_long.optional = optional_header(0) + "xx";
  EXPECT_EQ(open_image("optional_30.o", too_long.build()), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_unrecognized);
}

TEST(CoffRecognize, FileFlagsFromHeaderFlags)
{
  struct row {
    std::uint16_t header;
    std::uint32_t flags;
  };
  // Header bit 0x1 says that relocations were stripped, so it clears a library flag. Bit 0x2 sets
  // two flags, and 0xf clears the relocation, line number and local symbol flags together.
  const row rows[] = {
      {0x0, FILE_HAS_RELOCS | FILE_HAS_LINE_NUMBERS | FILE_HAS_LOCALS},
      {0x1, FILE_HAS_LINE_NUMBERS | FILE_HAS_LOCALS},
      {0x2, FILE_HAS_RELOCS | FILE_EXECUTABLE | FILE_DEMAND_PAGED | FILE_HAS_LINE_NUMBERS |
                FILE_HAS_LOCALS},
      {0xf, FILE_EXECUTABLE | FILE_DEMAND_PAGED},
  };
  for (const row &r : rows) {
    coff_image_builder builder;
    builder.flags = r.header;
    auto file = open_image("flags.o", builder.build());
    ASSERT_NE(file, nullptr);
    // Only the low nine bits are compared; flags above them do not affect this test.
    EXPECT_EQ(file->file_flags & 0x1ff, r.flags) << "header flags " << r.header;
  }
}

TEST(CoffRecognize, SectionFlagsAndAlignment)
{
  struct row {
    const char *name;
    std::uint32_t styp;
    std::uint32_t flags;
    unsigned align;
  };
  // Rows with type 0 get their flags from the section's name: ".text" with 0 ends up like ".text"
  // with 0x20. "all8char" fills the eight-byte name field and leaves no room for a terminating
  // null.
  const row rows[] = {
      {".text", 0x20, SECTION_CODE | SECTION_LOAD | SECTION_ALLOC, 2},
      {"code", 0x22, SECTION_CODE | SECTION_NEVER_LOAD | SECTION_COFF_SHARED_LIBRARY, 2},
      {".data", 0x40, SECTION_DATA | SECTION_LOAD | SECTION_ALLOC, 2},
      {"shdata", 0x42, SECTION_DATA | SECTION_NEVER_LOAD | SECTION_COFF_SHARED_LIBRARY, 2},
      {".bss", 0x80, SECTION_ALLOC, 2},
      {".comment", 0x200, SECTION_DEBUG_INFO, 2},
      {".rodata", 0x8020, SECTION_READONLY | SECTION_LOAD | SECTION_ALLOC, 2},
      {"padding", 0xa, 0, 2},
      {".text", 0, SECTION_CODE | SECTION_LOAD | SECTION_ALLOC, 2},
      {".bss", 0x2, SECTION_ALLOC | SECTION_NEVER_LOAD | SECTION_COFF_SHARED_LIBRARY, 2},
      {".debug", 0, SECTION_DEBUG_INFO, 2},
      {".stab", 0, SECTION_DEBUG_INFO, 2},
      {".stabstr", 0, SECTION_DEBUG_INFO, 0},
      {".lib", 0, 0, 2},
      {".ctors", 0, SECTION_ALLOC | SECTION_LOAD, 2},
      {"all8char", 0, SECTION_ALLOC | SECTION_LOAD, 2},
  };
  coff_image_builder builder;
  // Without contents or relocations neither of those two flags is set, so the rows list only what
  // the type and the name give.
  for (const row &r : rows)
    builder.add({.name = r.name, .flags = r.styp, .no_contents = true, .size = 4});
  auto file = open_image("section_flags.o", builder.build());
  ASSERT_NE(file, nullptr);
  // Names repeat in the table, so the sections are matched by their order and not looked up by
  // name.
  kaz_section *section = file->section_list;
  for (const row &r : rows) {
    ASSERT_NE(section, nullptr);
    EXPECT_STREQ(section->section_name, r.name);
    EXPECT_EQ(section->section_flags, r.flags) << r.name << " " << r.styp;
    EXPECT_EQ(section->align_log2, r.align) << r.name;
    section = section->next_section;
  }
  // Longer names than a header holds come only from the section hook.
  kaz_section *made = kaz_make_section_always(file.get(), ".stabstr.foo");
  // ".stabstr.foo" takes the byte alignment of ".stabstr", while ".stab.index" below keeps the
  // default of 2, which is four bytes.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->align_log2, 0u);
  made = kaz_make_section_always(file.get(), ".stab.index");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->align_log2, 2u);
}

TEST(CoffRecognize, SectionFieldsFromTheHeader)
{
  coff_test::small_object object;
  object.builder.sections[0].lines.clear();
  // One relocation and no line entries: the expected count is 1, and SECTION_RELOC must appear in
  // the flags below.
  object.builder.sections[0].relocs = {{0x1011, object.f_index, 20}};
  std::string image = object.builder.build();
  auto file = open_image("fields.o", image);
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(text, nullptr);
  // Taken after build(), so that the builder's file positions can be compared with those the
  // reader stored.
  const coff_image_builder::section &s = object.builder.sections[0];
  EXPECT_EQ(text->section_vma, 0x1000u);
  EXPECT_EQ(text->section_lma, 0x1000u);
  EXPECT_EQ(text->stored_size, 0x100u);
  EXPECT_EQ(text->contents_pos, static_cast<long>(s.scnptr));
  EXPECT_EQ(text->relocs_pos, static_cast<long>(s.relptr));
  EXPECT_EQ(text->reloc_total, 1u);
  EXPECT_EQ(text->output_index, 1u);
  EXPECT_EQ(text->section_flags,
            SECTION_CODE | SECTION_LOAD | SECTION_ALLOC | SECTION_RELOC | SECTION_HAS_CONTENTS);
  kaz_section *bss = kaz_find_section(file.get(), ".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->section_flags, SECTION_ALLOC);
  EXPECT_EQ(bss->stored_size, 32u);
  // Output indexes start at 1, so the third header has index 3.
  EXPECT_EQ(bss->output_index, 3u);
}

TEST(CoffRecognize, TwoSectionsOfOneName)
{
  coff_image_builder builder;
  builder.add({.name = ".text", .flags = 0x20, .data = "a"});
  builder.add({.name = ".text", .flags = 0x20, .data = "b"});
  auto file = open_image("twice.o", builder.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->section_total, 2u);
  // Equal names are not merged: each header keeps its own section, numbered in file order.
  EXPECT_EQ(file->section_list->next_section->output_index, 2u);
}

// Damaged headers: nothing is read past the end, and the file is left as
// it was found.
TEST(CoffRecognize, DamagedHeadersFailCleanly)
{
  coff_test::small_object object;
  std::string image = object.builder.build();

  struct row {
    const char *what;
    std::string bytes;
    kaz_error_code error;
  };
  std::string many_sections = image;
  // Offset 2 of the file header holds the section count. 0xffff headers of 40 bytes would need
  // 2,621,400 bytes, far more than the image has.
  coff_image_builder::put16(many_sections, 2, 0xffff);
  std::string short_optional = image.substr(0, 20);
  // Offset 16 holds the optional header's size. The header promises 28 bytes, but the image ends
  // right after its own 20.
  coff_image_builder::put16(short_optional, 16, 28);
  // Twelve bytes are less than a file header, so the file is not taken for COFF at all. In the
  // other rows the file header is whole, and the failure is reported as truncation.
  const row rows[] = {
      {"header cut", image.substr(0, 12), kaz_err_unrecognized},
      {"section headers cut", image.substr(0, 20 + 40 + 8), kaz_err_truncated},
      {"section count past the file", many_sections, kaz_err_truncated},
      {"optional header cut", short_optional, kaz_err_truncated},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string path = elf_test::fixture_dir().write("damaged.o", r.bytes);
    elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
    EXPECT_EQ(kaz_last_error(), r.error);
    // The recognizer must leave no trace when it fails, because the same file object can then be
    // tried as another format.
    EXPECT_EQ(file->section_total, 0u);
    EXPECT_EQ(file->format_data, nullptr);
    EXPECT_EQ(file->entry_address, 0u);
    EXPECT_EQ(file->symbol_count, 0u);
  }
}

TEST(CoffRecognize, NamedTargetRefusesOtherFormats)
{
  std::string path = elf_test::fixture_dir().write("not_coff.o", std::string(64, 'x'));
  // Naming the target does not force the format: the header is still checked, and 'x' bytes give
  // the magic 0x7878.
  elf_test::file_ptr file(kaz_open_for_reading(path.c_str(), "coff-i386"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(kaz_recognize_format(file.get(), kaz_format_object));
}

} // namespace
