// The Ada decoder behind the style "pelk": package separators "__" become
// ".", overload and body suffixes are dropped, and a name it does not
// recognise comes back in angle brackets.

#include "support/demangle.h"
#include "support/demangle_chars.h"
#include "support/string_helpers.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

char *copy_out(const std::string &text) { return strdup_or_die(text.c_str()); }

char *suppressed(std::string_view name)
{
  if (name.starts_with('<'))
    return copy_out(std::string(name));
  return copy_out("<" + std::string(name) + ">");
}

} // namespace

char *demangle_ada_name(const char *text)
{
  if (text == nullptr)
    return nullptr;
  std::string_view name = text;
  bool changed = false;
  if (name.starts_with("_ada_")) {
    name.remove_prefix(5);
    changed = true;
  }
  if (name.starts_with('_') || name.starts_with('<'))
    return suppressed(name);

  std::size_t length = name.size();
  std::size_t separator = name.find("___");
  if (separator != std::string_view::npos) {
    if (separator + 3 >= name.size() || name[separator + 3] != 'X')
      return suppressed(name);
    length = separator;
    changed = true;
  }

  // A trailing run of digits is an overload suffix after "__" or "$".  A
  // name of digits only, or an empty one, has no character before the run.
  if (length > 0 && demangle_is_digit(name[length - 1])) {
    std::size_t i = length - 1;
    while (i > 0 && demangle_is_digit(name[i - 1]))
      --i;
    if (i > 0) {
      std::size_t first_non_digit = i - 1;
      if (first_non_digit > 1 && name[first_non_digit] == '_' && name[first_non_digit - 1] == '_') {
        length = first_non_digit - 1;
        changed = true;
      } else if (name[first_non_digit] == '$') {
        length = first_non_digit;
        changed = true;
      }
    }
  }

  std::string result;
  result.reserve(length);
  std::size_t i = 0;
  while (i < length && !demangle_is_alpha(name[i]))
    result += name[i++];
  while (i < length) {
    if (i + 2 < length && name[i] == '_' && name[i + 1] == '_') {
      result += '.';
      changed = true;
      i += 2;
    } else {
      result += name[i++];
    }
  }

  for (char c : result)
    if (demangle_is_upper(c) || c == ' ')
      return suppressed(name);
  if (!changed)
    return nullptr;
  return copy_out(result);
}
