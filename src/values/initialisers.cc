// Start-up registration of the values folder.  Each initialiser registers
// its file's commands, settings and tables; those not yet written are
// empty here and move to their own files as the code arrives.

#include "values/value_object.h"
#include "values/values.h"

void init_value_commands()
{
  register_show_values_command();
  register_show_convenience_command();
}

void init_value_arithmetic() {}
