// History expansion is not supported yet: every line is taken as typed.

#include "lineedit/lineedit.h"

int history_expand_line(const char * /*line*/, std::string * /*new_text*/)
{
  return 0;
}
