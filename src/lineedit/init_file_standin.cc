// The init file is not read yet: every binding and variable stays at its
// default.

#include "lineedit/keymaps.h"

int tq_load_init_file(const char * /*name*/)
{
  return 0;
}
