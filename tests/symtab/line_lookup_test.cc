// The line of a pc and the code of a line over units built as a reader
// builds them: rows and their ends, ranges without lines, pcs before the
// first row, return addresses, the smallest covering unit, trampolines,
// lines without code and tables out of address order.

#include "symtab/line_locations.h"

#include "symtab/minsyms.h"
#include "symtab/unit_builder.h"

#include <gtest/gtest.h>

namespace {

class line_lookup_test : public unit_fixture {
protected:
  // prog.c over [0x1000, 0x1100): lines 10, 11 and 13, then a range
  // without lines from 0x1030; its function f covers [0x1000, 0x1030).
  symtab *build_prog(core_addr low = 0x1000)
  {
    unit_builder unit(file, "prog.c", low);
    function = unit.function("f", 0x1000);
    unit.close(0x1030);
    unit.line(10, 0x1000);
    unit.line(11, 0x1008);
    unit.line(13, 0x1010);
    unit.line(0, 0x1030);
    return unit.finish(0x1100);
  }

  symbol *function = nullptr;
};

TEST_F(line_lookup_test, rows_give_lines_and_the_next_row_ends_them)
{
  symtab *s = build_prog();
  EXPECT_EQ(symtab_for_pc(0x1008), s);
  struct case_row {
    core_addr pc;
    int line;
    core_addr start;
    core_addr end;
  };
  const case_row rows[] = {
      {0x1000, 10, 0x1000, 0x1008}, {0x1007, 10, 0x1000, 0x1008}, {0x1008, 11, 0x1008, 0x1010},
      {0x100f, 11, 0x1008, 0x1010}, {0x1010, 13, 0x1010, 0x1030}, {0x102f, 13, 0x1010, 0x1030},
  };
  for (const case_row &row : rows) {
    const line_location at = line_location_for_pc(row.pc, 0);
    EXPECT_EQ(at.symtab, s) << std::hex << row.pc;
    EXPECT_EQ(at.line, row.line) << std::hex << row.pc;
    EXPECT_EQ(at.pc, row.start) << std::hex << row.pc;
    EXPECT_EQ(at.end, row.end) << std::hex << row.pc;
  }
  // Past the line-0 row nothing is known but the pc.
  const line_location none = line_location_for_pc(0x1040, 0);
  EXPECT_EQ(none.symtab, nullptr);
  EXPECT_EQ(none.line, 0);
  EXPECT_EQ(none.pc, 0x1040u);
  // Outside every unit likewise.
  EXPECT_EQ(line_location_for_pc(0x1800, 0).pc, 0x1800u);
  EXPECT_EQ(symtab_for_pc(0x1800), nullptr);

  core_addr start = 0;
  core_addr end = 0;
  EXPECT_EQ(pc_range_of_line_at_pc(0x100a, &start, &end), 1);
  EXPECT_EQ(start, 0x1008u);
  EXPECT_EQ(end, 0x1010u);
}

TEST_F(line_lookup_test, return_addresses_belong_to_the_line_before)
{
  build_prog();
  // A call ending at 0x1008 returns to the start of line 11.
  EXPECT_EQ(line_location_for_pc(0x1008, 1).line, 10);
  // Where nothing covers it, the return address itself comes back.
  const line_location none = line_location_for_pc(0x1801, 1);
  EXPECT_EQ(none.line, 0);
  EXPECT_EQ(none.pc, 0x1801u);
}

TEST_F(line_lookup_test, a_pc_before_every_first_row_is_the_line_before_it)
{
  symtab *s = build_prog(0x0f00);
  const line_location early = line_location_for_pc(0x0f80, 0);
  EXPECT_EQ(early.symtab, s);
  EXPECT_EQ(early.line, 9);
  EXPECT_EQ(early.pc, 0x1100u);  // the global block's end, as the answer has always been
  EXPECT_EQ(early.end, 0x1000u);
}

TEST_F(line_lookup_test, the_smallest_unit_covering_a_pc_wins)
{
  {
    unit_builder outer(file, "outer.c", 0x1000);
    outer.line(1, 0x1000);
    outer.finish(0x2000);
  }
  unit_builder inner(file, "inner.c", 0x1400);
  inner.line(7, 0x1400);
  symtab *s = inner.finish(0x1500);
  EXPECT_EQ(symtab_for_pc(0x1450), s);
  EXPECT_EQ(line_location_for_pc(0x1450, 0).line, 7);
  EXPECT_STREQ(symtab_for_pc(0x1600)->filename, "outer.c");
}

TEST_F(line_lookup_test, lines_without_code_resolve_to_the_next_line_with_code)
{
  symtab *s = build_prog();
  int index = -1;
  int exact = -1;
  EXPECT_EQ(symtab_and_index_for_line(s, 11, &index, &exact), s);
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(s->linetable->item[index].pc, 0x1008u);
  EXPECT_EQ(symtab_and_index_for_line(s, 12, &index, &exact), s);
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(s->linetable->item[index].line, 13);
  EXPECT_EQ(symtab_and_index_for_line(s, 14, &index, &exact), nullptr);
  EXPECT_EQ(symtab_and_index_for_line(s, 0, &index, &exact), nullptr);

  core_addr pc = 1;
  EXPECT_EQ(pc_of_source_line(s, 12, &pc), 1);
  EXPECT_EQ(pc, 0x1010u);
  EXPECT_EQ(pc_of_source_line(nullptr, 12, &pc), 0);
  EXPECT_EQ(pc, 0u);

  // Line 12 has no code of its own: an empty range where 13 begins.
  line_location twelve{};
  twelve.symtab = s;
  twelve.line = 12;
  core_addr start = 0;
  core_addr end = 0;
  EXPECT_EQ(pc_range_of_line_location(twelve, &start, &end), 1);
  EXPECT_EQ(start, 0x1010u);
  EXPECT_EQ(end, 0x1010u);
  twelve.line = 13;
  EXPECT_EQ(pc_range_of_line_location(twelve, &start, &end), 1);
  EXPECT_EQ(end, 0x1030u);
  twelve.line = 40;
  EXPECT_EQ(pc_range_of_line_location(twelve, &start, &end), 0);
}

TEST_F(line_lookup_test, tables_out_of_address_order_are_read_row_by_row)
{
  unit_builder unit(file, "scrambled.c", 0x1000);
  unit.line(20, 0x1040);
  unit.line(21, 0x1048);
  unit.line(0, 0x1050);
  unit.line(5, 0x1000);
  unit.line(6, 0x1010);
  unit.line(0, 0x1020);
  symtab *s = unit.finish(0x1100);
  ASSERT_EQ(s->linetable->sorted_by_pc, 0);
  // The first row above the pc ends the search, as in any table: a pc of
  // the second sequence is taken to lie before the table's first row.
  EXPECT_EQ(line_location_for_pc(0x1044, 0).line, 20);
  const line_location early = line_location_for_pc(0x1004, 0);
  EXPECT_EQ(early.line, 19);
  EXPECT_EQ(early.end, 0x1040u);
}

TEST_F(line_lookup_test, a_trampoline_has_the_line_of_its_function)
{
  symtab *s = build_prog();
  begin_minimal_symbol_collection();
  add_minimal_symbol("f", 0x1000, msym_text, file);
  add_minimal_symbol("f", 0x1050, msym_trampoline, file);
  install_collected_minimal_symbols(file);
  const line_location at = line_location_for_pc(0x1050, 0);
  EXPECT_EQ(at.symtab, s);
  EXPECT_EQ(at.line, 10);
}

TEST_F(line_lookup_test, psymtabs_and_function_psymbols_at_a_pc)
{
  psymtab *p = psymtab_maker::make(file, "lazy.c", 0x1000, 0x1100,
                                   {{"g", 0x1040}, {"f", 0x1000}}, [&] { return build_prog(); });
  EXPECT_EQ(psymtab_for_pc(0x1050), p);
  EXPECT_EQ(psymtab_for_pc(0x1100), nullptr);
  EXPECT_STREQ(psymbol_for_pc(p, 0x1050)->name, "g");
  EXPECT_STREQ(psymbol_for_pc(p, 0x1008)->name, "f");
  // The symtab of a pc reads the psymtab in.
  symtab *s = symtab_for_pc(0x1008);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p->readin, 1);
  EXPECT_EQ(line_location_for_pc(0x1008, 0).line, 11);
}

}  // namespace

