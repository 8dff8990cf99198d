// The library's nearest line from DWARF 2 and DWARF 1: every instruction of
// the DWARF 2 programs against llvm-objdump -d -l and llvm-dwarfdump
// --lookup, crafted units for the unit checks, file names, sorting and
// ranges, and hand-written DWARF 1 sections for its rows, functions and
// damaged entries.  Each damaged input gives its message or false, and a
// second lookup still answers.

#include <gtest/gtest.h>

#include "common/external_tools.h"
#include "objfile-lib/kaz.h"
#include "readers/dwarf1_writer.h"
#include "readers/dwarf2_builder.h"
#include "symbol_test_support.h"

#include <cstring>
#include <functional>
#include <map>
#include "common/test_regex.h"

namespace {

using namespace symbol_test;

// Checks the library's nearest-line lookups against LLVM tools and against hand-built images.
// dwarf2_at and dwarf1_at call a reader and pack its outputs into an answer; lookup_file keeps the
// open file, its .text and the reader's state between calls. lookup_unit and dwarf1_unit_image
// produce images whose text starts at 0x1000, so offset 0x10 in a test means address 0x1010. Tests
// of damaged input also look up twice, to see that the kept state gives the same result again.
struct answer {
  bool found = false;
  std::string file;
  std::string function;
  unsigned line = 0;
};

// Makes a null name compare equal to "", which is how the tests expect a missing function.
std::string text_of(const char *s)
{
  return s != nullptr ? s : "";
}

answer dwarf2_at(kaz_file *file, kaz_section *section, kaz_vma offset, void **slot)
{
  const char *file_name = "unset";
  const char *function = "unset";
  unsigned line = 99;
  answer a;
  a.found = kaz_dwarf2_nearest_line(file, section, nullptr, offset, &file_name, &function, &line,
                                    0, slot);
  a.file = text_of(file_name);
  a.function = text_of(function);
  a.line = line;
  return a;
}

answer dwarf1_at(kaz_file *file, kaz_section *section, kaz_vma offset, void **slot)
{
  const char *file_name = "unset";
  const char *function = "unset";
  unsigned line = 99;
  answer a;
  a.found = _kaz_dwarf1_find_nearest_line(file, section, nullptr, offset, &file_name, &function,
                                          &line, slot);
  a.file = text_of(file_name);
  a.function = text_of(function);
  a.line = line;
  return a;
}

std::string fixture(const std::string &name)
{
  return std::string(WYR_FIXTURE_DIR) + "/" + name;
}

// What llvm-objdump -d -l shows for each instruction of FUNCTIONS: the
// file and line of the last position line above it.
struct oracle_row {
  kaz_vma address;
  std::string file;
  unsigned line;
};
// Walks the disassembly while remembering the last position line. An instruction takes over the
// remembered file and line, and a function's heading clears them.
std::vector<oracle_row> objdump_lines(const std::string &path, const std::string &functions)
{
  std::vector<oracle_row> rows;
  // The greedy path runs to the last colon, so a colon inside the path does not end it early. Only
  // absolute paths are accepted.
  std::regex position(R"(^; (/.*):(\d+)$)");
  std::regex insn(R"(^ +([0-9a-f]+):\s)");
  std::string file;
  unsigned line = 0;
  for (const std::string &text :
       output_lines("llvm-objdump -d -l --no-show-raw-insn --disassemble-symbols=" + functions +
                    " " + path)) {
    std::smatch m;
    if (std::regex_match(text, m, position)) {
      file = m[1];
      line = static_cast<unsigned>(std::stoul(m[2]));
    } else if (text.find(">:") != std::string::npos) {
      // Without the reset, instructions ahead of a function's first position line would inherit
      // the previous function's line.
      file.clear();
      line = 0;
    } else if (std::regex_search(text, m, insn)) {
      rows.push_back({static_cast<kaz_vma>(std::stoul(m[1], nullptr, 16)), file, line});
    }
  }
  return rows;
}

// The subprogram llvm-dwarfdump --lookup names at ADDRESS, or "".
std::string dwarfdump_function(const std::string &path, kaz_vma address)
{
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", address);
  bool in_subprogram = false;
  std::string name;
  std::regex at_name(R"re(DW_AT_name\s+\("(.*)"\))re");
  for (const std::string &text : output_lines("llvm-dwarfdump --lookup=" + std::string(hex) +
                                              " " + path)) {
    if (text.find("DW_TAG_subprogram") != std::string::npos)
      in_subprogram = true;
    else if (text.find("DW_TAG_") != std::string::npos)
      in_subprogram = false;
    std::smatch m;
    if (in_subprogram && std::regex_search(text, m, at_name))
      name = m[1];
  }
  return name;
}

// A crafted file opened for lookups: its .text and the lookup state.
struct lookup_file {
  elf_test::file_ptr file;
  kaz_section *text = nullptr;
  // Starts null and is passed by address, so the first lookup can leave its state here for the
  // next ones. Both readers would use this one slot; each test therefore sticks to one reader per
  // lookup_file.
  void *slot = nullptr;
  answer dwarf2(kaz_vma offset) { return dwarf2_at(file.get(), text, offset, &slot); }
  answer dwarf1(kaz_vma offset) { return dwarf1_at(file.get(), text, offset, &slot); }
};

lookup_file open_lookup(const std::string &name, const std::string &image)
{
  lookup_file lf;
  lf.file = open_image(name, image);
  // A file that fails to open leaves text null, so the callers' check of text covers both
  // failures.
  if (lf.file != nullptr)
    lf.text = kaz_find_section(lf.file.get(), ".text");
  return lf;
}

TEST(dwarf2_nearest_line, every_instruction_of_add_and_main_as_the_llvm_tools_show_it)
{
  if (find_on_path("llvm-objdump").empty() || find_on_path("llvm-dwarfdump").empty())
    GTEST_SKIP() << "llvm-objdump or llvm-dwarfdump missing";
  for (const char *name : {"dwarf2_prog", "dwarf2_prog_gcc"}) {
    SCOPED_TRACE(name);
    std::string path = fixture(name);
    lookup_file lf;
    lf.file = elf_test::open_object(path);
    ASSERT_NE(lf.file, nullptr);
    lf.text = kaz_find_section(lf.file.get(), ".text");
    ASSERT_NE(lf.text, nullptr);
    std::vector<oracle_row> rows = objdump_lines(path, "add,main");
    // Guards against output the patterns no longer recognise: with no rows the loop below would
    // check nothing and still pass.
    ASSERT_GT(rows.size(), 10u);
    for (const oracle_row &row : rows) {
      SCOPED_TRACE(row.address);
      // The tools print virtual addresses, while the lookup takes an offset into the section.
      answer a = lf.dwarf2(row.address - lf.text->section_vma);
      EXPECT_TRUE(a.found);
      EXPECT_EQ(a.file, row.file);
      EXPECT_EQ(a.line, row.line);
      EXPECT_EQ(a.function, dwarfdump_function(path, row.address));
    }
    // Through the ELF operation, DWARF 1 finding nothing first.
    const char *file_name = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    ASSERT_TRUE(kaz_elf_nearest_line(lf.file.get(), lf.text, nullptr,
                                     rows[0].address - lf.text->section_vma, &file_name,
                                     &function, &line));
    EXPECT_EQ(text_of(file_name), rows[0].file);
    EXPECT_EQ(line, rows[0].line);
  }
}

TEST(dwarf2_nearest_line, without_debug_information_every_call_fails)
{
  dwarf2_builder b;
  b.info.clear();
  lookup_file lf = open_lookup("dwarf2_lookup_none", b.elf());
  ASSERT_NE(lf.text, nullptr);
  EXPECT_FALSE(lf.dwarf2(0x10).found);
  // Even a failed lookup must leave its state behind. The second call then has to keep the same
  // pointer, which shows that it did not start over with new state.
  ASSERT_NE(lf.slot, nullptr);
  void *kept = lf.slot;
  EXPECT_FALSE(lf.dwarf2(0x10).found);
  EXPECT_EQ(lf.slot, kept);
}

// A unit over [0x1000, 0x1100) whose line program has RODS over the given
// file table; the builder's text is at 0x1000.
struct lookup_unit {
  crafted_unit u{true};
  line_program_builder lp;
  unsigned function_code = 0;

