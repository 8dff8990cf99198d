// a.out symbols and strings: every type translated into flags, section and
// value, damaged tables (partial entries, bad string sizes, string indexes
// outside the table), listings and details, compact symbols of large
// tables, the nearest line from the stabs, and symbol tables written back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "aout_test_support.h"

namespace {

using aout_test::open_image;
using symbol_test::read_table;
using symbol_test::report_catcher;

// A ZMAGIC file: text at 0x1020, data at 0x400000, bss after it.
aout_image_builder zmagic_with(std::vector<aout_image_builder::symbol> symbols)
{
  aout_image_builder b;
  b.magic = 0x10B;
  // The text spans 0x1020 to 0x2020, the data 0x400000 to 0x400100, and the bss the 0x100 bytes
  // from 0x400100. The tests pick symbol values inside these ranges, so changing a size here
  // shifts the bss or leaves symbols outside their section.
  b.text = std::string(0x1000, '\x90');
  b.data = std::string(0x100, '\0');
  b.bss = 0x100;
  b.symbols = std::move(symbols);
  return b;
}

// What one symbol should look like once read. The value is usually an offset from the start of the
// section, but constructor symbols and those in the absolute section keep the number stored in the
// file.
struct expected {
  const char *name;
  std::uint32_t flags;
  const char *section;
  std::uint32_t value;
};

// Builds one symbol for each case of the type translation, reads the table back and compares it
// row by row. Matching is by position, so a symbol added to the input needs a row at the same
// place in the expected list.
TEST(AoutSymbols, TypesGiveFlagsSectionsAndValues)
{
  // The order is fixed by the rows below and by the hard-coded index 20 further down. _common and
  // _undef share one type and differ only in value: 16 makes a common symbol of that size, while 0
  // makes an undefined one.
  aout_image_builder b = zmagic_with({
      {.name = "_local_text", .type = N_TEXT, .value = 0x1030},
      {.name = "_main", .type = N_TEXT | N_EXT, .value = 0x1040},
      {.name = "_data", .type = N_DATA | N_EXT, .value = 0x400010},
      {.name = "_setv", .type = N_SETV, .value = 0x400020},
      {.name = "_bss", .type = N_BSS, .value = 0x400104},
      {.name = "_common", .type = N_UNDF | N_EXT, .value = 16},
      {.name = "_undef", .type = N_UNDF | N_EXT, .value = 0},
      {.name = "_abs", .type = N_ABS | N_EXT, .value = 0x1234},
      {.name = "_indirect", .type = N_INDR | N_EXT, .value = 0},
      {.name = "_weaku", .type = N_WEAKU},
      {.name = "_weaka", .type = N_WEAKA, .value = 5},
      {.name = "_weakt", .type = N_WEAKT, .value = 0x1024},
      {.name = "_weakd", .type = N_WEAKD, .value = 0x400004},
      {.name = "_weakb", .type = N_WEAKB, .value = 0x400108},
      {.name = "_seta", .type = N_SETA, .value = 9},
      {.name = "_sett", .type = N_SETT | N_EXT, .value = 0x1028},
      {.name = "_setd", .type = N_SETD, .value = 0x400008},
      {.name = "_setb", .type = N_SETB, .value = 0x400100},
      {.name = "warning text", .type = N_WARNING},
      {.name = "x.o", .type = N_FN, .value = 0x1020},
      {.name = "f:F1", .type = 0x24, .desc = 3, .value = 0x1040},
      {.name = "v:G1", .type = 0x20, .value = 0},
      {.name = "", .type = 0x44, .desc = 7, .value = 0x1044},
      {.name = "_odd", .type = 0x12, .value = 3},
  });
  auto file = open_image("types.out", b.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  // Section symbols lose the section's start: _main is 0x1040 - 0x1020 = 0x20 and _bss is 0x400104
  // - 0x400100 = 4. The N_SETT, N_SETD and N_SETB rows are the exception and keep the full
  // address, so _sett stays 0x1028. Stabs are reduced only when their type places them in a
  // section: 0x24 and 0x44 land in .text, 0x20 stays absolute.
  const expected rows[] = {
      {"_local_text", SYM_LOCAL, ".text", 0x10},
      {"_main", SYM_GLOBAL, ".text", 0x20},
      {"_data", SYM_GLOBAL, ".data", 0x10},
      {"_setv", SYM_LOCAL, ".data", 0x20},
      {"_bss", SYM_LOCAL, ".bss", 4},
      {"_common", SYM_GLOBAL, "*COM*", 16},
      {"_undef", 0, "*UND*", 0},
      {"_abs", SYM_GLOBAL, "*ABS*", 0x1234},
      {"_indirect", SYM_DEBUG | SYM_INDIRECT | SYM_GLOBAL, "*IND*", 0},
      {"_weaku", SYM_WEAK, "*UND*", 0},
      {"_weaka", SYM_WEAK, "*ABS*", 5},
      {"_weakt", SYM_WEAK, ".text", 4},
      {"_weakd", SYM_WEAK, ".data", 4},
      {"_weakb", SYM_WEAK, ".bss", 8},
      {"_seta", SYM_CONSTRUCTOR, "*ABS*", 9},
      {"_sett", SYM_CONSTRUCTOR, ".text", 0x1028},
      {"_setd", SYM_CONSTRUCTOR, ".data", 0x400008},
      {"_setb", SYM_CONSTRUCTOR, ".bss", 0x400100},
      {"warning text", SYM_DEBUG | SYM_WARNING, "*ABS*", 0},
      {"x.o", SYM_DEBUG, "*ABS*", 0x1020},
      {"f:F1", SYM_DEBUG, ".text", 0x20},
      {"v:G1", SYM_DEBUG, "*ABS*", 0},
      {"", SYM_DEBUG, ".text", 0x24},
      {"_odd", SYM_LOCAL, "*ABS*", 3},
  };
  // This has to stop the test on a mismatch, since the loop and the checks after it index the
  // pointers by the number of rows.
  ASSERT_EQ(table.count, static_cast<long>(std::size(rows)));
  for (std::size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].name);
    kaz_symbol *symbol = table.pointers[i];
    EXPECT_STREQ(symbol->symbol_name, rows[i].name);
    EXPECT_EQ(symbol->symbol_flags, rows[i].flags);
    EXPECT_STREQ(symbol->symbol_section->section_name, rows[i].section);
    EXPECT_EQ(symbol->symbol_value, rows[i].value);
    EXPECT_EQ(symbol->symbol_owner, file.get());
  }
  // The pointer array ends with a null entry, which is also why the space asked for below is one
  // pointer more than the symbol count: 25 pointers for 24 symbols.
  EXPECT_EQ(table.pointers[std::size(rows)], nullptr);
  // Index 20 is the "f:F1" stab. The cast reaches the a.out record behind the generic symbol,
  // where the raw type and description are kept after translation.
  auto *native = reinterpret_cast<aout_symbol *>(table.pointers[20]);
  EXPECT_EQ(native->symbol_type, 0x24u);
  EXPECT_EQ(native->symbol_desc, 3u);
  EXPECT_EQ(file->file_vector->symtab_space(file.get()),
            static_cast<long>((std::size(rows) + 1) * sizeof(kaz_symbol *)));
  // The raw entries read only for the cache are given back; the strings
  // stay for the names.
  EXPECT_EQ(aout_data(file.get())->external_symbols, nullptr);
  EXPECT_NE(aout_data(file.get())->external_strings, nullptr);
}

