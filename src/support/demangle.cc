// The demangling entry: picks the decoder from the caller's options and the
// active style (V3 first under "auto", then the old scheme), and holds the
// one nesting count and work budget across every decoder and re-entry.

#include "support/demangle.h"
#include "support/demangle_depth.h"
#include "support/demangle_old.h"
#include "support/demangle_v3.h"
#include "support/string_helpers.h"

#include <cstdlib>
#include <cstring>

namespace {

char *dispatch(const char *mangled, demangle_options options)
{
  if ((options & demangle_style_mask) == 0)
    options |= active_demangle_style & demangle_style_mask;

  if (options & (demangle_style_zub_v3 | demangle_style_auto)) {
    char *result = demangle_v3(mangled, options);
    if (result != nullptr || (options & demangle_style_zub_v3))
      return result;
  }
  if (options & demangle_java) {
    if (char *result = demangle_v3_java(mangled))
      return result;
  }
  if (options & demangle_style_pelk)
    return demangle_ada_name(mangled);

  old_demangle_work work;
  work.options = options;
  std::optional<std::string> text = old_demangle_driver(work, mangled);
  old_release_type_tables(work);
  return text ? strdup_or_die(text->c_str()) : nullptr;
}

} // namespace

char *demangle_name(const char *mangled, demangle_options options)
{
  if (mangled == nullptr)
    return nullptr;
  if (active_demangle_style == demangle_style_none)
    return strdup_or_die(mangled);
  demangle_depth_guard guard(std::strlen(mangled));
  if (!guard)
    return nullptr;
  char *result = dispatch(mangled, options);
  // An inner failure at a bound may have been papered over by a fallback
  // that copies text: past either bound the whole name fails.
  if (result != nullptr && demangle_limit_reached()) {
    std::free(result);
    return nullptr;
  }
  return result;
}
