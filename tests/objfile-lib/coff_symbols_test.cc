// COFF symbol tables: clang's objects against llvm-nm and llvm-objdump,
// crafted tables for the storage classes, names in and out of the string
// table, and the damaged tables the reader must survive: bad string table
// sizes, names outside the table, auxiliary counts past its end and symbol
// counts the file cannot hold.

#include <gtest/gtest.h>

#include <cstring>

#include "coff_test_support.h"

namespace {

using coff_test::open_image;
using symbol_test::find_symbol;
using symbol_test::read_table;
using symbol_test::report_catcher;

using coff_test::clang_source;

// Runs the vector's dump_symbol into a memory stream and returns the text. fclose has to come
// first, as it settles text and size; the buffer is then copied by length and freed, because
// open_memstream leaves it to the caller.
std::string dump_of(kaz_file *file, kaz_symbol *symbol, int style)
{
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  file->file_vector->dump_symbol(file, stream, symbol, style);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  return out;
}

TEST(CoffSymbols, ClangObjectAgainstNm)
{
  std::string path = coff_test::clang_object("coff_symbols.obj", clang_source);
  if (path.empty() || !elf_test::have_tool("llvm-nm"))
    GTEST_SKIP() << "clang cannot write i386 COFF objects here";
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  std::string ours = symbol_test::nm_listing(file.get(), table, false);
  // llvm-nm leaves out the section symbols, which the library lists as
  // local symbols of their sections.
  for (const char *line : {"00000000 t .text\n", "00000000 d .data\n", "00000000 b .bss\n"}) {
    std::size_t at = ours.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    // The three rows are cut from the library's side so that the remainder must equal nm's output
    // byte for byte. The -p option keeps nm's rows in symbol table order, which the library's
    // listing follows too.
    ours.erase(at, std::strlen(line));
  }
  EXPECT_EQ(ours, elf_test::run("llvm-nm -p " + path));
}

// The full listing is the one llvm-objdump -t prints, except where the
// library's text differs on purpose: the storage class in decimal (103
// for a file symbol), section entries without the three words only other
// COFF flavours read, and "File " for a file symbol's entry.
TEST(CoffSymbols, FullListingAgainstObjdump)
{
  std::string path = coff_test::clang_object("coff_listing.obj", clang_source);
  if (path.empty() || !elf_test::have_tool("llvm-objdump"))
    GTEST_SKIP() << "clang cannot write i386 COFF objects here";
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  std::string ours;
  for (long i = 0; i < table.count; i++)
    ours += dump_of(file.get(), table.pointers[static_cast<std::size_t>(i)], 2) + "\n";

  std::string theirs = elf_test::run("llvm-objdump -t " + path);
  theirs = theirs.substr(theirs.find("SYMBOL TABLE:\n") + 14);
  std::string accepted;
  for (const std::string &line : elf_test::lines_of(theirs)) {
    std::string row = line;
    if (std::size_t at = row.find(" checksum "); at != std::string::npos)
      row.erase(at);
    // 67 is hexadecimal for 103. The replacement has the same nine characters, and it must come
    // before the test for "(scl 103)" below, which relies on the decimal form.
    if (std::size_t at = row.find("(scl  67)"); at != std::string::npos)
      row.replace(at, 9, "(scl 103)");
    if (row == "AUX coff_listing.obj.c")
      row = "File ";
    // The symbol's name is its file's, cut to what one entry holds.
    if (row.find("(scl 103) (nx 1) 0x00000000 .file") != std::string::npos)
      row.replace(row.size() - 5, 5, "coff_listing.o");
    // The entry number is three columns wide.
    if (row.size() > 3 && row[0] == '[' && row[3] == ']')
      row.insert(1, " ");
    accepted += row + "\n";
  }
  EXPECT_EQ(ours, accepted);
}

struct expected_symbol {
  const char *name;
  std::uint32_t flags;
  const char *section;
  std::uint32_t value;
};

TEST(CoffSymbols, StorageClassesGiveFlagsSectionsAndValues)
{
  coff_image_builder b;
  // The sections start at 0x1000 and 0x2000, not at 0, so the expected rows show which classes
  // have the section's address taken off: function goes from 0x1010 to 0x10.
  b.add({.name = ".text", .paddr = 0x1000, .vaddr = 0x1000, .flags = 0x20,
         .data = std::string(0x40, '\x90')});
  b.add({.name = ".data", .paddr = 0x2000, .vaddr = 0x2000, .flags = 0x40,
         .data = std::string(0x10, '\0')});
  // Two auxiliary entries belong to this symbol, so it spans raw entries 0 to 2. Its canonical
  // name comes from the first of them.
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
         .aux = {coff_image_builder::aux_file("one.c"), coff_image_builder::aux_file("two.c")}});
  b.add({.name = "function", .value = 0x1010, .scnum = 1, .type = 0x20, .sclass = 2});
  b.add({.name = "variable", .value = 0x2004, .scnum = 2, .type = 4, .sclass = 2});
  // Class 2 in section 0 is split by value: 16 makes a common symbol whose value is its size, 0
  // makes an undefined one. Class 127 below follows the same split, with the weak flag added.
  b.add({.name = "common", .value = 16, .scnum = 0, .sclass = 2});
  b.add({.name = "undef", .value = 0, .scnum = 0, .sclass = 2});
  b.add({.name = "hidden", .value = 0x1008, .scnum = 1, .sclass = 23});
  b.add({.name = "weakdef", .value = 0x1004, .scnum = 1, .sclass = 127});
  b.add({.name = "weakref", .value = 0, .scnum = 0, .sclass = 127});
  b.add({.name = "weakcom", .value = 8, .scnum = 0, .sclass = 127});
  b.add({.name = "local", .value = 0x2008, .scnum = 2, .sclass = 3});
  b.add({.name = "debugst", .value = 5, .scnum = -2, .sclass = 3});
  b.add({.name = "label", .value = 0x1020, .scnum = 1, .sclass = 6});
  // Class 20 keeps its raw value: 0x1030 stays 0x1030 although .text starts at 0x1000, while
  // label, with class 6, goes from 0x1020 to 0x20.
  b.add({.name = "extdef", .value = 0x1030, .scnum = 1, .sclass = 20});
  b.add({.name = ".bb", .value = 0x1011, .scnum = 1, .sclass = 100});
  b.add({.name = ".eos", .value = 0x1012, .scnum = 1, .sclass = 255});
  // Section number -2 puts a symbol in the absolute section as a debugging symbol, and no address
  // is taken off. The value 0xfffffff8, which is -8 in 32 bits, comes through unchanged.
  b.add({.name = "auto", .value = 0xfffffff8, .scnum = -2, .sclass = 1});
  b.add({.name = "member", .value = 4, .scnum = -2, .sclass = 8});
  // Class 0 passes without a report when section, value and type are 0 as well. Type 4 is enough
  // to draw the unrecognized-class report, as class 5 does; both reported symbols are still
  // listed, as debugging symbols.
  b.add({.name = "nothing", .sclass = 0});
  b.add({.name = "typed0", .type = 4, .sclass = 0});
  b.add({.name = "odd", .value = 0x1000, .scnum = 1, .sclass = 5});
  b.add({.name = "a_name_longer_than_eight", .value = 0x1001, .scnum = 1, .sclass = 3});
  std::string image = b.build();
  report_catcher reports;
  auto file = open_image("classes.o", image);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);

  const expected_symbol rows[] = {
      {"one.c", SYM_DEBUG, "*ABS*", 0},
      {"function", SYM_GLOBAL | SYM_OUTPUT_NOW | SYM_FUNCTION, ".text", 0x10},
      {"variable", SYM_GLOBAL, ".data", 4},
      {"common", 0, "*COM*", 16},
      {"undef", 0, "*UND*", 0},
      {"hidden", SYM_GLOBAL, ".text", 8},
      {"weakdef", SYM_GLOBAL | SYM_WEAK, ".text", 4},
      {"weakref", SYM_WEAK, "*UND*", 0},
      {"weakcom", SYM_WEAK, "*COM*", 8},
      {"local", SYM_LOCAL, ".data", 8},
      {"debugst", SYM_DEBUG, "*ABS*", 5},
      {"label", SYM_LOCAL, ".text", 0x20},
      {"extdef", SYM_GLOBAL, ".text", 0x1030},
      {".bb", SYM_LOCAL, ".text", 0x11},
      {".eos", SYM_LOCAL, ".text", 0x12},
      {"auto", SYM_DEBUG, "*ABS*", 0xfffffff8},
      {"member", SYM_DEBUG, "*ABS*", 4},
      {"nothing", 0, "*UND*", 0},
      {"typed0", SYM_DEBUG, "*UND*", 0},
      {"odd", SYM_DEBUG, ".text", 0x1000},
      {"a_name_longer_than_eight", SYM_LOCAL, ".text", 1},
  };
  ASSERT_EQ(table.count, static_cast<long>(std::size(rows)));
  for (std::size_t i = 0; i < std::size(rows); i++) {
    const expected_symbol &row = rows[i];
    kaz_symbol *symbol = table.pointers[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(symbol->symbol_name, row.name);
    EXPECT_EQ(symbol->symbol_flags, row.flags);
    EXPECT_STREQ(symbol->symbol_section->section_name, row.section);
    EXPECT_EQ(symbol->symbol_value, row.value);
    EXPECT_EQ(symbol->symbol_owner, file.get());
  }
  EXPECT_EQ(table.pointers[std::size(rows)], nullptr);
  EXPECT_EQ(file->symbol_count, std::size(rows));

  std::string name = kaz_display_name(file.get());
  ASSERT_EQ(symbol_test::caught_reports().size(), 2u);
  EXPECT_EQ(symbol_test::caught_reports()[0],
            name + ": Unrecognized storage class 0 for *UND* symbol `typed0'");
  EXPECT_EQ(symbol_test::caught_reports()[1],
            name + ": Unrecognized storage class 5 for .text symbol `odd'");

  // Every symbol entry maps to its canonical symbol; auxiliary positions
  // map to none.
  coff_file_data *data = coff_data(file.get());
  // Raw indexes count auxiliary entries and canonical ones do not. The file symbol takes raw
  // entries 0 to 2, so function is raw 3 and canonical 1, and the two records point at each other.
  EXPECT_EQ(data->raw_to_canonical[0], 0u);
  EXPECT_EQ(data->raw_to_canonical[1], coff_no_canonical);
  EXPECT_EQ(data->raw_to_canonical[2], coff_no_canonical);
  EXPECT_EQ(data->raw_to_canonical[3], 1u);
  EXPECT_EQ(data->canonical_symbols[1].native, &data->raw_entries[3]);
  EXPECT_EQ(data->raw_entries[3].canonical, &data->canonical_symbols[1]);
}

