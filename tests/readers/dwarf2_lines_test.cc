// The line-number program: every fixture's rows against llvm-dwarfdump
// --debug-line, then crafted programs for the opcodes, the first row of a
// function, file and directory numbers, unknown extended opcodes and the
// headers the state machine cannot run.

#include "readers/dwarf2_oracle.h"
#include "readers/dwarf2_test_support.h"
#include "symtab/line_locations.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

using namespace dwarf2_bytes;

struct row {
  std::string file;
  core_addr address;
  int line;
  bool operator<(const row &o) const
  {
    return std::tie(file, address, line) < std::tie(o.file, o.address, o.line);
  }
  bool operator==(const row &o) const
  {
    return std::tie(file, address, line) == std::tie(o.file, o.address, o.line);
  }
};

std::ostream &operator<<(std::ostream &os, const row &r)
{
  return os << r.file << ":" << r.line << "@0x" << std::hex << r.address << std::dec;
}

// The rows of every symtab of FILE; FILE_NAMES keeps their files.
std::vector<row> rows_of(const objfile *file, bool file_names = true)
{
  std::vector<row> rows;
  for (symtab *st = file->symtabs; st != nullptr; st = st->next)
    if (st->linetable != nullptr)
      for (int i = 0; i < st->linetable->nitems; i++)
        rows.push_back({file_names ? st->filename : "", st->linetable->item[i].pc,
                        st->linetable->item[i].line});
  std::sort(rows.begin(), rows.end());
  return rows;
}

class dwarf2_lines_test : public dwarf2_test {
protected:
  void SetUp() override
  {
    dwarf2_test::SetUp();
    // The assembler's units are asm units.
    languages.add(language_asm, "asm");
  }
  test_language languages;

  // Loads a unit over the builder's text with functions F [0x1010, 0x1040)
  // and G [0x1040, 0x1080), whose line program is PROGRAM; reads it in.
  objfile *load_program(const std::string &program, const std::string &unit_name = "t.c")
  {
    crafted_unit u(true);
    u.name = unit_name;
    unsigned fn = u.b.add_function_abbrev();
    u.open();
    u.b.function(fn, "f", 0x1010, 0x1040);
    u.b.function(fn, "g", 0x1040, 0x1080);
    u.close();
    u.b.line = program;
    std::string load_error = load_image(u.b.elf());
    EXPECT_EQ(load_error, "");
    expand(object_files, unit_name);
    return object_files;
  }
};

TEST_F(dwarf2_lines_test, every_fixtures_rows_are_llvm_dwarfdumps)
{
  for (const char *fixture : {"dwarf2_prog", "dwarf2_prog_gcc", "dwarf2_two_units",
                              "dwarf2_inline_o2", "dwarf2_discriminator"}) {
    SCOPED_TRACE(fixture);
    std::string path = dwarf2_fixture(fixture);
    objfile *file = load_ok(path, objfile_flag_read_now);
    ASSERT_NE(file, nullptr);
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      EXPECT_TRUE(p->readin) << p->filename;
    std::vector<row> expected;
    for (const oracle_row &r : oracle_line_rows(path))
      expected.push_back({"", r.address, r.end_sequence ? 0 : r.line});
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(rows_of(file, false), expected);
    // The discriminator is an extended opcode of a later standard.
    EXPECT_EQ(warned("mangled .debug_line section"),
              std::string(fixture) == "dwarf2_discriminator");
    destroy_all_objfiles();
  }
}

// With opcode_base 13, line_range 14 and line_base -5: constant-add-pc
// moves 17, special opcode 75 moves 4 and one line.
TEST_F(dwarf2_lines_test, special_opcodes_and_the_constant_advance)
{
  line_program_builder lp;
  lp.opcode_base = 13;
  lp.standard_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  lp.set_address(0x1010);
  lp.copy();
  lp.program += u8(8);  // const add pc
  lp.copy();
  lp.special(75);
  lp.advance_pc(3);
  lp.advance_line(10);
  lp.copy();
  lp.program += u8(9) + u16(0x10);  // fixed advance pc
  lp.copy();
  lp.end_sequence();
  objfile *file = load_program(lp.bytes());
  EXPECT_EQ(rows_of(file), (std::vector<row>{{"a.c", 0x1010, 1},
                                            {"a.c", 0x1021, 1},
                                            {"a.c", 0x1025, 2},
                                            {"a.c", 0x1028, 12},
                                            {"a.c", 0x1038, 0},
                                            {"a.c", 0x1038, 12}}));
}

TEST_F(dwarf2_lines_test, a_sequence_starting_inside_a_function_moves_to_its_entry)
{
  line_program_builder lp;
  lp.set_address(0x1018);
  lp.copy();
  lp.advance_pc(8);
  lp.copy();
  lp.end_sequence();
  objfile *file = load_program(lp.bytes());
  EXPECT_TRUE(warned("misplaced first line number at 0x1018 for 'f'")) << captured_err();
  // The address goes on from the entry.
  EXPECT_EQ(rows_of(file), (std::vector<row>{{"a.c", 0x1010, 1}, {"a.c", 0x1018, 0},
                                            {"a.c", 0x1018, 1}}));
}

