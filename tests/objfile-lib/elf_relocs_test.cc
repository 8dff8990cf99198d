// ELF relocation tables: every table of the compiled fixtures and the
// dynamic ".rel.plt" of a program against llvm-readelf -r, every i386 type
// number, REL and RELA tables of one section, section-relative offsets of
// executables, symbol indexes at and past the ends, damaged entry sizes,
// and writing a table back.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "reloc_test_support.h"
#include "symbol_test_support.h"

namespace {

using reloc_test::readelf_reloc;
using symbol_test::caught_reports;
using symbol_test::report_catcher;

// Where our reading differs from llvm-readelf's, by exact text: a type the
// i386 table lacks reads as R_386_NONE, a relocation without a symbol is
// against the absolute section's symbol, and readelf adds versions to
// dynamic names.
const std::map<std::string, std::string> accepted_types = {{"R_386_GOT32X", "R_386_NONE"}};
const std::map<std::string, std::string> accepted_names = {
    {"", "*ABS*"}, {"foo@VERS_2", "foo"}, {"bar@VERS_1", "bar"}};

// Translates readelf's text into ours by exact match and returns other text as it came:
// "foo@VERS_2" becomes "foo", "main" stays "main". A difference that the tables don't list
// therefore still fails the comparison.
std::string accepted(const std::map<std::string, std::string> &table, const std::string &text)
{
  auto it = table.find(text);
  return it != table.end() ? it->second : text;
}

// Compares by position, so order counts as well as content. A failed read arrives as -1, which
// becomes a huge unsigned number and fails the size check before the loop can index anything. The
// vector needs one more slot than there are rows, for the null pointer checked at the end. A fatal
// failure here leaves this helper, not the test that called it.
void expect_rows(const std::vector<kaz_reloc *> &relocs, long count,
                 const std::vector<readelf_reloc> &rows)
{
  ASSERT_EQ(static_cast<std::size_t>(count), rows.size());
  for (std::size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(relocs[i]->reloc_offset, rows[i].offset);
    EXPECT_STREQ(relocs[i]->reloc_howto->howto_name,
                 accepted(accepted_types, rows[i].type).c_str());
    EXPECT_EQ(reloc_test::symbol_name_of(relocs[i]), accepted(accepted_names, rows[i].symbol_name));
  }
  EXPECT_EQ(relocs[rows.size()], nullptr);
}

// The clang object is always in the list. The gcc and stabs objects join it when they could be
// built, which an empty path denies.
std::vector<std::string> object_fixtures()
{
  std::vector<std::string> paths = {reloc_test::clang_object()};
  for (std::string path : {reloc_test::gcc_object(), reloc_test::stabs_object()})
    if (!path.empty())
      paths.push_back(path);
  return paths;
}

TEST(elf_relocs, every_table_of_the_fixtures_matches_readelf)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  for (const std::string &path : object_fixtures()) {
    SCOPED_TRACE(path);
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr);
    // False asks for the regular symbols; the dynamic tests pass true. The relocations below are
    // resolved against this table's pointers, so it is read once, before the sections are walked.
    symbol_test::symbol_table table = symbol_test::read_table(file.get(), false);
    ASSERT_TRUE(table.ok);
    unsigned tables = 0;
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_RELOC) == 0)
        continue;
      SCOPED_TRACE(s->section_name);
      tables++;
      // A new catcher for each section, so that the reports counted below belong to this table
      // alone.
      report_catcher catcher;
      long count = 0;
      std::vector<kaz_reloc *> relocs =
          reloc_test::read_relocs(file.get(), s, table.pointers.data(), &count);
      std::vector<readelf_reloc> rows =
          reloc_test::readelf_relocs(path, std::string(".rel") + s->section_name);
      expect_rows(relocs, count, rows);
      // Every type the table lacks was reported once.
      std::size_t unknown = 0;
      // Adds 1 for each row whose type is listed as differing and 0 for the others. A table with
      // two R_386_GOT32X rows must therefore give two reports, and one without them none.
      for (const readelf_reloc &row : rows)
        unknown += accepted_types.count(row.type);
      EXPECT_EQ(caught_reports().size(), unknown);
      for (const std::string &report : caught_reports())
        EXPECT_EQ(report, path + ": invalid relocation type 43");
    }
    // Keeps the test from passing on a fixture in which no relocations were found and nothing was
    // compared.
    EXPECT_GE(tables, 2u);
  }
}