// Each row starts from the same good two-symbol image and spoils one thing. The file must still
// open every time, because the damage is only to be noticed when the symbols are read.
TEST(AoutSymbols, DamagedTables)
{
  struct row {
    const char *what;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; all they
    // change is the builder they are handed.
    void (*shape)(aout_image_builder &);
    bool readable;
    kaz_error_code error;
    long count;
  };
  const row rows[] = {
      {"whole", [](aout_image_builder &) {}, true, kaz_err_none, 2},
      {"symbols size 13",
       [](aout_image_builder &b) {
         // One 12-byte entry is left and the header claims 13 bytes. The padding supplies the odd
         // byte, so the string table still begins where the header puts it, and 13 / 12 gives one
         // whole symbol with the partial entry ignored.
         b.symbols.pop_back();
         b.symbols_size_set = true;
         b.symbols_size = 13;
         b.symbols_padding = "x";
       },
       true, kaz_err_none, 1},
      {"string index at the table's size",
       [](aout_image_builder &b) {
         b.symbols[1].strx_set = true;
         // The table is a 4-byte size word, "_first" with its null (7) and "_last" with its null
         // (6), 17 bytes in all. Index 17 is therefore the first one outside it, the tightest case
         // for the bounds check.
         b.symbols[1].strx = 4 + 7 + 6;
       },
       false, kaz_err_bad_value, 0},
      {"string size 0",
       [](aout_image_builder &b) {
         b.string_size_set = true;
         // The size counts its own 4-byte word, so 0 and the 2 of the next row are both too small
         // to be valid. They are bad values, unlike the sizes further down, which are possible
         // numbers that the file is too short to satisfy.
         b.string_size = 0;
       },
       false, kaz_err_bad_value, 0},
      {"string size 2",
       [](aout_image_builder &b) {
         b.string_size_set = true;
         b.string_size = 2;
       },
       false, kaz_err_bad_value, 0},
      {"string size 0xffffffff",
       [](aout_image_builder &b) {
         b.string_size_set = true;
         // The largest 32-bit size: adding to it in 32 bits would wrap to a small number and could
         // slip past a check against the file's length.
         b.string_size = 0xffffffff;
       },
       false, kaz_err_truncated, 0},
      {"string size past the file",
       [](aout_image_builder &b) {
         b.string_size_set = true;
         b.string_size = 200;
       },
       false, kaz_err_truncated, 0},
      {"no string table", [](aout_image_builder &b) { b.string_table = false; }, false,
       kaz_err_truncated, 0},
      {"symbol table past the file",
       [](aout_image_builder &b) {
         b.symbols_size_set = true;
         b.symbols_size = 12 * 1000;
       },
       false, kaz_err_truncated, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    aout_image_builder b;
    b.text = "\xc3";
    b.symbols = {{.name = "_first", .type = N_TEXT | N_EXT}, {.name = "_last", .type = N_ABS}};
    // The shape runs after the symbols are filled in, because some of them edit or remove the
    // second entry.
    r.shape(b);
    auto file = open_image("damaged.out", b.build());
    ASSERT_NE(file, nullptr);
    // Clears what opening may have left behind, so the error checked below comes from reading the
    // table.
    kaz_record_error(kaz_err_none);
    symbol_test::symbol_table table = read_table(file.get(), false);
    EXPECT_EQ(table.ok, r.readable);
    if (r.readable) {
      EXPECT_EQ(table.count, r.count);
      EXPECT_STREQ(table.pointers[0]->symbol_name, "_first");
    } else {
      EXPECT_EQ(kaz_last_error(), r.error);
    }
  }
}

TEST(AoutSymbols, ListingAndDetails)
{
  aout_image_builder b = zmagic_with({
      {.name = "_main", .type = N_TEXT | N_EXT, .value = 0x1040},
      {.name = "f:F1", .type = 0x24, .other = 1, .desc = 0x12, .value = 0x1040},
      {.name = "odd", .type = 0xfa, .value = 0},
  });
  auto file = open_image("listing.out", b.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  // Runs one listing style into a memory stream and returns the text. The buffer and its size are
  // only dependable after the stream is closed, and the buffer belongs to the caller, hence the
  // order of close, copy and free.
  auto dump = [&](kaz_symbol *symbol, int style) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    file->file_vector->dump_symbol(file.get(), stream, symbol, style);
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
  };
  EXPECT_EQ(dump(table.pointers[0], 0), "_main");
  // Style 1 prints description, other and type in hex, padded to widths 4, 2 and 2.
  EXPECT_EQ(dump(table.pointers[1], 1), "  12  1 24");
  // Style 2 shows the full address again, 0x1020 + 0x20 = 0x1040, then flags, section,
  // description, other, type and name. The 05 is N_TEXT with N_EXT set.
  EXPECT_EQ(dump(table.pointers[0], 2), "00001040 g       .text 0000 00 05 _main");
  EXPECT_EQ(dump(table.pointers[1], 2), "00001040      d  .text 0012 01 24 f:F1");
  // A style the backend does not know prints nothing at all.
  EXPECT_EQ(dump(table.pointers[1], 7), "");

  kaz_symbol_info info{};
  file->file_vector->symbol_details(file.get(), table.pointers[0], &info);
  EXPECT_EQ(info.class_letter, 'T');
  file->file_vector->symbol_details(file.get(), table.pointers[1], &info);
  // Stabs get '-' in place of a class letter, and only then are the stab fields checked.
  EXPECT_EQ(info.class_letter, '-');
  EXPECT_EQ(info.stab_type, 0x24u);
  EXPECT_EQ(info.stab_other, 1u);
  EXPECT_EQ(info.stab_description, 0x12u);
  EXPECT_STREQ(info.stab_type_name, "FUN");
  file->file_vector->symbol_details(file.get(), table.pointers[2], &info);
  // Type 0xfa has no stab name, so its number stands in, in decimal and in parentheses: 0xfa is
  // 250.
  EXPECT_STREQ(info.stab_type_name, "(250)");
  EXPECT_EQ(file->file_vector->line_numbers(file.get(), table.pointers[0]), nullptr);
}

// Checks both sides of the size at which compact symbols change form. At 41665 symbols the array
// holds pointers to translated symbols; at 41666 it holds the 12-byte entries as they are in the
// file. Callers must step by the returned entry size and expand each element.
TEST(AoutSymbols, MinisymbolsOfLargeTablesAreTheRawEntries)
{
  for (unsigned count : {41665u, 41666u}) {
    SCOPED_TRACE(count);
    aout_image_builder b;
    b.text = "\xc3";
    // All symbols but one share a name, so expanding the wrong element, for instance by stepping
    // with the wrong size, shows up as "_same".
    b.symbols.assign(count, {.name = "_same", .type = N_TEXT | N_EXT});
    b.symbols[7].name = "_seventh";
    auto file = open_image("many.out", b.build());
    ASSERT_NE(file, nullptr);
    void *array = nullptr;
    unsigned entry_size = 0;
    long got = file->file_vector->load_minisymbols(file.get(), false, &array, &entry_size);
    ASSERT_EQ(got, static_cast<long>(count));
    // A symbol for the expansion to fill in when the element is a raw entry. It is passed for both
    // forms, since a caller need not know which one it got.
    kaz_symbol *record = file->file_vector->new_symbol(file.get());
    const void *seventh;
    if (count < 41666) {
      EXPECT_EQ(entry_size, sizeof(kaz_symbol *));
      seventh = static_cast<char *>(array) + 7 * entry_size;
    } else {
      EXPECT_EQ(entry_size, 12u);
      // The raw entries now belong to the caller. The file must have let go of them, or the free
      // at the end would leave it with a dangling pointer.
      EXPECT_EQ(aout_data(file.get())->external_symbols, nullptr);
      seventh = static_cast<char *>(array) + 7 * 12;
    }
    kaz_symbol *expanded =
        file->file_vector->expand_minisymbol(file.get(), false, seventh, record);
    ASSERT_NE(expanded, nullptr);
    EXPECT_STREQ(expanded->symbol_name, "_seventh");
    EXPECT_EQ(expanded->symbol_flags, SYM_GLOBAL);
    std::free(array);
  }
}

struct line_answer {
  bool ok;
  std::string file;
  std::string function;
  unsigned line;
};

// Asks for the source position of a section offset, reading the symbols afresh on each call. Null
// names become "(null)" so that the tests can tell a missing name from an empty one, and the names
// are copied so the answer does not depend on buffers behind the returned pointers.
line_answer nearest(kaz_file *file, const char *section, kaz_vma offset)
{
  symbol_test::symbol_table table = read_table(file, false);
  const char *file_name = nullptr;
  const char *function = nullptr;
  line_answer a{};
  a.ok = file->file_vector->nearest_line(file, kaz_find_section(file, section),
                                         table.pointers.data(), offset, &file_name, &function,
                                         &a.line);
  a.file = file_name != nullptr ? file_name : "(null)";
  a.function = function != nullptr ? function : "(null)";
  return a;
}

// Two compilation units in one text section. In the first, a directory stab is followed by a file
// stab and the two are joined; an include stab then switches the file for some lines and a second
// one switches it back.
TEST(AoutNearestLine, JoinedSourceNamesFunctionsAndLines)
{
  aout_image_builder b = zmagic_with({
      {.name = "/src/", .type = 0x64, .value = 0x1020},
      {.name = "main.c", .type = 0x64, .value = 0x1020},
      {.name = "main:F1", .type = 0x24, .desc = 1, .value = 0x1020},
      {.name = "", .type = 0x44, .desc = 5, .value = 0x1020},
      {.name = "inc.h", .type = 0x84, .value = 0x1028},
      {.name = "", .type = 0x44, .desc = 9, .value = 0x1028},
      {.name = "main.c", .type = 0x84, .value = 0x1030},
      {.name = "", .type = 0x44, .desc = 6, .value = 0x1030},
      {.name = "other.o", .type = N_TEXT, .value = 0x1100},
      {.name = "C:\\w\\x.c", .type = 0x64, .value = 0x1100},
      {.name = "helper:f1", .type = 0x24, .value = 0x1100},
      {.name = "", .type = 0x44, .desc = 40, .value = 0x1104},
  });
  auto file = open_image("stabs.out", b.build());
  ASSERT_NE(file, nullptr);
  line_answer a = nearest(file.get(), ".text", 0x4);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.file, "/src/main.c");
  // The stab says "main:F1"; the answer drops everything from the colon on and puts an underscore
  // in front.
  EXPECT_EQ(a.function, "_main");
  EXPECT_EQ(a.line, 5u);
  a = nearest(file.get(), ".text", 0x9);
  // The name from the include stab is relative, so it too is joined to the unit's directory.
  // Offset 0x9 is 0x1029, just past the line stab at 0x1028.
  EXPECT_EQ(a.file, "/src/inc.h");
  EXPECT_EQ(a.line, 9u);
  a = nearest(file.get(), ".text", 0x12);
  EXPECT_EQ(a.file, "/src/main.c");
  EXPECT_EQ(a.line, 6u);
  EXPECT_EQ(a.function, "_main");
  // The second unit: a drive letter makes the name absolute.
  a = nearest(file.get(), ".text", 0xe6);
  EXPECT_EQ(a.file, "C:\\w\\x.c");
  EXPECT_EQ(a.function, "_helper");
  EXPECT_EQ(a.line, 40u);
  // Nothing before the first function.
  aout_image_builder empty = zmagic_with({{.name = "_x", .type = N_TEXT | N_EXT, .value = 0x1020}});
  auto plain = open_image("no_stabs.out", empty.build());
  ASSERT_NE(plain, nullptr);
  a = nearest(plain.get(), ".text", 0x4);
  EXPECT_TRUE(a.ok);
  // Without stabs the lookup still succeeds and falls back to the object file's own name. The
  // ordinary symbol _x covers the address but is not offered as the function, because only
  // function stabs are.
  EXPECT_EQ(a.file, plain->file_name);
  EXPECT_EQ(a.function, "(null)");
  EXPECT_EQ(a.line, 0u);
}

