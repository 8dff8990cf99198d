// Pc and line mapping, lookup and symbol values on clang-built DWARF 2
// programs: lines against llvm-dwarfdump --lookup, return addresses,
// function starts after the prologue, lines without code; a unit read in
// by name, statics against globals, opaque types, file names; variables
// read from the program's memory and from a frame.

#include "program_fixture.h"

#include "arch/arch.h"
#include "common/external_tools.h"
#include "languages/languages.h"
#include "symtab/buildsym.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbol_values.h"
#include "values/builtin_types.h"
#include "values/types.h"

#include <cstdlib>
#include <map>
#include "common/test_regex.h"

namespace {

// Compares the symbol reader's answers on compiled fixture programs with an outside tool or with
// known facts of their sources. Each test loads one program through the base fixture, which also
// discards values, frames and objfiles afterwards. Addresses come from minimal symbols and are
// then fed to the line and block lookups, while the symbols found supply blocks for scoped lookups
// and values to read. The line numbers, constants and field counts expected here are tied to the
// fixture sources and must change with them.
class program_lookup_test : public program_fixture {
protected:
  // Looks through the minimal symbols without naming an objfile. A missing name is reported as a
  // test failure and gives 0, so the test carries on instead of following a null pointer.
  static core_addr address_of(const char *name)
  {
    const minimal_symbol *m = find_minimal_symbol(name, nullptr, nullptr);
    EXPECT_NE(m, nullptr) << name;
    return m != nullptr ? msymbol_address(m) : 0;
  }

