// What the value layer asks of the current language: whether its arrays
// decay to pointers as C's do, and the lower bound of its strings.

#include "languages/languages.h"

#include "values/value_environment.h"

namespace {

int language_has_c_style_arrays()
{
  return active_language->c_like_arrays;
}

int language_string_lower_bound()
{
  return active_language->string_first_index;
}

}  // namespace

void install_value_language_access()
{
  value_env.c_style_arrays = language_has_c_style_arrays;
  value_env.string_lower_bound = language_string_lower_bound;
}
