// The settings the command line sets at start-up, and the working
// directory as the debugger knows it.  Start-up (core/startup) fills them;
// they live here because the command tables, the symbol tables and
// execution control below start-up read them.
#pragma once

#include <string>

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
