// Program entry and start-up: the settings the command line sets, the
// driver that turns the arguments into a session, and the table building
// every start-up runs.
#pragma once

#include <string>

struct ui_file;

// Start-up settings set by the command-line options.
extern int event_loop_enabled;
extern int xdb_commands;
extern int dbx_commands;
extern int readnow_symbol_files;
extern int mapped_symbol_files;
extern int quiet_startup;
extern int skip_init_files;
extern int batch_mode;
extern int epoch_interface;
extern int write_files;
extern int args_follow;

// The working directory as the debugger knows it (cd and pwd keep it).
extern std::string current_directory;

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

void print_usage_text(ui_file *stream);
// The version banner, without a final newline.
void print_banner(ui_file *stream);

// Builds every table of the system, in one fixed order.
void initialize_everything(const char *argv0);
void run_module_initialisers();

// One pass of the outermost loop: the interpreter's loop, then quit.
void command_loop_body();

// Fills current_directory from the process's working directory.
void refresh_current_directory();
