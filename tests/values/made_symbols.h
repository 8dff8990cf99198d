// Symbols made by hand for tests of what reads them: a variable of a name,
// address class and type, language C, kept for the length of the test.
#pragma once

#include "symtab/symbols.h"
#include "values/builtin_types.h"

#include <cstring>
#include <deque>

struct made_symbols {
  symbol *make(const char *name, address_class aclass, type *t = builtin_type_int)
  {
    symbols.emplace_back();
    symbol &sym = symbols.back();
    std::memset(&sym, 0, sizeof sym);
    sym.name = name;
    sym.language = 2;
    sym.aclass = aclass;
    sym.type = t;
    sym.name_space = var_namespace;
    return &sym;
  }

  std::deque<symbol> symbols;
};
