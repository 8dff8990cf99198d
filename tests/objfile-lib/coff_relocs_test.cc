// COFF relocations: the internal records read for the linker, cached or
// into the caller's buffers, and tables the file cannot hold; canonical
// relocations with their symbols and addends, beside llvm-readobj for
// clang's objects; the i386 howtos, their special function and the
// lookups by code and for a link.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "coff_test_support.h"
#include "objfile-lib/kaz_link.h"
#include "reloc_test_support.h"

namespace {

using coff_test::open_image;

// The builder stays beside the opened file because the tests need its f_index. The section belongs
// to the file and is valid only as long as that is open.
struct relocated {
  coff_test::small_object object;
  elf_test::file_ptr file;
  kaz_section *text = nullptr;
};

relocated relocated_object(const char *name)
{
  relocated r;
  // The three entries cover a named symbol, symbol 0 and index -1, each with a different type, so
  // that records read in the wrong order or at the wrong stride show up.
  r.object.builder.sections[0].relocs = {
      {0x1011, r.object.f_index, 20}, {0x1015, 0, 6}, {0x1019, 0xffffffff, 7}};
  r.file = open_image(name, r.object.builder.build());
  if (r.file != nullptr)
    r.text = kaz_find_section(r.file.get(), ".text");
  // When opening fails, both file and text are null here, so callers must check the file before
  // they use the section.
  return r;
}

TEST(CoffInternalRelocs, ReadCachedAndCopied)
{
  relocated r = relocated_object("internal.o");
  ASSERT_NE(r.file, nullptr);
  kaz_file *file = r.file.get();
  // With the third argument false nothing is kept on the section. The array belongs to the caller,
  // who frees it below.
  coff_reloc_record *fresh =
      coff_load_internal_relocs(file, r.text, false, nullptr, false, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0].r_vaddr, 0x1011u);
  EXPECT_EQ(fresh[0].r_symndx, r.object.f_index);
  EXPECT_EQ(fresh[0].r_type, 20u);
  EXPECT_EQ(fresh[2].r_symndx, 0xffffffffu);
  EXPECT_EQ(fresh[2].r_type, 7u);
  EXPECT_EQ(coff_section_of(r.text), nullptr);
  std::free(fresh);

  // With caching on, the section's data is made and keeps the array. This pointer must not be
  // freed here, and a second call returns the same one.
  coff_reloc_record *cached =
      coff_load_internal_relocs(file, r.text, true, nullptr, false, nullptr);
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(coff_section_of(r.text), nullptr);
  EXPECT_EQ(coff_section_of(r.text)->relocs, cached);
  EXPECT_EQ(coff_load_internal_relocs(file, r.text, true, nullptr, false, nullptr), cached);

  coff_reloc_record copy[3] = {};
  // The fifth argument asks for the records in the caller's buffer. Even with a cache present they
  // are copied there, and the cached pointer is not handed out.
  EXPECT_EQ(coff_load_internal_relocs(file, r.text, false, nullptr, true, copy), copy);
  EXPECT_EQ(copy[1].r_vaddr, 0x1015u);
  EXPECT_EQ(copy[1].r_type, 6u);
}

TEST(CoffInternalRelocs, CallersBuffers)
{
  relocated r = relocated_object("buffers.o");
  ASSERT_NE(r.file, nullptr);
  // Three records of 10 bytes each, as they stand in the file.
  unsigned char external[30];
  coff_reloc_record internal[3] = {};
  EXPECT_EQ(coff_load_internal_relocs(r.file.get(), r.text, true, external, true, internal),
            internal);
  EXPECT_EQ(internal[2].r_vaddr, 0x1019u);
  // Nothing was made here, so nothing is cached.
  EXPECT_EQ(coff_section_of(r.text), nullptr);
  // The raw bytes stay in the caller's buffer. The third record starts at 2 * 10 = 20, and its
  // first four bytes are the address.
  EXPECT_EQ(kaz_load_le32(external + 20), 0x1019u);
}