  // Without a scope the search has no block to start from; with one, names visible from that block
  // come first. The result may be a function or a constant too, as both share the variable
  // namespace.
  static symbol *variable(const char *name, const block *scope = nullptr)
  {
    return find_symbol(name, scope, var_namespace, nullptr, nullptr);
  }
};

// The lines llvm-dwarfdump --lookup reports for the addresses LOW .. HIGH - 1
// of PROGRAM, by address (0 when it reports none).  One dump per address,
// run eight at a time; each answer is written in one piece, so that the
// parallel runs do not mix their lines.
std::map<core_addr, int> oracle_lines(const std::string &program, core_addr low, core_addr high)
{
  std::map<core_addr, int> lines;
  char range[64];
  // seq includes its upper bound, so the exclusive end is lowered by one.
  std::snprintf(range, sizeof range, "seq %u %u", low, high - 1);
  const std::string command =
      std::string(range) + " | xargs -P 8 -I{} sh -c 'echo \"{} $(llvm-dwarfdump --lookup={} " +
      program + " | grep \"^Line info\")\"'";
  static const std::regex row("^([0-9]+) (Line info: file '[^']*', line ([0-9]+),)?");
  for (const std::string &line : output_lines(command)) {
    std::smatch match;
    if (std::regex_search(line, match, row))
      lines[static_cast<core_addr>(std::strtoul(match[1].str().c_str(), nullptr, 10))] =
          match[3].matched ? std::atoi(match[3].str().c_str()) : 0;
  }
  return lines;
}

TEST_F(program_lookup_test, every_covered_address_has_the_oracles_line)
{
  if (find_on_path("llvm-dwarfdump").empty())
    GTEST_SKIP() << "llvm-dwarfdump not on PATH";
  objfile *file = load("lookup_prog");
  ASSERT_NE(file, nullptr);
  const kaz_section *text = nullptr;
  for (kaz_section *s = file->obkaz->section_list; s != nullptr; s = s->next_section)
    if (std::string(s->section_name) == ".text")
      text = s;
  ASSERT_NE(text, nullptr);
  const core_addr end = text->section_vma + text->stored_size;
  const std::map<core_addr, int> expected_lines =
      oracle_lines(fixture_program("lookup_prog"), text->section_vma, end);
  // One answer per byte of .text is required. The loop below uses at(), which would throw for an
  // address the tool had skipped.
  ASSERT_EQ(expected_lines.size(), text->stored_size);
  int compared = 0;
  for (core_addr pc = text->section_vma; pc < end; pc++) {
    const int expected = expected_lines.at(pc);
    const line_location at = line_location_for_pc(pc, 0);
    if (expected == 0) {
      EXPECT_EQ(at.line, 0) << std::hex << pc;
      continue;
    }
    EXPECT_EQ(at.line, expected) << std::hex << pc;
    ASSERT_NE(at.symtab, nullptr);
    EXPECT_STREQ(at.symtab->filename, "prog.c");
    // The row returned must contain the pc: its start is inclusive and its end exclusive.
    EXPECT_LE(at.pc, pc);
    EXPECT_GT(at.end, pc);
    compared++;
  }
  // Keeps the test from passing emptily if most addresses had no line at all.
  EXPECT_GT(compared, 80);
}

TEST_F(program_lookup_test, return_addresses_prologues_and_lines_without_code)
{
  objfile *file = load("lookup_prog");
  ASSERT_NE(file, nullptr);
  const core_addr add = address_of("add");
  const core_addr main_start = address_of("main");

  symbol *add_symbol = variable("add");
  ASSERT_NE(add_symbol, nullptr);
  const line_location body = function_start_location(add_symbol, 1);
  EXPECT_EQ(body.line, 19);
  // The location after the prologue must be the start of a line table row, so looking its pc up
  // again gives the same pc.
  EXPECT_EQ(line_location_for_pc(body.pc, 0).pc, body.pc);  // at its first row
  EXPECT_GT(body.pc, add);
  const line_location entry = function_start_location(add_symbol, 0);
  EXPECT_EQ(entry.pc, add);
  EXPECT_EQ(entry.line, 17);
  EXPECT_EQ(pc_is_in_prologue(add, 0), 1);
  EXPECT_EQ(pc_is_in_prologue(body.pc, 0), 0);

  // The return address of main's call of add: with the flag, the call's
  // line.  The call is found in the code itself (e8 and a displacement).
  core_addr return_address = 0;
  // Searches the first 0x40 bytes of main one byte at a time, as instruction boundaries are not
  // known here. Requiring the target to be add rules out a chance e8 byte.
  for (core_addr pc = main_start; pc < main_start + 0x40 && return_address == 0; pc++) {
    unsigned char insn[5];
    read_memory_checked(pc, insn, 5);
    // The displacement is stored lowest byte first. The top byte is made unsigned before the
    // shift, so that it does not run into the sign bit of an int.
    const std::int32_t displacement = static_cast<std::int32_t>(
        insn[1] | insn[2] << 8 | insn[3] << 16 | static_cast<std::uint32_t>(insn[4]) << 24);
    // The displacement counts from the next instruction, five bytes on. A call at 0x1100 with
    // displacement -0x50 goes to 0x1105 - 0x50 = 0x10b5.
    if (insn[0] == 0xe8 && pc + 5 + static_cast<core_addr>(displacement) == add)
      return_address = pc + 5;
  }
  ASSERT_NE(return_address, 0u);
  EXPECT_EQ(line_location_for_pc(return_address, 1).line, 27);
  symtab *prog = find_symtab_by_file_name("prog.c");
  ASSERT_NE(prog, nullptr);
  core_addr line28 = 0;
  ASSERT_EQ(pc_of_source_line(prog, 28, &line28), 1);
  EXPECT_EQ(line_location_for_pc(line28, 0).line, 28);
  EXPECT_EQ(line_location_for_pc(line28, 1).line, 27);

  // Lines 18 and 26 have no code: the next lines with code, inexact.
  for (auto [line, next] : {std::pair{18, 19}, std::pair{26, 27}}) {
    int index = 0;
    // Starts as 1, so the 0 expected below must have been written by the call.
    int exact = 1;
    symtab *s = symtab_and_index_for_line(prog, line, &index, &exact);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(s->linetable->item[index].line, next);
  }
}

TEST_F(program_lookup_test, a_name_reads_its_unit_in_once)
{
  objfile *file = load("lookup_prog");
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "prog.c");
  ASSERT_NE(p, nullptr);
  // Loading makes just the partial symtab; the full one must wait for the first lookup that needs
  // it.
  EXPECT_FALSE(p->readin);
  symtab *found_in = nullptr;
  symbol *add = find_symbol("add", nullptr, var_namespace, nullptr, &found_in);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->aclass, loc_block);
  EXPECT_TRUE(p->readin);
  ASSERT_NE(found_in, nullptr);
  EXPECT_STREQ(found_in->filename, "prog.c");
  // Taken after the first read-in, so a repeated read by the lookups below would raise the count.
  const int symtabs = symtab_count(file);
  EXPECT_EQ(variable("add"), add);
  EXPECT_EQ(variable("main")->aclass, loc_block);
  EXPECT_EQ(symtab_count(file), symtabs);

  const case_setting saved = case_sensitivity_setting;
  case_sensitivity_setting = case_off;
  symbol *counter = variable("COUNTER");
  // Restored before the assertion, because a failing ASSERT returns at once and would leave the
  // setting changed for later tests.
  case_sensitivity_setting = saved;
  ASSERT_NE(counter, nullptr);
  EXPECT_STREQ(counter->name, "counter");
  // The setting is back to its old value here, so this match does not depend on having switched
  // case off.
  EXPECT_EQ(find_symtab_by_file_name("PROG.C"), found_in);
}

