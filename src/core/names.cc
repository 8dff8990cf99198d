// Name comparisons that ignore white space, used to match a name typed by
// the user against symbol names and to order sorted symbol tables.

#include "core/names.h"

#include "core/errors.h"

#include <cctype>
#include <cstring>

static bool is_space(char c)
{
  return std::isspace(static_cast<unsigned char>(c));
}

// Walks NAME and OTHER together past equal characters, skipping white space
// on both sides, and leaves each at the first place they differ or at its
// end.  Both may reach their ends only after skipping white space; the walk
// then stops there instead of stepping past the terminators.
static void walk_equal_parts(const char *&name, const char *&other)
{
  while (*name && *other) {
    while (is_space(*name))
      name++;
    while (is_space(*other))
      other++;
    if (*name != *other || !*name)
      break;
    name++;
    other++;
  }
}

int names_match_ignoring_spaces(const char *name, const char *pattern)
{
  walk_equal_parts(name, pattern);
  return (!*pattern && (!*name || *name == '(')) ? 0 : 1;
}

int compare_names_ignoring_spaces(const char *name, const char *other)
{
  walk_equal_parts(name, other);
  if (!*name)
    return *other ? -1 : 0;
  if (*name == '(')
    return *other ? -1 : 1;
  // Every character sorts after the end of a text, also one above 127
  // whose signed value is negative: the order stays consistent both ways.
  if (*other == '(' || !*other)
    return 1;
  return static_cast<signed char>(*name) - static_cast<signed char>(*other);
}

int strings_equal(const char *a, const char *b)
{
  return std::strcmp(a, b) == 0;
}

int is_prefix_of(const char *prefix, const char *text)
{
  if (!prefix || !text)
    return 0;
  return std::strncmp(prefix, text, std::strlen(prefix)) == 0;
}

bool name_without_parameters(const char *demangled, std::string *out)
{
  if (demangled == nullptr)
    return false;
  const char *close = std::strrchr(demangled, ')');
  if (close == nullptr)
    return false;
  int depth = 0;
  std::size_t i = static_cast<std::size_t>(close - demangled) + 1;
  bool balanced = false;
  while (i-- > 0) {
    if (demangled[i] == ')') {
      depth++;
    } else if (demangled[i] == '(' && --depth == 0) {
      balanced = true;
      break;
    }
  }
  if (!balanced)
    report_internal_error("symtab", __LINE__, "bad demangled name %s\n", demangled);
  std::size_t length = i;
  while (length > 0 && demangled[length - 1] == ' ')
    length--;
  out->assign(demangled, length);
  return true;
}
