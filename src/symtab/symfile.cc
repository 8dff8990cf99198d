// Reading symbol files.  Until the symbol readers exist a symbol file is
// only checked for existence.

#include "symtab/symtab.h"
#include "exec/exec.h"

void load_main_symbol_file(const char *file, int /*from_tty*/)
{
  find_executable_or_error(file);
}
