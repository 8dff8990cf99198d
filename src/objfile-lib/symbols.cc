// The generic formats' symbols: plain kaz_symbol records from the file's pool.

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_symbol.h"

kaz_symbol *kaz_generic_new_symbol(kaz_file *file)
{
  auto *symbol = static_cast<kaz_symbol *>(kaz_pool_zalloc(file, sizeof(kaz_symbol)));
  if (symbol != nullptr)
    symbol->symbol_owner = file;
  return symbol;
}