// The dynamic relocations are asked for from the file as a whole, not from a section, and must
// equal the rows of .rel.plt. They are resolved against the dynamic symbols, a different table
// from the regular one.
TEST(elf_relocs, dynamic_relocations_of_a_program_match_readelf)
{
  if (!reloc_test::have_tools() || !elf_test::have_tool("ld.lld"))
    GTEST_SKIP() << "clang, lld or the llvm tools missing";
  std::string path = elf_test::program_using_versioned_library_path();
  ASSERT_FALSE(path.empty());
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table dynamic = symbol_test::read_table(file.get(), true);
  ASSERT_TRUE(dynamic.ok);
  long space = kaz_elf_dyn_reloc_space(file.get());
  ASSERT_GT(space, 0);
  // The space is in bytes and counts a slot for the closing null pointer, so two relocations need
  // three pointers.
  std::vector<kaz_reloc *> relocs(static_cast<std::size_t>(space) / sizeof(kaz_reloc *));
  long count = kaz_elf_read_dyn_relocs(file.get(), relocs.data(), dynamic.pointers.data());
  expect_rows(relocs, count, reloc_test::readelf_relocs(path, ".rel.plt"));
  // Read once: a second read gives the same records.
  std::vector<kaz_reloc *> again(relocs.size());
  EXPECT_EQ(kaz_elf_read_dyn_relocs(file.get(), again.data(), dynamic.pointers.data()), count);
  EXPECT_EQ(again, relocs);
}

// A plain object has no dynamic symbol table to resolve against, so both calls must refuse with -1
// and leave the bad-operation error. The null arguments show that the refusal has to come before
// the buffers are used.
TEST(elf_relocs, an_object_without_dynamic_symbols_has_no_dynamic_relocations)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  auto file = elf_test::open_object(reloc_test::clang_object());
  ASSERT_NE(file, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_elf_dyn_reloc_space(file.get()), -1);
  EXPECT_EQ(kaz_elf_read_dyn_relocs(file.get(), nullptr, nullptr), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
}

// An image with .text, a symbol table ("target" in .text) and relocation
// tables against .text given by the test.
struct table_image {
  elf_image_builder builder;
  // Kept apart until build adds them behind .text, .symtab and .strtab. That fixes those three at
  // indexes 1, 2 and 3, which the link and info fields count on.
  std::vector<elf_image_builder::section> tables;

  // The info word is the symbol's index shifted left by 8 with the type in the low byte: 0x201 is
  // symbol 2, "target", with type 1.
  std::string rel(std::uint32_t offset, std::uint32_t info) const
  {
    return builder.u32(offset) + builder.u32(info);
  }
  // A REL entry followed by its addend, stored in two's complement, so -2 goes out as 0xfffffffe.
  std::string rela(std::uint32_t offset, std::uint32_t info, std::int32_t addend) const
  {
    return rel(offset, info) + builder.u32(static_cast<std::uint32_t>(addend));
  }
  // A table of entries of TYPE against section 1.
  void add_table(const char *name, std::uint32_t type, std::string entries)
  {
    tables.push_back({.name = name, .type = type, .link = 2, .info = 1, .addralign = 4,
                      .entsize = type == SHT_RELA ? 12u : 8u, .data = std::move(entries)});
  }
  // Symbol 0 is null, 1 is the section symbol of .text and 2 is "target", 8 bytes into it. The
  // first two are local, hence the info value 2 of the symbol table. Call this once for each
  // image: it appends to the builder, so a second call would add the sections again.
  std::string build(kaz_vma text_address = 0)
  {
    elf_image_builder::strings names;
    std::string symbols(16, '\0');
    symbols += builder.symbol(0, text_address, 0, 0, 3, 1);
    symbols += builder.symbol(names.add("target"), text_address + 8, 4, 1, 1, 1);
    builder.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
                 .addr = text_address, .addralign = 4, .data = std::string(0x200, '\0')});
    builder.add({.name = ".symtab", .type = SHT_SYMTAB, .link = 3, .info = 2, .addralign = 4,
                 .entsize = 16, .data = symbols});
    builder.add({.name = ".strtab", .type = SHT_STRTAB, .data = names.bytes});
    for (auto &table : tables)
      builder.add(table);
    return builder.build();
  }
};

