// Interpreters: the named command loops between which the debugger
// switches ("console", and the machine-interface ones).
#pragma once

struct interp;

// The interpreter of this name, or null.
interp *interp_lookup(const char *name);

// Makes INTERP current, initialising it the first time; 0 on failure.
int switch_interpreter(interp *interp);

// The current interpreter's name.
const char *current_interpreter_name();

// Runs the current interpreter's command loop until end of input.
void run_interpreter_loop();

void register_interpreter_exec_command();
void register_console_interpreter();