// Each sequence starts again at file 1, line 1, address 0; a set-file to a
// file the table lacks keeps the current file; a directory number past the
// table takes the compilation directory.
TEST_F(dwarf2_lines_test, sequences_files_and_directories)
{
  line_program_builder lp;
  lp.directories = {"/inc"};
  lp.files = {{"a.c", 0}, {"b.h", 1}, {"c.h", 7}};
  lp.set_address(0x1010);
  lp.copy();
  lp.set_file(2);
  lp.advance_line(4);
  lp.special(lp.opcode_base + 14 * 2 + 4);  // 2 bytes on, one line back
  lp.set_file(99);
  lp.advance_pc(2);
  lp.copy();
  lp.end_sequence();
  lp.set_address(0x1040);
  lp.copy();
  lp.set_file(3);
  lp.advance_pc(4);
  lp.copy();
  lp.end_sequence();
  objfile *file = load_program(lp.bytes());
  EXPECT_EQ(rows_of(file), (std::vector<row>{{"a.c", 0x1010, 1},
                                            {"a.c", 0x1040, 1},
                                            {"b.h", 0x1012, 4},
                                            {"b.h", 0x1014, 0},
                                            {"b.h", 0x1014, 4},
                                            {"c.h", 0x1044, 0},
                                            {"c.h", 0x1044, 1}}));
  EXPECT_TRUE(warned("line program names file 99, which its file table lacks"));
  EXPECT_TRUE(warned("line program file 'c.h' names directory 7, which its table lacks"));
  for (symtab *st = file->symtabs; st != nullptr; st = st->next) {
    std::string name = st->filename;
    if (name == "b.h") {
      EXPECT_STREQ(st->dirname, "/inc");
    } else if (name == "c.h") {
      EXPECT_STREQ(st->dirname, "/work");
    }
  }
}

// An extended opcode the reader does not know is skipped by its length,
// with a complaint, and the rows after it are kept; a standard opcode it
// does not know skips the operands its length gives.
TEST_F(dwarf2_lines_test, unknown_opcodes_are_skipped_by_their_lengths)
{
  line_program_builder lp;
  lp.opcode_base = 12;
  lp.standard_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1};  // opcode 11: one operand
  lp.set_address(0x1010);
  lp.copy();
  lp.program += u8(0) + uleb(3) + u8(0x80) + u8(0xaa) + u8(0xbb);  // unknown, 2 operand bytes
  lp.advance_pc(4);
  lp.copy();
  lp.program += u8(11) + uleb(300);  // unknown standard opcode
  lp.advance_pc(4);
  lp.copy();
  lp.end_sequence();
  objfile *file = load_program(lp.bytes());
  EXPECT_TRUE(warned("mangled .debug_line section"));
  EXPECT_EQ(rows_of(file), (std::vector<row>{{"a.c", 0x1010, 1}, {"a.c", 0x1014, 1},
                                            {"a.c", 0x1018, 0}, {"a.c", 0x1018, 1}}));
}

// Headers the machine cannot run give no line table, and the unit's
// symbols stay; a program without its end stops where its length does.
TEST_F(dwarf2_lines_test, damaged_headers_and_unended_programs)
{
  struct header_case {
    const char *name;
    std::function<void(line_program_builder &)> damage;
    std::string complaint;
  };
  const header_case cases[] = {
      {"line_range_0", [](line_program_builder &lp) { lp.line_range = 0; },
       "line number info header doesn't fit in `.debug_line' section"},
      {"opcode_base_0", [](line_program_builder &lp) { lp.opcode_base = 0; },
       "line number info header doesn't fit in `.debug_line' section"},
  };
  for (const header_case &c : cases) {
    SCOPED_TRACE(c.name);
    line_program_builder lp;
    lp.set_address(0x1010);
    lp.copy();
    lp.end_sequence();
    c.damage(lp);
    clear_captured();
    objfile *file = load_program(lp.bytes());
    EXPECT_TRUE(warned(c.complaint)) << captured_err();
    EXPECT_EQ(rows_of(file), std::vector<row>{});
    EXPECT_NE(function_block(file->symtabs, "f"), nullptr);
    destroy_all_objfiles();
  }

  // The unit's program lacks its end; the bytes after it are another
  // program's, which its length keeps out.
  line_program_builder unended;
  unended.set_address(0x1010);
  unended.copy();
  line_program_builder other;
  other.set_address(0x1050);
  other.copy();
  other.end_sequence();
  objfile *file = load_program(unended.bytes() + other.bytes());
  EXPECT_EQ(rows_of(file), (std::vector<row>{{"a.c", 0x1010, 1}}));
  destroy_all_objfiles();

  // The statement list must lie in .debug_line, which must be there.
  file = load_program(std::string(3, '\0'));
  EXPECT_TRUE(warned("statement list doesn't fit in .debug_line section"));
  destroy_all_objfiles();
  clear_captured();
  file = load_program("");
  EXPECT_TRUE(warned("missing .debug_line section"));
  EXPECT_NE(function_block(file->symtabs, "g"), nullptr);
}

