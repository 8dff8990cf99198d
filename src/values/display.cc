// Automatic displays.  None can be defined yet, so none is ever shown.

#include "values/values.h"

void disable_display_in_progress()
{
}