  // The abbreviation has to be added here because open() ends the abbreviation table.
  lookup_unit() { function_code = u.b.add_function_abbrev(); }
  // CHILDREN writes the entries inside the unit; without it there is one function "f" over
  // [0x1010, 0x1040). The line program is copied in here, so finish lp before calling. Use an
  // object for one image only, as each call opens another unit.
  std::string image(const std::function<void(lookup_unit &)> &children = nullptr)
  {
    u.open();
    if (children)
      children(*this);
    else
      u.b.function(function_code, "f", 0x1010, 0x1040);
    u.close();
    u.b.line = lp.bytes();
    return u.b.elf();
  }
};

TEST(dwarf2_nearest_line, unit_high_pc_rows_and_functions)
{
  lookup_unit l;
  l.lp.set_address(0x1010);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.advance_line(2);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.end_sequence();
  lookup_file lf = open_lookup("dwarf2_lookup_rows", l.image());
  ASSERT_NE(lf.text, nullptr);
  answer a = lf.dwarf2(0x10);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "/work/a.c");
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 1u);
  // Equal to a row's address: that row.
  a = lf.dwarf2(0x20);
  EXPECT_EQ(a.line, 3u);
  // The unit's high pc is outside it.
  EXPECT_FALSE(lf.dwarf2(0x100).found);
}

