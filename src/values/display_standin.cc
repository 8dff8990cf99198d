// The automatic displays shown at each stop, until the display commands
// keep a list of them: there is nothing to show.

#include "values/values.h"

void show_automatic_displays() {}
