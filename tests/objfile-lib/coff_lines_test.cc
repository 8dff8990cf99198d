// COFF line numbers and the nearest line of an address: the line tables of
// sections and the line lists of function symbols, duplicate and illegal
// function starts, the source file from the chain of file symbols, the
// function and line from the line table, the walk a later query goes on
// from, and tables whose last symbols or chains end early.

#include <gtest/gtest.h>

#include "coff_test_support.h"

namespace {

using coff_test::open_image;
using symbol_test::read_table;
using symbol_test::report_catcher;

struct answer {
  bool ok = false;
  std::string file;
  std::string function;
  unsigned line = 0;
};

answer nearest(kaz_file *file, const char *section_name, kaz_vma offset)
{
  symbol_test::symbol_table table = read_table(file, false);
  answer a;
  const char *file_name = "unset";
  const char *function = "unset";
  a.line = 12345;
  a.ok = file->file_vector->nearest_line(file, kaz_find_section(file, section_name),
                                         table.pointers.data(), offset, &file_name, &function,
                                         &a.line);
  a.file = file_name != nullptr ? file_name : "(null)";
  a.function = function != nullptr ? function : "(null)";
  return a;
}

void expect_answer(const answer &got, const char *file, const char *function, unsigned line)
{
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.file, file);
  EXPECT_EQ(got.function, function);
  EXPECT_EQ(got.line, line);
}

