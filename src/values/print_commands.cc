// The data commands.  Until expressions exist only "set" is registered: the
// prefix of every setting, whose own argument is an assignment to evaluate.

#include "values/values.h"

#include "cli/command_tables.h"

static void set_command(const char *args, int /*from_tty*/)
{
  if (args)
    eval_text_as_integer(args);
}

void init_print_commands()
{
  register_prefix_command(
      "set", hc_data, set_command,
      "Evaluate expression EXP and assign the result to variable VAR (VAR = EXP).\n"
      "With a subcommand, this command changes a setting of the debugger;\n"
      "\"show\" displays the settings.",
      &command_list_roots.set_list, "set ", 1, &command_list_roots.top_list);
}
