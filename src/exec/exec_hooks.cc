// What execution control gives the layers below it: the terminal,
// asynchrony and stop-chain queries of core and the top level, the
// architecture vector's defaults that read registers, frames and memory,
// the frame chain the symbol tables rebuild after loading symbols, and
// (install_program_access) the value layer's memory, registers and frames.

#include "exec/exec.h"

#include "exec/arch_defaults.h"
#include "exec/frame.h"
#include "exec/stop_chain.h"
#include "symtab/symfile.h"

namespace {

void clear_last_stop_actions()
{
  clear_stop_chain_actions(stop_chain);
}

void run_last_stop_commands()
{
  run_stop_command_lists(&stop_chain);
}

}  // namespace

void install_execution_control()
{
  execution_control = {
      .target_terminal_ours = target_terminal_ours,
      .target_has_terminal_ours = target_has_terminal_ours,
      .target_can_async = target_can_async,
      .have_controlling_terminal = have_controlling_terminal,
      .clear_stop_chain_actions = clear_last_stop_actions,
      .run_stop_command_lists = run_last_stop_commands,
  };
  install_arch_defaults();
  rebuild_frame_chain_hook = rebuild_frame_chain;
  install_program_access();
}
