// The command-line interface as the rest of the debugger sees it: the
// command roots, the built-in commands that start-up runs, and this
// folder's initialisers.
#pragma once

// Empties every command list root.
void reset_command_roots();

// Registers the built-in commands (help, quit, cd, pwd, echo, source, ...).
void register_builtin_commands();

// The source command: runs the commands of a file.  With from_tty 0 a
// missing file is silently skipped.
void source_command(const char *args, int from_tty);

// The cd command: changes the working directory.
void cd_command(const char *dir, int from_tty);

void init_copying_commands();
void init_maintenance_commands();
void init_dump_commands();