// Keeps together what the relocations depend on. Members are destroyed in reverse order, so the
// file, declared first, outlives the pointers that were read from it. The count stays at -1 if no
// read took place, the same value a failed read gives.
struct opened_tables {
  elf_test::file_ptr file;
  symbol_test::symbol_table symbols;
  kaz_section *text = nullptr;
  std::vector<kaz_reloc *> relocs;
  long count = -1;
};

// Opens the image, reads its symbols and then the relocations of .text against them, in that order
// because the last step needs the symbols' pointers. It stops early if the file does not open, so
// callers check the file before using the rest.
opened_tables read_text_relocs(const std::string &name, const std::string &image)
{
  opened_tables opened;
  opened.file = symbol_test::open_image(name, image);
  if (opened.file == nullptr)
    return opened;
  opened.symbols = symbol_test::read_table(opened.file.get(), false);
  opened.text = kaz_find_section(opened.file.get(), ".text");
  if (opened.text != nullptr)
    opened.relocs = reloc_test::read_relocs(opened.file.get(), opened.text,
                                            opened.symbols.pointers.data(), &opened.count);
  return opened;
}

// Puts all 256 values of the type byte into one table. Types the i386 table has must come back
// under their own names; the others must read as R_386_NONE and be reported, without failing the
// read.
TEST(elf_relocs, every_i386_type_number_reads_as_its_row_or_none)
{
  if (!elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "llvm-readelf missing";
  table_image image;
  std::string entries;
  // Entry number, offset and type are the same value, so a result can be looked up by its type.
  // The symbol is always 2: type 250 has the info word 0x2fa. Offsets up to 255 stay inside the
  // 0x200 bytes of .text.
  for (std::uint32_t type = 0; type < 256; type++)
    entries += image.rel(type, 0x200 | type);
  image.add_table(".rel.text", SHT_REL, entries);
  std::string bytes = image.build();
  report_catcher catcher;
  opened_tables opened = read_text_relocs("reloc_types.o", bytes);
  ASSERT_NE(opened.file, nullptr);
  ASSERT_EQ(opened.count, 256);

  // The table's own names for the types it shares with the ELF standard,
  // as llvm-readelf prints them; the two vtable types have names of their
  // own.
  std::vector<readelf_reloc> rows = reloc_test::readelf_relocs(opened.file->file_name, ".rel.text");
  ASSERT_EQ(rows.size(), 256u);
  // The 29 types the i386 table is expected to have; the other 227 must each give a report. A type
  // added to the library's table has to be added here too.
  const std::vector<unsigned> rows_of_the_table = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                   10, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                   23, 32, 33, 34, 35, 36, 37, 250, 251};
  std::vector<std::string> expected_reports;
  for (unsigned type = 0; type < 256; type++) {
    SCOPED_TRACE(type);
    bool known = std::count(rows_of_the_table.begin(), rows_of_the_table.end(), type) != 0;
    const char *name = opened.relocs[type]->reloc_howto->howto_name;
    if (type == 250)
      EXPECT_STREQ(name, "R_386_ZUB_VTINHERIT");
    else if (type == 251)
      EXPECT_STREQ(name, "R_386_ZUB_VTENTRY");
    else if (known)
      EXPECT_EQ(name, rows[type].type);
    else
      EXPECT_STREQ(name, "R_386_NONE");
    if (!known)
      expected_reports.push_back(std::string(opened.file->file_name) +
                                 ": invalid relocation type " + std::to_string(type));
  }
  // Compares the whole list, so the reports must come once for each unknown type and in the order
  // of the entries. Type 0 also reads as R_386_NONE but is a known type and must not appear.
  EXPECT_EQ(caught_reports(), expected_reports);
}

