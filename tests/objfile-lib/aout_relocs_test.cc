// a.out relocations: standard and extended entries read into canonical
// records (their rows, symbols and addends, and the entries no row
// describes), the rows for library codes, tables the file cannot hold, and
// both entry forms written back as the test writer lays them out.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "aout_test_support.h"
#include "reloc_test_support.h"

namespace {

using aout_test::open_image;
using symbol_test::read_table;
using symbol_test::report_catcher;
using builder = aout_image_builder;

// An NMAGIC file: text at 0 (0x100 bytes), data at 0x400000 (0x10), bss
// after it; the symbols _main (text, 0x10) and _u (undefined).
aout_image_builder nmagic_with_symbols()
{
  // The sizes fix the addresses the tests rely on: data at 0x400000 with 0x10 bytes puts the bss
  // at 0x400010. With two symbols, index 0 is _main, 1 is _u, and 2 is the first index outside the
  // table.
  aout_image_builder b;
  b.magic = 0x108;
  b.text = std::string(0x100, '\x90');
  b.data = std::string(0x10, '\0');
  b.bss = 0x20;
  b.symbols = {{.name = "_main", .type = N_TEXT | N_EXT, .value = 0x10},
               {.name = "_u", .type = N_UNDF | N_EXT}};
  return b;
}

// One raw entry and the record it should be read into. A null howto means that no row describes
// the entry.
struct read_case {
  const char *what;
  std::string entry;
  const char *howto;
  const char *symbol;
  std::int32_t addend;
  // The line of the assertion report, or 0.
  int assertion;
};

// Keeps together what the records depend on, as they refer to the symbol pointers in the table.
// Members are destroyed in reverse order, so the file goes last. The count starts at -1, which no
// successful read returns.
struct read_back {
  elf_test::file_ptr file;
  symbol_test::symbol_table table;
  std::vector<kaz_reloc *> relocs;
  long count = -1;
};

// Opens IMAGE and reads SECTION's relocations; EXTENDED makes the file
// use 12-byte entries, as the a.out flavours with explicit addends do.
read_back read_relocations(const char *name, const std::string &image, const char *section,
                           bool extended = false)
{
  read_back r;
  r.file = open_image(name, image);
  if (r.file == nullptr)
    return r;
  if (extended) {
    aout_file_data *data = aout_data(r.file.get());
    // The size and the count have to change together and before the read: six extended entries
    // take 72 bytes, which would count as nine at 8 bytes each. Only the text section's count is
    // redone, so extended reads of other sections would need the same step.
    data->reloc_entry_size = 12;
    data->text_section->reloc_total = data->exec_header->text_reloc_size / 12;
  }
  r.table = read_table(r.file.get(), false);
  r.relocs = reloc_test::read_relocs(r.file.get(), kaz_find_section(r.file.get(), section),
                                     r.table.pointers.data(), &r.count);
  return r;
}

void expect_relocs(const read_back &r, const std::vector<read_case> &cases)
{
  ASSERT_EQ(r.count, static_cast<long>(cases.size()));
  // The record array ends with a null pointer that the count leaves out.
  EXPECT_EQ(r.relocs[cases.size()], nullptr);
  for (std::size_t i = 0; i < cases.size(); i++) {
    const read_case &k = cases[i];
    SCOPED_TRACE(k.what);
    const kaz_reloc *relocation = r.relocs[i];
    // Every table of cases has to place its entries at 0, 4, 8 and so on, in order, for this check
    // to hold.
    EXPECT_EQ(relocation->reloc_offset, 4 * i);
    // An entry without a row still gets a howto to point at, one with no name and the code
    // 0xffffffff, so code that follows the pointer finds a record.
    if (k.howto == nullptr) {
      EXPECT_EQ(relocation->reloc_howto->howto_name, nullptr);
      EXPECT_EQ(relocation->reloc_howto->howto_code, 0xffffffffu);
    } else {
      EXPECT_STREQ(relocation->reloc_howto->howto_name, k.howto);
    }
    EXPECT_EQ(reloc_test::symbol_name_of(relocation), k.symbol);
    EXPECT_EQ(relocation->reloc_addend, k.addend);
  }
}

// Builds the reports expected from the rows that carry an assertion number, in row order, so both
// the wording and the sequence are compared.
std::vector<std::string> assertions_of(const std::vector<read_case> &cases)
{
  std::vector<std::string> reports;
  for (const read_case &k : cases)
    if (k.assertion != 0)
      reports.push_back(std::string("KAZ ") + kaz_version_text +
                        " assertion fail aoutx:" + std::to_string(k.assertion));
  return reports;
}

TEST(AoutRelocs, StandardEntries)
{
  // Flags 0x0D are 0x08 external, 0x04 for length 2 and 0x01 pc-relative. Section codes give an
  // addend of minus the section's address, as -0x400010 for the bss, because the contents hold
  // full addresses. Index 0x10000 would become _main if cut to 16 bits. Base-relative entries take
  // their index as a symbol even without the external bit. Length 3 with every flag set selects
  // row 63.
  const std::vector<read_case> cases = {
      {"flags 0x0D", builder::std_reloc_raw(0, 1, 0x0D), "DISP32", "_u", 0, 0},
      {"external", builder::std_reloc(4, 0, false, 2, true), "32", "_main", 0, 0},
      {".data at 0x400000", builder::std_reloc(8, 6, false, 2, false), "32", ".data", -0x400000, 0},
      {".text with its external bit", builder::std_reloc(12, 5, false, 1, false), "16", ".text", 0,
       0},
      {".bss", builder::std_reloc(16, 8, false, 0, false), "8", ".bss", -0x400010, 0},
      {"an external index at the count", builder::std_reloc(20, 2, false, 2, true), "32", "*ABS*",
       0, 0},
      {"an index past 2^16", builder::std_reloc(24, 0x10000, true, 2, true), "DISP32", "*ABS*", 0,
       0},
      {"another section code", builder::std_reloc(28, 12, false, 2, false), "32", "*ABS*", 0, 0},
      {"base-relative without the external bit", builder::std_reloc(32, 0, false, 1, false, true),
       "BASE16", "_main", 0, 0},
      {"row 63, past the table", builder::std_reloc(36, 0, true, 3, true, true, true, true),
       nullptr, "_main", 0, 2367},
      {"an empty row", builder::std_reloc(40, 0, false, 1, true, false, true), nullptr, "_main", 0,
       2369},
  };
  aout_image_builder b = nmagic_with_symbols();
  for (const read_case &k : cases)
    b.text_relocs.push_back(k.entry);
  b.data_relocs = {builder::std_reloc(0, 0, false, 2, true)};
  // Has to exist before the read, since the two entries without a row report their assertions
  // while the table is being loaded.
  report_catcher reports;
  read_back r = read_relocations("std_relocs.out", b.build(), ".text");
  ASSERT_NE(r.file, nullptr);
  expect_relocs(r, cases);
  EXPECT_EQ(symbol_test::caught_reports(), assertions_of(cases));

  kaz_file *file = r.file.get();
  long count = 0;
  std::vector<kaz_reloc *> data = reloc_test::read_relocs(file, kaz_find_section(file, ".data"),
                                                          r.table.pointers.data(), &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(reloc_test::symbol_name_of(data[0]), "_main");
  // ".bss" has none; a section a.out keeps no table for has no answer.
  kaz_section *bss = kaz_find_section(file, ".bss");
  // Even an empty table needs room for one pointer, the null that ends the array.
  EXPECT_EQ(kaz_reloc_space_needed(file, bss), static_cast<long>(sizeof(kaz_reloc *)));
  EXPECT_EQ(reloc_test::read_relocs(file, bss, r.table.pointers.data(), &count)[0], nullptr);
  EXPECT_EQ(count, 0);
  // This section belongs to no file, so it is neither the text, the data nor the bss, and both
  // calls must refuse it.
  kaz_section other{};
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(aout_32_reloc_space(file, &other), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  EXPECT_FALSE(aout_32_load_relocs(file, &other, r.table.pointers.data()));
}

TEST(AoutRelocs, ExtendedEntries)
{
  // Here the addend is in the entry itself, and for a section the section's address is taken off:
  // 0x400010 against data at 0x400000 leaves 0x10. Type 14 without the external bit still names a
  // symbol, as in the standard form.
  const std::vector<read_case> cases = {
      {"external", builder::ext_reloc(0, 0, true, 5, -4), "DISP32", "_main", -4, 0},
      {".data", builder::ext_reloc(4, 6, false, 2, 0x400010), "32", ".data", 0x10, 0},
      {"base-relative without the external bit", builder::ext_reloc(8, 0, false, 14, 8), "BASE10",
       "_main", 8, 0},
      {"an external index at the count", builder::ext_reloc(12, 2, true, 2, 7), "32", "*ABS*", 7,
       0},
      {"a type past the table", builder::ext_reloc(16, 0, true, 31, 0), nullptr, "_main", 0, 0},
      {"a row of type 0", builder::ext_reloc(20, 0, true, 24, 0), "R_SPARC_NONE", "_main", 0, 0},
  };
  aout_image_builder b = nmagic_with_symbols();
  for (const read_case &k : cases)
    b.text_relocs.push_back(k.entry);
  report_catcher reports;
  read_back r = read_relocations("ext_relocs.out", b.build(), ".text", true);
  ASSERT_NE(r.file, nullptr);
  expect_relocs(r, cases);
  // A type past the table is given the nameless howto silently, unlike the standard entries, which
  // also report an assertion.
  EXPECT_TRUE(symbol_test::caught_reports().empty());
  // The row named for type 0 is a real one with code 0, so it must not be confused with the
  // placeholder whose code is 0xffffffff.
  EXPECT_EQ(r.relocs[5]->reloc_howto->howto_code, 0u);
}

TEST(AoutRelocs, RowsForCodes)
{
  read_back r = read_relocations("codes.out", nmagic_with_symbols().build(), ".text");
  ASSERT_NE(r.file, nullptr);
  kaz_file *file = r.file.get();
  struct code_case {
    unsigned code;
    const char *standard;
    const char *extended;
  };
  // A null name means that the form has no row for the code. Several codes may share a row, as
  // KAZ_RELOC_CTOR does with the 32-bit one and two codes with BASE13, so a name does not lead
  // back to a single code.
  const code_case cases[] = {
      {KAZ_RELOC_8, "8", "8"},
      {KAZ_RELOC_16, "16", "16"},
      {KAZ_RELOC_32, "32", "32"},
      {KAZ_RELOC_CTOR, "32", "32"},
      {KAZ_RELOC_8_PCREL, "DISP8", nullptr},
      {KAZ_RELOC_16_PCREL, "DISP16", nullptr},
      {KAZ_RELOC_32_PCREL, "DISP32", nullptr},
      {KAZ_RELOC_16_BASEREL, "BASE16", nullptr},
      {KAZ_RELOC_32_BASEREL, "BASE32", nullptr},
      {KAZ_RELOC_32_PCREL_S2, nullptr, "WDISP30"},
      {KAZ_RELOC_SPARC_WDISP22, nullptr, "WDISP22"},
      {KAZ_RELOC_HI22, nullptr, "HI22"},
      {KAZ_RELOC_SPARC13, nullptr, "13"},
      {KAZ_RELOC_LO10, nullptr, "LO10"},
      {KAZ_RELOC_SPARC_GOT10, nullptr, "BASE10"},
      {KAZ_RELOC_SPARC_GOT13, nullptr, "BASE13"},
      {KAZ_RELOC_SPARC_BASE13, nullptr, "BASE13"},
      {KAZ_RELOC_SPARC_GOT22, nullptr, "BASE22"},
      {KAZ_RELOC_SPARC_PC10, nullptr, "PC10"},
      {KAZ_RELOC_SPARC_PC22, nullptr, "PC22"},
      {KAZ_RELOC_SPARC_WPLT30, nullptr, "JMP_TBL"},
      {KAZ_RELOC_SPARC_REV32, nullptr, "R_SPARC_REV32"},
      {KAZ_RELOC_64, nullptr, nullptr},
      {KAZ_RELOC_RVA, nullptr, nullptr},
  };
  for (bool extended : {false, true}) {
    // The lookup picks its table by the file's entry size, so one open file serves for both forms.
    aout_data(file)->reloc_entry_size = extended ? 12 : 8;
    for (const code_case &k : cases) {
      const char *name = extended ? k.extended : k.standard;
      const kaz_howto *howto = kaz_howto_lookup(file, k.code);
      SCOPED_TRACE(std::to_string(k.code) + (extended ? " extended" : " standard"));
      if (name == nullptr)
        EXPECT_EQ(howto, nullptr);
      else
        EXPECT_STREQ(howto != nullptr ? howto->howto_name : "(none)", name);
    }
  }
}

TEST(AoutRelocs, TablesTheFileCannotHold)
{
  aout_image_builder b = nmagic_with_symbols();
  b.text_relocs = {builder::std_reloc(0, 0, false, 2, true),
                   builder::std_reloc(4, 0, false, 2, true)};
  b.data_relocs = {builder::std_reloc(0, 0, false, 2, true)};
  std::string image = b.build();
  // A partial entry is not read.
  std::string partial = image;
  // Word 24 of the header is the size of the text relocations. With 12 in it there is room for one
  // 8-byte entry and half of another, and 12 / 8 gives the count of 1 expected below.
  aout_image_builder::put32(partial, 24, 12);
  read_back r = read_relocations("partial.out", partial, ".text");
  ASSERT_NE(r.file, nullptr);
  EXPECT_EQ(r.count, 1);

  // A table that runs past the file: nothing is allocated for it.
  std::string huge = image;
  // Word 28 is the size of the data relocations; this value is far larger than the image.
  aout_image_builder::put32(huge, 28, 0x7ffffff8);
  elf_test::file_ptr file = open_image("huge_relocs.out", huge);
  if (file == nullptr)
    return;
  symbol_test::symbol_table table = read_table(file.get(), false);
  // Cleared after the symbols are read, so the error checked below is the one from loading the
  // relocations.
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(aout_32_load_relocs(file.get(), kaz_find_section(file.get(), ".data"),
                                   table.pointers.data()));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  // Nor is room for its pointers asked for: the space query refuses it too.
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_reloc_space_needed(file.get(), kaz_find_section(file.get(), ".data")), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
}

// One relocation to write: its howto's code, offset, addend and symbol.
kaz_reloc make_reloc(kaz_file *file, unsigned code, kaz_vma offset, kaz_symbol **slot,
                     std::int32_t addend = 0)
{
  // The howto is looked up at this moment and depends on the file's entry size, so a test that
  // wants extended entries has to set the size first. For a code without a row the howto is null.
  return {slot, offset, addend, aout_32_howto_for_code(file, code)};
}

TEST(AoutRelocs, OmagicObjectWithBothTablesMatchesTheTestWriter)
{
  aout_test::output_file o = aout_test::omagic_output("relocs_out.out");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  using aout_test::output_symbol;
  // The order gives the output indices that the expected entries use: _undefined is 1 and _common
  // is 3. The relocations point at the elements of this vector, so it must not be resized before
  // the file is closed.
  std::vector<kaz_symbol *> symbols = {
      output_symbol(file, "_start", o.text, 0, SYM_GLOBAL),
      output_symbol(file, "_undefined", &kaz_und_section, 0, 0),
      output_symbol(file, "_value", o.data, 4, SYM_GLOBAL),
      output_symbol(file, "_common", &kaz_com_section, 32, SYM_GLOBAL),
  };
  ASSERT_TRUE(kaz_set_output_symbols(file, symbols.data(), static_cast<unsigned>(symbols.size())));
  kaz_reloc text_relocs[] = {
      make_reloc(file, KAZ_RELOC_32_PCREL, 1, &symbols[1]),
      make_reloc(file, KAZ_RELOC_32, 4, o.data->section_symbol_slot),
      make_reloc(file, KAZ_RELOC_16, 6, &symbols[3]),
  };
  kaz_reloc data_relocs[] = {
      make_reloc(file, KAZ_RELOC_32, 0, &symbols[0]),
      make_reloc(file, KAZ_RELOC_32, 4, kaz_abs_section.section_symbol_slot),
  };
  // The arrays end in a null pointer, while the counts passed below cover only the real entries.
  kaz_reloc *text_array[] = {&text_relocs[0], &text_relocs[1], &text_relocs[2], nullptr};
  kaz_reloc *data_array[] = {&data_relocs[0], &data_relocs[1], nullptr};
  kaz_set_output_relocs(file, o.text, text_array, 3);
  kaz_set_output_relocs(file, o.data, data_array, 2);
  // The string has zero bytes inside it, so the size is given as 8 and not measured.
  ASSERT_TRUE(kaz_write_section_contents(file, o.text, "\xe8\0\0\0\0\0\0\x90", 0, 8));
  ASSERT_TRUE(kaz_write_section_contents(file, o.data, "DATADATA", 0, 8));
  std::string bytes = aout_test::close_and_read(o.file, o.path);
  ASSERT_FALSE(bytes.empty());

  aout_image_builder b;
  b.text = std::string("\xe8\0\0\0\0\0\0\x90", 8);
  b.data = "DATADATA";
  b.bss = 16;
  // Values are addresses in the file: _value lies 4 bytes into the data, which starts behind 8
  // bytes of text, so it is written as 12. A common is written as an undefined external whose
  // value is its size, 32.
  b.symbols = {
      {.name = "_start", .type = N_TEXT | N_EXT, .value = 0},
      {.name = "_undefined", .type = N_UNDF | N_EXT, .value = 0},
      {.name = "_value", .type = N_DATA | N_EXT, .value = 12},
      {.name = "_common", .type = N_UNDF | N_EXT, .value = 32},
  };
  // Symbols of the undefined and common sections by their index, the
  // others by their section.
  b.text_relocs = {builder::std_reloc(1, 1, true, 2, true),
                   builder::std_reloc(4, N_DATA, false, 2, false),
                   builder::std_reloc(6, 3, false, 1, true)};
  // The first entry was made against the global _start, yet it carries the code of the text
  // section and no external bit, because the symbol is defined in this output. The absolute
  // section is written as N_ABS in the same way.
  b.data_relocs = {builder::std_reloc(0, N_TEXT, false, 2, false),
                   builder::std_reloc(4, N_ABS, false, 2, false)};
  EXPECT_EQ(bytes, b.build());

  // Read back, the entries are those written.
  read_back r = read_relocations("relocs_back.out", bytes, ".text");
  ASSERT_NE(r.file, nullptr);
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(reloc_test::symbol_name_of(r.relocs[0]), "_undefined");
  EXPECT_STREQ(r.relocs[0]->reloc_howto->howto_name, "DISP32");
  EXPECT_EQ(reloc_test::symbol_name_of(r.relocs[1]), ".data");
  // The data section starts at 8, behind the text, so reading the section entry back gives an
  // addend of -8, although it was written with 0.
  EXPECT_EQ(r.relocs[1]->reloc_addend, -8);
}

TEST(AoutRelocs, ExtendedEntriesWritten)
{
  aout_test::output_file o = aout_test::omagic_output("ext_out.out");
  ASSERT_NE(o.file, nullptr);
  kaz_file *file = o.file.get();
  // Set before any relocation is made, so that the howtos come from the extended table.
  aout_data(file)->reloc_entry_size = 12;
  // A nonzero address makes the section's contribution visible in the last case, where addend 4 is
  // written as 0x24.
  o.data->section_vma = 0x20;
  using aout_test::output_symbol;
  kaz_symbol *global = output_symbol(file, "_g", o.text, 0, SYM_GLOBAL);
  kaz_symbol *local = output_symbol(file, "_l", o.text, 0, SYM_LOCAL);
  kaz_symbol *undefined = output_symbol(file, "_u", &kaz_und_section, 0, 0);
  kaz_symbol *absolute = output_symbol(file, "_a", &kaz_abs_section, 5, SYM_GLOBAL);
  // The writer takes a symbol's output index from this field. No symbol table is set up here, so
  // the indices 3, 4 and 5 are planted by hand and turn up in the expected entries.
  global->symbol_user_data = reinterpret_cast<void *>(3);
  local->symbol_user_data = reinterpret_cast<void *>(4);
  undefined->symbol_user_data = reinterpret_cast<void *>(5);
  struct write_case {
    kaz_symbol **slot;
    unsigned code;
    std::int32_t addend;
    std::string expected;
  };
  // The global and the undefined symbol are written by index with the external bit, the local by
  // index without it. The absolute symbol and the section symbol have no index planted and are
  // written by section code instead.
  const write_case cases[] = {
      {&global, KAZ_RELOC_32, 7, builder::ext_reloc(8, 3, true, 2, 7)},
      {&local, KAZ_RELOC_16, -1, builder::ext_reloc(8, 4, false, 1, -1)},
      {&undefined, KAZ_RELOC_32_PCREL_S2, 0, builder::ext_reloc(8, 5, true, 6, 0)},
      {&absolute, KAZ_RELOC_8, 2, builder::ext_reloc(8, N_ABS, false, 0, 2)},
      {o.data->section_symbol_slot, KAZ_RELOC_32, 4, builder::ext_reloc(8, N_DATA, false, 2, 0x24)},
  };
  for (const write_case &k : cases) {
    kaz_reloc relocation = make_reloc(file, k.code, 8, k.slot, k.addend);
    ASSERT_NE(relocation.reloc_howto, nullptr);
    char entry[12];
    aout_32_ext_reloc_out(file, &relocation, entry);
    // The entry is 12 raw bytes without a terminator and may contain zeros, so the length is given
    // explicitly.
    EXPECT_EQ(std::string(entry, 12), k.expected) << (*k.slot)->symbol_name;
  }
}

}  // namespace