// Every question by pc or by line answers over line programs that are
// damaged or odd (only those that read the code, which these programs do
// not have, may fail): none of them crashes, and a line is only ever
// reported with its symtab.
TEST_F(dwarf2_lines_test, pc_and_line_queries_survive_damaged_line_programs)
{
  struct damaged_case {
    const char *name;
    std::function<void(line_program_builder &)> write;
  };
  const damaged_case cases[] = {
      {"unrunnable header", [](line_program_builder &lp) {
         lp.set_address(0x1010);
         lp.copy();
         lp.end_sequence();
         lp.line_range = 0;
       }},
      {"no end of sequence", [](line_program_builder &lp) {
         lp.set_address(0x1010);
         lp.copy();
         lp.advance_pc(8);
         lp.copy();
       }},
      {"rows going backwards", [](line_program_builder &lp) {
         lp.set_address(0x1030);
         lp.copy();
         lp.set_address(0x1010);
         lp.advance_line(4);
         lp.copy();
         lp.set_address(0x1020);
         lp.end_sequence();
       }},
      {"only line 0", [](line_program_builder &lp) {
         lp.set_address(0x1010);
         lp.advance_line(-1);
         lp.copy();
         lp.advance_pc(0x30);
         lp.end_sequence();
       }},
      {"negative and huge lines", [](line_program_builder &lp) {
         lp.set_address(0x1010);
         lp.advance_line(-100);
         lp.copy();
         lp.advance_line(0x7ffffff0);
         lp.advance_pc(4);
         lp.copy();
         lp.end_sequence();
       }},
      {"rows wrapping past the top address", [](line_program_builder &lp) {
         lp.set_address(0xfffffff0);
         lp.copy();
         lp.advance_pc(0x20);
         lp.copy();
         lp.end_sequence();
       }},
      {"rows outside the unit", [](line_program_builder &lp) {
         lp.set_address(0x5000);
         lp.copy();
         lp.advance_pc(0x10);
         lp.end_sequence();
       }},
      {"an empty sequence", [](line_program_builder &lp) { lp.end_sequence(); }},
  };
  std::vector<core_addr> pcs = {0, 1, 0x5000, 0x5008, 0xffffffef, 0xfffffff0, 0xffffffff};
  for (core_addr pc = 0xff8; pc < 0x1090; pc++)
    pcs.push_back(pc);
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.name);
    line_program_builder lp;
    c.write(lp);
    objfile *file = load_program(lp.bytes());
    ASSERT_NE(file, nullptr);
    for (core_addr pc : pcs)
      for (int not_current : {0, 1}) {
        const line_location at = line_location_for_pc(pc, not_current);
        if (at.line != 0) {
          EXPECT_NE(at.symtab, nullptr) << std::hex << pc;
        }
        core_addr start = 0, end = 0;
        pc_range_of_line_at_pc(pc, &start, &end);
        pc_range_of_line_location(at, &start, &end);
        symtab_for_pc(pc);
        psymbol_for_pc(nullptr, pc);
        // The prologue analysis reads the code, which is not there.
        catch_kind([&] { pc_is_in_prologue(pc, 0); });
      }
    for (symtab *st = file->symtabs; st != nullptr; st = st->next)
      for (int line : {-1, 0, 1, 2, 5, 0x7fffffff}) {
        int index = -1;
        int exact = 0;
        if (symtab *found = symtab_and_index_for_line(st, line, &index, &exact)) {
          ASSERT_NE(found->linetable, nullptr);
          EXPECT_GE(index, 0);
          EXPECT_LT(index, found->linetable->nitems);
        }
        core_addr pc = 0;
        pc_of_source_line(st, line, &pc);
      }
    for (const char *name : {"f", "g"})
      if (block *b = function_block(file->symtabs, name))
        for (int skip : {0, 1})
          catch_kind([&] { function_start_location(b->function, skip); });
    destroy_all_objfiles();
  }
}

// Names that begin with a slash, a backslash or a drive letter are taken
// as they are; a bare name under a directory joins the unit's subfile of
// that directory and name in any letter case.
TEST_F(dwarf2_lines_test, file_names_find_their_subfiles)
{
  line_program_builder lp;
  lp.directories = {"Dir"};
  lp.files = {{"main.c", 0}, {"/abs/x.h", 0}, {"C:win.h", 0}, {"\\share\\y.h", 0}, {"a.c", 1}};
  lp.set_address(0x1010);
  lp.copy();
  for (unsigned number : {2u, 3u, 4u, 5u}) {
    lp.set_file(number);
    lp.advance_pc(2);
    lp.copy();
  }
  lp.end_sequence();
  objfile *file = load_program(lp.bytes(), "dir/A.C");
  std::vector<std::string> names;
  for (symtab *st = file->symtabs; st != nullptr; st = st->next)
    if (st->linetable != nullptr)
      names.push_back(st->filename);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/abs/x.h", "C:win.h", "\\share\\y.h", "dir/A.C",
                                             "main.c"}));
}

}  // namespace
