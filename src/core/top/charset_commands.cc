// The commands that choose the host and target character sets and show
// them, and their rows for the command tables.

#include "core/top/charset_commands.h"

#include "cli/command_tables.h"
#include "core/charset.h"
#include "core/pager.h"

#include <string_view>

#include <array>

namespace {

// Lets the user choose and show the host and target character sets. The set commands treat a null
// and an empty argument alike and answer with a list instead of a change; otherwise they pass the
// name on to the charset code. One table describes the commands, and register_charset_commands
// walks it to enter each row in the set or show list. init_charsets registers the character sets
// themselves before the commands that use them.
bool no_argument(const char *args)
{
  return !args || !*args;
}

}  // namespace

// The full list marks host-usable sets with a star and ends with a legend. With host_only the
// other sets are left out, so neither star nor legend is needed.
void print_charset_list(bool host_only)
{
  print_paged("Valid character sets are:\n");
  for (const charset_info *cs : registered_charsets())
    if (!host_only)
      print_paged("  %s %s\n", cs->name, cs->valid_host_charset ? "*" : " ");
    else if (cs->valid_host_charset)
      print_paged("  %s\n", cs->name);
  if (!host_only)
    print_paged("* - can be used as a host character set\n");
}

void set_charset_command(const char *args, int)
{
  if (no_argument(args)) {
    print_charset_list(false);
    return;
  }
  // The one name becomes the host set too, so it must pass the host check. Both checks come before
  // select_charsets, so a refused name changes neither set.
  const charset_info *cs = require_host_usable(charset_by_name_or_error(args));
  select_charsets(cs, cs);
}

void set_host_charset_command(const char *args, int)
{
  if (no_argument(args))
    print_charset_list(true);
  else
    set_host_charset_by_name(args);
}

// Lists every registered set, because a target set need not be usable on the host.
void set_target_charset_command(const char *args, int)
{
  if (no_argument(args))
    print_charset_list(false);
  else
    set_target_charset_by_name(args);
}

// Serves all three show rows, so "show host-charset" reports the target set as well.
void show_charset_command(const char *, int)
{
  if (current_host_charset() == current_target_charset()) {
    print_paged("The current host and target character set is `%s'.\n",
                host_charset_name());
  } else {
    print_paged("The current host character set is `%s'.\n", host_charset_name());
    print_paged("The current target character set is `%s'.\n",
                target_charset_name());
  }
}

namespace {

// A null help text marks a row as an alias of "charset" under the same prefix. The "show charset"
// row stands before its two aliases, so that name is already registered when they are reached. The
// count must match the rows, as a larger one would add empty rows that registration would also
// walk.
constexpr std::array<charset_command, 6> commands = {{
    {"set", "charset", set_charset_command,
     "Use CHARSET as the host and target character set.\n"
     "The `host character set' is the one used by the system WYR is running on.\n"
     "The `target character set' is the one used by the program being debugged.\n"
     "You may only use supersets of ASCII for your host character set; WYR does\n"
     "not support any others.\n"
     "To see a list of the character sets WYR supports, type `set charset'\n"
     "with no argument."},
    {"set", "host-charset", set_host_charset_command,
     "Use CHARSET as the host character set.\n"
     "The `host character set' is the one used by the system WYR is running on.\n"
     "You may only use supersets of ASCII for your host character set; WYR does\n"
     "not support any others.\n"
     "To see a list of the character sets WYR supports, type `set host-charset'\n"
     "with no argument."},
    {"set", "target-charset", set_target_charset_command,
     "Use CHARSET as the target character set.\n"
     "The `target character set' is the one used by the program being debugged.\n"
     "WYR translates characters and strings between the host and target\n"
     "character sets as needed.\n"
     "To see a list of the character sets WYR supports, type `set target-charset'\n"
     "with no argument."},
    {"show", "charset", show_charset_command,
     "Show the current host and target character sets."},
    {"show", "host-charset", show_charset_command, nullptr},
    {"show", "target-charset", show_charset_command, nullptr},
}};

}  // namespace

// The span points into the constant table, so it stays valid for the whole run.
std::span<const charset_command> charset_commands()
{
  return commands;
}

void init_charsets()
{
  register_builtin_charsets();
  register_charset_commands();
}

void register_charset_commands()
{
  for (const charset_command &row : charset_commands()) {
    // Any prefix other than "set" lands in the show list.
    bool is_set = std::string_view(row.prefix) == "set";
    command_list_element **list = is_set ? &command_list_roots.set_list : &command_list_roots.show_list;
    if (row.help)
      register_command(row.name, hc_support, row.function, row.help, list);
    else
      register_alias(row.name, "charset", hc_aliases, 1, list);
  }
}
