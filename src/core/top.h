// The top level as the rest of the core sees it: the "confirm" setting,
// interactivity, the input stream, reading an edited line and the quit
// command.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The variable of the "confirm" setting.
extern int caution;

// The stream commands are read from.
extern FILE *instream;

// The last command line, repeated by an empty line.
extern std::string saved_command_line;

// The statistics switches of --statistics.
extern int display_time;
extern int display_space;

// Non-zero when the debugger has a terminal, commands come from standard
// input and "confirm" is on.
int input_is_interactive();

// The next empty command line does not repeat the last command.
void suppress_command_repeat();

// Reads one line with PROMPT, with editing when input is a terminal; none
// at end of input.  An interrupt while waiting raises a quit.
std::optional<std::string> read_edited_line(const char *prompt);

// Reads one line from STREAM without editing; none at end of input.
std::optional<std::string> read_command_line_from(FILE *stream);

// Runs one command line.
void dispatch_command_line(const char *line, int from_tty);

// The quit command: leaves the debugger, with the status ARGS gives.
[[noreturn]] void quit_command(const char *args, int from_tty);

// Reads the command history at start-up.
void setup_command_history();

// Registers the top-level settings (prompt, editing, history, confirm).
void init_top_settings();

// Installs the handlers of SIGINT and the other signals the debugger uses.
void install_signal_handlers();
