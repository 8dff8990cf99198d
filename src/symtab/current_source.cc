// The current source position's storage.

#include "symtab/current_source.h"

symtab *current_source_symtab = nullptr;
int current_source_line = 0;

void clear_current_source_symtab()
{
  current_source_symtab = nullptr;
  current_source_line = 0;
}
