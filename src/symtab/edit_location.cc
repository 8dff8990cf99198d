// What the list and edit commands say of a location typed as *ADDRESS, and
// the source line the edit command opens the editor at.

#include "symtab/location_specs.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "symtab/buildsym.h"
#include "symtab/current_source.h"
#include "symtab/source_files.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <string>

namespace {

// The edit command's position for ARGS, or for null the default source
// line half a listing further down.  False when the location names no
// single place (several are listed instead).
bool edit_position_of(const char *args, source_line_position *out)
{
  symtab *s = nullptr;
  int line = 0;
  if (args == nullptr || *args == '\0') {
    ensure_current_source_symtab();
    line_location current = current_source_location();
    if (current.symtab == nullptr)
      report_error("No default source file yet.");
    s = current.symtab;
    line = current.line + listsize_value() / 2;
  } else {
    const char *p = args;
    line_location_list found = resolve_line_spec(&p, 0, nullptr, 0, nullptr);
    if (found.empty())
      return false;
    if (found.size() > 1) {
      print_location_file_lines(found);
      return false;
    }
    if (*p != '\0')
      report_error("Junk at end of line specification.");
    if (*args == '*')
      describe_address_location(found[0]);
    if (found[0].symtab == nullptr)
      report_error("No line number known for %s.", args);
    s = found[0].symtab;
    line = found[0].line;
  }
  out->directory = s->dirname;
  out->file_name = s->filename;
  out->line = line;
  return true;
}

}  // namespace

void describe_address_location(const line_location &location)
{
  if (location.symtab == nullptr)
    report_error("No source file for address 0x%llx.",
                 static_cast<unsigned long long>(location.pc));
  print_address_with_symbol(location.pc, out_stream);
  block *b = innermost_block_at_pc(location.pc);
  symbol *function = b != nullptr ? enclosing_function_of_block(b) : nullptr;
  if (function != nullptr)
    print_paged(" is in %s (%s:%d).\n",
                asm_demangle ? symbol_readable_name(function) : function->name,
                location.symtab->filename, location.line);
  else
    print_paged(" is at %s:%d.\n", location.symtab->filename, location.line);
}

void install_edit_location()
{
  loaded_symbols.edit_position = edit_position_of;
}
