// The maintenance command that shows the agent program an expression
// compiles to at the innermost frame's pc, as a tracepoint's collect
// action would send it.

#include "remote/agent_expressions.h"
#include "remote/remote.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "symtab/overlays.h"
#include "values/expression.h"

namespace {

void agent_translate_command(const char *text, int)
{
  if (overlay_mode != overlay_off)
    report_error("WYR can't do agent expression translation with overlays.");
  if (text == nullptr || *text == '\0')
    error_argument_required("expression to translate");
  owned_expression expression = parse_whole_expression(text);
  core_addr scope = frame_pc_of(innermost_frame());
  owned_bytecode_buffer program(compile_trace_collection(scope, expression.get()));
  ax_print_listing(out_stream, program.get());
  suppress_command_repeat();
}

}  // namespace

void init_agent_commands()
{
  register_command("agent", hc_internals, agent_translate_command,
                   "Translate an expression into remote agent bytecode.",
                   &command_list_roots.maintenance_list);
}
