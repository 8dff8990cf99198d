// The type layer's view of its neighbours: the symbol tables, the current
// language, the expression evaluator and the type printer.  Each entry
// starts at the neighbour's own function; unit tests put in their answers.

#include "values/types.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "symtab/symtab.h"
#include "values/builtin_types.h"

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

type **const *language_primitive_types()
{
  return active_language != nullptr ? active_language->builtin_types : nullptr;
}

type *language_string_char_type()
{
  if (active_language != nullptr && active_language->string_char_type != nullptr)
    return *active_language->string_char_type;
  return builtin_type_char;
}

type *language_fundamental_type(objfile *owner, int id)
{
  if (active_language == nullptr || active_language->create_fundamental_type == nullptr)
    return nullptr;
  return active_language->create_fundamental_type(owner, id);
}

// The type printer's short form, the tag or name, until the type printers
// exist.
void print_tag_or_name(type *t)
{
  const char *name = type_tag_or_name(t);
  fputs_paged(name != nullptr ? name : "", err_stream);
}

}  // namespace

type_environment type_env = {
    symbol_type_from_tables,
    find_complete_type_definition,
    catch_evaluate_type,
    language_primitive_types,
    language_string_char_type,
    language_fundamental_type,
    print_tag_or_name,
    build_method_physname,
};
