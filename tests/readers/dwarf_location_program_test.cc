// DWARF locations on a real program: every location and frame base of
// prog's computed symbols is the expression llvm-dwarfdump prints (which
// also checks the tests' assembler), and in a frame of add the local sum
// reads its word below the frame pointer through the function's own frame
// base.

#include "readers/dwarf2_oracle.h"
#include "readers/dwarf2_test_support.h"
#include "readers/dwarf_expr_assembler.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/made_frames.h"
#include "exec/test_target.h"
#include "core/ui_file.h"
#include "readers/dwarf_location.h"
#include "values/value_object.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using dwarf_expr_assembly::assemble;

class dwarf_location_program_test : public dwarf2_test {
protected:
  void TearDown() override
  {
    free_all_chained_values();
    discard_frame_chain();
    target.reset();
    dwarf2_test::TearDown();
  }

  // The program's registers and memory.
  std::unique_ptr<test_target> target;

  static std::vector<unsigned char> baton_bytes(const symbol *sym)
  {
    const auto *baton = static_cast<const dwarf2_location_baton *>(sym->aux_value.baton);
    return {baton->data, baton->data + baton->size};
  }

  // The symbol NAME of any block of ST, or null.
  static symbol *symbol_anywhere(symtab *st, const std::string &name)
  {
    for (int i = 0; i < st->blockvector->nblocks; i++)
      if (symbol *s = symbol_in(st->blockvector->blocks[i], name))
        return s;
    return nullptr;
  }
};

TEST_F(dwarf_location_program_test, batons_hold_the_expressions_the_oracle_prints)
{
  std::string path = dwarf2_fixture("dwarf2_prog");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "prog.c");
  ASSERT_NE(st, nullptr);

  int locations = 0;
  int frame_bases = 0;
  for (const oracle_die &die : oracle_dies(path)) {
    symbol *sym = symbol_anywhere(st, die.name());
    if (sym == nullptr || sym->ops != &dwarf2_computed_location_ops)
      continue;
    SCOPED_TRACE(die.name());
    const char *attribute = die.has("DW_AT_frame_base") ? "DW_AT_frame_base" : "DW_AT_location";
    ASSERT_TRUE(die.has(attribute));
    EXPECT_EQ(baton_bytes(sym), assemble(die.at(attribute))) << die.at(attribute);
    (die.has("DW_AT_frame_base") ? frame_bases : locations)++;
  }
  EXPECT_EQ(locations, 4) << "sum, bits, paint and sign";
  EXPECT_EQ(frame_bases, 2) << "add and main";
}

TEST_F(dwarf_location_program_test, sum_reads_its_word_in_a_frame_of_add)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_prog"));
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "prog.c");
  ASSERT_NE(st, nullptr);
  block *add = function_block(st, "add");
  ASSERT_NE(add, nullptr);
  symbol *sum = symbol_in(add, "sum");
  ASSERT_NE(sum, nullptr);

  const core_addr base = 0xbfff0100;  // B
  const core_addr pc = add->start + 3;
  target = std::make_unique<test_target>();
  build_current_regcache();
  regcache_raw_write_unsigned(current_regcache, 5, base);
  regcache_raw_write_unsigned(current_regcache, 4, base - 0x10);
  regcache_raw_write_unsigned(current_regcache, 8, pc);
  // 5 at B - 4, between words a wrong address would read.
  const unsigned char words[] = {0x77, 0x77, 0x77, 0x77, 5, 0, 0, 0, 0x99, 0x99, 0x99, 0x99};
  target->set_memory(base - 8, words, sizeof words);
  frame_record *frame = made_frame(pc, base);

  value_object *v = nullptr;
  ASSERT_EQ(catch_kind([&] { v = sum->ops->value_in_frame(sum, frame); }), 0) << last_error();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lval_kind, lv_memory);
  EXPECT_EQ(v->location, base - 4);
  EXPECT_EQ(value_to_integer(v), 5);
  EXPECT_NE(sum->ops->frame_needed(sum), 0);

  ui_file *text = new_memory_stream();
  sum->ops->location_text(sum, text);
  EXPECT_EQ(stream_to_string(text), "a variable with complex or multiple locations (DWARF2)");
  delete_stream(text);

  // Without a frame there is no frame base to read.
  EXPECT_EQ(catch_kind([&] { sum->ops->value_in_frame(sum, nullptr); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "No frame selected.");
}

}  // namespace