TEST(CoffSymbols, SpaceAndTableSlots)
{
  coff_test::small_object object;
  auto file = open_image("slots.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  const kaz_target_vector *v = file->file_vector;
  // Space for four symbols is five pointers, the fifth for the closing null. The array below is
  // filled with the value 1 beforehand, so a null in slot 4 must have been written by read_symtab.
  EXPECT_EQ(v->symtab_space(file.get()), static_cast<long>(5 * sizeof(kaz_symbol *)));
  std::vector<kaz_symbol *> symbols(5, reinterpret_cast<kaz_symbol *>(1));
  EXPECT_EQ(v->read_symtab(file.get(), symbols.data()), 4);
  EXPECT_EQ(symbols[4], nullptr);
  // A second read hands out the same records.
  std::vector<kaz_symbol *> again(5);
  EXPECT_EQ(v->read_symtab(file.get(), again.data()), 4);
  // The comparison is of pointers, not contents: a later read builds no new records, so pointers
  // from the first one remain good.
  EXPECT_EQ(again, symbols);
}

TEST(CoffSymbols, NoSymbolsAtAll)
{
  coff_image_builder builder;
  builder.string_table = false;
  builder.add({.name = ".text", .flags = 0x20, .data = "\xc3"});
  auto file = open_image("no_symbols.o", builder.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.pointers[0], nullptr);
}

// String tables: names resolve inside the table only; sizes the file
// cannot hold fail before anything is allocated.
TEST(CoffSymbols, StringTables)
{
  // Each row changes an otherwise sound builder through shape. The error is compared when the
  // table is unreadable, long_name when it is readable, and a null report means that no report may
  // be caught.
  struct row {
    const char *what;
    void (*shape)(coff_image_builder &);
    bool readable;
    kaz_error_code error;
    const char *report;
    const char *long_name;
  };
  // Without a string table the long name reads as empty, while "short", held in its own entry,
  // survives. A last name lacking its NUL is still read whole, so the reader has to supply an end
  // to the table.
  const row rows[] = {
      {"whole", [](coff_image_builder &) {}, true, kaz_err_none, nullptr,
       "a_long_symbol_name"},
      {"no table after the symbols", [](coff_image_builder &b) { b.string_table = false; }, true,
       kaz_err_none, nullptr, ""},
      {"last name without its NUL",
       [](coff_image_builder &b) { b.drop_last_string_nul = true; }, true, kaz_err_none, nullptr,
       "a_long_symbol_name"},
      {"size 0",
       [](coff_image_builder &b) {
         // The size word counts its own four bytes, so 0 and 2 are below the least possible size.
         // Both are rejected as a bad value, with a report.
         b.string_size_set = true;
         b.string_size = 0;
       },
       false, kaz_err_bad_value, ": bad string table size 0", nullptr},
      {"size 2",
       [](coff_image_builder &b) {
         b.string_size_set = true;
         b.string_size = 2;
       },
       false, kaz_err_bad_value, ": bad string table size 2", nullptr},
      {"size 0xffffffff",
       [](coff_image_builder &b) {
         b.string_size_set = true;
         b.string_size = 0xffffffff;
       },
       false, kaz_err_truncated, nullptr, nullptr},
      {"size past the file",
       [](coff_image_builder &b) {
         b.string_size_set = true;
         // The size word takes 4 bytes and the long name 19 with its NUL, so 23 is the true size
         // and the extra 100 runs past the end of the file. Sizes too large for the file fail as
         // truncated and leave no report.
         b.string_size = 4 + 19 + 100;
       },
       false, kaz_err_truncated, nullptr, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    coff_image_builder b;
    b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
    b.add({.name = "a_long_symbol_name", .value = 1, .scnum = 1, .sclass = 2});
    b.add({.name = "short", .value = 2, .scnum = 1, .sclass = 2});
    r.shape(b);
    report_catcher reports;
    // Opening does not fail on a damaged string table; the failure shows when the symbols are
    // read. The last error is reset in between so that the code checked below comes from
    // read_table.
    auto file = open_image("strings.o", b.build());
    ASSERT_NE(file, nullptr);
    kaz_record_error(kaz_err_none);
    symbol_test::symbol_table table = read_table(file.get(), false);
    EXPECT_EQ(table.ok, r.readable);
    if (!r.readable) {
      EXPECT_EQ(kaz_last_error(), r.error);
    }
    if (r.report != nullptr) {
      ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
      EXPECT_EQ(symbol_test::caught_reports()[0], kaz_display_name(file.get()) + std::string(r.report));
    } else {
      EXPECT_TRUE(symbol_test::caught_reports().empty());
    }
    if (r.readable) {
      ASSERT_EQ(table.count, 2);
      EXPECT_STREQ(table.pointers[0]->symbol_name, r.long_name);
      EXPECT_STREQ(table.pointers[1]->symbol_name, "short");
    }
  }
}

TEST(CoffSymbols, NameOffsetsOutsideTheTable)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = "first_long_name", .value = 1, .scnum = 1, .sclass = 2});
  b.add({.name = "second_long_name", .value = 2, .scnum = 1, .sclass = 2});
  b.add({.name = "third_long_name", .value = 3, .scnum = 1, .sclass = 2});
  std::string image = b.build();
  // Names at offsets 2 (inside the size word), at the table's size and far
  // past it.
  std::uint32_t size = b.string_offset("third_long_name") + 16;
  coff_image_builder::put32(image, b.symptr + 4, 2);
  coff_image_builder::put32(image, b.symptr + 18 + 4, size);
  coff_image_builder::put32(image, b.symptr + 36 + 4, 0x7fffffff);
  report_catcher reports;
  auto file = open_image("offsets.o", image);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 3);
  for (long i = 0; i < 3; i++)
    EXPECT_STREQ(table.pointers[static_cast<std::size_t>(i)]->symbol_name, "");

  // The name helper reports the offset inside the size word.
  coff_symbol_record record{};
  // An offset below 4 points into the size word. The helper answers with an empty name, not null,
  // and reports a failed assertion.
  record.n_offset = 2;
  char buffer[9];
  const char *name = coff_internal_symbol_name(file.get(), &record, buffer);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "");
  ASSERT_FALSE(symbol_test::caught_reports().empty());
  EXPECT_NE(symbol_test::caught_reports().back().find("assertion fail coff_symbols:"),
            std::string::npos);
  // A name of eight characters has no NUL in the record, so the helper needs the ninth byte of
  // buffer to end it.
  std::memcpy(record.n_name, "eightchr", 8);
  EXPECT_STREQ(coff_internal_symbol_name(file.get(), &record, buffer), "eightchr");
}

