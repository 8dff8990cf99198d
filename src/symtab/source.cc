// The source commands' initialiser: the current source position cleared,
// the default search path, and the commands registered.

#include "symtab/symtab.h"

#include "cli/cli.h"
#include "symtab/objfiles.h"
#include "symtab/current_source.h"
#include "symtab/location_specs.h"
#include "symtab/source_files.h"

// The first of this folder's initialisers in start-up's order, so it also
// fills the type layer's and completion's hooks.
void init_source_commands()
{
  install_symbol_table_hooks();
  loaded_symbols.any_symtabs_loaded = any_symtabs_loaded;
  loaded_symbols.any_psymtabs_loaded = any_psymtabs_loaded;
  install_edit_location();
  clear_current_source_symtab();
  reset_source_search_path();
  register_source_commands();
}