// Asks about a .data address while the only function stab is in the text. The source file is still
// found and joined, but main is not named as the function and the line stays 0.
TEST(AoutNearestLine, DirectoryStopsOutsideTheText)
{
  aout_image_builder b = zmagic_with({
      {.name = "/src/", .type = 0x64, .value = 0x1020},
      {.name = "main.c", .type = 0x64, .value = 0x1020},
      {.name = "main:F1", .type = 0x24, .value = 0x1020},
      {.name = "", .type = 0x46, .desc = 3, .value = 0x400000},
  });
  auto file = open_image("data_lines.out", b.build());
  ASSERT_NE(file, nullptr);
  line_answer a = nearest(file.get(), ".data", 0x4);
  EXPECT_EQ(a.file, "/src/main.c");
  EXPECT_EQ(a.function, "(null)");
  EXPECT_EQ(a.line, 0u);
}

// Both the directory and the file stab have empty names, so joining them works on zero characters.
TEST(AoutNearestLine, EmptyDirectoryAndFileNamesMakeNoText)
{
  aout_image_builder b = zmagic_with({
      {.name = "", .type = 0x64, .value = 0x1020},
      {.name = "", .type = 0x64, .value = 0x1020},
      {.name = "", .type = 0x44, .desc = 2, .value = 0x1020},
  });
  auto file = open_image("empty_names.out", b.build());
  ASSERT_NE(file, nullptr);
  line_answer a = nearest(file.get(), ".text", 0x4);
  EXPECT_TRUE(a.ok);
  // An empty string, not "(null)": a source file was found and its name is empty.
  EXPECT_EQ(a.file, "");
  EXPECT_EQ(a.function, "(null)");
}

