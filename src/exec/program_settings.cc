// What the program is started with, kept between runs: its argument string
// (or the words after --args, quoted into one when first asked for), its
// environment with the search path in it, and its terminal; with the
// commands that set and show them.

#include "exec/env_vector.h"
#include "exec/exec.h"
#include "exec/program_settings.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "symtab/source_files.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Holds the state handed to the program at its start and the commands that edit or print it.
// Arguments live in two forms, a text and a borrowed word vector, and a flag says when the words
// outrank the text; readers go through program_argument_string, which converts on demand. The
// environment begins as a copy of the debugger's own and is then changed by the set, unset and
// path commands. init_inferior_commands_module must run before these commands are used, since it
// creates the environment vector and registers them.
extern char **environ;

namespace {

// Heap text or null. The "args" setting is registered on this very variable, so the settings code
// changes it without passing through the functions here.
char *program_arguments = nullptr;
// The words are borrowed, not copied. While current is true they take precedence over
// program_arguments, which has yet to be rebuilt from them.
struct {
  int count = 0;
  char **words = nullptr;
  bool current = false;
} program_argument_vector;

// Empty means that no terminal was chosen, which program_terminal_name reports as null.
std::string program_terminal;

// "set args" stores the text itself; the words of --args are then stale.
void set_args_command(const char *, int, command_list_element *)
{
  program_argument_vector.current = false;
}

// Runs before "show args" prints, so that words still waiting for conversion show up in the text.
// The returned pointer is not needed, only the rebuild.
void rebuild_argument_text(command_list_element *)
{
  program_argument_string();
}

void show_environment_command(const char *name, int)
{
  if (name == nullptr || *name == '\0') {
    // The entry array ends with a null pointer, and each entry is printed as stored.
    for (const char *const *entry = env_vector_entries(program_environment); *entry != nullptr;
         entry++) {
      fputs_paged(*entry, out_stream);
      fputs_paged("\n", out_stream);
    }
    return;
  }
  const char *value = environment_lookup(program_environment, name);
  if (value != nullptr) {
    fputs_paged(name, out_stream);
    fputs_paged(" = ", out_stream);
    fputs_paged(value, out_stream);
    fputs_paged("\n", out_stream);
    return;
  }
  fputs_paged("Environment variable \"", out_stream);
  fputs_paged(name, out_stream);
  fputs_paged("\" not defined.\n", out_stream);
}

// Accepts "FOO=bar", "FOO bar" and "FOO = bar". The separator ends up on the character that
// divides name from value, after which the blanks around it are dropped. A text with neither "="
// nor a blank is a name alone.
void set_environment_command(const char *text, int)
{
  if (text == nullptr)
    error_argument_required("environment variable and value");
  const char *separator = std::strchr(text, '=');
  const char *blank = std::strchr(text, ' ');
  if (separator != nullptr && blank != nullptr) {
    // "NAME = VALUE": a blank before the "=" ends the name only when the
    // "=" is not the next thing after the blanks.
    if (separator > blank)
      while (*blank == ' ')
        blank++;
    // In "FOO a=b" the blanks end at index 4 and the "=" stands at 5, so the separator moves back
    // to the blank at 3 and the value is "a=b". In "FOO = bar" both meet at index 4 and the "="
    // stays the separator.
    if (separator > blank)
      separator = blank - 1;
  } else if (blank != nullptr) {
    separator = blank;
  }
  if (separator == text)
    error_argument_required("environment variable to set");

  const char *value = "";
  bool null_value = false;
  // Both "FOO" and "FOO=" give an empty value and are announced; the first needs its separator set
  // to the end of the text so that the name can be cut out below.
  if (separator == nullptr || separator[1] == '\0') {
    null_value = true;
    if (separator == nullptr)
      separator = text + std::strlen(text);
  } else {
    value = separator + 1;
    while (*value == ' ' || *value == '\t')
      value++;
  }
  // For "FOO = bar" this moves the end of the name from the "=" back to just after the last "O".
  while (separator != text && (separator[-1] == ' ' || separator[-1] == '\t'))
    separator--;
  const std::string name(text, separator);
  if (null_value) {
    print_paged("Setting environment variable ");
    print_paged("\"%s\" to null value.\n", name.c_str());
  }
  environment_assign(program_environment, name.c_str(), value);
}

void unset_environment_command(const char *name, int from_tty)
{
  if (name != nullptr) {
    environment_remove(program_environment, name);
    return;
  }
  // Without a name the whole environment goes, so an interactive user is asked first; a script is
  // not.
  if (from_tty && !ask_yes_no("Delete all environment variables? "))
    return;
  // A fresh empty vector must replace the freed one, since the other commands use
  // program_environment without testing it.
  free_env_vector(program_environment);
  program_environment = new_env_vector();
}

void unset_command(const char *, int)
{
  print_paged("\"unset\" must be followed by the name of ");
  print_paged("an unset subcommand.\n");
  list_commands_of_class(command_list_roots.unset_list, "unset ", hc_none, out_stream);
}

void show_paths_command(const char *, int)
{
  const char *path = environment_lookup(program_environment, "PATH");
  print_paged("Executable and object file path: ");
  print_paged("%s", path != nullptr ? path : "");
  print_paged("\n");
}

// Edits a copy of PATH, with a missing variable counting as empty, and then assigns the result.
// Without an argument the old value is simply written back, and the path is shown to an
// interactive user either way.
void path_command(const char *directories, int from_tty)
{
  suppress_command_repeat();
  const char *old = environment_lookup(program_environment, "PATH");
  std::string path = old != nullptr ? old : "";
  if (directories != nullptr)
    add_directories_to_path(directories, &path, 1);
  environment_assign(program_environment, "PATH", path.c_str());
  if (from_tty)
    show_paths_command(nullptr, from_tty);
}

}  // namespace

