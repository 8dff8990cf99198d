// The commands that belong to no other subsystem, registered from one
// table after every per-file initialiser has run: the help classes, the
// built-in commands with their aliases, and a few settings.  Also echo,
// source and show version, which are too small for a file of their own.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/scripts.h"
#include "cli/settings.h"

#include "core/banner.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "core/value_layer.h"
#include "lineedit/lineedit.h"

#include <cstdio>
#include <cstring>
#include <string>

// Holds the debugger's own commands, aliases, help classes and settings as constant tables and
// enters them into the command lists. register_builtin_commands walks the tables in a fixed order:
// classes, then commands, each followed by the aliases its mode allows, then settings. Rows hold
// addresses of list roots and variables, so a setting and the code that reads its variable share
// the same storage. The mode flags are read during registration and must be set before it. The
// functions after the tables carry out some of the rows.
int baud_rate = -1;
int remote_timeout = 2;
int remote_debug = 0;

namespace {

void quit_through_top_level(const char *args, int from_tty)
{
  top_level.quit_command(args, from_tty);
}

// Matches TEXT against the top-level list only. The list head is read at each call, so commands
// defined later are offered too.
char **complete_command_names(const char *text, const char *word)
{
  return complete_in_command_list(command_list_roots.top_list, text, word);
}

// Which compatibility mode a row is registered in.
enum class in_mode { always, not_xdb, xdb, dbx };

// Reads the compatibility flags when called, that is, during registration. not_xdb also holds in
// dbx mode, where "l" and "file" are both registered.
bool mode_applies(in_mode mode)
{
  switch (mode) {
  case in_mode::always:
    return true;
  case in_mode::not_xdb:
    return !xdb_commands;
  case in_mode::xdb:
    return xdb_commands;
  case in_mode::dbx:
    return dbx_commands;
  }
  return false;
}

// What a command's argument completes to.
enum class argument_kind { symbols, file_names, locations, command_names };

// Null stands for the symbols kind and tells register_builtin to leave the element with the
// completer it got at registration.
completer_fn completer_for(argument_kind kind)
{
  switch (kind) {
  case argument_kind::file_names:
    return file_name_completer;
  case argument_kind::locations:
    return location_completer;
  case argument_kind::command_names:
    return complete_command_names;
  case argument_kind::symbols:
    break;
  }
  return nullptr;
}

// A non-null sub_list makes register_builtin create a prefix command, and sub_prefix must then be
// set as well. The argument field comes last with a default, so many rows can leave it out.
struct builtin_command {
  const char *name;
  command_help_class help_class;
  plain_command_fn function;
  const char *doc;
  command_list_element **list;
  command_list_element **sub_list;  // a prefix's own list; null for a plain command
  // The words that lead to the sub-list with a closing blank, as in "set history ";
  // list_commands_of_class cuts off the last character, so the blank has to be there.
  const char *sub_prefix;
  argument_kind argument = argument_kind::symbols;  // symbols: the default completer
};

// Tied to its command by name: register_builtin searches these rows each time it enters a
// top-level command.
struct builtin_alias {
  const char *name;
  const char *command;
  command_help_class help_class;
  // Help listings and name completion pass over elements with is_abbrev set, while lookup still
  // finds them.
  int is_abbrev;
  in_mode mode;
};

constexpr command_roots &roots = command_list_roots;

const char source_doc[] =
    "Read commands from a file named FILE.\n"
    "Note that the file \".wyrinit\" is read automatically in this way\n"
    "when wyr is started.";

const char show_commands_doc[] =
    "Show the history of commands you typed.\n"
    "You can supply a command number to start with, or a `+' to start after\n"
    "the previous command number shown.";

// In registration order; each command's aliases follow it at once.
const builtin_command builtin_commands[] = {
    {"pwd", hc_files, pwd_command,
     "Print the working directory.\n"
     "Programs that the debugger starts begin in this directory too.",
     &roots.top_list, nullptr, nullptr},
    {"cd", hc_files, cd_command,
     "Change the working directory to DIR.\n"
     "The debugger and the programs it starts from now on both use it.",
     &roots.top_list, nullptr, nullptr, argument_kind::file_names},
    {"echo", hc_support, echo_command,
     "Print a constant string.  Give the string as argument.\n"
     "C escape sequences may be used in the argument.\n"
     "No newline is added at the end; put \"\\n\" in the string for one.\n"
     "A string that ends in a backslash prints nothing for it.",
     &roots.top_list, nullptr, nullptr},
    {"document", hc_support, document_user_command,
     "Document a user-defined command.\n"
     "Give the command name as argument and the documentation on the lines\n"
     "that follow, ended by a line of just \"end\".",
     &roots.top_list, nullptr, nullptr},
    {"define", hc_support, define_user_command,
     "Define a new command name.  Give the name as argument.\n"
     "The definition follows on the next lines, one command per line, ended\n"
     "by a line of just \"end\".  In it, $arg0 to $arg9 stand for the\n"
     "arguments the command is given.\n"
     "Use the \"document\" command to give it documentation.",
     &roots.top_list, nullptr, nullptr},
    {"source", hc_support, source_command, source_doc, &roots.top_list, nullptr, nullptr,
     argument_kind::file_names},
    {"quit", hc_support, quit_through_top_level, "Exit wyr.", &roots.top_list, nullptr, nullptr},
    {"help", hc_support, help_command, "Print list of commands.", &roots.top_list, nullptr,
     nullptr, argument_kind::command_names},
    {"history", hc_support, set_history_command, "Change how the command history is kept.",
     &roots.set_list, &roots.set_history_list, "set history "},
    {"history", hc_support, show_history_command, "Show how the command history is kept.",
     &roots.show_list, &roots.show_history_list, "show history "},
    {"info", hc_status, info_command,
     "Show facts about the program being debugged and about the debugger.\n"
     "Follow it with the name of what to show.",
     &roots.top_list, &roots.info_list, "info "},
    {"complete", hc_obscure, complete_command,
     "List the completions for the rest of the line as a command.", &roots.top_list, nullptr,
     nullptr},
    {"show", hc_status, show_command,
     "Show the debugger's settings and state.\n"
     "Without an argument, every setting is shown.",
     &roots.top_list, &roots.show_list, "show "},
    {"set", hc_none, show_command, "Show all WYR settings.", &roots.info_list, nullptr, nullptr},
    {"commands", hc_none, show_command_history, show_commands_doc, &roots.show_list, nullptr,
     nullptr},
    {"version", hc_none, show_version_command, "Show what version of WYR this is.",
     &roots.show_list, nullptr, nullptr},
    {"while", hc_support, handle_while_loop,
     "Run the following commands again and again while EXPR is non-zero.\n"
     "Give the expression as argument; the commands follow one per line,\n"
     "ended by a line of just \"end\".  Inside, \"loop_break\" leaves the\n"
     "loop and \"loop_continue\" starts its next pass.",
     &roots.top_list, nullptr, nullptr},
    {"if", hc_support, handle_if_block,
     "Run the following commands once when EXPR is non-zero.\n"
     "Give the expression as argument; the commands follow one per line.\n"
     "A line of just \"else\" starts the commands to run when it is zero,\n"
     "and a line of just \"end\" ends the block.",
     &roots.top_list, nullptr, nullptr},
    {"debug", hc_none, set_debug_command, "Generic command for setting wyr debugging flags",
     &roots.set_list, &roots.set_debug_list, "set debug "},
    {"debug", hc_none, show_debug_command, "Generic command for showing wyr debugging flags",
     &roots.show_list, &roots.show_debug_list, "show debug "},
    {"shell", hc_support, shell_command,
     "Run the rest of the line as a shell command.\n"
     "Without an argument, start an interactive shell.",
     &roots.top_list, nullptr, nullptr, argument_kind::file_names},
    {"edit", hc_files, edit_command,
     "Edit the source file around a line.\n"
     "Without an argument, around the lines listed last.  Otherwise the\n"
     "argument is a line number, a function, FILE:LINE, FILE:FUNCTION or\n"
     "*ADDRESS.  The editor is the program that \"EDITOR\" names, else /bin/ex.",
     &roots.top_list, nullptr, nullptr, argument_kind::locations},
    {"list", hc_files, list_command,
     "List source lines around a location.\n"
     "Without an argument, the lines after the ones listed last; with \"-\",\n"
     "the lines before them.  With one location, the lines around it; with\n"
     "two separated by a comma, the lines from the first to the second.\n"
     "A location is a line number, a function, FILE:LINE, FILE:FUNCTION or\n"
     "*ADDRESS.",
     &roots.top_list, nullptr, nullptr},
    {"disassemble", hc_data, disassemble_command,
     "Disassemble a range of memory.\n"
     "Without an argument, the function around the pc of the selected frame.\n"
     "With one address, the function around it.  With two addresses\n"
     "separated by a blank, from the first up to (not including) the second.",
     &roots.top_list, nullptr, nullptr, argument_kind::locations},
    {"make", hc_support, make_command,
     "Run the \"make\" program with the rest of the line as its arguments.",
     &roots.top_list, nullptr, nullptr, argument_kind::file_names},
    {"user", hc_none, show_user_commands,
     "Show the definitions of user-defined commands.\n"
     "With an argument, only that command's definition.",
     &roots.show_list, nullptr, nullptr},
    {"apropos", hc_support, apropos_command, "Search for commands matching a REGEXP",
     &roots.top_list, nullptr, nullptr},
};

// An exact name wins in count_prefix_matches, so "i" means "info" although "if" begins with the
// same letter. The rows for "l" and "v" exclude each other: xdb mode gets "v" for "list", the
// other modes get "l".
const builtin_alias builtin_aliases[] = {
    {"q", "quit", hc_support, 1, in_mode::always},
    {"h", "help", hc_support, 1, in_mode::always},
    {"i", "info", hc_status, 1, in_mode::always},
    {"!", "shell", hc_support, 0, in_mode::xdb},
    {"l", "list", hc_files, 1, in_mode::not_xdb},
    {"v", "list", hc_files, 1, in_mode::xdb},
    {"file", "list", hc_files, 0, in_mode::dbx},
    {"va", "disassemble", hc_xdb, 0, in_mode::xdb},
};

// The help classes, in registration order ("status" not in dbx mode).
const command_help_class builtin_classes[] = {
    hc_internals, hc_obscure, hc_aliases,     hc_user_defined, hc_support, hc_status,
    hc_files,     hc_breakpoints, hc_data,    hc_stack,        hc_running,
};

struct builtin_setting {
  command_list_element **set_list;
  command_list_element **show_list;
  const char *name;
  setting_var_kind kind;
  // Untyped, so the compiler cannot check it against kind; the row has to pair the two correctly.
  void *variable;
  const char *doc;  // begins with "Set "; the show doc is derived from it
  setshow_command_fn set_hook;
  const char *set_replacement;  // non-null: both elements are deprecated
  // Read only when set_replacement is non-null, so a deprecated row must give both texts.
  const char *show_replacement;
};

const char remote_debug_doc[] =
    "Set debugging of remote protocol.\n"
    "When enabled, each packet sent or received with the remote target\n"
    "is displayed.";

// The "remotedebug" and "debug remote" rows point at the same variable, so either spelling changes
// the one level; the first is deprecated in favour of the second.
const builtin_setting builtin_settings[] = {
    {&roots.set_list, &roots.show_list, "verbose", var_on_off, &info_verbose, "Set verbosity.",
     on_set_verbose, nullptr, nullptr},
    {&roots.set_history_list, &roots.show_history_list, "expansion", var_on_off,
     &history_expansion,
     "Set history expansion on command input.\n"
     "Without an argument, history expansion is enabled.",
     nullptr, nullptr, nullptr},
    {&roots.set_list, &roots.show_list, "remotebaud", var_plain_uint, &baud_rate,
     "Set baud rate for remote serial I/O.\n"
     "This value is used to set the speed of the serial port when debugging\n"
     "using remote targets.",
     nullptr, nullptr, nullptr},
    {&roots.set_list, &roots.show_list, "remotedebug", var_plain_uint, &remote_debug,
     remote_debug_doc, nullptr, "set debug remote", "show debug remote"},
    {&roots.set_debug_list, &roots.show_debug_list, "remote", var_plain_uint, &remote_debug,
     remote_debug_doc, nullptr, nullptr, nullptr},
    {&roots.set_list, &roots.show_list, "remotetimeout", var_int_or_unlimited, &remote_timeout,
     "Set timeout limit to wait for target to respond.\n"
     "This value is used to set the time limit for wyr to wait for a response\n"
     "from the target.",
     nullptr, nullptr, nullptr},
    {&roots.set_list, &roots.show_list, "max-user-call-depth", var_int_or_unlimited,
     &max_user_call_depth, "Set the max call depth for user-defined commands.\n", nullptr,
     nullptr, nullptr},
};

void register_builtin(const builtin_command &row)
{
  command_list_element *c =
      row.sub_list ? register_prefix_command(row.name, row.help_class, row.function, row.doc,
                                             row.sub_list, row.sub_prefix, 0, row.list)
                   : register_command(row.name, row.help_class, row.function, row.doc, row.list);
  if (completer_fn completer = completer_for(row.argument))
    install_command_completer(c, completer);
  // Aliases are matched by name and go into the top list, so rows of other lists stop here.
  // Otherwise a namesake in a sub-list would register the same alias again.
  if (row.list != &roots.top_list)
    return;
  // The alias is given its command's name, not its element, so the command is registered first.
  for (const builtin_alias &alias : builtin_aliases)
    if (std::strcmp(alias.command, row.name) == 0 && mode_applies(alias.mode))
      register_top_alias(alias.name, alias.command, alias.help_class, alias.is_abbrev);
}

void register_builtin_setting(const builtin_setting &row)
{
  command_list_element *set =
      register_set_command(row.name, hc_none, row.kind, row.variable, row.doc, row.set_list);
  if (row.set_hook)
    set_setshow_function(set, row.set_hook);
  command_list_element *show = add_show_from_set(set, row.show_list);
  if (row.set_replacement) {
    mark_command_deprecated(set, row.set_replacement);
    mark_command_deprecated(show, row.show_replacement);
  }
}

}  // namespace