// A function stab with an empty name and no source file: the answer is
// the prefix alone, in a buffer of its own.
TEST(AoutNearestLine, AFunctionWithAnEmptyNameAndNoFile)
{
  aout_image_builder b = zmagic_with({
      {.name = "", .type = 0x24, .value = 0x1020},
      {.name = "", .type = 0x44, .desc = 7, .value = 0x1020},
  });
  auto file = open_image("empty_function.out", b.build());
  ASSERT_NE(file, nullptr);
  line_answer a = nearest(file.get(), ".text", 0x4);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.function, "_");
  EXPECT_EQ(a.line, 7u);
}

TEST(AoutNearestLine, SourceFileLastInTheTable)
{
  // The source stab is the final entry, so no further symbol exists to pair it with as a
  // directory. The lookup must stop at the end of the table and use the name alone, "/src/".
  aout_image_builder b = zmagic_with({
      {.name = "main:F1", .type = 0x24, .value = 0x1020},
      {.name = "/src/", .type = 0x64, .value = 0x1020},
  });
  auto file = open_image("so_last.out", b.build());
  ASSERT_NE(file, nullptr);
  line_answer a = nearest(file.get(), ".text", 0x4);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.file, "/src/");
  // The file does not start after the function, so the function stays.
  EXPECT_EQ(a.function, "_main");
}