TEST(CoffSymbols, FileNamesFromTheStringTable)
{
  coff_image_builder b;
  std::uint32_t offset = b.add_string("a_source_file_with_a_long_name.c");
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
         .aux = {coff_image_builder::aux_file_offset(offset)}});
  // One entry holds 14 characters of a name, so the ending .c is cut off. The offset 0x10000 in
  // the next symbol lies outside the string table and gives an empty name, while reading the table
  // as a whole still succeeds.
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
         .aux = {coff_image_builder::aux_file("fourteen_chars.c")}});
  b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
         .aux = {coff_image_builder::aux_file_offset(0x10000)}});
  auto file = open_image("file_names.o", b.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 3);
  EXPECT_STREQ(table.pointers[0]->symbol_name, "a_source_file_with_a_long_name.c");
  EXPECT_STREQ(table.pointers[1]->symbol_name, "fourteen_chars");
  EXPECT_STREQ(table.pointers[2]->symbol_name, "");
}

TEST(CoffSymbols, AuxiliaryIndexesBecomeTablePositions)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  // End index 4 is inside the table; the tag index 99 is not, and a
  // negative tag index is left as it is.
  b.add({.name = "f", .value = 0, .scnum = 1, .type = 0x20, .sclass = 2,
         .aux = {coff_image_builder::aux_function(2, 8, 0, 4)}});
  b.add({.name = "g", .value = 4, .scnum = 1, .type = 0x20, .sclass = 2,
         .aux = {coff_image_builder::aux_function(99, 8, 0, 99)}});
  b.add({.name = "s", .scnum = -2, .sclass = coff_class_struct_tag,
         .aux = {coff_image_builder::aux_function(0xffffffff, 8, 0, 1)}});
  auto file = open_image("aux_indexes.o", b.build());
  ASSERT_NE(file, nullptr);
  coff_entry *table = coff_raw_symbol_table(file.get());
  ASSERT_NE(table, nullptr);
  // The six entries are numbered 0 to 5. End index 4 and tag index 2 lie inside and are flagged;
  // 99 does not, so neither flag is set for g. A flag marks an index that refers to a table
  // position, and the number itself stays in the field, as the 4 shows.
  EXPECT_TRUE(table[1].fix_end);
  EXPECT_TRUE(table[1].fix_tag);
  EXPECT_EQ(table[1].aux.x_sym.x_endndx, 4);
  EXPECT_EQ(table[1].aux.x_sym.x_fsize, 8u);
  EXPECT_FALSE(table[3].fix_end);
  EXPECT_FALSE(table[3].fix_tag);
  EXPECT_FALSE(table[5].fix_tag);
  // Each index is judged by itself: the tag 0xffffffff reads as -1 and is not flagged, while the
  // end index 1 in the same entry is.
  EXPECT_TRUE(table[5].fix_end);
  EXPECT_EQ(table[5].aux.x_sym.x_tagndx, -1);
}

