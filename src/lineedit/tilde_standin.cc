// Tilde expansion of a leading "~" or "~/" word by the home directory;
// other users' directories and tildes inside the text are not expanded yet.

#include "lineedit/lineedit.h"

#include <cstdlib>

std::string tilde_expand_text(const char *text)
{
  std::string s = text ? text : "";
  if (s.empty() || s[0] != '~' || (s.size() > 1 && s[1] != '/'))
    return s;
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + s.substr(1);
}
