// The start-up settings at their values before the command line is read.

#include "core/startup_settings.h"

int event_loop_enabled = 1;
int xdb_commands = 0;
int dbx_commands = 0;
int readnow_symbol_files = 0;
int mapped_symbol_files = 0;
int quiet_startup = 0;
int skip_init_files = 0;
int batch_mode = 0;
int epoch_interface = 0;
int write_files = 0;
int args_follow = 0;

std::string current_directory;
