// Symbol lookup while no symbol tables exist: nothing is found.  The link
// name of a method is its stored text, which no demangler accepts.

#include "symtab/symtab.h"

#include "values/types.h"

#include <cstdlib>
#include <cstring>

symbol *find_symbol(const char *, const block *, symbol_namespace, int *, symtab **)
{
  return nullptr;
}

type *find_complete_type_definition(const char *)
{
  return nullptr;
}

char *build_method_physname(type *class_type, int list_index, int variant_index)
{
  const char *text =
      type_cplus(class_type)->fn_fieldlists[list_index].variants[variant_index].physname;
  return text != nullptr ? strdup(text) : nullptr;
}
