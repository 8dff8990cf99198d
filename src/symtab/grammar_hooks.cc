// What the symbol tables give the expression grammars: names looked up
// with the block they were found in, the blocks of functions and source
// files, minimal symbols, and how blocks nest.

#include "symtab/symtab.h"

#include "core/pager.h"
#include "languages/languages.h"
#include "languages/scheme.h"
#include "support/checked_memory.h"
#include "symtab/macro_table.h"
#include "symtab/current_source.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"

namespace {

// Fills the tables of function pointers through which the expression grammars, and the Scheme
// support, query symbols. Most entries are thin adapters that turn enumerations and truth values
// into plain ints or pick out one field. The name search also reports the enclosing block, taken
// from the global last_found_block straight after the lookup and given as null when nothing was
// found. Macro expansion and the Scheme source name depend on the current source position at the
// time of the call.
symbol *find_for_grammar(const char *name, const block *scope, int name_space,
                         int *member_of_this, const block **found_in)
{
  symbol *sym = find_symbol(name, scope, static_cast<symbol_namespace>(name_space),
                            member_of_this, nullptr);
  if (found_in != nullptr)
    *found_in = sym != nullptr ? last_found_block : nullptr;
  return sym;
}

const block *file_static_block(const char *name)
{
  // This lookup can read in a partial symbol table, so asking for a block may load symbols.
  symtab *s = find_symtab_by_file_name(name);
  if (s == nullptr || s->blockvector == nullptr)
    return nullptr;
  return s->blockvector->blocks[static_block_index];
}

int block_contains(const block *outer, const block *inner)
{
  // The walk starts at the inner block itself, so a block contains itself; a null inner block
  // gives 0.
  for (const block *b = inner; b != nullptr; b = b->superblock)
    if (b == outer)
      return 1;
  return 0;
}

// The expansion of the macro call at *CURSOR, with the macros in force at
// the program's current place; none without macro information there.
char *expand_macro_at_current_position(const char **cursor)
{
  // The position is owned here and freed on return; the expansion only borrows it through get().
  unique_malloc_ptr<macro_position> position(default_macro_position());
  if (position == nullptr)
    return nullptr;
  return expand_next_macro_token(cursor, lookup_macro_at_position, position.get());
}

}  // namespace

void install_grammar_symbol_hooks()
{
  grammar_symbols.find = find_for_grammar;
  grammar_symbols.address_class_of = [](const symbol *sym) { return static_cast<int>(sym->aclass); };
  grammar_symbols.type_of = [](const symbol *sym) { return sym->type; };
  // Meaningful only for a symbol of class loc_block, whose value is a block.
  grammar_symbols.function_block = [](const symbol *sym) -> const block * {
    return sym->value.block;
  };
  grammar_symbols.file_static_block = file_static_block;
  grammar_symbols.find_minimal_symbol = [](const char *name) {
    return find_minimal_symbol(name, nullptr, nullptr);
  };
  // Partial tables count too, so the answer is 1 even before any full table has been read in.
  grammar_symbols.have_symbol_tables = [] {
    return any_symtabs_loaded() || any_psymtabs_loaded() ? 1 : 0;
  };
  grammar_symbols.block_contains = block_contains;
  grammar_symbols.print_name = [](const symbol *sym) {
    return demangle ? symbol_readable_name(sym) : sym->name;
  };
  grammar_symbols.block_function = [](const block *b) { return b->function; };
  // The start address is written only on success; after a null result the caller must not use it.
  grammar_symbols.symbol_at_address = [](core_addr address, core_addr *start) -> const char * {
    minimal_symbol *msymbol = minimal_symbol_at_pc(address);
    if (msymbol == nullptr)
      return nullptr;
    *start = msymbol_address(msymbol);
    return msymbol->name;
  };
  grammar_symbols.expand_macro = expand_macro_at_current_position;
  scheme_current_source_name = []() -> const char * {
    return current_source_symtab != nullptr ? current_source_symtab->filename : nullptr;
  };
}
