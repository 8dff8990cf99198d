// The tracepoint commands until tracepoints exist: only their help class,
// so that help lists it among the others.

#include "remote/remote.h"

#include "cli/command_tables.h"

void init_tracepoint_commands()
{
  register_top_command(help_class_name(hc_tracepoints), hc_tracepoints, nullptr,
                       help_class_doc(hc_tracepoints));
}