TEST(dwarf2_nearest_line, rows_in_falling_order_are_sorted)
{
  lookup_unit l;
  // Two sequences, the higher one first: [0x1030, 0x1040) then [0x1010,
  // 0x1030), whose end row shares its address with the first one's start.
  l.lp.set_address(0x1030);
  l.lp.advance_line(29);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.end_sequence();
  l.lp.set_address(0x1010);
  l.lp.advance_line(9);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.advance_line(10);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.end_sequence();
  std::string image = l.image();
  lookup_file lf = open_lookup("dwarf2_lookup_sorted", image);
  ASSERT_NE(lf.text, nullptr);
  EXPECT_EQ(lf.dwarf2(0x35).line, 30u);
  // Address 0x1030 is both the end of the lower sequence and the first row of the higher one. The
  // row that starts there must win over the end row.
  EXPECT_EQ(lf.dwarf2(0x30).line, 30u);
  EXPECT_EQ(lf.dwarf2(0x15).line, 10u);
  EXPECT_EQ(lf.dwarf2(0x25).line, 20u);
}

TEST(dwarf2_nearest_line, a_unit_entry_without_a_range_lets_its_lines_decide)
{
  dwarf2_builder b;
  unsigned unit_code = b.add_abbrev(dw::tag_compile_unit, false,
                                    {{dw::at_name, dw::form_string},
                                     {dw::at_stmt_list, dw::form_data4},
                                     {dw::at_comp_dir, dw::form_string}});
  b.end_abbrevs();
  b.begin_unit();
  // The values follow the order of the abbreviation's attributes: name, line program offset,
  // compilation directory. No low or high pc is among them.
  b.die(unit_code, dwarf2_bytes::cstr("n.c") + dwarf2_bytes::u32(0) + dwarf2_bytes::cstr("/n"));
  b.end_unit();
  line_program_builder lp;
  lp.set_address(0x1040);
  lp.advance_line(4);
  lp.copy();
  lp.advance_pc(0x10);
  lp.end_sequence();
  b.line = lp.bytes();
  lookup_file lf = open_lookup("dwarf2_lookup_no_range", b.elf());
  ASSERT_NE(lf.text, nullptr);
  answer a = lf.dwarf2(0x44);
  EXPECT_TRUE(a.found);
  // The name comes from the line program's file table, a.c, joined to the directory /n; the unit's
  // own name n.c is not used.
  EXPECT_EQ(a.file, "/n/a.c");
  EXPECT_EQ(a.line, 5u);
  EXPECT_EQ(a.function, "");
  // Below its rows, and no function given: nothing.
  EXPECT_FALSE(lf.dwarf2(0x10).found);
}

