// What the symbol tables give the layers below them: the type layer finds
// symbols and keeps an objfile's types through the type environment, the
// value layer finds symbols and their values through the value
// environment, a name in an expression stands for its minimal symbol's
// address, "info address" takes its answer and location completion its
// names from here.

#include "symtab/symtab.h"

#include "cli/completion.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_values.h"
#include "values/types.h"
#include "values/print_commands.h"
#include "values/values.h"

namespace {

bool symbol_type_from_tables(const char *name, const block *scope, int namespace_id, type **found,
                             int *address_class)
{
  symbol *sym =
      find_symbol(name, scope, static_cast<symbol_namespace>(namespace_id), nullptr, nullptr);
  if (sym == nullptr)
    return false;
  *found = sym->type;
  *address_class = sym->aclass;
  return true;
}

obstack *objfile_type_obstack(objfile *owner)
{
  return &owner->type_obstack;
}

void count_objfile_types(objfile *owner, int count)
{
  owner->stats.n_types += count;
}

type **&objfile_fundamental_types(objfile *owner)
{
  return owner->fundamental_types;
}

int describe_symbolic_form(core_addr address, int do_demangle, const char **name, int *offset,
                           const char **file_name, int *line, int *unmapped)
{
  return describe_address_symbolically(address, do_demangle, name, offset, file_name, line,
                                       unmapped);
}

}  // namespace

void install_symbol_table_hooks()
{
  type_env.symbol_type = symbol_type_from_tables;
  type_env.complete_type_definition = find_complete_type_definition;
  type_env.method_physname = build_method_physname;
  type_env.objfile_type_obstack = objfile_type_obstack;
  type_env.count_objfile_types = count_objfile_types;
  type_env.objfile_fundamental_types = objfile_fundamental_types;
  info_address_hook = info_address;
  address_symbols.describe = describe_symbolic_form;
  describe_sections_hook = describe_sections_at_address;
  location_sources = {complete_symbol_names, complete_symbol_names_in_file,
                      complete_source_file_names};
  install_value_symbol_access();
  install_value_symbol_queries();
  install_expression_symbol_hooks();
  install_grammar_symbol_hooks();
  install_java_class_home();
}