// One section can have both kinds of table. Their entries must come out as a single list, REL
// first, with the section's total covering both, here 3 + 2.
TEST(elf_relocs, rel_entries_come_before_rela_entries_of_one_section)
{
  table_image image;
  image.builder.machine = 0x1234;  // no specific back end: the generic vector reads it
  // The three entries use symbols 2, 1 and 0 in turn, so that the checks at the end cover a named
  // symbol, a section symbol and no symbol at all.
  image.add_table(".rel.text", SHT_REL,
                  image.rel(0, 0x201) + image.rel(4, 0x101) + image.rel(8, 0x001));
  image.add_table(".rela.text", SHT_RELA, image.rela(12, 0x201, 7) + image.rela(16, 0x201, -2));
  opened_tables opened = read_text_relocs("reloc_rel_rela.o", image.build());
  ASSERT_NE(opened.file, nullptr);
  EXPECT_STREQ(opened.file->file_vector->vector_name, "elf32-little");
  EXPECT_EQ(opened.text->reloc_total, 5u);
  ASSERT_EQ(opened.count, 5);
  // Offset and addend of each entry. REL entries carry no addend of their own and read as 0; the
  // RELA ones give 7 and -2, which also checks the sign.
  const std::vector<std::pair<kaz_vma, std::int32_t>> expected = {
      {0, 0}, {4, 0}, {8, 0}, {12, 7}, {16, -2}};
  for (std::size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(opened.relocs[i]->reloc_offset, expected[i].first);
    EXPECT_EQ(opened.relocs[i]->reloc_addend, expected[i].second);
    EXPECT_STREQ(opened.relocs[i]->reloc_howto->howto_name, "UNKNOWN");
  }
  EXPECT_EQ(opened.relocs[5], nullptr);
  // Symbol 2 is "target"; symbol 1, a section symbol, is its section's
  // own; symbol 0 is the absolute section's.
  EXPECT_EQ(reloc_test::symbol_name_of(opened.relocs[0]), "target");
  // Compares the slots' addresses, not names: a relocation against a section symbol must point at
  // the section's own slot and not into the table the caller passed. Code that numbers symbols for
  // writing depends on this.
  EXPECT_EQ(opened.relocs[1]->reloc_symbol_slot, opened.text->section_symbol_slot);
  EXPECT_EQ(opened.relocs[2]->reloc_symbol_slot, kaz_abs_section.section_symbol_slot);
}

// The file itself still opens with its .text and symbols; it is reading the relocations that
// fails, with -1, a wrong-format error and one report naming the file and section.
TEST(elf_relocs, i386_tables_of_rela_entries_are_refused_not_fatal)
{
  table_image image;
  image.add_table(".rela.text", SHT_RELA, image.rela(0, 0x201, 4));
  report_catcher catcher;
  opened_tables opened = read_text_relocs("reloc_i386_rela.o", image.build());
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(opened.count, -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
  ASSERT_EQ(caught_reports().size(), 1u);
  EXPECT_EQ(caught_reports()[0],
            std::string(opened.file->file_name) + "(.text): RELA relocations are not used by this format");
}

// In an executable the entries hold addresses, in memory they hold offsets in the section. With
// .text at 0x1000, 0x1010 is read as 0x10, and writing has to add the section's address again to
// restore the same bytes.
TEST(elf_relocs, an_executable_reads_offsets_within_the_section_and_writes_addresses)
{
  table_image image;
  image.builder.type = ET_EXEC;
  image.add_table(".rel.text", SHT_REL, image.rel(0x1010, 0x201) + image.rel(0x1014, 0x201));
  std::string bytes = image.build(0x1000);
  opened_tables opened = read_text_relocs("reloc_exec", bytes);
  ASSERT_NE(opened.file, nullptr);
  ASSERT_EQ(opened.count, 2);
  EXPECT_EQ(opened.relocs[0]->reloc_offset, 0x10u);
  EXPECT_EQ(opened.relocs[1]->reloc_offset, 0x14u);

  kaz_symbol *target = symbol_test::find_symbol(opened.symbols, "target");
  ASSERT_NE(target, nullptr);
  // The writer takes a symbol's index in the output table from this field. "target" is symbol 2 in
  // the image, so the same number is needed to get the same info word back.
  target->symbol_user_data = reinterpret_cast<void *>(std::uintptr_t{2});
  kaz_set_output_relocs(opened.file.get(), opened.text, opened.relocs.data(), 2);
  bool failed = false;
  kaz_elf32_write_relocs(opened.file.get(), opened.text, &failed);
  ASSERT_FALSE(failed);
  const elf_section_header &header = elf_section_of(opened.text)->reloc_header;
  // Two entries of 8 bytes. A different size stops the test before 16 bytes are taken from the
  // contents below.
  ASSERT_EQ(header.sh_size, 16u);
  // The entries come back as they were in the file.
  std::size_t at = image.builder.sections.back().offset;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(header.contents), 16), bytes.substr(at, 16));
}