TEST(dwarf2_nearest_line, a_version_3_unit_is_refused_and_the_next_unit_answers)
{
  report_catcher reports;
  crafted_unit u(true);
  unsigned function_code = u.b.add_function_abbrev();
  u.b.end_abbrevs();
  // This unit covers the same addresses as the next one, so "g" can be the answer only if the
  // reader passes over this unit and goes on.
  u.b.begin_unit(3);
  u.b.die(u.unit_code, dwarf2_bytes::cstr("old.c") + dwarf2_bytes::u8(1) +
                           dwarf2_bytes::u32(0x1000) + dwarf2_bytes::u32(0x1100) +
                           dwarf2_bytes::u32(0) + dwarf2_bytes::cstr("/work"));
  u.b.end_children();
  u.b.end_unit();
  // The second unit: crafted_unit's open() would end the abbreviations again.
  u.b.begin_unit();
  u.b.die(u.unit_code, dwarf2_bytes::cstr("t.c") + dwarf2_bytes::u8(1) +
                           dwarf2_bytes::u32(0x1000) + dwarf2_bytes::u32(0x1100) +
                           dwarf2_bytes::u32(0) + dwarf2_bytes::cstr("/work"));
  u.b.function(function_code, "g", 0x1000, 0x1020);
  u.close();
  line_program_builder lp;
  lp.set_address(0x1000);
  lp.copy();
  lp.advance_pc(0x20);
  lp.end_sequence();
  u.b.line = lp.bytes();
  lookup_file lf = open_lookup("dwarf2_lookup_v3", u.b.elf());
  ASSERT_NE(lf.text, nullptr);
  answer a = lf.dwarf2(0x4);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.function, "g");
  EXPECT_EQ(a.file, "/work/a.c");
  // Comparing the whole list also checks that the refusal is reported just once.
  EXPECT_EQ(caught_reports(),
            std::vector<std::string>{"Dwarf Error: found dwarf version '3', this reader only "
                                     "handles version 2 information."});
}

struct refused_case {
  const char *what;
  std::function<void(lookup_unit &)> damage;
  std::vector<std::string> reports;
  // Cases that leave this out expect the lookup to fail.
  bool found = false;
};

TEST(dwarf2_nearest_line, damaged_units_are_refused_with_their_messages)
{
  // Offsets into info follow the 32-bit DWARF 2 unit header: length at 0, version at 4,
  // abbreviation offset at 6, address size at 10. The first entry's abbreviation number is
  // therefore at 11.
  const std::vector<refused_case> cases = {
      {"address size 8",
       [](lookup_unit &l) { l.u.b.info[10] = 8; },
       {"Dwarf Error: found address size '8', this reader can not handle sizes greater than "
        "'4'."}},
      {"address size 3",
       [](lookup_unit &l) { l.u.b.info[10] = 3; },
       {"Dwarf Error: found address size '3', this reader can only handle address sizes '2', "
        "'4' and '8'."}},
      {"a unit length past the buffer is cut at its end",
       [](lookup_unit &l) { l.u.b.info.replace(0, 4, dwarf2_bytes::u32(0x7ffffff0)); },
       {},
       true},
      {"a line range of 0",
       [](lookup_unit &l) {
         // The line section was already filled before the damage runs, so the program must be
         // turned into bytes again for the change to count.
         l.lp.line_range = 0;
         l.u.b.line = l.lp.bytes();
       },
       {"Dwarf Error: mangled line number section."}},
      {"an opcode base of 0",
       [](lookup_unit &l) {
         l.lp.opcode_base = 0;
         l.u.b.line = l.lp.bytes();
       },
       {"Dwarf Error: mangled line number section."}},
      {"an unknown extended opcode",
       [](lookup_unit &l) {
         // A zero byte, a length of 1 and the opcode 0x80. The length would allow skipping it, yet
         // the reader is expected to refuse the whole program.
         l.lp.program = dwarf2_bytes::u8(0) + dwarf2_bytes::uleb(1) + dwarf2_bytes::u8(0x80);
         l.u.b.line = l.lp.bytes();
       },
       {"Dwarf Error: mangled line number section."}},
      {"an abbreviation number not in the table",
       [](lookup_unit &l) { l.u.b.info[11] = 0x7f; },
       {"Dwarf Error: Could not find abbrev number 127."}},
      {"abbreviation number 0", [](lookup_unit &l) { l.u.b.info[11] = 0; },
       {"Dwarf Error: Bad abbrev number: 0."}},
      {"an abbreviation offset past its section",
       [](lookup_unit &l) { l.u.b.info.replace(6, 4, dwarf2_bytes::u32(0x1000)); },
       {"Dwarf Error: Abbrev offset (4096) greater than or equal to .debug_abbrev size (31)."}},
      {"a line program cut short in its header",
       [](lookup_unit &l) { l.u.b.line = std::string(3, '\0'); },
       {"Dwarf Error: mangled line number section."}},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    lookup_unit l;
    l.lp.set_address(0x1010);
    l.lp.copy();
    l.lp.advance_pc(0x10);
    l.lp.end_sequence();
    // Does the work of image() by hand, because the damage has to fall between the finished bytes
    // and the ELF file built from them.
    l.u.open();
    l.u.b.function(l.function_code, "f", 0x1010, 0x1040);
    l.u.close();
    l.u.b.line = l.lp.bytes();
    c.damage(l);
    report_catcher reports;
    lookup_file lf = open_lookup("dwarf2_lookup_damaged", l.u.b.elf());
    ASSERT_NE(lf.text, nullptr);
    // Offset 0x18 lies inside both the row from 0x1010 and the function "f", so a failure here
    // comes from the damage and not from a missing range.
    EXPECT_EQ(lf.dwarf2(0x18).found, c.found);
    // A unit that failed is not read again.
    EXPECT_EQ(lf.dwarf2(0x18).found, c.found);
    // Two lookups have run by now, so a message given on each of them would fail this comparison.
    EXPECT_EQ(caught_reports(), c.reports);
  }
}

