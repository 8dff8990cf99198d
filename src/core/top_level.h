// The command interpreter's top level as the lower half of core and the
// command tables reach it.  The top level (core/top) runs command lines
// through the command tables, so it sits above them; what they need of it
// goes through top_level, which install_top_level fills at start-up.
// Until then each slot answers as a debugger without a top level would:
// no command runs, every read is at end of input, nothing is interactive
// and nothing repeats.  The state the lower layers read lives here.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The stream commands are read from: standard input, or a command file
// while it is sourced; null while a user-defined command runs.
extern FILE *instream;

// The statistics switches of --statistics.
extern int display_time;
extern int display_space;

// The variables of "set verbose" and "set history expansion".
extern int info_verbose;
extern int history_expansion;

// Non-zero while a command runs the target synchronously under the event
// loop (input is not read meanwhile).
extern int sync_execution;

struct top_level_operations {
  // Runs one command line; FROM_TTY is 1 when it was typed at the terminal.
  void (*dispatch_command_line)(const char *line, int from_tty);
  // One logical command line with PROMPT, or none at end of input (see
  // read_command_line in core/top/top.h).
  std::optional<std::string> (*read_command_line)(const char *prompt, int repeat,
                                                  const char *annotation_suffix);
  // One line through the line editor; none at end of input.
  std::optional<std::string> (*read_edited_line)(const char *prompt);
  // Runs every line of STREAM, which is instream meanwhile.
  void (*read_commands_from_stream)(FILE *stream);
  // The next empty line does not repeat the last command.
  void (*suppress_command_repeat)();
  // Makes TEXT the arguments an empty line repeats.
  void (*replace_repeated_arguments)(const char *text);
  // Whether commands come from a terminal on standard input with "confirm"
  // on.
  int (*input_is_interactive)();
  // Shows TEXT, or the current prompt for null.
  void (*display_command_prompt)(const char *text);
  // The quit command: asks, then leaves the process; raises an error when
  // the user refuses.  It does not return.
  void (*quit_command)(const char *args, int from_tty);
};
extern top_level_operations top_level;