// Declared [[noreturn]], which holds because report_error leaves by raising the error; callers can
// use the argument after their check.
void error_argument_required(const char *what)
{
  report_error("Argument required (%s).", what);
}

void echo_command(const char *text, int /*from_tty*/)
{
  if (text) {
    const char *cursor = text;
    // For the three typed characters a\n the loop prints "a", then lets the decoder take the "n"
    // and prints a newline. The cursor already stands past c inside the body.
    while (char c = *cursor++) {
      if (c != '\\') {
        print_paged("%c", c);
        continue;
      }
      // A backslash at the very end prints nothing and ends the output.
      if (*cursor == '\0')
        return;
      // The decoder moves the cursor past what it consumed, so the loop goes on after the escape.
      // A negative result prints nothing.
      int decoded = decode_backslash_escape(&cursor);
      if (decoded >= 0)
        print_paged("%c", decoded);
    }
  }
  // The text may end without a newline, so the flush is what brings a partial line to the user at
  // once.
  mark_wrap_point("");
  stream_flush(out_stream);
}

void source_command(const char *args, int from_tty)
{
  if (!args || !*args)
    report_error("source command requires pathname of file to source.");
  std::string file = tilde_expand_text(args);
  FILE *stream = std::fopen(file.c_str(), "r");
  if (!stream) {
    // Nothing that could change errno may come between the failed open and this call, which makes
    // its message from it.
    if (from_tty)
      error_with_errno(file.c_str());
    return;
  }
  run_script_file(stream, file.c_str());
}