TEST(CoffLines, TablesAndLineLists)
{
  coff_test::small_object object;
  auto file = open_image("lines.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(text->line_table, nullptr);
  EXPECT_EQ(text->line_total, 3u);
  EXPECT_EQ(kaz_find_section(file.get(), ".data")->line_table, nullptr);

  kaz_symbol *f = symbol_test::find_symbol(table, "f");
  ASSERT_NE(f, nullptr);
  kaz_line_entry *lines = file->file_vector->line_numbers(file.get(), f);
  ASSERT_EQ(lines, &text->line_table[0]);
  EXPECT_EQ(lines[0].line_number, 0u);
  EXPECT_EQ(lines[0].u.symbol, f);
  EXPECT_EQ(lines[1].line_number, 2u);
  EXPECT_EQ(lines[1].u.offset, 0x14u);
  EXPECT_EQ(lines[2].line_number, 5u);
  EXPECT_EQ(lines[2].u.offset, 0x20u);
  // The table's closing element.
  EXPECT_EQ(lines[3].line_number, 0u);
  EXPECT_EQ(file->file_vector->line_numbers(file.get(), symbol_test::find_symbol(table, ".bf")),
            nullptr);
}

TEST(CoffLines, DuplicateFunctionStartWarnsOnceAndTheSecondWins)
{
  coff_test::small_object object;
  auto &lines = object.builder.sections[0].lines;
  lines.push_back({object.f_index, 0});
  lines.push_back({0x1028, 7});
  report_catcher reports;
  auto file = open_image("duplicate.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(symbol_test::caught_reports().size(), 1u);
  EXPECT_EQ(symbol_test::caught_reports()[0],
            std::string(kaz_display_name(file.get())) +
                ": warning: duplicate line number information for `f'");
  kaz_symbol *f = symbol_test::find_symbol(table, "f");
  EXPECT_EQ(file->file_vector->line_numbers(file.get(), f),
            &kaz_find_section(file.get(), ".text")->line_table[3]);
}

TEST(CoffLines, IllegalFunctionStartsUseTheFirstEntry)
{
  coff_test::small_object object;
  auto &lines = object.builder.sections[0].lines;
  // An auxiliary position, a negative index and one past the table.
  lines.push_back({object.f_index + 1, 0});
  lines.push_back({0xffffffff, 0});
  lines.push_back({1000, 0});
  report_catcher reports;
  auto file = open_image("illegal.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  std::string name = kaz_display_name(file.get());
  std::vector<std::string> expected = {
      name + ": warning: illegal symbol index " + std::to_string(object.f_index + 1) +
          " in line numbers",
      name + ": warning: illegal symbol index -1 in line numbers",
      name + ": warning: illegal symbol index 1000 in line numbers",
  };
  EXPECT_EQ(symbol_test::caught_reports(), expected);
  // Entry 0 is the file symbol; the last function start names it.
  kaz_section *text = kaz_find_section(file.get(), ".text");
  EXPECT_EQ(text->line_table[5].u.symbol, table.pointers[0]);
  EXPECT_EQ(file->file_vector->line_numbers(file.get(), table.pointers[0]), &text->line_table[5]);
}

TEST(CoffLines, LineTableOutsideTheFile)
{
  coff_test::small_object object;
  std::string image = object.builder.build();
  coff_image_builder::put32(image, object.builder.sections[0].header_at + 28, 0x7ffffff0);
  auto file = open_image("lines_outside.o", image);
  ASSERT_NE(file, nullptr);
  symbol_test::symbol_table table = read_table(file.get(), false);
  // The symbols read; the section just has no lines.
  ASSERT_TRUE(table.ok);
  EXPECT_EQ(kaz_find_section(file.get(), ".text")->line_table, nullptr);
}

TEST(CoffNearestLine, FunctionLineAndFile)
{
  coff_test::small_object object;
  auto file = open_image("nearest.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  // Line results add the function's line base (10 from ".bf") less one.
  expect_answer(nearest(file.get(), ".text", 0x10), "x.c", "f", 10);
  expect_answer(nearest(file.get(), ".text", 0x16), "x.c", "f", 11);
  expect_answer(nearest(file.get(), ".text", 0x20), "x.c", "f", 14);
  // Before the function: no function, no line, still the file.
  expect_answer(nearest(file.get(), ".text", 0x4), "x.c", "(null)", 0);
  // 0x80 past the last function still belongs to it; 0x200 past does not.
  expect_answer(nearest(file.get(), ".text", 0x10 + 0x80), "x.c", "f", 14);
  expect_answer(nearest(file.get(), ".text", 0x10 + 0x200), "x.c", "(null)", 0);
  // A section without lines.
  expect_answer(nearest(file.get(), ".data", 0x4), "x.c", "(null)", 0);
}

TEST(CoffNearestLine, LaterQueriesGoOnLowerOnesStartAgain)
{
  coff_test::small_object object;
  auto file = open_image("resume.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  expect_answer(nearest(file.get(), ".text", 0x16), "x.c", "f", 11);
  coff_section_data *kept = coff_section_of(text);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->last_line.element, 2u);
  // The same offset again, and a higher one, from where the walk stopped:
  // the answers are those of a fresh walk.
  expect_answer(nearest(file.get(), ".text", 0x16), "x.c", "f", 11);
  expect_answer(nearest(file.get(), ".text", 0x22), "x.c", "f", 14);
  EXPECT_EQ(kept->last_line.element, 3u);
  expect_answer(nearest(file.get(), ".text", 0x22), "x.c", "f", 14);
  expect_answer(nearest(file.get(), ".text", 0x10 + 0x200), "x.c", "(null)", 0);
  // Lower offsets walk again from the start.
  expect_answer(nearest(file.get(), ".text", 0x12), "x.c", "f", 10);
  expect_answer(nearest(file.get(), ".text", 0x2), "x.c", "(null)", 0);
}

TEST(CoffNearestLine, FunctionSymbolLastInTheTable)
{
  coff_image_builder b;
  b.add({.name = ".text", .vaddr = 0, .flags = 0x20, .data = std::string(0x40, '\x90')});
  std::uint32_t f = b.add({.name = "f", .value = 0x8, .scnum = 1, .type = 0x20, .sclass = 2});
  b.sections[0].lines = {{f, 0}, {0xc, 3}};
  auto file = open_image("last_function.o", b.build());
  ASSERT_NE(file, nullptr);
  // No block symbol follows, so no line base: line 3 - 1.
  expect_answer(nearest(file.get(), ".text", 0xd), "(null)", "f", 2);

  // A block symbol whose auxiliary entry is missing, and a debugging
  // symbol before it that runs to the end.
  coff_image_builder c;
  c.add({.name = ".text", .flags = 0x20, .data = std::string(0x40, '\x90')});
  f = c.add({.name = "f", .value = 0x8, .scnum = 1, .type = 0x20, .sclass = 2});
  c.add({.name = "dbg", .scnum = -2, .sclass = 3});
  c.sections[0].lines = {{f, 0}, {0xc, 3}};
  file = open_image("skip_debug.o", c.build());
  ASSERT_NE(file, nullptr);
  expect_answer(nearest(file.get(), ".text", 0xd), "(null)", "f", 2);
}

TEST(CoffNearestLine, SourceFileFromTheChainOfFileSymbols)
{
  // a.c's code starts at 0x0, b.c's at 0x20, c.c has none in .text.
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(0x40, '\x90')});
  b.add({.name = ".data", .vaddr = 0x100, .flags = 0x40, .data = std::string(8, '\0')});
  std::uint32_t a = b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
                           .aux = {coff_image_builder::aux_file("a.c")}});
  b.add({.name = "fa", .value = 0x0, .scnum = 1, .type = 0x20, .sclass = 2});
  std::uint32_t second = b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
                                .aux = {coff_image_builder::aux_file("b.c")}});
  b.add({.name = "db", .value = 0x100, .scnum = 2, .sclass = 3});
  b.add({.name = "fb", .value = 0x20, .scnum = 1, .type = 0x20, .sclass = 2});
  std::uint32_t third = b.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
                               .aux = {coff_image_builder::aux_file("c.c")}});
  b.add({.name = "dc", .value = 0x104, .scnum = 2, .sclass = 3});
  b.symbols[0].value = second;
  b.symbols[2].value = third;
  std::string image = b.build();
  auto file = open_image("chain.o", image);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(nearest(file.get(), ".text", 0x4).file, "a.c");
  EXPECT_EQ(nearest(file.get(), ".text", 0x24).file, "b.c");
  EXPECT_EQ(nearest(file.get(), ".data", 0x6).file, "c.c");
  EXPECT_EQ(nearest(file.get(), ".data", 0x2).file, "b.c");
  (void)a;

  // A chain that points back, past the end, or at an auxiliary entry
  // ends there: only the first file is looked at.
  for (std::uint32_t next : {0u, 1000u, second + 1}) {
    SCOPED_TRACE(next);
    std::string broken = image;
    coff_image_builder::put32(broken, b.symptr + 8, next);
    auto damaged = open_image("broken_chain.o", broken);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(nearest(damaged.get(), ".text", 0x24).file, "a.c");
  }
}

