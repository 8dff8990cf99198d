// Execution control as the rest of the debugger sees it: the target stack's
// terminal and asynchrony queries, the last stop's breakpoint chain, the
// start-up commands (exec-file, attach, core-file, tty) and this folder's
// initialisers.
#pragma once

#include "core/execution_control.h"  // program_running_async, job_control

struct bpstat;

// The breakpoints hit at the last stop; a throw drops their queued commands.
extern bpstat *stop_chain;
void clear_stop_chain_actions(bpstat *chain);

// Whether the active target can run asynchronously.
int target_can_async();

// Gives the terminal back to the debugger; whether the active target has
// that operation at all.
void target_terminal_ours();
int target_has_terminal_ours();

// Runs the active target's clean-up after the program is gone (or the
// connection to it lost).
void target_mourn_inferior();

// Non-zero when the debugger has a controlling terminal; decided once.
int have_controlling_terminal();
// Whether the program was attached to (none is here), and what quitting
// does with a live program: it is killed and every target closed.
int program_is_attached();
void release_program_for_quit();

void attach_command(const char *pid, int from_tty);
void core_file_command(const char *file, int from_tty);
void tty_command(const char *terminal, int from_tty);
void store_inferior_argument_vector(int count, char **args);

// Pushes the dummy target and registers the target commands; first it
// installs what execution control gives the layers below
// (install_execution_control).
void init_target_stack();
// Fills core's execution_control, the architecture vector's defaults of
// this folder and the symbol tables' frame hook.
void install_execution_control();
// Fills the value layer's entries for memory, registers and frames, and
// the symbol tables' function bounds; install_execution_control calls it.
void install_program_access();
// The part of it that calls into the program use (install_program_access
// calls it).
void install_call_access();

void init_breakpoint_module();
void init_register_cache_module();
void init_inferior_commands_module();
// The commands that run and let go of the program; the first of them.
void register_program_commands();
void init_run_control_module();
void init_stack_commands_module();
void init_thread_module();
void init_memory_region_module();
void init_standard_registers_module();
void init_exec_target_module();
void init_core_file_module();
void init_frame_module();
void init_unwinder_table_module();
void init_inferior_terminal_module();
