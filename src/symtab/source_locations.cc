// The default source file: the file of the program's main function, else
// the last file that is not a header.

#include "symtab/source_files.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "symtab/current_source.h"
#include "symtab/location_specs.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/symbol_classes.h"

#include <cstring>
#include <string>

symtab *ensure_current_source_symtab()
{
  if (!loaded_symbols.any_symtabs_loaded() && !loaded_symbols.any_psymtabs_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  select_source_symtab(nullptr);
  return current_source_symtab;
}

void select_source_symtab(symtab *s)
{
  if (s != nullptr) {
    current_source_symtab = s;
    current_source_line = 1;
    return;
  }
  if (current_source_symtab != nullptr)
    return;
  if (find_symbol(program_main_name(), nullptr, var_namespace, nullptr, nullptr) != nullptr) {
    line_location_list found = parse_location_spec(program_main_name(), 0);
    if (!found.empty()) {
      int size = listsize_value();
      current_source_symtab = found[0].symtab;
      current_source_line = found[0].line - (size - 1) > 1 ? found[0].line - (size - 1) : 1;
      if (current_source_symtab != nullptr)
        return;
    }
  }
  auto is_header = [](const char *name) {
    std::size_t n = std::strlen(name);
    return n > 2 && std::strcmp(name + n - 2, ".h") == 0;
  };
  current_source_line = 1;
  // There is no early exit: each later match overwrites the one before, so the last wins.
  for (objfile *o = object_files; o != nullptr; o = o->next)
    for (symtab *t = o->symtabs; t != nullptr; t = t->next)
      if (!is_header(t->filename))
        current_source_symtab = t;
  if (current_source_symtab != nullptr)
    return;
  psymtab *last = nullptr;
  for (objfile *o = object_files; o != nullptr; o = o->next)
    for (psymtab *p = o->psymtabs; p != nullptr; p = p->next)
      if (!is_header(p->filename))
        last = p;
  if (last != nullptr) {
    // No symtab qualified above, so a partial table already marked as read in contradicts that
    // result.
    if (last->readin)
      report_internal_error(__FILE__, __LINE__, "select_source_symtab: readin pst found and no symtabs.");
    current_source_symtab = find_symtab_by_file_name(last->filename);
  }
  if (current_source_symtab == nullptr)
    report_error("Can't find a default source file");
}
