// Set and show settings: a set element and a show element in matching
// lists, both pointing at one variable of the registrant's.  The engine
// parses a set argument by the variable's kind, prints the value for show,
// and lists every setting of a show list.
#pragma once

#include "cli/command_tables.h"
#include "core/setting_registry.h"

// The kinds.  The enum starts in core/setting_registry.h, where settings
// registered before this engine existed wait (var_on_off 0 and
// var_unsigned_or_unlimited 2); the engine's other kinds are further values
// of the same enum.  The variable behind each kind:
//   var_on_off, var_auto_boolean      int (auto-boolean: 0 on, 1 off, 2 auto)
//   var_unsigned_or_unlimited         unsigned int; 0 is stored as 0xFFFFFFFF ("unlimited")
//   var_int_or_unlimited              int; 0 is stored as 0x7FFFFFFF ("unlimited")
//   var_plain_uint                    unsigned int, stored as given
//   var_escaped_string (escapes decoded), var_literal_string, var_filename ("~" expanded)
//                                     char *: malloc'd text or null.  Set frees the
//                                     old text, so it must never be static.
//   var_choice                        const char *: one of the element's choices
inline constexpr setting_var_kind var_auto_boolean = static_cast<setting_var_kind>(1);
inline constexpr setting_var_kind var_int_or_unlimited = static_cast<setting_var_kind>(3);
inline constexpr setting_var_kind var_escaped_string = static_cast<setting_var_kind>(4);
inline constexpr setting_var_kind var_literal_string = static_cast<setting_var_kind>(5);
inline constexpr setting_var_kind var_filename = static_cast<setting_var_kind>(6);
inline constexpr setting_var_kind var_plain_uint = static_cast<setting_var_kind>(7);
inline constexpr setting_var_kind var_choice = static_cast<setting_var_kind>(8);

enum auto_boolean : int { auto_boolean_true = 0, auto_boolean_false = 1, auto_boolean_auto = 2 };

// Performs the set or show C stands for, then runs C's own function (the
// registrant's hook, an empty one unless installed).
void do_setshow_command(const char *args, int from_tty, command_list_element *c);

// "on", "1", "yes", "enable" and their beginnings give 1; "off", "0", "no",
// "disable" give 0; no text gives 1.
int parse_on_off(const char *text);
// As parse_on_off, but 0 on, 1 off, 2 auto (also "-1"); text is required.
int parse_on_off_auto(const char *text);

// The integer value of a set argument.
long long parse_setting_integer(const char *text);

// Registers every row queued on pending_setting_registrations as a set
// element and its show element, then empties the queue; in xdb mode it
// also registers the pager's commands.  Start-up calls it right after the
// pager's initialiser.
void register_pending_settings();

// Prints every setting of a show list and of its sub-lists, each line
// PREFIX, the name, ":  " and the show line.
void list_all_settings(command_list_element *list, int from_tty, const char *prefix);

// Registration (names and docs are not copied).

command_list_element *add_set_or_show_cmd(const char *name, command_type type,
                                          command_help_class help_class,
                                          setting_var_kind var_type, void *variable,
                                          const char *doc, command_list_element **list);
command_list_element *register_set_command(const char *name, command_help_class help_class,
                                           setting_var_kind var_type, void *variable,
                                           const char *doc, command_list_element **list);
// The show element of SETCMD, whose doc must begin with "Set ": same name,
// class, kind and variable, and the doc "Show " and the rest.
command_list_element *add_show_from_set(command_list_element *setcmd,
                                        command_list_element **list);
void register_set_show_pair_full(const char *name, command_help_class help_class,
                                 setting_var_kind var_type, void *variable, const char *set_doc,
                                 const char *show_doc, setshow_command_fn set_fn,
                                 setshow_command_fn show_fn, command_list_element **set_list,
                                 command_list_element **show_list,
                                 command_list_element **set_out,
                                 command_list_element **show_out);
void register_set_show_pair(const char *name, command_help_class help_class,
                            setting_var_kind var_type, void *variable, const char *set_doc,
                            const char *show_doc, setshow_command_fn set_fn,
                            setshow_command_fn show_fn, command_list_element **set_list,
                            command_list_element **show_list);
// CHOICES is null-terminated and must live as long as the element.
command_list_element *register_set_enum_command(const char *name,
                                                command_help_class help_class,
                                                const char *const *choices,
                                                const char **variable, const char *doc,
                                                command_list_element **list);
// A pair of kind auto-boolean (on/off) with the choices "on", "off", "auto"
// ("on", "off"); return the set element.
command_list_element *register_set_show_auto_bool(const char *name,
                                                  command_help_class help_class, int *variable,
                                                  const char *set_doc, const char *show_doc,
                                                  setshow_command_fn set_fn,
                                                  setshow_command_fn show_fn,
                                                  command_list_element **set_list,
                                                  command_list_element **show_list);
command_list_element *register_set_show_on_off(const char *name, command_help_class help_class,
                                               int *variable, const char *set_doc,
                                               const char *show_doc, setshow_command_fn set_fn,
                                               setshow_command_fn show_fn,
                                               command_list_element **set_list,
                                               command_list_element **show_list);
