// The command-line interface as the rest of the debugger sees it: the
// built-in commands that start-up registers and runs, the shell escape, and
// this folder's initialisers.
#pragma once

#include "core/top_level.h"  // info_verbose

// Empties every command list root (defined with the command tables).
void reset_command_roots();

// Registers the help classes, the built-in commands (help, quit, cd, pwd,
// echo, source, shell, make, list, ...), their prefixes and a few settings.
// Start-up calls it after every per-file initialiser.
void register_builtin_commands();

// The source command: runs the commands of a file.  With from_tty 0 a
// missing file is silently skipped.
void source_command(const char *args, int from_tty);

// The cd command: changes the working directory.
void cd_command(const char *dir, int from_tty);

// What the list command asks of the symbol tables, which lie above the
// command tables: whether any objfile has full or partial symbol tables.
// The symbol tables install the answers; until then nothing is loaded.
// Where the edit command opens the editor: a source file's compilation
// directory and name (either may be null) and a line.
struct source_line_position {
  const char *directory;
  const char *file_name;
  int line;
};

struct loaded_symbol_queries {
  int (*any_symtabs_loaded)();
  int (*any_psymtabs_loaded)();
  // The whole list command once the symbol tables can list source; null
  // until then.
  void (*list)(const char *args, int from_tty);
  // Forgets the cached full names and line indexes of the source files (a
  // change of directory makes relative ones stale); null without them.
  void (*drop_cached_source_info)();
  // The position the edit command's argument names (null: the default
  // source line); false when it names no single place.  Null until the
  // symbol tables can decode locations.
  bool (*edit_position)(const char *args, source_line_position *out);
};
extern loaded_symbol_queries loaded_symbols;

// The remote protocol's settings, registered with the built-in commands and
// read by the remote layer: the serial line speed (-1 when not set), the
// seconds to wait for a reply to an ordinary packet and for a stop reply
// (0 waits without limit), and the protocol's debug level.
extern int baud_rate;
extern int remote_timeout;
extern int watchdog_seconds;
extern int remote_debug;

// What the disassemble command asks of the layers above the command
// tables: the function around a pc, the selected frame's pc, the
// architecture's function-start offset, symbolic addresses and the
// disassembly itself.  Execution control installs them; until then no
// function, frame or memory is known.
struct disassemble_command_services {
  int (*function_bounds_for_pc)(unsigned pc, const char **name, unsigned *start, unsigned *end);
  bool (*selected_frame_pc)(unsigned *pc);
  unsigned (*function_start_offset)();
  void (*print_address)(unsigned address, struct ui_file *stream);
  void (*disassemble_range)(unsigned low, unsigned high);
};
extern disassemble_command_services disassemble_services;

// Raises "Argument required (WHAT).".
[[noreturn]] void error_argument_required(const char *what);

// Runs COMMAND through the user's shell ("SHELL", else "/bin/sh") with
// "-c", or the shell alone for a null COMMAND, and waits for it to end.
// Returns the child's wait status.
int run_shell_command(const char *command);

// Registers "copying" and "warranty" under show and info.
void init_copying_commands();
void init_maintenance_commands();
void init_dump_commands();
