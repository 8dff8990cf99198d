// Command scripts: the bodies of while and if blocks, of user-defined
// commands and of breakpoint command lists are lists of `control_node`
// read line by line up to "end"; user-defined commands run them with their
// "$argN" references filled in, hooks run around the commands they hook,
// and command files run line by line through the dispatcher.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct cleanup_entry;
struct command_list_element;
struct ui_file;
struct ui_out;

enum control_kind : int {
  plain_control = 0,
  loop_break_control = 1,
  loop_continue_control = 2,
  while_control = 3,
  if_control = 4,
};

// The result of reading or running one line.
enum control_result : int {
  control_normal = 0,
  control_break = 1,     // reading: "end"
  control_continue = 2,  // reading: "else"
  control_nothing = 3,   // reading: a blank or comment line
  control_input_ended = 4,  // reading only: the input ended before "end"
  control_invalid = 5,
};

// One line of a body.  A while node has one body, an if node one or two
// (the second is the else body).
struct control_node {
  control_node *next = nullptr;
  // The command, or the condition of a while or if; empty for loop_break
  // and loop_continue.
  std::string line;
  control_kind kind = plain_control;
  std::vector<control_node *> bodies;
};

// The nesting depth while a body is read (prompt indentation and limit).
extern int control_level;
// User-defined commands running inside each other.
extern int user_call_depth;

// The command file being run: its name, the line last read and the error
// prefix in force when it was opened.
extern int source_line_number;
extern std::string source_file_name;
extern std::string source_error_text;

// Records.

// Frees the list at *HEAD with every body, and empties *HEAD.
void free_control_nodes(control_node **head);
// A clean-up that frees the list at *HEAD; returns the marker.  *HEAD must
// outlive the clean-up.
cleanup_entry *push_free_control_nodes_cleanup(control_node **head);
control_node *copy_control_nodes(const control_node *list);
// Each node on its own line, two blanks per DEPTH, as fields of OUT.
void print_control_nodes(ui_out *out, const control_node *list, int depth);

// Reading.

// Reads one line into *NODE (control_normal), or tells that it was "end"
// (control_break), "else" (control_continue), blank (control_nothing) or
// that the input ended (control_input_ended).
control_result read_script_line(control_node **node);
// Reads the bodies of a while or if node up to its "end".
control_result read_control_body(control_node *node);
// A while or if node with CONDITION and its body; null when the body could
// not be read.
control_node *read_control_structure(control_kind kind, const char *condition);
// Reads the lines up to "end" into *LINES (null for an empty body).  False,
// with nothing kept, when an "else" stood outside an if or the input ended
// first.  PROMPT is shown to an interactive user before the first line.
bool read_command_body(const char *prompt, int from_tty, control_node **lines);

// Running.

control_result run_control_node(const control_node *node);
// Runs C's body with ARGS bound to $arg0..$arg9.
void run_user_command(command_list_element *c, const char *args);
// Run C's pre-hook or post-hook, unless one of its hooks is running.
void run_pre_hook(command_list_element *c);
void run_post_hook(command_list_element *c);

// Argument frames.

// Pushes the arguments of a starting user command; the returned marker
// pops them again (run_cleanups).
cleanup_entry *bind_user_arguments(const char *args);
// The next "$argN" reference (N one decimal digit) in TEXT, or null.
const char *find_arg_reference(const char *text);
// TEXT with every reference replaced by the innermost command's argument.
std::string substitute_user_arguments(const char *text);

// Commands.

void handle_while_loop(const char *args, int from_tty);
void handle_if_block(const char *args, int from_tty);
void define_user_command(const char *args, int from_tty);
void document_user_command(const char *args, int from_tty);
// The "show user" command: one user-defined command, or all of them.
void show_user_commands(const char *args, int from_tty);
// Prints one user-defined command (nothing when it has no body).
void show_user_command(command_list_element *c, ui_file *stream);

// Runs the commands of the open STREAM, which it closes; FILE_NAME names it
// in error messages.
void run_script_file(FILE *stream, const char *file_name);