// Converts pending words once and caches the result; clearing the flag keeps later calls from
// building it again. The result stays owned here and may be freed by a later rebuild or replaced
// by a setter.
const char *program_argument_string()
{
  if (program_argument_vector.current) {
    char *text = wyrarch_construct_inferior_arguments(current_wyrarch, program_argument_vector.count,
                                                      program_argument_vector.words);
    free_if_set(program_arguments);
    program_arguments = text;
    program_argument_vector.current = false;
  }
  // Callers get an empty heap string in place of null, allocated so that it can be freed like any
  // other argument text.
  if (program_arguments == nullptr)
    program_arguments = copy_counted_string("", 0);
  return program_arguments;
}

// The words must be marked stale here, or the next read would rebuild from them and discard the
// new text.
char *set_program_argument_string(char *text)
{
  char *old = program_arguments;
  program_arguments = text;
  program_argument_vector.current = false;
  return old;
}

// Keeps only the pointer, so the array and its words must stay valid until program_argument_string
// has converted them. Text set earlier survives until that conversion.
void store_inferior_argument_vector(int count, char **words)
{
  program_argument_vector.count = count;
  program_argument_vector.words = words;
  program_argument_vector.current = true;
}

void tty_command(const char *terminal, int)
{
  if (terminal == nullptr)
    error_argument_required("terminal name for running target process");
  program_terminal = terminal;
}

const char *program_terminal_name()
{
  return program_terminal.empty() ? nullptr : program_terminal.c_str();
}

// The element pointer is reused from one registration to the next, so each completer or hook must
// be installed before the pointer moves on.
void init_inferior_commands_module()
{
  command_roots &roots = command_list_roots;
  register_program_commands();

  program_environment = new_env_vector();
  // The program inherits the debugger's environment; later edits go to this vector.
  load_process_environment(program_environment, environ);

  command_list_element *c =
      register_top_command("tty", hc_running, tty_command,
                           "Set terminal for future runs of program being debugged.");
  install_command_completer(c, file_name_completer);

  c = register_set_command("args", hc_running, var_literal_string, &program_arguments,
                           "Set argument list to give program being debugged when it is started.\n"
                           "Follow this command with any number of args, to be passed to the program.",
                           &roots.set_list);
  // Without this hook, words from --args would still be current and would override what the user
  // just typed.
  set_setshow_function(c, set_args_command);
  install_command_completer(c, file_name_completer);
  // From here the pointer names the show command, which is the one that needs the rebuild hook.
  c = add_show_from_set(c, &roots.show_list);
  c->before_show = rebuild_argument_text;

  register_command("environment", hc_none, show_environment_command,
                   "The environment to give the program, or one variable's value.\n"
                   "With an argument VAR, prints the value of environment variable VAR to\n"
                   "give the program being debugged.  With no arguments, prints the entire\n"
                   "environment to be given to the program.",
                   &roots.show_list);
  register_prefix_command("unset", hc_none, unset_command,
                          "Complement to certain \"set\" commands.", &command_list_roots.unset_list, "unset ", 0,
                          &roots.top_list);
  register_command("environment", hc_running, unset_environment_command,
                   "Cancel environment variable VAR for the program.\n"
                   "This does not affect the program until the next \"run\" command.",
                   &command_list_roots.unset_list);
  register_command("environment", hc_running, set_environment_command,
                   "Set environment variable value to give the program.\n"
                   "Arguments are VAR VALUE where VAR is variable name and VALUE is value.\n"
                   "VALUES of environment variables are uninterpreted strings.\n"
                   "This does not affect the program until the next \"run\" command.",
                   &roots.set_list);
  c = register_top_command("path", hc_files, path_command,
                           "Add directory DIR(s) to beginning of search path for object files.\n"
                           "$cwd in the path means the current working directory.\n"
                           "This path is equivalent to the $PATH shell variable.  It is a list of\n"
                           "directories, separated by colons.  These directories are searched to find\n"
                           "fully linked executable files and separately compiled object files as needed.");
  install_command_completer(c, file_name_completer);
  register_command("paths", hc_none, show_paths_command,
                   "Current search path for finding object files.\n"
                   "$cwd in the path means the current working directory.\n"
                   "This path is equivalent to the $PATH shell variable.  It is a list of\n"
                   "directories, separated by colons.  These directories are searched to find\n"
                   "fully linked executable files and separately compiled object files as needed.",
                   &roots.show_list);
  register_register_display_commands();
}
