// Pre- and post-hooks: the user-defined commands "hook-NAME" and
// "hookpost-NAME" run before and after the command NAME.  While one of a
// command's hooks runs, its hooks stay quiet, so a hook that uses the
// command it hooks does not call itself.

#include "cli/scripts.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"

namespace {

void clear_hook_running(void *command)
{
  static_cast<command_list_element *>(command)->hook_running = 0;
}

void run_hook(command_list_element *c, command_list_element *hook)
{
  if (!hook || c->hook_running)
    return;
  c->hook_running = 1;
  cleanup_entry *marker = push_cleanup(clear_hook_running, c);
  run_user_command(hook, nullptr);
  run_cleanups(marker);
}

}  // namespace

void run_pre_hook(command_list_element *c)
{
  run_hook(c, c->run_before);
}

void run_post_hook(command_list_element *c)
{
  run_hook(c, c->run_after);
}