TEST(CoffInternalRelocs, TablesOutsideTheFile)
{
  relocated r = relocated_object("relocs_outside.o");
  ASSERT_NE(r.file, nullptr);
  // The first pair starts far past the end of the file. The second starts at the real table but
  // asks for 60000 * 10 = 600,000 bytes. Both pairs are built before the loop body runs, so the
  // second still has the original position.
  for (auto [position, count] :
       {std::pair{0x7ffffff0L, 3u}, std::pair{r.text->relocs_pos, 60000u}}) {
    r.text->relocs_pos = position;
    r.text->reloc_total = count;
    // Clears the error, so that the second round cannot pass on what the first one left behind.
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(coff_load_internal_relocs(r.file.get(), r.text, true, nullptr, false, nullptr),
              nullptr);
    EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  }
  // A failed read must not leave a cache behind, even though caching was asked for.
  EXPECT_EQ(coff_section_of(r.text), nullptr);
}

// The canonical relocations of .text of a small object (at 0x1000) with
// a static symbol d at 0x2004 in .data, an undefined u and a common c of
// 16 bytes.
struct canonical_case {
  const char *what;
  std::uint32_t vaddr;
  // An index past the symbols of small_object: d, u and c follow them.
  std::uint32_t symndx;
  std::uint16_t type;
  const char *symbol;
  const char *howto;
  std::int32_t addend;
  // Only whether this is empty counts: a case with text here expects one warning, whose full
  // wording the test builds itself.
  const char *report;
};

TEST(CoffCanonicalRelocs, SymbolsAddendsAndIllegalIndexes)
{
  coff_test::small_object object;
  coff_image_builder &b = object.builder;
  // Section number 0 has two meanings, told apart by the value: u has value 0 and is undefined, c
  // has value 16 and is a common symbol of that size.
  std::uint32_t d = b.add({.name = "d", .value = 0x2004, .scnum = 2, .sclass = coff_class_static});
  std::uint32_t u = b.add({.name = "u", .scnum = 0, .sclass = coff_class_external});
  std::uint32_t c = b.add({.name = "c", .value = 16, .scnum = 0, .sclass = coff_class_external});
  // An auxiliary entry takes up an index of its own. The one after f lies inside the table but
  // names no symbol.
  std::uint32_t aux_of_f = object.f_index + 1;
  // The addend takes the symbol's value back out, and pc-relative types add the section's address.
  // For d that is 0x1000 - 0x2004, for f, which lies at 0x1010, it is -0x1010, and for the common
  // c it is -16. Index -1 and the illegal indexes use the absolute symbol and keep an addend of 0,
  // even for the pc-relative DISP8.
  const canonical_case cases[] = {
      {"pc-relative against another section", 0x1011, d, 20, "d", "DISP32", 0x1000 - 0x2004, ""},
      {"absolute against this section", 0x1015, object.f_index, 6, "f", "dir32", -0x1010, ""},
      {"index -1", 0x1019, 0xffffffff, 7, "*ABS*", "rva32", 0, ""},
      {"undefined", 0x101d, u, 17, "u", "32", 0, ""},
      {"pc-relative against an undefined symbol", 0x1021, u, 20, "u", "DISP32", 0x1000, ""},
      {"common", 0x1025, c, 16, "c", "16", -16, ""},
      {"an auxiliary entry's index", 0x1029, aux_of_f, 15, "*ABS*", "8", 0, "illegal symbol index"},
      {"an index past the table", 0x102d, 500, 18, "*ABS*", "DISP8", 0, "illegal symbol index"},
  };
  for (const canonical_case &k : cases)
    b.sections[0].relocs.push_back({k.vaddr, k.symndx, k.type});
  elf_test::file_ptr file = coff_test::open_image("canonical.o", b.build());
  ASSERT_NE(file, nullptr);
  // The symbols must be read first, because the canonical relocations refer to entries of this
  // table.
  symbol_test::symbol_table table = symbol_test::read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  kaz_section *text = kaz_find_section(file.get(), ".text");

  // In place before the relocations are read, since the illegal indexes are reported during that
  // call.
  symbol_test::report_catcher reports;
  long count = 0;
  std::vector<kaz_reloc *> relocs =
      reloc_test::read_relocs(file.get(), text, table.pointers.data(), &count);
  ASSERT_EQ(count, static_cast<long>(std::size(cases)));
  // The list ends with a null pointer after the last relocation, which the count does not include.
  EXPECT_EQ(relocs[std::size(cases)], nullptr);
  std::vector<std::string> expected_reports;
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const canonical_case &k = cases[i];
    SCOPED_TRACE(k.what);
    // The file stores addresses, while the canonical record holds offsets into the section: 0x1011
    // becomes 0x11.
    EXPECT_EQ(relocs[i]->reloc_offset, k.vaddr - 0x1000);
    EXPECT_EQ(reloc_test::symbol_name_of(relocs[i]), k.symbol);
    EXPECT_STREQ(relocs[i]->reloc_howto->howto_name, k.howto);
    EXPECT_EQ(relocs[i]->reloc_addend, k.addend);
    if (*k.report != '\0')
      expected_reports.push_back(kaz_display_name(file.get()) +
                                 std::string(": warning: illegal symbol index ") +
                                 std::to_string(k.symndx) + " in relocs");
  }
  // An illegal index is a warning and not a failure: all eight relocations are delivered.
  // Comparing the whole list also shows that the legal ones, index -1 among them, report nothing.
  EXPECT_EQ(symbol_test::caught_reports(), expected_reports);

  // Read once: a second call hands out the same records.
  std::vector<kaz_reloc *> again =
      reloc_test::read_relocs(file.get(), text, table.pointers.data(), &count);
  EXPECT_EQ(again[0], relocs[0]);
  // A section without relocations has none.
  kaz_section *data = kaz_find_section(file.get(), ".data");
  EXPECT_EQ(reloc_test::read_relocs(file.get(), data, table.pointers.data(), &count)[0], nullptr);
  EXPECT_EQ(count, 0);
}