TEST(dwarf2_nearest_line, strp_at_the_string_section_size_is_refused)
{
  report_catcher reports;
  dwarf2_builder b;
  unsigned unit_code = b.add_abbrev(dw::tag_compile_unit, false,
                                    {{dw::at_name, dw::form_strp},
                                     {dw::at_low_pc, dw::form_addr},
                                     {dw::at_high_pc, dw::form_addr}});
  b.end_abbrevs();
  b.string("x.c");
  b.begin_unit();
  // The name's offset equals the section size, 5, which is the first offset out of bounds. A check
  // for greater than alone would let it through.
  b.die(unit_code, dwarf2_bytes::u32(static_cast<std::uint32_t>(b.str.size())) +
                       dwarf2_bytes::u32(0x1000) + dwarf2_bytes::u32(0x1100));
  b.end_unit();
  lookup_file lf = open_lookup("dwarf2_lookup_strp", b.elf());
  ASSERT_NE(lf.text, nullptr);
  EXPECT_FALSE(lf.dwarf2(0x10).found);
  EXPECT_EQ(caught_reports(),
            std::vector<std::string>{"Dwarf Error: DW_FORM_strp offset (5) greater than or equal "
                                     "to .debug_str size (5)."});
}

struct name_case {
  const char *what;
  std::string comp_dir;
  std::vector<std::string> directories;
  std::vector<line_program_builder::file> files;
  unsigned file_number;
  std::string expected;
  std::vector<std::string> reports;
};

TEST(dwarf2_nearest_line, file_names_join_their_directories)
{
  // In a file entry the second value is a directory number counted from 1, with 0 for the
  // compilation directory. Index 1 gives /inc/b.h, and index 99 leaves the bare b.h. A prefix
  // ending in ".:" is cut from the compilation directory, while a colon at its very start is kept.
  const std::vector<name_case> cases = {
      {"a host name before the compilation directory", "host.:/src", {}, {{"a.c", 0}}, 1,
       "/src/a.c", {}},
      {"a compilation directory that starts with a colon", ":/src", {}, {{"a.c", 0}}, 1,
       ":/src/a.c", {}},
      {"a directory of the table", "/work", {"/inc"}, {{"b.h", 1}}, 1, "/inc/b.h", {}},
      {"a directory index past the table", "/work", {"/inc"}, {{"b.h", 99}}, 1, "b.h", {}},
      {"an absolute name", "/work", {}, {{"/abs/c.c", 0}}, 1, "/abs/c.c", {}},
      {"a drive letter", "/work", {}, {{"d:\\x.c", 0}}, 1, "d:\\x.c", {}},
      {"a file number past the table", "/work", {}, {{"a.c", 0}}, 5, "<unknown>",
       {"Dwarf Error: mangled line number section (bad file number)."}},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.what);
    lookup_unit l;
    // Must be set before image(), which opens the unit and writes its entry.
    l.u.comp_dir = c.comp_dir;
    l.lp.directories = c.directories;
    l.lp.files = c.files;
    // The file register starts at 1, so the opcode is needed only for another number.
    if (c.file_number != 1)
      l.lp.set_file(c.file_number);
    l.lp.set_address(0x1010);
    l.lp.copy();
    l.lp.advance_pc(0x10);
    l.lp.end_sequence();
    report_catcher reports;
    lookup_file lf = open_lookup("dwarf2_lookup_names", l.image());
    ASSERT_NE(lf.text, nullptr);
    answer a = lf.dwarf2(0x14);
    // A bad file number does not fail the lookup: the row still answers, with "<unknown>" for its
    // file and one report.
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.file, c.expected);
    EXPECT_EQ(caught_reports(), c.reports);
  }
}