TEST(CoffSymbols, AuxiliaryCountPastTheTable)
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(16, '\x90')});
  b.add({.name = "first", .value = 0, .scnum = 1, .sclass = 2});
  // Says 200 auxiliary entries; one follows.
  b.add({.name = "last", .value = 1, .scnum = 1, .type = 0x20, .sclass = 2,
         .aux = {coff_image_builder::aux_function(0, 1, 0, 0)}, .numaux_set = true,
         .numaux = 200});
  report_catcher reports;
  auto file = open_image("aux_count.o", b.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.pointers[1]->symbol_name, "last");
  // The symbol is entry 1 of a table of three, which leaves room for one auxiliary entry. The
  // claimed 200 is cut to 1 in the stored record itself, so later walks by n_numaux end with the
  // table. The mismatch is reported, but the read goes on.
  EXPECT_EQ(coff_data(file.get())->raw_entries[1].sym.n_numaux, 1u);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_NE(symbol_test::caught_reports()[0].find("assertion fail coff_symbols:"),
            std::string::npos);
  // The listing stays inside the table too.
  EXPECT_NE(dump_of(file.get(), table.pointers[1], 2).find("(nx 1)"), std::string::npos);
}

TEST(CoffSymbols, SymbolTablesTheFileCannotHold)
{
  coff_test::small_object object;
  std::string image = object.builder.build();
  // Each entry takes 18 bytes. The first two counts would wrap a 32-bit product: 0x10000000 times
  // 18 is 0x120000000, which loses its top digit. The third needs 1800 bytes, no overflow, yet
  // more than this small file can supply.
  for (std::uint32_t count : {0xffffffffu, 0x10000000u, 100u}) {
    SCOPED_TRACE(count);
    std::string damaged = image;
    // In the file header the symbol count is at byte 12 and the table's position at byte 8.
    coff_image_builder::put32(damaged, 12, count);
    auto file = open_image("huge_count.o", damaged);
    ASSERT_NE(file, nullptr);
    kaz_record_error(kaz_err_none);
    EXPECT_EQ(file->file_vector->symtab_space(file.get()), -1);
    EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  }
  // A table position past the end of the file.
  std::string moved = image;
  coff_image_builder::put32(moved, 8, 0x7ffffff0);
  auto file = open_image("moved_table.o", moved);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_vector->symtab_space(file.get()), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
}

