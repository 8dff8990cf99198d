// The source search path and the listing of source lines.  Until source
// files are read the directory command accepts its directories and keeps
// nothing, and the list command only learns whether symbols are loaded.

#include "symtab/symtab.h"

#include "cli/cli.h"
#include "symtab/objfiles.h"

// The first of this folder's initialisers in start-up's order, so it also
// fills the type layer's and completion's hooks.
void init_source_commands()
{
  install_symbol_table_hooks();
  loaded_symbols.any_symtabs_loaded = any_symtabs_loaded;
  loaded_symbols.any_psymtabs_loaded = any_psymtabs_loaded;
}

void directory_command(const char * /*dirs*/, int /*from_tty*/)
{
}