void show_version_command(const char * /*args*/, int /*from_tty*/)
{
  // Needs a name: the scope object then lasts until the function returns and covers both prints,
  // where an unnamed temporary would end on this line.
  quit_at_once_scope interruptible;
  print_banner(out_stream);
  print_paged("\n");
}

// Answers a bare "set history" with the list of its subcommands; hc_none selects them whatever
// their class.
void set_history_command(const char *, int)
{
  print_paged("\"set history\" must be followed by the name of a history subcommand.\n");
  list_commands_of_class(command_list_roots.set_history_list, "set history ", hc_none,
                         out_stream);
}

// Prints up to ten entries, with three ways to choose the first. With numbers 1 to 50 in the
// history, no argument gives 41 to 50, the argument 20 gives 15 to 24, and a following "+" gives
// 25 to 34.
void show_command_history(const char *args, int from_tty)
{
  constexpr int shown = 10;
  // Where the next "+" continues.
  static int next_start = 0;
  int start;
  if (args && std::strcmp(args, "+") == 0)
    start = next_start;
  else if (args)
    start = static_cast<int>(value_layer.eval_text_as_integer(args)) - shown / 2;
  else
    start = history_base() + history_length() - shown;

  int end = history_base() + history_length();
  // Pulls a late start back so that ten entries fit: with 1 to 50, the argument 49 gives 44 and
  // then 41. A "+" after the newest entry shows the last ten again.
  if (start > end - shown)
    start = end - shown;
  // Must follow the adjustment above, which goes below the oldest entry when fewer than ten exist:
  // with 1 to 4, end is 5 and start becomes -5, then 1.
  if (start < history_base())
    start = history_base();
  for (int number = start; number < start + shown && number < end; number++)
    print_paged("%5d  %s\n", number, history_entry_by_number(number)->text.c_str());
  next_start = start + shown;

  // Makes a repeat of "show commands 20" continue with the next ten instead of printing the same
  // ones.
  if (from_tty && args)
    top_level.replace_repeated_arguments("+");
}