using aout_test::omagic_output;
using aout_test::output_file;
using aout_test::output_symbol;

// Writes a file through the library and compares it byte for byte with the same file laid out by
// the test's image builder, then reads it back. The builder is the independent account of the
// format, so both must agree on header, entries and strings.
TEST(AoutWriting, SymbolsAndStringsMatchTheTestWriter)
{
  output_file o = omagic_output("symbols_out.out");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  // Values here are offsets within each section. The second _start and the empty name are there
  // for the string table, where a repeated name and an empty one need care.
  std::vector<kaz_symbol *> symbols = {
      output_symbol(file, "_start", o.text, 0, SYM_GLOBAL),
      output_symbol(file, "_local", o.text, 4, SYM_LOCAL),
      output_symbol(file, "_value", o.data, 4, SYM_GLOBAL),
      output_symbol(file, "_weak_bss", o.bss, 8, SYM_WEAK),
      output_symbol(file, "_ctor", o.data, 0, SYM_CONSTRUCTOR, N_DATA),
      output_symbol(file, "_undefined", &kaz_und_section, 0, 0),
      output_symbol(file, "_common", &kaz_com_section, 32, SYM_GLOBAL),
      output_symbol(file, "_abs", &kaz_abs_section, 0x77, SYM_GLOBAL),
      output_symbol(file, "_start", o.text, 0, SYM_LOCAL),
      output_symbol(file, "", &kaz_abs_section, 1, SYM_LOCAL),
  };
  ASSERT_TRUE(kaz_set_output_symbols(file, symbols.data(), static_cast<unsigned>(symbols.size())));
  ASSERT_TRUE(kaz_write_section_contents(file, o.text, "\x55\x89\xe5\x90\xc9\xc3\x90\x90", 0, 8));
  ASSERT_TRUE(kaz_write_section_contents(file, o.data, "DATADATA", 0, 8));
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  ASSERT_FALSE(bytes.empty());

  aout_image_builder b;
  b.text = "\x55\x89\xe5\x90\xc9\xc3\x90\x90";
  b.data = "DATADATA";
  b.bss = 16;
  // The stored values are addresses. Text takes 0 to 8, data 8 to 16 and bss starts at 16, so
  // _value is 8 + 4 = 12, _weak_bss is 16 + 8 = 24 and _ctor is 8 + 0 = 8.
  b.symbols = {
      {.name = "_start", .type = N_TEXT | N_EXT, .value = 0},
      {.name = "_local", .type = N_TEXT, .value = 4},
      {.name = "_value", .type = N_DATA | N_EXT, .value = 12},
      {.name = "_weak_bss", .type = N_WEAKB, .value = 24},
      {.name = "_ctor", .type = N_SETD, .value = 8},
      {.name = "_undefined", .type = N_UNDF | N_EXT, .value = 0},
      {.name = "_common", .type = N_UNDF | N_EXT, .value = 32},
      {.name = "_abs", .type = N_ABS | N_EXT, .value = 0x77},
      {.name = "_start", .type = N_TEXT, .value = 0},
      {.name = "", .type = N_ABS, .value = 1},
  };
  EXPECT_EQ(bytes, b.build());
  // The types the layout asks for: a weak bss symbol and a data
  // constructor.
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16 + 3 * 12 + 4]), 0x11u);
  // The type byte follows the 4-byte string index in an entry. Past a 32-byte header, 16 bytes of
  // text and data and four 12-byte entries, that is 32 + 16 + 48 + 4 = 100.
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16 + 4 * 12 + 4]), 0x18u);

  // Read back, the names and types are those written.
  auto again = open_image("symbols_back.out", bytes);
  ASSERT_NE(again, nullptr);
  symbol_test::symbol_table table = read_table(again.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.count, 10);
  EXPECT_STREQ(table.pointers[3]->symbol_name, "_weak_bss");
  EXPECT_EQ(table.pointers[3]->symbol_flags, SYM_WEAK);
  // The stored 24 is turned back into an offset by taking away the bss start at 16.
  EXPECT_EQ(table.pointers[3]->symbol_value, 8u);
}

