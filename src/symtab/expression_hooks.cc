// What the symbol tables give expression building: the start of a block a
// parse is scoped to, where a minimal symbol's memory is read, and whether
// one block lies within another.

#include "symtab/symtab.h"

#include "symtab/buildsym.h"
#include "symtab/symbols.h"
#include "values/expression.h"

namespace {

// Expression building chooses a placeholder type by these numbers.
static_assert(msym_unknown == 0 && msym_text == 1 && msym_data == 2 && msym_bss == 3 &&
              msym_abs == 4 && msym_trampoline == 5 && msym_file_text == 6 &&
              msym_file_data == 7 && msym_file_bss == 8);

core_addr block_start_address(const block *b)
{
  return b->start;
}

void minimal_symbol_location(const minimal_symbol *msymbol, core_addr *address, int *kind)
{
  *address = msymbol_address(msymbol);
  *kind = msymbol->type;
}

int block_inside(const block *inner, const block *outer)
{
  return block_lies_within(inner, outer) ? 1 : 0;
}

}  // namespace

void install_expression_symbol_hooks()
{
  expression_env.block_lies_within = block_inside;
  expression_env.block_start = block_start_address;
  expression_env.minimal_symbol_location = minimal_symbol_location;
}