TEST(CoffCanonicalRelocs, TypesPastTheTableFail)
{
  // The table ends at type 20, so 21 is the first value past it, and 0xffff is the largest the
  // field can hold.
  for (std::uint16_t type : {21, 0xffff}) {
    coff_test::small_object object;
    // The first relocation is good and the second is not. One bad type makes the whole read fail
    // with -1, and the good entry does not give a count of 1.
    object.builder.sections[0].relocs = {{0x1010, object.f_index, 6}, {0x1034, 0, type}};
    elf_test::file_ptr file = coff_test::open_image("bad_type.o", object.builder.build());
    ASSERT_NE(file, nullptr);
    symbol_test::symbol_table table = symbol_test::read_table(file.get(), false);
    symbol_test::report_catcher reports;
    kaz_record_error(kaz_err_none);
    long count = 0;
    reloc_test::read_relocs(file.get(), kaz_find_section(file.get(), ".text"),
                            table.pointers.data(), &count);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
    ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
    EXPECT_EQ(symbol_test::caught_reports()[0], kaz_display_name(file.get()) +
                                                    std::string(": illegal relocation type ") +
                                                    std::to_string(type) + " at address 0x1034");
  }
}

// Every relocation of clang's objects, as llvm-readobj lists them: offset,
// type and symbol.
TEST(CoffCanonicalRelocs, ClangObjectsMatchLlvmReadobj)
{
  // The source asks for five relocations: the call to h, the uses of g, s and u, and the pointer p
  // that holds the address of s.
  std::string path = coff_test::clang_object(
      "relocs_clang", "int g; static int s; extern int u; int h(int);\n"
                      "int f(int x) { return h(x) + g + s + u; }\nint *p = &s;\n");
  if (path.empty())
    GTEST_SKIP() << "clang cannot write i386 COFF objects";
  bool ran = false;
  std::string listing = elf_test::run("llvm-readobj --relocations " + path, &ran);
  if (!ran)
    GTEST_SKIP() << "llvm-readobj missing";
  elf_test::file_ptr file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = symbol_test::read_table(file.get(), false);
  ASSERT_TRUE(table.ok);

  // "Section (N) NAME {" opens a section; "0xOFF TYPE SYMBOL (N)" are its
  // relocations.
  const std::pair<const char *, const char *> type_names[] = {{"IMAGE_REL_I386_DIR32", "dir32"},
                                                              {"IMAGE_REL_I386_REL32", "DISP32"}};
  std::istringstream lines(listing);
  std::string line;
  kaz_section *section = nullptr;
  std::vector<kaz_reloc *> relocs;
  std::size_t next = 0;
  int compared = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second, third;
    words >> first >> second >> third;
    if (first == "Section") {
      // In a section line the third word is the name: "Section (1) .text {" gives ".text". The
      // loop then reads that section's relocations and starts counting from the first again.
      section = kaz_find_section(file.get(), third.c_str());
      ASSERT_NE(section, nullptr) << line;
      long count = 0;
      relocs = reloc_test::read_relocs(file.get(), section, table.pointers.data(), &count);
      ASSERT_GT(count, 0) << line;
      next = 0;
      continue;
    }
    // Skips braces, file headings and blank lines. Extraction from a short line leaves the missing
    // words empty, so no special case is needed.
    if (first.rfind("0x", 0) != 0 || section == nullptr)
      continue;
    // The list is null-terminated, so if readobj shows more relocations than the library read, the
    // test stops here and does not run past the end.
    ASSERT_NE(relocs[next], nullptr) << line;
    const kaz_reloc *r = relocs[next++];
    EXPECT_EQ(r->reloc_offset, std::stoul(first, nullptr, 16)) << line;
    // A type that is missing from the table keeps "?", which matches no howto name, so it fails
    // the comparison and is not passed over.
    const char *howto = "?";
    for (auto [readobj, ours] : type_names)
      if (second == readobj)
        howto = ours;
    EXPECT_STREQ(r->reloc_howto->howto_name, howto) << line;
    EXPECT_EQ(reloc_test::symbol_name_of(r), third) << line;
    compared++;
  }
  // Without this check, a listing in which no line was recognised would pass with nothing
  // compared.
  EXPECT_GE(compared, 5);
}