TEST(dwarf2_nearest_line, an_extended_opcode_length_is_a_uleb128)
{
  lookup_unit l;
  // Set address with its length 5 written in two bytes.
  l.lp.program = dwarf2_bytes::u8(0) + "\x85" + std::string(1, '\0') + dwarf2_bytes::u8(2) +
                 dwarf2_bytes::u32(0x1010);
  l.lp.advance_line(6);
  l.lp.copy();
  l.lp.advance_pc(0x10);
  l.lp.end_sequence();
  lookup_file lf = open_lookup("dwarf2_lookup_uleb", l.image());
  ASSERT_NE(lf.text, nullptr);
  // The bytes 0x85 0x00 decode to 5: seven low bits of 5 with the continuation bit set, then 0.
  // Read as a plain byte, the length would be 133 and the address would be taken from the wrong
  // place. The line is 1 + 6.
  EXPECT_EQ(lf.dwarf2(0x14).line, 7u);
}

// ------------------------------------------------------------------ DWARF 1

// A unit "u.c" over [0x1000, 0x1100) with a global subroutine "f" over
// [0x1010, 0x1030), whose rows are given.
struct dwarf1_unit_image {
  dwarf1::writer w;
  bool with_stmt_list = true;
  std::vector<dwarf1::writer::row> rows = {{10, 0, 0x10}, {11, 0, 0x18}, {12, 0, 0x20}};
  // Any value but -1 is written as the table's length in place of the real one. The type is 64
  // bits wide so that 0x80000000 fits beside -1.
  std::int64_t line_length = -1;
  bool unit_sibling = true;

  std::string build()
  {
    using namespace dwarf1;
    // The table goes first because the unit's entry needs its offset.
    std::uint32_t line_at = w.line_table(0x1000, rows, line_length);
    w.begin(tag_compile_unit);
    // Reserves the sibling value, which is patched once the position after the unit's children is
    // known.
    std::size_t sibling = unit_sibling ? w.sibling() : 0;
    w.string(at_name, "u.c");
    w.addr(at_low_pc, 0x1000);
    w.addr(at_high_pc, 0x1100);
    if (with_stmt_list)
      w.data4(at_stmt_list, line_at);
    w.end();
    w.begin(tag_global_subroutine);
    std::size_t f_sibling = w.sibling();
    w.string(at_name, "f");
    w.addr(at_low_pc, 0x1010);
    w.addr(at_high_pc, 0x1030);
    w.end();
    // The function's sibling is the null entry that follows it; the unit's sibling, patched below,
    // is the position after that null entry.
    w.patch(f_sibling, w.here());
    w.null_entry();
    if (unit_sibling)
      w.patch(sibling, w.here());
    return w.elf();
  }
};

// The null entry closing the unit is the section's last: the walk over the
// unit's functions ends on an entry that ends at the section's end.
TEST(dwarf1_nearest_line, rows_functions_and_the_last_row)
{
  dwarf1_unit_image u;
  lookup_file lf = open_lookup("dwarf1_lookup_rows", u.build());
  ASSERT_NE(lf.text, nullptr);
  answer a = lf.dwarf1(0x12);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "u.c");
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 10u);
  // Offset 0x1c lies between the rows at 0x18 and 0x20, so the earlier row answers.
  EXPECT_EQ(lf.dwarf1(0x1c).line, 11u);
  // At the last row's address: no following row, so no line; the function
  // still covers it.
  a = lf.dwarf1(0x20);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.line, 0u);
  EXPECT_EQ(a.function, "f");
  // Outside the function and past the rows: nothing.
  EXPECT_FALSE(lf.dwarf1(0x40).found);
  // The unit's high pc is outside it.
  EXPECT_FALSE(lf.dwarf1(0x100).found);
}

