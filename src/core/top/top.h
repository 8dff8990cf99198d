// The top level: the one dispatcher every command line goes through, the
// synchronous loop that reads lines from the input stream, the reading of
// one logical line (prompt, continuation, "server " prefix, history,
// comments, repetition), the prompt, the quit path, the signal handlers of
// the synchronous mode and the top-level settings.
#pragma once

#include "core/top_level.h"

#include <cstdio>
#include <optional>
#include <string>

struct command_list_element;

// The variable of the "confirm" setting; every command's from_tty is ANDed
// with it.
extern int caution;

// The last executed line, repeated by an empty line.
extern std::string saved_command_line;

// 1 while the line being executed came with the "server " prefix.
extern int server_command;

// The top-level settings.  Strings are malloc'd (the set/show engine frees
// and replaces them).
extern char *prompt_text;                 // "prompt"
extern unsigned prompt_escape_char;       // "prompt-escape-char"; 0: no formatting
extern int command_line_editing;          // "editing"
extern int history_save;                  // "history save"
extern int history_size;                  // "history size"; 0x7FFFFFFF: unlimited
extern char *history_filename;            // "history filename"
extern int exec_done_display;             // "exec-done-display"

// Whether the frame-language warning was given since the language last
// changed (the language announced last is the language table's).
extern int language_warning_given;

// What the dispatcher calls up to: the serial session log is given every
// command line it runs (the remote layer installs it), and the language
// check runs after every line, an empty one too (the language table
// installs it).  Either may be null.
extern void (*command_log_hook)(const char *line);
extern void (*language_check_hook)();

// Non-zero when the debugger has a controlling terminal, commands come from
// standard input and "confirm" is on.
int input_is_interactive();

// The next empty line does not repeat the last command (unless the line
// came with "server ", or commands do not come from standard input).
void suppress_command_repeat();

// Makes TEXT the arguments of the line an empty line repeats, when the
// line being run is that line (a listing typed with an argument continues
// where it stopped when repeated).
void replace_repeated_arguments(const char *text);

// Runs one command line; FROM_TTY is 1 when it was typed at the terminal.
// A null line only frees the values of the previous command.
void dispatch_command_line(const char *line, int from_tty);

// Reads and runs lines from instream until it reaches end of file.
void synchronous_command_loop();
// Runs every line of STREAM, which is instream meanwhile.
void read_commands_from_stream(FILE *stream);

// The statistics of --statistics: the CPU time used so far in
// microseconds, the size of the data segment, and the report of one command
// from the values noted when it started.
long command_cpu_time();
long command_data_size();
void print_command_statistics(long start_time, long start_space);

// The loop of an interpreter without the event loop: lines come from READ
// (with the prompt when reading standard input, else none) and go to
// EXECUTE; it returns when READ gives none or input ends.
using line_reader_fn = std::optional<std::string> (*)(const char *prompt);
using line_executor_fn = void (*)(const char *line, int from_tty);
void run_simple_command_loop(line_reader_fn read, line_executor_fn execute);

// One logical command line with PROMPT (null: none), or none at end of
// input.  With REPEAT an empty line gives the last command again and the
// line read becomes the one to repeat.  ANNOTATION_SUFFIX names the
// annotations around the read ("prompt", "commands", ...).
std::optional<std::string> read_command_line(const char *prompt, int repeat,
                                             const char *annotation_suffix = "");
// One physical line from instream (standard input when null) without
// editing; PROMPT is written first.  None at end of input.
std::optional<std::string> read_plain_line(const char *prompt);
// Counts one more line taken from the command file being read, by a
// reader of its own (an action list), so that errors name the right line.
void note_source_line_read();
// One line through the line editor; none at end of input.  An interrupt
// while waiting raises a quit.
std::optional<std::string> read_edited_line(const char *prompt);

// The prompt to show: the prompt text, formatted when prompt-escape-char is
// set (the plain text when formatting fails).
std::string current_prompt();
// Replaces the prompt text.
void set_prompt_text(const char *text);
// Shows TEXT, or the current prompt for null, when the current interpreter
// shows prompts.
void display_command_prompt(const char *text);

// The quit path.  1 when quitting may proceed (asks when a program runs).
int ask_quit_while_debugging();
// Leaves the process with the status ARGS evaluates to (0 without).
[[noreturn]] void quit_debugger_now(const char *args, int from_tty);
// The quit command: asks, then quits; "Not confirmed." when refused.
[[noreturn]] void quit_command(const char *args, int from_tty);
// Leaves the debugger without asking (the hang-up handler's way out).
[[noreturn]] void quit_without_confirmation();

// Start-up: the history size, file name and contents.
void setup_command_history();
// Registers the top-level settings and the "dont-repeat" command.
void init_top_settings();

// Fills top_level (core/top_level.h) with the functions above, so that the
// lower layers reach them; initialize_everything calls it first.
void install_top_level();

// The synchronous mode's signal handlers.  Handlers only record what
// arrived; reads act on it when they are interrupted or before they wait.
void install_signal_handlers();
// Quits without asking; when even that fails, the hang-up ends the process.
void hang_up_debugger();
// Acts on a recorded stop request, hang-up or arithmetic fault.
void act_on_recorded_signals();
// SIGTSTP stops the debugger cleanly while a line is read: catch it for
// the read, then give it back its default action.
void catch_stop_signal();
void release_stop_signal();
