// "maintenance deprecate COMMAND ["REPLACEMENT"]" and "maintenance
// undeprecate COMMAND": marking a command or an alias deprecated from the
// command line, so that its next use warns.

#include "cli/maint.h"

#include "cli/command_tables.h"
#include "core/memory.h"
#include "core/pager.h"

#include <cstdlib>
#include <cstring>

namespace {

// The text between the first double quote and the next one, as a new
// malloc'd copy; null without both quotes.
char *quoted_replacement(const char *text)
{
  const char *open = std::strchr(text, '"');
  const char *close = open ? std::strchr(open + 1, '"') : nullptr;
  if (!close)
    return nullptr;
  return copy_counted_string(open + 1, static_cast<std::size_t>(close - open - 1));
}

void change_deprecation(const char *text, bool deprecate)
{
  if (!text || !*text) {
    if (deprecate)
      print_paged("\"maintenance deprecate\" takes an argument, \n"
                  "the command you want to deprecate, and optionally the replacement command \n"
                  "enclosed in quotes.\n");
    else
      print_paged("\"maintenance undeprecate\" takes an argument, \n"
                  "the command you want to undeprecate.\n");
    return;
  }

  command_list_element *alias, *prefix, *command;
  if (!resolve_command(text, &alias, &prefix, &command)) {
    print_paged("Can't find command '%s' to deprecate.\n", text);
    return;
  }

  // An alias named by the text is deprecated on its own; the command it
  // stands for keeps warning or not as before.
  command_list_element *c = alias ? alias : command;
  char *replacement = deprecate ? quoted_replacement(text) : nullptr;
  if (c->deprecation_flags & replacement_heap_owned)
    std::free(const_cast<char *>(c->replacement_text));
  if (deprecate)
    c->deprecation_flags |= cmd_deprecated | deprecated_warn_user;
  else
    c->deprecation_flags &= ~(cmd_deprecated | deprecated_warn_user);
  c->deprecation_flags |= replacement_heap_owned;
  c->replacement_text = replacement;
}

}  // namespace

void maintenance_deprecate(const char *text, int /*from_tty*/)
{
  change_deprecation(text, true);
}

void maintenance_undeprecate(const char *text, int /*from_tty*/)
{
  change_deprecation(text, false);
}
