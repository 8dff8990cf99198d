// Canonical file names: the C library's realpath, and the full name of a
// file whose directory part is resolved while its last component is kept
// (so a symbolic link to a source file keeps the name the user knows).

#include "core/file_names.h"

#include "support/string_helpers.h"

#include <cctype>
#include <climits>
#include <cstdlib>

std::string resolved_path_copy(const char *name)
{
  char *resolved = realpath(name, nullptr);
  if (!resolved)
    return name;
  std::string copy = resolved;
  std::free(resolved);
  return copy;
}

std::string absolute_file_name(const char *name)
{
  const char *base = path_base_name(name);
  if (base == name)
    return name;
  std::string dir(name, base);
  if (dir.size() == 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':')
    dir += '.';
  std::string result = resolved_path_copy(dir.c_str());
  if (result.empty() || (result.back() != '/' && result.back() != '\\'))
    result += '/';
  return result + base;
}
