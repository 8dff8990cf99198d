// The interpreter-exec command: runs commands through another interpreter,
// both interpreters kept quiet meanwhile so that neither switch announces
// itself.

#include "core/top/interps.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "support/string_helpers.h"

namespace {

// Puts back the quiet flags of both interpreters however the command ends;
// the same interpreter may be both, so the flags go back in reverse order.
struct quiet_scope {
  interp *old_interp;
  interp *new_interp;
  int old_quiet;
  int new_quiet;
  bool restored = false;
  quiet_scope(interp *from, interp *to)
      : old_interp(from), new_interp(to), old_quiet(from ? mark_interpreter_quiet(from, 1) : 0),
        new_quiet(mark_interpreter_quiet(to, 1))
  {
  }
  void restore()
  {
    if (restored)
      return;
    restored = true;
    mark_interpreter_quiet(new_interp, new_quiet);
    if (old_interp)
      mark_interpreter_quiet(old_interp, old_quiet);
  }
  ~quiet_scope() { restore(); }
};

void interpreter_exec_command(const char *args, int /*from_tty*/)
{
  char **words = nullptr;
  if (args) {
    words = split_into_args(args);
    if (!words)
      report_error("unable to parse arguments");
  }
  cleanup_entry *marker = push_free_argv_cleanup(words);
  int count = 0;
  while (words && words[count])
    count++;
  if (count < 2)
    report_error("usage: interpreter-exec <interpreter> [ <command> ... ]");

  interp *target = interp_lookup(words[0]);
  if (!target)
    report_error("Could not find interpreter \"%s\".", words[0]);
  interp *old = interp_lookup(current_interpreter_name());

  quiet_scope quiet(old, target);
  if (!switch_interpreter(target))
    report_error("Could not switch to interpreter \"%s\".", words[0]);
  for (int i = 1; i < count; i++) {
    if (!run_in_interpreter(target, words[i])) {
      if (old)
        switch_interpreter(old);
      quiet.restore();
      report_error("error in command: \"%s\".", words[i]);
    }
  }
  if (old)
    switch_interpreter(old);
  quiet.restore();
  run_cleanups(marker);
}

}  // namespace

void register_interpreter_exec_command()
{
  command_list_element *c = register_command(
      "interpreter-exec", hc_support, interpreter_exec_command,
      "Execute a command in an interpreter.  It takes two arguments:\n"
      "The first argument is the name of the interpreter to use.\n"
      "The second argument is the command to execute.\n",
      &command_list_roots.top_list);
  install_command_completer(c, complete_interpreter_name);
}