kaz_reloc_status run_special(kaz_file *file, const kaz_howto *howto, kaz_symbol *symbol,
                             std::int32_t addend, unsigned char *data, kaz_section *section,
                             kaz_file *output)
{
  kaz_symbol *slot = symbol;
  // A relocation holds a pointer to a symbol pointer, so it needs the local slot, which lives for
  // the length of the call. Offset 2 puts the patched field at data[2], with bytes on both sides
  // to show stray writes.
  kaz_reloc relocation{&slot, 2, addend, howto};
  return coff_i386_reloc(file, &relocation, symbol, data, section, output, nullptr);
}

TEST(CoffI386Howtos, SpecialFunctionKeepsAddendsForRelocatableOutput)
{
  coff_test::small_object object;
  elf_test::file_ptr file = coff_test::open_image("special.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  kaz_symbol plain{file.get(), "p", 0x40, SYM_GLOBAL, text, nullptr};
  // For a common symbol the value is its size, here 0x10.
  kaz_symbol common{file.get(), "c", 0x10, SYM_GLOBAL, &kaz_com_section, nullptr};
  struct special_case {
    unsigned type;
    kaz_symbol *symbol;
    std::int32_t addend;
    bool output;
    const char *bytes;
  };
  // The 32-bit field reads 0x06050403. Adding 0x10 for the plain symbol gives 0x06050413, and its
  // value 0x40 is not added. For the common symbol the size goes in too: 0x100 + 0x10 gives
  // 0x06050513. With -0x10 the two cancel. In the 8-bit case 3 + 0xff = 0x102 is stored as 02, and
  // no carry reaches the next byte.
  const special_case cases[] = {
      // No output file: the engine alone does the work.
      {6, &common, 5, false, "\x01\x02\x03\x04\x05\x06"},
      // Nothing to add.
      {6, &plain, 0, true, "\x01\x02\x03\x04\x05\x06"},
      {17, &plain, 0x10, true, "\x01\x02\x13\x04\x05\x06"},
      {17, &common, 0x100, true, "\x01\x02\x13\x05\x05\x06"},
      {16, &common, -0x10, true, "\x01\x02\x03\x04\x05\x06"},
      {18, &plain, 0xff, true, "\x01\x02\x02\x04\x05\x06"},
  };
  for (const special_case &k : cases) {
    unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    // The result is "continue" in each case, changed bytes or not: the function only adjusts the
    // field and leaves the rest to the general relocation code.
    EXPECT_EQ(run_special(file.get(), coff_i386_howto_of_type(k.type), k.symbol, k.addend, data,
                          text, k.output ? file.get() : nullptr),
              kaz_reloc_continue);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 6), std::string(k.bytes, 6))
        << k.type << " " << k.addend;
  }
}

