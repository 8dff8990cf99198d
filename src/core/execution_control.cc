// Execution control as a debugger without a target answers: no terminal
// to take back or to have, no asynchrony, no breakpoint chain.

#include "core/execution_control.h"

int program_running_async = 0;
int job_control = 1;

namespace {

void nothing_to_do()
{
}

int no()
{
  return 0;
}

}  // namespace

execution_control_operations execution_control = {
    .target_terminal_ours = nothing_to_do,
    .target_has_terminal_ours = no,
    .target_can_async = no,
    .have_controlling_terminal = no,
    .clear_stop_chain_actions = nothing_to_do,
    .run_stop_command_lists = nothing_to_do,
    .program_has_execution = no,
    .program_was_attached = no,
    .release_program_for_quit = nothing_to_do,
};
