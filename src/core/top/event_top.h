// The event-driven top level: standard input as a source of the event loop,
// the line handler that assembles and runs command lines, the prompt stack,
// the signal handlers that only mark deferred work, and the set hooks of the
// prompt, editing and annotate settings in this mode.
#pragma once

#include "core/top_level.h"

#include <string>

struct command_list_element;

// 1 when standard input is a terminal and is read through the line editor;
// the variable of the "editing" setting in this mode.
extern int async_editing;

// ---- The prompt stack ----------------------------------------------------

// The prompt shown is prefix + prompt (formatted) + suffix of the top level.
// The bottom level's prompt is the prompt setting's own text, with an empty
// prefix and suffix.
struct prompt_level {
  std::string prefix;
  std::string prompt;
  std::string suffix;
};

// The bottom level and at most nine pushed ones.
constexpr int prompt_stack_size = 10;

// Drops every pushed level and makes PROMPT the bottom level's prompt.
void init_prompt_stack(const char *prompt);
// Pushes a level; a null PROMPT copies the level below.  A push onto a full
// stack is an internal error.
void enter_prompt_level(const char *prefix, const char *prompt, const char *suffix);
// Pops the top level.  A prompt set while it was pushed (non-empty and other
// than the one below) survives in the level below.  Popping the bottom
// level is an internal error.
void leave_prompt_level();
// A copy of the top level.
prompt_level top_prompt_level();
// Replaces the prompt of the top level.
void set_top_prompt(const char *prompt);
// The number of pushed levels (0: only the bottom one).
int prompt_stack_depth();
// prefix + formatted prompt + suffix of the top level; the prompt is shown
// as it is when its formatting fails.
std::string full_prompt();

// ---- Reading and running lines --------------------------------------------

// Console resume and suspend: with the event loop on, standard input
// becomes (stops being) a source of the loop.
void start_stdin_event_handling();
void stop_stdin_event_handling();
// For an interpreter that runs lines of its own: standard input becomes a
// source of the loop read a whole line at a time without editing, each
// line (malloc'd, null at end of input) handed to HANDLER, which frees it.
// Without the event loop only the reader and the handler are chosen.
void start_plain_stdin_event_handling(void (*handler)(char *line));
// The command loop of this mode: shows the prompt and runs the event loop
// until nothing is left to wait for.
void event_command_loop();
// Shows TEXT, or the full prompt for null.
void display_command_prompt(const char *text);
// The event loop's callback for standard input.
void stdin_event_handler(int error, void *client_data);
// The line handler: takes a malloc'd LINE (null at end of input) and frees
// it; joins continued lines, applies the "server " prefix, history
// expansion, comments and repetition, runs the result and shows the prompt.
void handle_input_line(char *line);
// Runs one command line (null: the quit command), with the statistics.
void run_command_with_statistics(const char *line);
// After each piece of work of the event loop: output that arrived while a
// line was edited is followed by the prompt and the line drawn again.
void redraw_line_after_output();

// ---- Synchronous runs of the target ----------------------------------------

// How the terminal is handed between the program and the debugger; the
// defaults are the current target's operations.
struct input_terminal_operations {
  void (*terminal_inferior)();
  void (*terminal_ours)();
};
extern input_terminal_operations input_terminal;

// Around a command that runs the target synchronously: input is not read
// and no prompt is shown until resume_input_after_run, which a clean-up on
// the exec-error chain also runs.
void suspend_input_while_running();
void resume_input_after_run();

// ---- Signals -----------------------------------------------------------------

// Installs the signal handlers of this mode.
void install_async_signal_handlers();
// While standard input is watched, a signal also wakes the loop's wait
// through a pipe, so that its deferred handler runs at once.
void watch_signal_wakeups();
void unwatch_signal_wakeups();
// SIGTSTP is caught only while a line is read with job control.
void catch_async_stop_signal();
void release_async_stop_signal();

// ---- Set hooks of this mode ---------------------------------------------

void on_set_async_editing(const char *args, int from_tty, command_list_element *c);
void on_set_async_annotate(const char *args, int from_tty, command_list_element *c);
void on_set_async_prompt(const char *args, int from_tty, command_list_element *c);
