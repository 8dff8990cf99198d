// What the symbol tables tell expression building: a block's start, and a
// minimal symbol's address and kind, from which the builder writes a read
// of its memory typed by the kind.

#include "../core/capture_fixture.h"

#include "symtab/symbols.h"
#include "symtab/symtab.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"

namespace {

using expression_hooks_test = capture_fixture;

TEST_F(expression_hooks_test, minimal_symbols_and_blocks_answer_from_their_records)
{
  expression_environment saved = expression_env;
  install_expression_symbol_hooks();

  minimal_symbol text{};
  text.value.address = 0x8049000;
  text.type = msym_file_text;
  core_addr address = 0;
  int kind = -1;
  expression_env.minimal_symbol_location(&text, &address, &kind);
  EXPECT_EQ(address, 0x8049000u);
  EXPECT_EQ(kind, msym_file_text);

  block b{};
  b.start = 0x8048100;
  EXPECT_EQ(expression_env.block_start(&b), 0x8048100u);
  expression_env = saved;
}

}  // namespace
