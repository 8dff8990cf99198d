// Program entry and start-up: the settings the command line sets, the
// driver that turns the arguments into a session, and the table building
// every start-up runs.
#pragma once

#include "core/banner.h"
#include "core/startup_settings.h"

// What the entry point hands to the driver.
struct startup_args {
  int argc;
  char **argv;
  const char *interpreter_name;
};

// The process's main function.
int start_debugger(int argc, char **argv);
int enter_driver(startup_args *args);
[[noreturn]] void run_startup_sequence(startup_args *args);

// Builds every table of the system, in one fixed order.
void initialize_everything(const char *argv0);
void run_module_initialisers();

// One pass of the outermost loop: the interpreter's loop, then quit.
void command_loop_body();

// Fills current_directory from the process's working directory.
void refresh_current_directory();
