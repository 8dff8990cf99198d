// The break- commands with a handler of their own: break-insert, whose new
// breakpoint's description becomes the result, and break-watch.

#include "mi/mi_cmds.h"
#include "mi/mi_parse.h"

#include "core/errors.h"
#include "core/observer.h"
#include "core/ui_out.h"
#include "exec/breakpoint_commands.h"

#include <cstdlib>

namespace {

// Turns two machine-interface commands into calls on the breakpoint code. Both read options with
// mi_getopt_long, then demand exactly one operand at optind and report anything else as an error.
// For break-insert this function is installed as an event hook while the breakpoint is made, so
// the result fields are written from inside the creation call and not by the handler. break-watch
// swaps no hooks and only picks which watch function to call.
void describe_by_number(int number)
{
  describe_breakpoint_guarded(uiout, number);
}

// While a breakpoint is made, every breakpoint event describes the record
// into the command's result.
constexpr event_hooks describing_hooks = [] {
  // Hooks not assigned below keep the defaults of event_hooks, not the handlers of the table being
  // displaced.
  event_hooks hooks;
  hooks.breakpoint_create = describe_by_number;
  hooks.breakpoint_delete = describe_by_number;
  hooks.breakpoint_modify = describe_by_number;
  return hooks;
}();

// Puts the previous event hooks back however creation ends.
struct event_hooks_swap {
  // Constructing the object is what installs the hooks; the call hands back the displaced table
  // for the destructor.
  const event_hooks *saved = set_event_hooks(&describing_hooks);
  ~event_hooks_swap() { set_event_hooks(saved); }
};

// Numbering starts at 0 because the option loops run while mi_getopt_long returns 0 or more; a
// negative value would end parsing.
enum break_insert_option { opt_hardware = 0, opt_temporary, opt_condition, opt_ignore, opt_thread };
enum break_watch_option { opt_read = 0, opt_access };

}  // namespace

int mi_cmd_break_insert(const char *, char **argv, int argc)
{
  int hardware = 0;
  int temporary = 0;
  const char *condition = nullptr;
  int ignore_count = 0;
  int thread = -1;
  int optind = 0;
  const char *optarg = nullptr;
  for (int option; (option = mi_getopt_long("mi_cmd_break_insert", argc, argv, break_insert_options, &optind,
                                             &optarg)) >= 0;) {
    switch (option) {
    case opt_hardware:
      hardware = 1;
      break;
    case opt_temporary:
      temporary = 1;
      break;
    case opt_condition:
      condition = optarg;
      break;
    case opt_ignore:
      ignore_count = std::atoi(optarg);
      break;
    case opt_thread:
      thread = std::atoi(optarg);
      break;
    }
  }
  // With one flag and a location argc is 2 and optind ends at 1, so both checks pass; a further
  // word makes argc 3 and fails the second.
  if (optind >= argc)
    report_error("mi_cmd_break_insert: Missing <location>");
  if (optind + 1 < argc)
    report_error("mi_cmd_break_insert: Garbage following <location>");
  int made;
  {
    // The inner block ends the swap before the result is worked out, so later events reach the
    // previous hooks again.
    event_hooks_swap swap;
    made = create_breakpoint_guarded(argv[optind], condition, hardware, temporary, thread,
                                     ignore_count);
  }
  // A return of 0 means creation failed.
  return made == 0 ? mi_result_caught_error : mi_result_done;
}

int mi_cmd_break_watch(const char *, char **argv, int argc)
{
  void (*watch)(const char *, int) = watch_write_command;
  int optind = 0;
  const char *optarg = nullptr;
  // Without options the write watch chosen above stands; with several, the last one wins.
  for (int option; (option = mi_getopt_long("mi_cmd_break_watch", argc, argv, break_watch_options, &optind,
                                             &optarg)) >= 0;)
    watch = option == opt_read ? watch_read_command : watch_access_command;
  if (optind >= argc)
    report_error("mi_cmd_break_watch: Missing <expression>");
  if (optind + 1 < argc)
    report_error("mi_cmd_break_watch: Garbage following <expression>");
  watch(argv[optind], 0);
  return mi_result_done;
}
