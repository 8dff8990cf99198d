// Interpreters: the ways of talking to the debugger ("console" for the
// command language, "mi" and "mi1" for front ends).  Exactly one is current;
// it owns the structured output everything is printed through and decides
// how input is read.  Interpreters are registered once and never removed.
#pragma once

#include <optional>
#include <string>

struct ui_out;

// Any slot may be empty.
struct interp_operations {
  // The private data of the interpreter.
  void *(*init)();
  // Non-zero on success.
  int (*resume)(void *data);
  int (*suspend)(void *data);
  int (*exec)(void *data, const char *command);
  // Non-zero when the prompt is to be shown.
  int (*shows_prompt)(void *data);
  void (*command_loop)(void *data);
};

struct interp {
  std::string name;
  interp *next = nullptr;
  void *data = nullptr;
  bool initialised = false;
  ui_out *uiout = nullptr;
  interp_operations operations{};
  bool quiet = false;
};

// Set by a machine interface when it resumes: its own command loop, run in
// place of the current interpreter's.
extern void (*command_loop_hook)();
// Set by a machine interface when it resumes: told how a download into the
// target advances, section by section.
extern void (*download_progress_hook)(const char *section, unsigned long section_sent,
                                      unsigned long section_size, unsigned long total_sent,
                                      unsigned long total_size);

// Set by a front end that reads blocks of lines itself (a tracepoint's
// action list): the announcement of the block (a format and its texts),
// the reading of one line with a prompt (none at the end of input), and
// the end of the block.
extern void (*begin_block_hook)(const char *format, ...);
extern std::optional<std::string> (*read_line_hook)(const char *prompt);
extern void (*end_block_hook)();
// Set by a front end that follows trace runs: told when a run starts (1)
// or stops (0), and of every trace-frame selection with its argument.
extern void (*trace_start_stop_hook)(int started, int from_tty);
extern void (*trace_find_hook)(const char *text, int from_tty);

// The console interpreter's structured output, over out_stream.
extern ui_out *console_uiout;

// A new record, neither initialised nor quiet.
interp *new_interpreter(const char *name, void *data, ui_out *out,
                        const interp_operations *operations);
// Adds INTERP to the registry; a name already registered is an internal
// error.
void interp_add(interp *interp);
// The interpreter of exactly this name; null for a null or empty name.
interp *interp_lookup(const char *name);

// Makes INTERP current, initialising it the first time: 1 on success, 0
// when it could not be resumed and the previous one is current again.
int switch_interpreter(interp *interp);

// The interpreter's structured output (of the current one for null).
ui_out *interpreter_output(interp *interp);
// The current interpreter's name, or null before the first switch.
const char *current_interpreter_name();
int current_interpreter_is(const char *name);
int current_interpreter_shows_prompt();
// Of the current interpreter for null.
int interpreter_is_quiet(interp *interp);
// Sets the quiet flag and returns the old one.
int mark_interpreter_quiet(interp *interp, int quiet);
int interpreter_can_exec(interp *interp);
// Runs COMMAND through the interpreter's exec: its result, 0 without one.
int run_in_interpreter(interp *interp, const char *command);

// Runs the current interpreter's command loop until its input ends.
void run_interpreter_loop();
// Clears the hooks an interpreter may have installed for itself.
void reset_ui_hooks();

// Runs one command line under a catcher that stops everything, with OUT as
// the structured output: 2, or the negative kind of what was caught (it has
// been reported then).
int run_command_guarded(ui_out *out, const char *command, int from_tty);

// The names of the interpreters that begin with TEXT, adjusted to WORD: a
// null-terminated malloc'd array, or null when none matches.
char **complete_interpreter_name(const char *text, const char *word);

void register_interpreter_exec_command();
void register_console_interpreter();