TEST(CoffI386Howtos, TableCodesAndLinks)
{
  for (unsigned type = 0; type < coff_i386_howto_count; type++) {
    const kaz_howto *howto = coff_i386_howto_of_type(type);
    ASSERT_NE(howto, nullptr);
    EXPECT_EQ(howto->howto_code, type);
    // Types without a name still have a row whose code equals its index, so a lookup by type gives
    // a howto and not null. Such a howto has neither a name nor a special function to call.
    bool named = type == 6 || type == 7 || (type >= 15 && type <= 20);
    EXPECT_EQ(howto->howto_name != nullptr, named) << type;
    EXPECT_EQ(howto->special_fn != nullptr, named) << type;
  }
  EXPECT_EQ(coff_i386_howto_of_type(21), nullptr);

  coff_test::small_object object;
  elf_test::file_ptr file = coff_test::open_image("codes.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  const std::pair<unsigned, const char *> codes[] = {
      {KAZ_RELOC_32, "dir32"},        {KAZ_RELOC_16, "16"},           {KAZ_RELOC_8, "8"},
      {KAZ_RELOC_32_PCREL, "DISP32"}, {KAZ_RELOC_16_PCREL, "DISP16"}, {KAZ_RELOC_8_PCREL, "DISP8"},
      {KAZ_RELOC_RVA, "rva32"}};
  for (auto [code, name] : codes)
    EXPECT_STREQ(kaz_howto_lookup(file.get(), code)->howto_name, name) << code;
  symbol_test::report_catcher reports;
  // A code without an i386 COFF row gives null and also reports a failed assertion, so the catcher
  // must already be in place.
  EXPECT_EQ(coff_i386_howto_for_code(file.get(), KAZ_RELOC_64), nullptr);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_NE(symbol_test::caught_reports()[0].find("assertion fail"), std::string::npos);

  // For a link: pc-relative rows add the section's address, an object's
  // own common symbol takes its size back out, a common entry puts the
  // final size in.
  kaz_section *text = kaz_find_section(file.get(), ".text");
  coff_symbol_record common_record{};
  common_record.n_value = 12;
  kaz_link_entry common_entry{};
  common_entry.link_kind = link_common;
  common_entry.u.common.common_size = 32;
  struct link_case {
    std::uint16_t type;
    const coff_symbol_record *symbol;
    kaz_link_entry *entry;
    kaz_vma addend;
  };
  // Type 17 gives -12 + 32 = 20: the object's own size for the common symbol goes out and the
  // final one comes in. Type 19 is pc-relative and adds the section's address as well, 0x1000 + 20
  // = 0x1014. With neither symbol nor entry only the address part is left.
  const link_case links[] = {
      {6, nullptr, nullptr, 0},
      {20, nullptr, nullptr, 0x1000},
      {17, &common_record, &common_entry, static_cast<kaz_vma>(-12 + 32)},
      {19, &common_record, &common_entry, static_cast<kaz_vma>(0x1000 - 12 + 32)},
  };
  for (const link_case &k : links) {
    coff_reloc_record record{};
    // The relocation's own address must not reach the addend: type 20 expects 0x1000, the
    // section's address, and not 0x1004.
    record.r_vaddr = 0x1004;
    record.r_type = k.type;
    kaz_vma addend = 0;
    const kaz_howto *howto =
        coff_i386_howto_for_link(file.get(), text, &record, k.entry, k.symbol, &addend);
    ASSERT_NE(howto, nullptr);
    EXPECT_EQ(howto->howto_code, k.type);
    EXPECT_EQ(addend, k.addend) << k.type;
  }
  coff_reloc_record past{};
  past.r_type = 21;
  kaz_vma addend = 0;
  // Cleared so that the error checked below can only come from the lookup of type 21, the first
  // past the table.
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(coff_i386_howto_for_link(file.get(), text, &past, nullptr, nullptr, &addend), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
}

}  // namespace