TEST_F(program_lookup_test, statics_opaque_types_and_file_names_across_two_units)
{
  objfile *file = load("lookup_two_units");
  ASSERT_NE(file, nullptr);
  symtab *sub = find_symtab_by_file_name("x.c");
  ASSERT_NE(sub, nullptr);
  // A bare file name finds a symtab that was recorded with a directory in front.
  EXPECT_STREQ(sub->filename, "sub/x.c");
  symtab *main_unit = find_symtab_by_file_name("two_main.c");
  ASSERT_NE(main_unit, nullptr);

  // Blocks from a function in each unit give the lookups their viewpoint, since both units have a
  // variable called v.
  const block *in_sub = innermost_block_at_pc(address_of("use_static"));
  const block *in_main = innermost_block_at_pc(address_of("main"));
  ASSERT_NE(in_sub, nullptr);
  ASSERT_NE(in_main, nullptr);
  symbol *static_v = variable("v", in_sub);
  symbol *global_v = variable("v", in_main);
  ASSERT_NE(static_v, nullptr);
  ASSERT_NE(global_v, nullptr);
  EXPECT_NE(static_v, global_v);
  // Without a scope the global must win, although a static of the same name exists in the other
  // unit.
  EXPECT_EQ(variable("v"), global_v);
  EXPECT_NE(static_v->value.address, global_v->value.address);

  type *complete = find_complete_type_definition("node");
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(type_nfields(complete), 2);
  // The declaring unit's pointer sees the definition.
  symbol *head = variable("list_head", in_main);
  ASSERT_NE(head, nullptr);
  // Typedefs are resolved on both sides of the pointer, so that an opaque node is replaced by its
  // full definition with two fields.
  type *pointed = resolve_typedef(type_target(resolve_typedef(head->type)));
  EXPECT_EQ(type_nfields(pointed), 2);
}

TEST_F(program_lookup_test, an_inner_local_shadows_a_parameter)
{
  objfile *file = load("lookup_shadow");
  ASSERT_NE(file, nullptr);
  symbol *shadow = variable("shadow");
  ASSERT_NE(shadow, nullptr);
  const block *body = shadow->value.block;
  const block *inner = nullptr;
  int index = 0;
  blockvector *bv = blockvector_at_pc(body->start, &index);
  ASSERT_NE(bv, nullptr);
  // The inner block is recognised by its superblock, which must be the body of the function
  // itself.
  for (int i = 0; i < bv->nblocks; i++)
    if (bv->blocks[i]->superblock == body)
      inner = bv->blocks[i];
  ASSERT_NE(inner, nullptr);
  symbol *in_inner = variable("x", inner);
  // This lookup has to come second, because the check at the end expects last_found_block to hold
  // the block of the latest search.
  symbol *in_body = variable("x", body);
  ASSERT_NE(in_inner, nullptr);
  ASSERT_NE(in_body, nullptr);
  EXPECT_NE(in_inner, in_body);
  EXPECT_TRUE(is_argument_class(in_body->aclass));
  EXPECT_FALSE(is_argument_class(in_inner->aclass));
  EXPECT_EQ(last_found_block, body);
}

TEST_F(program_lookup_test, variables_read_from_the_programs_memory_and_a_frame)
{
  objfile *file = load("lookup_prog");
  ASSERT_NE(file, nullptr);

  value_object *counter = symbol_value_by_class(variable("counter"), nullptr);
  EXPECT_EQ(counter->lval_kind, lv_memory);
  // A lazy value has an address but no contents yet. This is checked before the conversion to an
  // integer, which needs the contents.
  EXPECT_TRUE(counter->lazy);
  EXPECT_EQ(value_to_integer(counter), 7);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(variable("hidden"), nullptr)), 3);
  // An enumerator is a constant, so its value is not tied to any place in memory.
  value_object *green = symbol_value_by_class(variable("GREEN"), nullptr);
  EXPECT_EQ(green->lval_kind, lv_none);
  EXPECT_EQ(value_to_integer(green), 5);

  value_object *fl = symbol_value_by_class(variable("fl"), nullptr);
  ASSERT_EQ(type_nfields(resolve_typedef(fl->type)), 3);
  EXPECT_EQ(value_to_integer(field_value(fl, 0)), 5);
  EXPECT_EQ(value_to_integer(field_value(fl, 1)), 17);
  // The negative field shows that the sign survives the extraction.
  EXPECT_EQ(value_to_integer(field_value(fl, 2)), -2);

  const block *body = variable("add")->value.block;
  symbol *a = variable("a", body);
  symbol *b = variable("b", body);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Without a program neither has a value nor an address.
  EXPECT_EQ(symbol_value_by_class(a, nullptr), nullptr);
  EXPECT_EQ(symbol_value_by_class(b, nullptr), nullptr);
  catch_kind([&] { locate_var_value(a, nullptr); });
  EXPECT_EQ(last_error(), "Address of \"a\" is unknown.");

  // A frame of add whose ebp lies 8 bytes below the words 2 and 3.
  test_target program;
  program.set_register(5, 0xbfff0000);
  // The saved ebp and the return address fill the 8 bytes at ebp, so a is at 0xbfff0008 and b at
  // 0xbfff000c, each stored lowest byte first.
  program.set_memory(0xbfff0008, {2, 0, 0, 0, 3, 0, 0, 0});
  // The pc lies inside add, so that the frame belongs to the function whose parameters are read.
  frame_record *frame = made_frame(body->start + 8, 0xbfff0000);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(a, frame)), 2);
  EXPECT_EQ(value_to_integer(symbol_value_by_class(b, frame)), 3);
}

}  // namespace