TEST(AoutWriting, TraditionalFormatRepeatsNames)
{
  output_file o = omagic_output("traditional.out");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  // The flag has to be set before the file is closed and its strings are written. Both symbols
  // share a name so that the repetition is visible.
  kaz_store_file_flags(file, FILE_TRADITIONAL);
  std::vector<kaz_symbol *> symbols = {output_symbol(file, "_x", o.text, 0, SYM_GLOBAL),
                                       output_symbol(file, "_x", o.text, 4, SYM_LOCAL)};
  ASSERT_TRUE(kaz_set_output_symbols(file, symbols.data(), 2));
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  ASSERT_FALSE(bytes.empty());
  // Two copies of "_x" after the size word 4 + 6.
  std::string strings = bytes.substr(bytes.size() - 10);
  // The length is given because the text contains null bytes, which would otherwise end the string
  // at the second byte.
  EXPECT_EQ(strings, std::string("\x0a\0\0\0_x\0_x\0", 10));
}

// Covers a symbol with neither section nor name, and one in a section that is not text, data or
// bss. Each must make the write fail with a single report.
TEST(AoutWriting, SymbolsAOutCannotHold)
{
  for (bool no_section : {true, false}) {
    SCOPED_TRACE(no_section);
    output_file o = omagic_output(no_section ? "no_section.out" : "odd_section.out");
    ASSERT_NE(o.file, nullptr);
    kaz_file *file = o.file.get();
    kaz_section *odd = aout_test::output_section(file, ".odd", SECTION_ALLOC, 4);
    std::vector<kaz_symbol *> symbols = {
        output_symbol(file, no_section ? nullptr : "_odd", no_section ? nullptr : odd, 0,
                      SYM_GLOBAL)};
    // Handing over the symbols succeeds, since they are only translated when the file is closed;
    // that is where the failure is expected.
    ASSERT_TRUE(kaz_set_output_symbols(file, symbols.data(), 1));
    // Must exist before the close, which is what produces the report. A new catcher is made on
    // each pass, and each pass expects exactly one message.
    report_catcher reports;
    EXPECT_EQ(aout_test::close_and_read(o.file, o.path), "");
    EXPECT_EQ(kaz_last_error(), kaz_err_unrepresentable);
    ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
    // A null name is reported as *unknown* and a null section leaves the section name out of the
    // message, so neither may be dereferenced while the text is made.
    EXPECT_EQ(symbol_test::caught_reports()[0],
              no_section
                  ? o.path + ": can not represent section for symbol `*unknown*' in a.out object "
                             "file format"
                  : o.path + ": can not represent section `.odd' in a.out object file format");
  }
}

} // namespace
