// The command tables: every command, prefix, alias, help class and set or
// show setting is one element of a list kept sorted by name.  Initialisers
// register their commands here; the dispatcher, help, apropos and
// completion resolve and list them through the operations below.
#pragma once

#include <array>
#include <functional>
#include <string>

struct ui_file;
struct control_node;
struct command_list_element;

// How set and show parse and print a variable (defined in cli/settings.h).
enum setting_var_kind : int;

// The help class of an element.  The classes are themselves top-level
// elements without a function.
enum command_help_class : int {
  hc_all_classes = -2,  // only as a listing argument: list the classes
  hc_none = -1,         // no class; as a listing argument: all commands
  hc_running = 0,
  hc_data = 1,
  hc_stack = 2,
  hc_files = 3,
  hc_support = 4,
  hc_status = 5,
  hc_breakpoints = 6,
  hc_tracepoints = 7,
  hc_aliases = 8,
  hc_obscure = 9,
  hc_user_defined = 10,  // elements of this class run as user-defined commands
  hc_internals = 11,
  hc_xdb = 14,  // only the xdb-mode alias "va"; no class element has it
};

// The name and the help text of each class element, for whoever registers
// the classes.  Null for a value that names no class.
const char *help_class_name(command_help_class help_class);
const char *help_class_doc(command_help_class help_class);

enum command_type : int { plain_cmd = 0, set_cmd = 1, show_cmd = 2 };

// Bits of deprecation_flags.
enum : unsigned {
  cmd_deprecated = 1,
  deprecated_warn_user = 2,  // cleared after the first warning
  replacement_heap_owned = 4,  // replacement_text is malloc'd and freed with the element
};

using plain_command_fn = void (*)(const char *args, int from_tty);
using setshow_command_fn = void (*)(const char *args, int from_tty, command_list_element *c);
using command_dispatch_fn = void (*)(command_list_element *c, const char *args, int from_tty);
using before_show_fn = void (*)(command_list_element *c);
// A completer: a null-terminated malloc'd array of malloc'd strings, or
// null when nothing matches.
using completer_fn = char **(*)(const char *text, const char *word);
// Every element's completer unless it installs its own: the symbol names
// of the loaded program (none before there is one).
char **complete_default_names(const char *text, const char *word);

// The completers of file names and of locations live above the command
// tables; the completion module installs them before the built-in commands
// are registered, so that those commands can give them to their arguments.
// Null until then: such an argument keeps the default completer.
extern completer_fn file_name_completer;
extern completer_fn location_completer;

// The registrant's function; dispatch_fn tells which member is in use.
union command_function {
  plain_command_fn plain;
  setshow_command_fn setshow;
};

struct command_list_element {
  command_list_element *next = nullptr;
  const char *name = nullptr;  // owned by the registrant unless name_storage holds it
  command_help_class help_class = hc_none;
  command_dispatch_fn dispatch_fn = nullptr;
  command_function command_fn{};
  void *user_context = nullptr;
  const char *doc = nullptr;  // first line (to a newline, comma or period) is the summary
  unsigned deprecation_flags = 0;
  const char *replacement_text = nullptr;
  before_show_fn before_show = nullptr;
  command_list_element *run_before = nullptr;  // pre-hook
  command_list_element *run_after = nullptr;   // post-hook
  int hook_running = 0;
  command_list_element **sub_list = nullptr;
  const char *sub_prefix = nullptr;  // "info ", "set history "
  // 0: an unknown sub-command is an error; 1: it is the prefix's argument;
  // negative: an ambiguous sub-command yields the prefix itself.
  signed char accepts_unknown = 0;
  unsigned char is_abbrev = 0;
  completer_fn complete_fn = complete_default_names;
  command_type cmd_type = plain_cmd;
  void *value_ptr = nullptr;
  setting_var_kind var_type{};
  const char *const *choices = nullptr;  // null-terminated
  control_node *user_lines = nullptr;
  command_list_element *runs_before = nullptr;  // for a hook: the command it runs before
  command_list_element *runs_after = nullptr;   // for a hook: the command it runs after
  command_list_element *alias_of = nullptr;
  // Texts the element made itself (a show doc derived from a set doc, a
  // name or doc copied by own_command_name / set_owned_doc).
  std::string name_storage;
  std::string doc_storage;
};

// The list heads that start-up clears before any initialiser runs.  A
// prefix refers to its list by the head's address.
struct command_roots {
  command_list_element *top_list;
  command_list_element *info_list;
  command_list_element *set_list;
  command_list_element *show_list;
  command_list_element *unset_list;
  command_list_element *set_history_list;
  command_list_element *show_history_list;
  command_list_element *set_debug_list;
  command_list_element *show_debug_list;
  command_list_element *maintenance_list;
  command_list_element *maintenance_info_list;
  command_list_element *maintenance_print_list;
  command_list_element *maintenance_set_list;
  command_list_element *maintenance_show_list;
  command_list_element *set_print_list;
  command_list_element *show_print_list;
  command_list_element *set_check_list;
  command_list_element *show_check_list;
  command_list_element *enable_list;
  command_list_element *disable_list;
  command_list_element *delete_list;
};
extern command_roots command_list_roots;
inline constexpr int command_root_count = 21;
// The address of every head in command_list_roots, for walks over all lists.
std::array<command_list_element **, command_root_count> command_root_heads();

// The limit of user-defined commands running inside each other (setting
// "max-user-call-depth").
extern int max_user_call_depth;

// Clears every list head and sets max_user_call_depth to 1024.
void reset_command_roots();

