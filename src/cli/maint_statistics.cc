// "maintenance time" and "maintenance space": the switches that make the
// top level print each command's execution time or memory use after it.

#include "cli/maint.h"

#include "core/pager.h"
#include "core/top_level.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Any text is accepted: what strtol cannot read counts as 0.  A number
// beyond an int is held at the int's bound, so that a large non-zero
// argument cannot wrap round to 0 and switch the display off.
void set_statistics_switch(const char *arg, int *display, const char *command)
{
  if (!arg || !*arg) {
    print_paged("\"maintenance %s\" takes a numeric argument.\n", command);
    return;
  }
  long value = std::strtol(arg, nullptr, 10);
  *display = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

void maintenance_time_display(const char *arg, int /*from_tty*/)
{
  set_statistics_switch(arg, &display_time, "time");
}

void maintenance_space_display(const char *arg, int /*from_tty*/)
{
  set_statistics_switch(arg, &display_space, "space");
}