// Overwrites the entry size of .rel.plt in a real program. The table has two entries of 8 bytes:
// dividing its 16 bytes by the damaged size would give four entries for 4 and one for 16, and
// could not be done for 0. The count must stay 2 in each case.
TEST(elf_relocs, damaged_entry_sizes_of_dynamic_tables_keep_the_count)
{
  if (!reloc_test::have_tools() || !elf_test::have_tool("ld.lld"))
    GTEST_SKIP() << "clang, lld or the llvm tools missing";
  std::string program = read_whole_file(elf_test::program_using_versioned_library_path());
  ASSERT_FALSE(program.empty());
  // Zero doubles as "not found", since index 0 is the null section header and cannot be .rel.plt.
  unsigned index = 0;
  for (const elf_test::readelf_section &row :
       elf_test::readelf_sections(elf_test::program_using_versioned_library_path()))
    if (row.name == ".rel.plt")
      index = row.index;
  ASSERT_NE(index, 0u);
  std::uint32_t shoff = kaz_load_le32(&program[32]);
  for (std::uint32_t entry_size : {0u, 4u, 16u}) {
    SCOPED_TRACE(entry_size);
    std::string damaged = program;
    // The entry size is the last word of a 40-byte section header, at offset 36. For section 5
    // that is 236 bytes past the start of the headers.
    kaz_store_le32(entry_size, &damaged[shoff + 40 * index + 36]);
    auto file = symbol_test::open_image("reloc_entsize_" + std::to_string(entry_size), damaged);
    ASSERT_NE(file, nullptr);
    symbol_test::symbol_table dynamic = symbol_test::read_table(file.get(), true);
    ASSERT_TRUE(dynamic.ok);
    // Installed before both calls, so the single report expected below covers asking for the space
    // and reading together.
    report_catcher catcher;
    long space = kaz_elf_dyn_reloc_space(file.get());
    ASSERT_EQ(space, static_cast<long>(3 * sizeof(kaz_reloc *)));
    std::vector<kaz_reloc *> relocs(3);
    EXPECT_EQ(kaz_elf_read_dyn_relocs(file.get(), relocs.data(), dynamic.pointers.data()), 2);
    EXPECT_EQ(reloc_test::symbol_name_of(relocs[0]), "foo");
    EXPECT_EQ(caught_reports().size(), 1u) << "the entry size is reported";
  }
}

// The relocations of t.o's .debug_info with every symbol numbered as in
// the file.
struct numbered_object {
  elf_test::file_ptr file;
  symbol_test::symbol_table symbols;
  kaz_section *debug = nullptr;
  std::vector<kaz_reloc *> relocs;
  long count = -1;

  // If the file does not open or has no .debug_info, the section stays null and the count -1.
  // Tests must check one of them before calling write, which uses both without looking.
  explicit numbered_object(const std::string &path)
  {
    file = elf_test::open_object(path);
    if (file == nullptr)
      return;
    symbols = symbol_test::read_table(file.get(), false);
    for (long i = 0; i < symbols.count; i++) {
      kaz_symbol *symbol = symbols.pointers[static_cast<std::size_t>(i)];
      // Relocations against a section point at the section's own symbol, which need not be the one
      // in this table, so that is the symbol that must get the number.
      kaz_symbol *numbered =
          (symbol->symbol_flags & SYM_SECTION) != 0 ? symbol->symbol_section->section_symbol : symbol;
      // The table read from the file leaves out the null symbol, so position 0 is symbol 1 in the
      // file. It also keeps null free to mean that a symbol has no index.
      numbered->symbol_user_data = reinterpret_cast<void *>(static_cast<std::uintptr_t>(i + 1));
    }
    debug = kaz_find_section(file.get(), ".debug_info");
    if (debug != nullptr)
      relocs = reloc_test::read_relocs(file.get(), debug, symbols.pointers.data(), &count);
  }
  // Hands the relocations just read back as the section's output and converts them. The resulting
  // bytes are left in the section's relocation header, where the test picks them up.
  bool write()
  {
    kaz_set_output_relocs(file.get(), debug, relocs.data(), static_cast<unsigned>(count));
    bool failed = false;
    kaz_elf32_write_relocs(file.get(), debug, &failed);
    return !failed;
  }
};

