// The list command: prints source lines around a location, after the last
// listing or before it.  Every form needs the symbol tables first: the
// default source line for no argument, "+" and "-", the decoded locations
// for the others.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/neighbour_standins.h"

#include "core/errors.h"

namespace {

int nothing_loaded()
{
  return 0;
}

}  // namespace

loaded_symbol_queries loaded_symbols = {nothing_loaded, nothing_loaded, nullptr, nullptr, nullptr};

void list_command(const char *args, int from_tty)
{
  if (loaded_symbols.list != nullptr) {
    loaded_symbols.list(args, from_tty);
    return;
  }
  if (!args || *args == '+' || *args == '-')
    neighbour_standin::ensure_current_source_symtab();
  if (!loaded_symbols.any_symtabs_loaded() && !loaded_symbols.any_psymtabs_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
}
