// What value operations ask of symbols, which the value layer sees only
// as handles: names, types, classes and value words, the function of a
// block, a function's own block, its symbols and a name among them, the
// compiler of the code at a pc, the function named at a pc, the minimal
// symbol over an address, and the overloads of a function.

#include "symtab/symtab.h"

#include "core/pager.h"
#include "symtab/block_symbols.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "values/value_environment.h"

namespace {

const char *print_name(symbol *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

const char *linkage_name(symbol *sym)
{
  return sym->name;
}

type *type_of(symbol *sym)
{
  return sym->type;
}

int address_class_of(symbol *sym)
{
  return sym->aclass;
}

const char *block_function_name(const block *b)
{
  return b->function != nullptr ? print_name(b->function) : nullptr;
}

int function_local_symbol(symbol *function, const char *name, symbol **found)
{
  if (function->aclass != loc_block || function->value.block == nullptr)
    return -1;
  const block *b = function->value.block;
  if (b->nsyms == 0)
    return -1;
  *found = find_symbol_in_block(b, name, nullptr, var_namespace);
  return *found != nullptr ? 1 : 0;
}

const block *function_block(symbol *function)
{
  return function->aclass == loc_block ? function->value.block : nullptr;
}

int block_hashed(const block *b)
{
  return b->hashed;
}

symbol *walk_block_symbols(const block *b, int (*visit)(symbol *sym, void *data), void *data)
{
  return find_block_symbol(b, [&](symbol *sym) { return visit(sym, data) != 0; });
}

std::int32_t value_number(symbol *sym)
{
  return sym->value.ivalue;
}

int compiler_flag_at_pc(core_addr pc)
{
  const block *b = innermost_block_at_pc(pc);
  return b != nullptr ? b->compiled_by_jov : 2;
}

const char *function_name_at_pc(core_addr pc)
{
  for (const block *b = innermost_block_at_pc(pc); b != nullptr; b = b->superblock)
    if (b->function != nullptr)
      return print_name(b->function);
  if (const minimal_symbol *m = minimal_symbol_at_pc(pc))
    return demangle ? symbol_readable_name(m) : m->name;
  return nullptr;
}

const char *function_linkage_name_at_pc(core_addr pc)
{
  for (const block *b = innermost_block_at_pc(pc); b != nullptr; b = b->superblock)
    if (b->function != nullptr)
      return b->function->name;
  return nullptr;
}

const char *minimal_symbol_at_address(core_addr address, core_addr *start)
{
  const minimal_symbol *m = minimal_symbol_at_pc(address);
  if (m == nullptr)
    return nullptr;
  *start = msymbol_address(m);
  return m->name;
}

}  // namespace

void install_value_symbol_queries()
{
  value_env.symbol_print_name = print_name;
  value_env.symbol_linkage_name = linkage_name;
  value_env.symbol_type = type_of;
  value_env.symbol_address_class = address_class_of;
  value_env.block_function_name = block_function_name;
  value_env.function_local_symbol = function_local_symbol;
  value_env.function_block = function_block;
  value_env.block_hashed = block_hashed;
  value_env.find_block_symbol = walk_block_symbols;
  value_env.symbol_value_number = value_number;
  value_env.compiler_flag_at_pc = compiler_flag_at_pc;
  value_env.function_name_at_pc = function_name_at_pc;
  value_env.function_linkage_name_at_pc = function_linkage_name_at_pc;
  value_env.minimal_symbol_at_address = minimal_symbol_at_address;
  value_env.overload_candidates = collect_overload_candidates;
}
