// What execution control gives the layers below it: the terminal,
// asynchrony and stop-chain queries of core and the top level, the
// architecture vector's defaults that read registers, frames and memory,
// the frame chain the symbol tables rebuild after loading symbols, the
// memory and target the dump commands and the download use, the target's
// answer where a symbol lies (commons the readers meet), and
// (install_program_access) the value layer's memory, registers and frames.

#include "exec/exec.h"
#include "exec/breakpoint_commands.h"

#include "cli/dump_services.h"

#include "exec/arch_defaults.h"
#include "exec/exec_file.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/stop_chain.h"
#include "exec/target.h"
#include "exec/target_memory.h"
#include "languages/language_state.h"
#include "symtab/program_download.h"
#include "symtab/symbol_search.h"
#include "symtab/symfile.h"

#include <algorithm>

namespace {

void clear_last_stop_actions()
{
  clear_stop_chain_actions(stop_chain);
}

void run_last_stop_commands()
{
  run_stop_command_lists(&stop_chain);
}

// The largest piece of one transfer of the dump commands: the transfers
// count in ints.
constexpr std::size_t largest_piece = std::size_t{1} << 30;

void read_dumped_memory(core_addr address, unsigned char *buffer, std::size_t length)
{
  for (std::size_t done = 0; done < length;) {
    int piece = static_cast<int>(std::min(length - done, largest_piece));
    read_memory_checked(address + done, buffer + done, piece);
    done += static_cast<std::size_t>(piece);
  }
}

int write_restored_memory(core_addr address, const unsigned char *bytes, std::size_t length)
{
  for (std::size_t done = 0; done < length;) {
    int piece = static_cast<int>(std::min(length - done, largest_piece));
    if (int error = write_target_bytes(address + done, bytes + done, piece))
      return error;
    done += static_cast<std::size_t>(piece);
  }
  return 0;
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
      .program_has_execution = [] { return program_has_execution() ? 1 : 0; },
      .program_was_attached = program_is_attached,
      .release_program_for_quit = release_program_for_quit,
  };
  dump_services.read_memory = read_dumped_memory;
  dump_services.write_memory = write_restored_memory;
  dump_services.program_is_running = program_has_execution;
  download_target = {exec_file_name_or_error, load_program_into_target,
                     write_target_bytes_partial, write_current_pc};
  install_arch_defaults();
  rebuild_frame_chain_hook = rebuild_frame_chain;
  selected_frame_language_fn = [] { return static_cast<language_id>(selected_frame_language()); };
  target_lookup_symbol_hook = [](const char *name, core_addr *address) {
    return active_target.target_lookup_symbol(name, address);
  };
  reevaluate_breakpoints_hook = reevaluate_all_breakpoints;
  set_breakpoint_command_hook = set_breakpoint_command;
  install_program_access();
}
