// The settings of core's lower half: the limit of the complaints and the
// tracing of event notifications.  They are registered here, with the top
// level, because the command tables sit above that half.

#include "core/top/initialisers.h"

#include "cli/settings.h"
#include "core/complaints.h"
#include "core/observer.h"

void init_complaints()
{
  register_set_show_pair("complaints", hc_support, var_plain_uint, &complaint_limit,
                         "Set max number of complaints about incorrect symbols.",
                         "Show max number of complaints about incorrect symbols.", nullptr,
                         nullptr, &command_list_roots.set_list, &command_list_roots.show_list);
}

void init_event_notifications()
{
  static const char doc[] = "Set event debugging.\n"
                            "When non-zero, event/notify debugging is enabled.";
  command_roots &roots = command_list_roots;
  command_list_element *set =
      register_set_command("event", hc_internals, var_plain_uint, &event_debug, doc,
                           &roots.set_debug_list);
  add_show_from_set(set, &roots.show_debug_list);

  set = register_set_command("eventdebug", hc_internals, var_plain_uint, &event_debug, doc,
                             &roots.set_list);
  mark_command_deprecated(set, "set debug event");
  mark_command_deprecated(add_show_from_set(set, &roots.show_list), "show debug event");
}