TEST(CoffSymbols, Classification)
{
  coff_test::small_object object;
  report_catcher reports;
  auto file = open_image("classify.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  struct row {
    unsigned storage_class;
    int scnum;
    std::uint32_t value;
    int result;
    bool warns;
  };
  // For class 2 in section 0 the value decides: 0 is undefined, 4 is common. Class 3 in section 0
  // remains local but draws the warning, while class 103 in section -2 is local without one.
  const row rows[] = {
      {2, 1, 0, coff_symbol_global, false},     {2, 0, 0, coff_symbol_undefined, false},
      {2, 0, 4, coff_symbol_common, false},     {127, 0, 0, coff_symbol_undefined, false},
      {23, 2, 0, coff_symbol_global, false},    {3, 1, 0, coff_symbol_local, false},
      {3, 0, 0, coff_symbol_local, true},       {103, -2, 0, coff_symbol_local, false},
  };
  for (const row &r : rows) {
    coff_symbol_record record{};
    std::memcpy(record.n_name, "sym", 3);
    record.n_sclass = static_cast<std::uint8_t>(r.storage_class);
    record.n_scnum = static_cast<std::int16_t>(r.scnum);
    record.n_value = r.value;
    // The catcher lives across all the rows, so its list is emptied before each one; otherwise an
    // earlier row's warning would count against the next.
    symbol_test::caught_reports().clear();
    EXPECT_EQ(coff_backend(file.get())->classify_symbol(file.get(), &record), r.result)
        << r.storage_class << " " << r.scnum;
    if (r.warns) {
      ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
      EXPECT_EQ(symbol_test::caught_reports()[0],
                "warning: " + std::string(kaz_display_name(file.get())) +
                    ": local symbol `sym' has no section");
    } else {
      EXPECT_TRUE(symbol_test::caught_reports().empty());
    }
  }
}

TEST(CoffSymbols, SectionsByNumber)
{
  coff_test::small_object object;
  auto file = open_image("numbers.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(coff_section_of_number(file.get(), -1), &kaz_abs_section);
  EXPECT_EQ(coff_section_of_number(file.get(), -2), &kaz_abs_section);
  EXPECT_EQ(coff_section_of_number(file.get(), 0), &kaz_und_section);
  // The object has three sections numbered from 1, so 4 is the first number past them. Both 4 and
  // -3 give the undefined section and not a null pointer.
  EXPECT_EQ(coff_section_of_number(file.get(), 4), &kaz_und_section);
  EXPECT_EQ(coff_section_of_number(file.get(), 2), kaz_find_section(file.get(), ".data"));
  EXPECT_EQ(coff_section_of_number(file.get(), -3), &kaz_und_section);
}

} // namespace