TEST(dwarf1_nearest_line, a_unit_without_a_sibling_has_no_functions)
{
  dwarf1_unit_image u;
  // The unit's entry then says nothing of where its children end. The lines still answer, but no
  // function is found, although the entry for "f" is in the section.
  u.unit_sibling = false;
  lookup_file lf = open_lookup("dwarf1_lookup_at_end", u.build());
  ASSERT_NE(lf.text, nullptr);
  answer a = lf.dwarf1(0x12);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.line, 10u);
  EXPECT_EQ(a.function, "");
}

struct dwarf1_case {
  const char *what;
  std::function<void(dwarf1_unit_image &)> setup;
  bool found;
  unsigned line;
};

TEST(dwarf1_nearest_line, line_tables_of_every_length)
{
  const std::vector<dwarf1_case> cases = {
      {"a table of length 28 has two rows",
       [](dwarf1_unit_image &u) { u.line_length = 28; }, true, 10},
      {"a table of length below 8 has none, and the function answers",
       [](dwarf1_unit_image &u) { u.line_length = 7; }, true, 0},
      {"a length of 2^31 is cut at the section",
       [](dwarf1_unit_image &u) { u.line_length = 0x80000000; }, true, 0},
      {"a length past the section is cut at it",
       [](dwarf1_unit_image &u) { u.line_length = 0x7000; }, true, 10},
      {"without a statement list, nothing even inside a function",
       [](dwarf1_unit_image &u) { u.with_stmt_list = false; }, false, 0},
  };
  for (const dwarf1_case &c : cases) {
    SCOPED_TRACE(c.what);
    dwarf1_unit_image u;
    // Has to come before build(), which writes the fields into the image.
    c.setup(u);
    lookup_file lf = open_lookup("dwarf1_lookup_lengths", u.build());
    ASSERT_NE(lf.text, nullptr);
    answer a = lf.dwarf1(0x12);
    EXPECT_EQ(a.found, c.found);
    EXPECT_EQ(a.line, c.line);
    // Length 28 holds rows at 0x10 and 0x18 only.
    if (u.line_length == 28) {
      EXPECT_EQ(lf.dwarf1(0x1c).line, 0u);
    }
  }
}

// The cases are functions, so each image is built inside its own trace. Their sections are written
// by hand, since the damage lies in the entry's own bytes.
TEST(dwarf1_nearest_line, damaged_entries_fail_and_later_calls_fail_too)
{
  const std::vector<std::pair<const char *, std::function<std::string()>>> cases = {
      {"an entry of length 0",
       [] {
         dwarf1::writer w;
         // A walk that added this length to its position would never move on.
         w.debug = dwarf1::u32(0);
         return w.elf();
       }},
      {"an entry of length 3",
       [] {
         dwarf1::writer w;
         // Smaller than the four bytes of the length field itself.
         w.debug = dwarf1::u32(3) + dwarf1::u32(3);
         return w.elf();
       }},
      {"an entry past the section",
       [] {
         dwarf1::writer w;
         // Claims 0x100 bytes where only the length and the tag, six bytes, are present.
         w.debug = dwarf1::u32(0x100) + dwarf1::u16(dwarf1::tag_compile_unit);
         return w.elf();
       }},
      {"a block2 past its entry",
       [] {
         dwarf1::writer w;
         w.begin(dwarf1::tag_compile_unit);
         // The block's 16-bit length says 0x400, far more than the entry holds, so the reader must
         // check it against the entry's end before stepping over the block.
         w.debug += dwarf1::u16(dwarf1::at_subscr_data) + dwarf1::u16(0x400);
         w.end();
         return w.elf();
       }},
      {"a name without its NUL",
       [] {
         dwarf1::writer w;
         w.begin(dwarf1::tag_compile_unit);
         // The search for the terminating NUL has to stop at the end of the entry.
         w.debug += dwarf1::u16(dwarf1::at_name) + "abc";
         w.end();
         return w.elf();
       }},
      {"no .debug section",
       [] {
         elf_image_builder image;
         image.type = 2;
         // The text has the usual address and size, so offset 0x12 is in range and only the
         // debugging data is missing.
         image.add({.name = ".text", .type = 1, .flags = 6, .addr = 0x1000,
                    .data = std::string(0x100, '\x90')});
         return image.build();
       }},
  };
  for (const auto &[what, image] : cases) {
    SCOPED_TRACE(what);
    lookup_file lf = open_lookup("dwarf1_lookup_damaged", image());
    ASSERT_NE(lf.text, nullptr);
    EXPECT_FALSE(lf.dwarf1(0x12).found);
    // The second call meets whatever state the first failure left in the slot and must fail as
    // well.
    EXPECT_FALSE(lf.dwarf1(0x12).found);
  }
}