// Reads .debug_info's relocations, writes them with the symbols numbered as before and expects the
// exact bytes of the original table. Offsets, types, symbol indexes and order must all survive for
// this to hold.
TEST(elf_relocs, a_table_read_writes_back_as_its_bytes)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = reloc_test::clang_object();
  numbered_object object(path);
  ASSERT_NE(object.debug, nullptr);
  ASSERT_GT(object.count, 0);
  ASSERT_TRUE(object.write());
  const elf_section_header &header = elf_section_of(object.debug)->reloc_header;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(header.contents), header.sh_size),
            reloc_test::dumped_section(path, ".rel.debug_info"));
}

TEST(elf_relocs, a_symbol_without_an_index_fails_the_write)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  numbered_object object(reloc_test::clang_object());
  // The count is set just when .debug_info was found, so this also covers the section pointer that
  // write needs.
  ASSERT_GT(object.count, 0);
  kaz_symbol *b = symbol_test::find_symbol(object.symbols, "b");
  ASSERT_NE(b, nullptr);
  // Takes back the number the constructor gave to "b", as if the symbol had been left out of the
  // output. The relocation that refers to it can then not be written, and the report must name it.
  b->symbol_user_data = nullptr;
  report_catcher catcher;
  EXPECT_FALSE(object.write());
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "No symbols");
  ASSERT_EQ(caught_reports().size(), 1u);
  EXPECT_EQ(caught_reports()[0],
            std::string(object.file->file_name) + ": symbol `b' required but not present");
}

// A relocation that came from another format carries that format's howto. Validation must replace
// it with the i386 howto of the same width and pc-relative kind, or refuse it if there is none.
TEST(elf_relocs, a_foreign_relocation_takes_the_i386_howto_of_its_shape)
{
  table_image image;
  auto file = symbol_test::open_image("reloc_foreign.o", image.build());
  ASSERT_NE(file, nullptr);
  kaz_file foreign{};
  // The symbol belongs to a COFF file, which is what makes the relocation foreign to the ELF file
  // it is checked for.
  foreign.file_vector = &kaz_coff_i386_vector;
  kaz_symbol symbol{};
  symbol.symbol_owner = &foreign;
  symbol.symbol_name = "elsewhere";
  symbol.symbol_section = &kaz_und_section;
  // A relocation refers to its symbol through a pointer to a pointer, so this variable must live
  // as long as the two relocations that use it.
  kaz_symbol *slot = &symbol;
  const kaz_howto pc16 = {7, 0, 1, 16, true, 0, overflow_signed, nullptr, "DISP16", false,
                          0xffff, 0xffff, false};
  kaz_reloc relocation{&slot, 0x20, 1, &pc16};
  ASSERT_TRUE(kaz_elf_validate_reloc(file.get(), &relocation));
  EXPECT_STREQ(relocation.reloc_howto->howto_name, "R_386_PC16");
  // The i386 howto measures from the place itself: the offset joins the
  // addend.
  EXPECT_EQ(relocation.reloc_addend, 0x21);

  // No i386 relocation is 20 bits wide, so nothing can be substituted. The call must return false
  // with a bad-value error and report the howto by name.
  const kaz_howto odd = {9, 0, 2, 20, false, 0, overflow_none, nullptr, "ODD20", false, 0, 0, false};
  kaz_reloc unsupported{&slot, 0, 0, &odd};
  report_catcher catcher;
  EXPECT_FALSE(kaz_elf_validate_reloc(file.get(), &unsupported));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  ASSERT_EQ(caught_reports().size(), 1u);
  EXPECT_EQ(caught_reports()[0], std::string(file->file_name) + ": unsupported relocation type ODD20");
}

// The class depends on the type byte alone; the symbol index 3 is there to show that it is
// ignored, so type 8 is tested as the info word 0x308. The generic back end does not know what a
// machine's type numbers mean and must call all of them normal, even the three that are special on
// the i386.
TEST(elf_relocs, i386_relocation_classes)
{
  const std::vector<std::pair<std::uint32_t, elf_reloc_class>> cases = {
      {8, reloc_class_relative}, {7, reloc_class_plt}, {5, reloc_class_copy},
      {1, reloc_class_normal},   {6, reloc_class_normal}};
  for (auto [type, expected] : cases) {
    elf_reloc_fields fields{0, (3u << 8) | type, 0};
    EXPECT_EQ(elf_i386_reloc_class(&fields), expected) << type;
    EXPECT_EQ(kaz_elf32_generic_backend.reloc_class(&fields), reloc_class_normal);
  }
}

} // namespace