// The function psymbol at a pc against the walk over the psymtab's slices
// that defines it: the last function at or below the pc wins, the first
// met of equal addresses, none below textlow, and the last of those at 0
// in a psymtab that starts at 0.
TEST_F(line_lookup_test, the_function_psymbol_at_a_pc_is_that_of_the_walk)
{
  struct layout {
    const char *name;
    core_addr low;
    std::vector<std::pair<const char *, core_addr>> functions;
  };
  const layout layouts[] = {
      {"ties.c", 0x1010, {{"b", 0x1020}, {"a", 0x1020}, {"c", 0x1008}, {"d", 0x1040}, {"e", 0x1010}}},
      {"zero.c", 0, {{"z1", 0}, {"z2", 0}, {"z3", 0}, {"y", 0x10}}},
      {"only_zero.c", 0, {{"z1", 0}, {"z2", 0}}},
      {"empty.c", 0x1000, {}},
  };
  for (const layout &l : layouts) {
    SCOPED_TRACE(l.name);
    psymtab *p = psymtab_maker::make(file, l.name, l.low, 0x1100, l.functions, [] { return nullptr; });
    auto walk = [&](core_addr pc) -> psymbol * {
      psymbol *best = nullptr;
      core_addr best_pc = p->textlow != 0 ? p->textlow - 1 : 0;
      psymbol **globals = file->global_psymbols.list + p->globals_offset;
      for (int i = 0; i < p->n_global_syms; ++i) {
        psymbol *c = globals[i];
        const core_addr a = c->value.address;
        if (a <= pc && (a > best_pc || (a == 0 && p->textlow == 0 && best_pc == 0))) {
          best = c;
          best_pc = a;
        }
      }
      return best;
    };
    for (core_addr pc = 0; pc < 0x1060; pc += pc < 0x20 || pc >= 0x1000 ? 1 : 0x100)
      EXPECT_EQ(psymbol_for_pc_in_section(p, pc, nullptr), walk(pc)) << std::hex << pc;
  }
}