// Makes the help of both the set and the show element describe the present state. An element
// without a variable counts as off.
void on_set_verbose(const char *, int, command_list_element *c)
{
  bool on = c->value_ptr && *static_cast<int *>(c->value_ptr);
  c->doc = on ? "Set verbose printing of informational messages."
              : "Set verbosity.";
  int count = 0;
  command_list_element *show = count_prefix_matches(c->name, static_cast<int>(std::strlen(c->name)),
                                                    command_list_roots.show_list, 0, &count);
  // A prefix match alone is not enough: if the name itself were absent, a single longer name would
  // also give a count of 1.
  if (show && count == 1 && std::strcmp(show->name, c->name) == 0)
    show->doc = on ? "Show verbose printing of informational messages." : "Show verbosity.";
}

void register_builtin_commands()
{
  // Classes are entered with a null function, which is how the help code tells them from commands.
  for (command_help_class help_class : builtin_classes)
    if (help_class != hc_status || !dbx_commands)
      register_top_command(help_class_name(help_class), help_class, nullptr,
                           help_class_doc(help_class));
  for (const builtin_command &row : builtin_commands)
    register_builtin(row);
  // Comes after the commands, so the history and debug prefixes are already there when settings go
  // into their sub-lists.
  for (const builtin_setting &row : builtin_settings)
    register_builtin_setting(row);
}