TEST(CoffNearestLine, StabsAnswerFirst)
{
  // One unit "s.c" with function "g" at 0x10 and a line 7 at 0x12.
  coff_image_builder b;
  std::string strings = std::string(1, '\0') + "s.c" + '\0' + "g:F1" + '\0';
  auto stab = [](std::uint32_t strx, std::uint8_t type, std::uint16_t desc, std::uint32_t value) {
    return coff_image_builder::u32(strx) + std::string(1, static_cast<char>(type)) +
           std::string(1, '\0') + coff_image_builder::u16(desc) + coff_image_builder::u32(value);
  };
  std::string stabs = stab(0, 0, 0, 0) + stab(1, 0x64, 0, 0) + stab(5, 0x24, 0, 0x10) +
                      stab(0, 0x44, 7, 0x2);
  coff_image_builder::put16(stabs, 6, 3);
  coff_image_builder::put32(stabs, 8, static_cast<std::uint32_t>(strings.size()));
  b.add({.name = ".text", .flags = 0x20, .data = std::string(0x40, '\x90')});
  b.add({.name = ".stab", .flags = 0x200, .data = stabs});
  b.add({.name = ".stabstr", .flags = 0x200, .data = strings});
  b.add({.name = "g", .value = 0x10, .scnum = 1, .type = 0x20, .sclass = 2});
  auto file = open_image("stabs.o", b.build());
  ASSERT_NE(file, nullptr);
  expect_answer(nearest(file.get(), ".text", 0x13), "s.c", "g", 7);
}

TEST(CoffNearestLine, WithoutSymbolsThereIsNoAnswer)
{
  coff_test::small_object object;
  auto file = open_image("unread.o", object.builder.build());
  ASSERT_NE(file, nullptr);
  const char *file_name = "unset";
  const char *function = "unset";
  unsigned line = 99;
  kaz_section *text = kaz_find_section(file.get(), ".text");
  EXPECT_FALSE(file->file_vector->nearest_line(file.get(), text, nullptr, 0x16, &file_name,
                                               &function, &line));
  EXPECT_EQ(file_name, nullptr);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(line, 0u);
}

} // namespace