TEST(dwarf1_nearest_line, backward_and_outside_siblings_step_over_the_entry)
{
  for (std::uint32_t target : {0u, 0x7fffffffu}) {
    SCOPED_TRACE(target);
    dwarf1_unit_image u;
    // The returned image is dropped; the call is made to fill u.w, whose bytes are patched before
    // a new image is built. The patch offset is 4 bytes of length and 2 of tag, then 2 of
    // attribute name, which reaches the sibling's value at 8.
    u.build();
    // The unit's sibling points at itself, or far outside the section.
    u.w.patch(6 + 2, target);
    lookup_file lf = open_lookup("dwarf1_lookup_siblings", u.w.elf());
    ASSERT_NE(lf.text, nullptr);
    answer a = lf.dwarf1(0x12);
    // Following target 0 would lead back to this same entry without end, and 0x7fffffff would lead
    // out of the section. Both must be ignored in favour of the entry's own length.
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.line, 10u);
  }
}

TEST(dwarf1_nearest_line, the_elf_lookup_asks_dwarf_1_first)
{
  dwarf1_unit_image u;
  lookup_file lf = open_lookup("dwarf1_lookup_elf", u.build());
  ASSERT_NE(lf.text, nullptr);
  const char *file_name = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  ASSERT_TRUE(
      kaz_elf_nearest_line(lf.file.get(), lf.text, nullptr, 0x1c, &file_name, &function, &line));
  EXPECT_STREQ(file_name, "u.c");
  EXPECT_STREQ(function, "f");
  EXPECT_EQ(line, 11u);
}

// Sets the size field of section NAME's header in an ELF32 image.
void set_section_size(std::string &image, const std::string &name, std::uint32_t size)
{
  // memcpy avoids unaligned reads at arbitrary offsets. Values are taken in the host's byte order,
  // so host and image have to agree on it.
  auto word = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
  };
  auto half = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, image.data() + at, 2);
    return v;
  };
  // Fixed positions of the ELF32 header: the section header table's offset at 0x20, the number of
  // sections at 0x30, and the index of the section-name string table at 0x32. Each section header
  // takes 40 bytes.
  const std::uint32_t shoff = word(0x20);
  const std::size_t strtab = shoff + 40u * half(0x32);
  for (unsigned i = 0; i < half(0x30); ++i) {
    const std::size_t header = shoff + 40u * i;
    // A header begins with its name's offset in the string table, and the table's own file offset
    // is at byte 16 of its header. The size to overwrite is at byte 20.
    if (name == image.c_str() + word(strtab + 16) + word(header)) {
      std::memcpy(image.data() + header + 20, &size, 4);
      return;
    }
  }
  // FAIL records the failure and returns from this function only; the calling test goes on with
  // the unchanged image.
  FAIL() << "no section " << name;
}

// A debugging section whose header claims more than the whole file holds
// is refused before anything is allocated for it.
TEST(dwarf2_nearest_line, a_section_larger_than_its_file_is_refused)
{
  for (const char *section : {".debug_abbrev", ".debug_info", ".debug_line"}) {
    SCOPED_TRACE(section);
    // Catches the messages without comparing them; the test asks only that the lookup fails.
    report_catcher reports;
    lookup_unit l;
    std::string image = l.image();
    // About 2.7 GiB, far beyond the few sections of this image. Only the header's claim changes,
    // and the section's bytes stay as they were.
    set_section_size(image, section, 0xad000000u);
    lookup_file lf = open_lookup("dwarf2_lookup_huge", image);
    ASSERT_NE(lf.text, nullptr);
    EXPECT_FALSE(lf.dwarf2(0x10).found);
  }
}

}  // namespace
