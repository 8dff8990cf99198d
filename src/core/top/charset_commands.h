// The commands that choose the host and target character sets and show
// them, and the initialiser of the character sets.  The commands need the
// command tables, which sit above the character sets (core/charset.h).
#pragma once

#include <span>

// Registers the sets, the conversions, the initial pair and the commands.
void init_charsets();

// The commands "set charset", "set host-charset", "set target-charset" and
// "show charset", and the table the command tables register them from.
void set_charset_command(const char *args, int from_tty);
void set_host_charset_command(const char *args, int from_tty);
void set_target_charset_command(const char *args, int from_tty);
void show_charset_command(const char *args, int from_tty);
void print_charset_list(bool host_only);

struct charset_command {
  const char *prefix;   // "set" or "show"
  const char *name;
  void (*function)(const char *args, int from_tty);
  // Null for the aliases, which are abbreviations so that help skips them.
  const char *help;
};
std::span<const charset_command> charset_commands();
// Registers the rows of charset_commands() in the set and show lists.
void register_charset_commands();
