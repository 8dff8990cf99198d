// Symbol files and source files as the rest of the debugger sees them, and
// this folder's initialisers.
#pragma once

// Reads FILE as the main symbol file; errors are thrown.
void load_main_symbol_file(const char *file, int from_tty);

// The directory command: adds DIRS to the source search path.
void directory_command(const char *dirs, int from_tty);

void init_source_commands();
void init_symbol_search_commands();
void init_symbol_file_commands();
void init_symbol_dump_streams();
void init_macro_commands();
