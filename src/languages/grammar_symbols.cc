// The grammars' view of the symbol tables while none are installed: no
// name is a symbol, a file or a macro.

#include "languages/languages.h"

namespace {

symbol *no_symbol(const char *, const block *, int, int *member_of_this, const block **found_in)
{
  if (member_of_this != nullptr)
    *member_of_this = 0;
  if (found_in != nullptr)
    *found_in = nullptr;
  return nullptr;
}

}  // namespace

grammar_symbol_services grammar_symbols = {
    .find = no_symbol,
    .address_class_of = [](const symbol *) { return 0; },
    .type_of = [](const symbol *) -> type * { return nullptr; },
    .function_block = [](const symbol *) -> const block * { return nullptr; },
    .file_static_block = [](const char *) -> const block * { return nullptr; },
    .find_minimal_symbol = [](const char *) -> minimal_symbol * { return nullptr; },
    .have_symbol_tables = [] { return 0; },
    .block_contains = [](const block *outer, const block *inner) { return outer == inner ? 1 : 0; },
    .print_name = [](const symbol *) -> const char * { return ""; },
    .block_function = [](const block *) -> symbol * { return nullptr; },
    .symbol_at_address = [](core_addr, core_addr *) -> const char * { return nullptr; },
    .expand_macro = nullptr,
};
