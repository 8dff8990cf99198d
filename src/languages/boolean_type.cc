// The type that comparisons and logical operators produce in the active
// language: a boolean type the program defines under the language's name
// for it, else the language's built-in one, else int.

#include "languages/fortran.h"
#include "languages/java.h"
#include "languages/languages.h"

#include "values/builtin_types.h"
#include "values/symbol_classes.h"
#include "values/types.h"

namespace {

// The type of the global symbol NAME when it is a boolean type.
type *program_boolean_type(const char *name)
{
  type *t = nullptr;
  int address_class;
  if (!type_env.symbol_type(name, nullptr, var_namespace, &t, &address_class))
    return nullptr;
  return t != nullptr && type_code(t) == TYPE_CODE_BOOL ? t : nullptr;
}

type *program_or_builtin(const char *name, type *builtin)
{
  type *t = program_boolean_type(name);
  return t != nullptr ? t : builtin;
}

}  // namespace

type *boolean_type_of_current_language()
{
  switch (active_language->id) {
  case language_java:
    return program_or_builtin("boolean", java_boolean_type);
  case language_fortran:
    return program_or_builtin("logical", builtin_type_f_logical_s2);
  case language_cplus:
    return program_or_builtin("bool", builtin_type_bool);
  case language_pascal:
    return program_or_builtin("boolean", builtin_type_bool);
  default:
    return builtin_type_int;
  }
}