// Registration.  Each returns the new element; names and docs are not
// copied.  Registering a name deletes every element of that name in the
// list first; aliases and hooks that named a deleted element then name the
// new one (or nothing, when nothing replaces it).

command_list_element *register_command(const char *name, command_help_class help_class,
                                       plain_command_fn fn, const char *doc,
                                       command_list_element **list);
command_list_element *register_abbrev_command(const char *name, command_help_class help_class,
                                              plain_command_fn fn, const char *doc,
                                              command_list_element **list);
command_list_element *register_prefix_command(const char *name, command_help_class help_class,
                                              plain_command_fn fn, const char *doc,
                                              command_list_element **sub_list,
                                              const char *sub_prefix, int accepts_unknown,
                                              command_list_element **list);
command_list_element *register_abbrev_prefix_command(const char *name,
                                                     command_help_class help_class,
                                                     plain_command_fn fn, const char *doc,
                                                     command_list_element **sub_list,
                                                     const char *sub_prefix, int accepts_unknown,
                                                     command_list_element **list);
// Null (after deleting every element of NEW_NAME) when OLD_NAME is missing.
command_list_element *register_alias(const char *new_name, const char *old_name,
                                     command_help_class help_class, int is_abbrev,
                                     command_list_element **list);
command_list_element *register_top_command(const char *name, command_help_class help_class,
                                           plain_command_fn fn, const char *doc);
command_list_element *register_top_alias(const char *new_name, const char *old_name,
                                         command_help_class help_class, int is_abbrev);
command_list_element *register_info_command(const char *name, plain_command_fn fn,
                                            const char *doc);
command_list_element *register_info_alias(const char *new_name, const char *old_name,
                                          int is_abbrev);

// Marks C as being run for its lifetime: an element deleted meanwhile (a
// command that replaces itself) is freed only when no command runs.
struct running_command_scope {
  explicit running_command_scope(command_list_element *c);
  ~running_command_scope();
  running_command_scope(const running_command_scope &) = delete;
  running_command_scope &operator=(const running_command_scope &) = delete;
};

// Marks C deprecated (warning on its next use), with the command to use
// instead or null.
command_list_element *mark_command_deprecated(command_list_element *c, const char *replacement);

// Deletes every element of NAME in LIST.
void remove_commands_named(const char *name, command_list_element **list);
// Deletes every element of LIST (not of its sub-lists) and empties it.
void delete_command_list(command_list_element **list);

// Store the function and choose the matching adaptor (none for null).
void set_plain_command_function(command_list_element *c, plain_command_fn fn);
void set_setshow_function(command_list_element *c, setshow_command_fn fn);
// 1 when C dispatches plainly to FN.
int has_plain_command_function(command_list_element *c, plain_command_fn fn);
command_type command_element_kind(command_list_element *c);
void install_command_completer(command_list_element *c, completer_fn fn);
void set_command_context(command_list_element *c, void *context);
void *command_context(command_list_element *c);
// Make C keep its own copy of its name, or its own doc TEXT.
void own_command_name(command_list_element *c);
void set_owned_doc(command_list_element *c, std::string text);

// Look-up.

// What the look-ups return for a word that begins several names.
extern command_list_element *const ambiguous_command;

// Counts the elements of LIST whose names begin with the LENGTH characters
// of WORD (with IGNORE_HELP_CLASSES only those with a function).  An exact
// name ends the scan with count 1 and is the result; otherwise the result
// is the last match.
command_list_element *count_prefix_matches(const char *word, int length,
                                           command_list_element *list,
                                           int ignore_help_classes, int *count);
// Resolves the word at *TEXT, and through prefixes the following ones,
// moving *TEXT past them.  Returns the element, null or ambiguous_command.
// RESULT_LIST (may be null) gets the first element of the list the result
// was found in, or on ambiguity the prefix whose sub-list held the
// ambiguous word (null at the top).
command_list_element *lookup_command_path(const char **text, command_list_element *list,
                                          command_list_element **result_list,
                                          int ignore_help_classes);
// The look-up of the dispatcher and of help: errors for unknown and
// ambiguous words (CMDTYPE such as "info " names the list in them).
command_list_element *lookup_command_or_error(const char **line, command_list_element *list,
                                              const char *cmdtype, int accepts_unknown,
                                              int ignore_help_classes);
[[noreturn]] void report_undefined_command(const char *cmdtype, const char *word);
// Splits LINE into alias, prefix and command from the top-level list; 1
// when a command was found.
int resolve_command(const char *line, command_list_element **alias,
                    command_list_element **prefix, command_list_element **command);
// Warns once about a deprecated command or alias that LINE names.
void warn_deprecated_use(const char *line);
void invoke_command_function(command_list_element *c, const char *args, int from_tty);
int command_has_function(command_list_element *c);

// Help.

// The help command's output for COMMAND (null: the list of classes).
void describe_command(const char *command, ui_file *stream);
void list_commands_of_class(command_list_element *list, const char *cmdtype,
                            command_help_class help_class, ui_file *stream);
void list_commands_in(command_list_element *list, command_help_class help_class,
                      const char *prefix, int recurse, ui_file *stream);
void list_all_command_classes(ui_file *stream);
void print_doc_first_line(ui_file *stream, const char *doc);
// The apropos walk: every element whose name or doc MATCHES.
void search_command_docs(ui_file *stream, command_list_element *list,
                         const std::function<bool(const char *)> &matches, const char *prefix);

// Completion candidates adjusted to WORD.
char **complete_in_command_list(command_list_element *list, const char *text, const char *word);
char **complete_in_enum(const char *const *choices, const char *text, const char *word);
