// Walking the symbols of a block, whether its slots are hash buckets
// (chained through hash_next) or the symbols themselves.
#pragma once

#include "symtab/symbols.h"

// Calls F on each symbol of B until F returns true; the symbol it stopped
// at, or null.
template <typename F> symbol *find_block_symbol(const block *b, F f)
{
  for (int i = 0; i < b->nsyms; ++i) {
    if (b->hashed) {
      for (symbol *sym = b->syms[i]; sym != nullptr; sym = sym->hash_next)
        if (f(sym))
          return sym;
    } else if (b->syms[i] != nullptr && f(b->syms[i])) {
      return b->syms[i];
    }
  }
  return nullptr;
}
