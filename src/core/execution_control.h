// What core and the top level ask of execution control, which sits above
// them: whether the terminal is the debugger's, whether the target runs
// asynchronously, and the breakpoints hit at the last stop with their
// commands.  Execution
// control fills execution_control when start-up builds the target stack
// (install_execution_control); until then each slot answers as a debugger
// without a target would.  The state the lower layers read lives here.
#pragma once

// Non-zero while the target runs an asynchronous command.
extern int program_running_async;
// Non-zero when job control is available.
extern int job_control;

struct execution_control_operations {
  // Gives the terminal back to the debugger; whether the active target
  // has that operation at all.
  void (*target_terminal_ours)();
  int (*target_has_terminal_ours)();
  // Whether the active target can run asynchronously.
  int (*target_can_async)();
  // Non-zero when the debugger has a controlling terminal.
  int (*have_controlling_terminal)();
  // Drops the queued commands of the breakpoints hit at the last stop
  // (a throw does).
  void (*clear_stop_chain_actions)();
  // Runs the commands of the breakpoints hit at the last stop; the command
  // loops call it after each command.
  void (*run_stop_command_lists)();
  // Whether a program runs under the debugger, and whether it was attached
  // to (quitting detaches it then, else kills it).
  int (*program_has_execution)();
  int (*program_was_attached)();
  // Lets the program go as quitting does and closes every target.
  void (*release_program_for_quit)();
};
extern execution_control_operations execution_control;
