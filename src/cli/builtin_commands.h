// The built-in commands' functions and the helpers they share, private to
// this folder: register_builtin_commands puts the functions in the tables,
// and the unit tests call the helpers directly.
#pragma once

#include "core/errors.h"

struct command_list_element;

#include <functional>
#include <string>

// help, apropos, complete and the prefixes that list their sub-commands.
void help_command(const char *args, int from_tty);
void apropos_command(const char *args, int from_tty);
void complete_command(const char *args, int from_tty);
void info_command(const char *args, int from_tty);
void show_command(const char *args, int from_tty);
void set_debug_command(const char *args, int from_tty);
void show_debug_command(const char *args, int from_tty);
void show_history_command(const char *args, int from_tty);
// The "set history" prefix with no sub-command, "show commands" and the set
// hook of "verbose".
void set_history_command(const char *args, int from_tty);
void show_command_history(const char *args, int from_tty);
void on_set_verbose(const char *args, int from_tty, command_list_element *c);

void pwd_command(const char *args, int from_tty);
void echo_command(const char *args, int from_tty);
void show_version_command(const char *args, int from_tty);
void shell_command(const char *args, int from_tty);
void make_command(const char *args, int from_tty);
void edit_command(const char *args, int from_tty);
void list_command(const char *args, int from_tty);
void disassemble_command(const char *args, int from_tty);

// The process's working directory, however long it is.
std::string process_directory();
// What cd makes of the working directory CURRENT when it changes to TARGET
// (already tilde-expanded): TARGET itself when absolute, else appended to
// CURRENT, then cleaned of "." and ".." components.  A drive root keeps its
// separator.
std::string next_working_directory(const std::string &current, const std::string &target);

// The apropos pattern as a predicate: a basic regular expression that
// ignores case and matches anywhere in a text.  A bad pattern raises
// "Error in regular expression:" and the compiler's text.
std::function<bool(const char *)> compile_doc_pattern(const char *pattern);

// Runs PROGRAM with ARGV (null-terminated, ARGV[0] the name it is shown)
// in a child and waits for that child alone; along "PATH" when
// SEARCH_PATH.  A child that cannot exec writes "Cannot execute PROGRAM:
// <error>" to descriptor 2 and exits with 127.  Returns the wait status.
int run_program(const char *program, char *const *argv, bool search_path);

// The file the editor opens: DIRECTORY (a '/' added when it lacks one)
// before a relative FILE_NAME, "./" when there is no directory, FILE_NAME
// alone when it is absolute, "unknown" when there is none.
std::string editor_file_path(const char *directory, const char *file_name);
// Runs "EDITOR" (split into words; "/bin/ex" when unset) with "+LINE" and
// PATH as one argument, without a shell.  Returns the wait status.
int run_editor(const std::string &path, int line);

// Raises quit_at_once_depth for its lifetime, so an interrupt stops a long
// printing at once.
struct quit_at_once_scope {
  // A throw resets the depth to 0 before this scope ends, so the scope puts
  // back the depth it found rather than counting down past it.
  quit_at_once_scope() : saved(quit_at_once_depth) { quit_at_once_depth++; }
  ~quit_at_once_scope() { quit_at_once_depth = saved; }
  quit_at_once_scope(const quit_at_once_scope &) = delete;
  quit_at_once_scope &operator=(const quit_at_once_scope &) = delete;

private:
  int saved;
};
