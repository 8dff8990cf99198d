// The type layer's view of its neighbours as it stands before they put in
// their entries: no symbol tables, no language, no objfiles; the
// expression evaluator and the type printer are this folder's own.  Unit
// tests put in their answers.

#include "values/types.h"
#include "values/value_wrappers.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"

namespace {

bool no_symbol_type(const char *, const block *, int, type **, int *)
{
  return false;
}

type *no_complete_type(const char *)
{
  return nullptr;
}

type **const *no_primitive_types()
{
  return nullptr;
}

type *builtin_string_char_type()
{
  return builtin_type_char;
}

type *no_fundamental_type(objfile *, int)
{
  return nullptr;
}

// The type printer's short form, the tag or name, until the type printers
// exist.
void print_tag_or_name(type *t)
{
  const char *name = type_tag_or_name(t);
  fputs_paged(name != nullptr ? name : "", err_stream);
}

char *no_method_physname(type *, int, int)
{
  return nullptr;
}

[[noreturn]] void no_objfile()
{
  report_internal_error(__FILE__, __LINE__, "types of an objfile without the symbol tables");
}

obstack *no_type_obstack(objfile *)
{
  no_objfile();
}

void no_type_count(objfile *, int)
{
  no_objfile();
}

type **&no_fundamental_types(objfile *)
{
  no_objfile();
}

}  // namespace

const type_environment type_env_defaults = {
    no_symbol_type,
    no_complete_type,
    catch_evaluate_type,
    no_primitive_types,
    builtin_string_char_type,
    no_fundamental_type,
    print_tag_or_name,
    no_method_physname,
    no_type_obstack,
    no_type_count,
    no_fundamental_types,
};

type_environment type_env = type_env_defaults;
