// The machine-interface interpreters "mi1" and "mi" as registered names
// only: their operations are empty until the machine interface exists, so
// they read like the console and print nothing of their own.

#include "mi/mi.h"

#include "core/top/interps.h"
#include "core/ui_out.h"

void register_mi_interpreters()
{
  static const interp_operations no_operations = {};
  for (const char *name : {"mi1", "mi"})
    interp_add(new_interpreter(name, nullptr, create_uiout(nullptr, nullptr, 0), &no_operations));
}
