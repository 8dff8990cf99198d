// The data commands.  Until expressions exist only "set" is registered (the
// prefix of every setting, whose own argument is an assignment to evaluate)
// and "info address", which tells where a symbol lives; its answer needs the
// symbol tables, which fill info_address_hook.

#include "values/values.h"

#include "cli/command_tables.h"
#include "core/errors.h"

void (*info_address_hook)(const char *name) = nullptr;

static void set_command(const char *args, int /*from_tty*/)
{
  if (args)
    eval_text_as_integer(args);
}

static void info_address_command(const char *args, int /*from_tty*/)
{
  if (args == nullptr)
    report_error("Argument required.");
  if (info_address_hook == nullptr)
    report_error("No symbol \"%s\" in current context.", args);
  info_address_hook(args);
}

void init_print_commands()
{
  register_prefix_command(
      "set", hc_data, set_command,
      "Evaluate expression EXP and assign the result to variable VAR (VAR = EXP).\n"
      "With a subcommand, this command changes a setting of the debugger;\n"
      "\"show\" displays the settings.",
      &command_list_roots.set_list, "set ", 1, &command_list_roots.top_list);
  register_info_command("address", info_address_command,
                        "Describe where symbol SYM is stored.");
}
