// Completion from the symbol tables.  No symbol file can be read yet, so
// there are no symbol or source-file names to offer.

#include "symtab/symtab.h"

char **complete_symbol_names(const char * /*text*/, const char * /*word*/)
{
  return nullptr;
}

char **complete_symbol_names_in_file(const char * /*text*/, const char * /*word*/,
                                     const char * /*file_name*/)
{
  return nullptr;
}

char **complete_source_file_names(const char * /*text*/, const char * /*word*/)
{
  return nullptr;
}
