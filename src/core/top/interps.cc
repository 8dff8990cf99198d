// The interpreter registry, the switch between interpreters and the
// choice of command loop.

#include "core/top/interps.h"
#include "core/annotate.h"
#include "core/observer.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"
#include "core/top/top.h"
#include "core/ui_hooks.h"
#include "core/ui_out.h"

#include <cstdio>
#include <vector>

// Keeps the registered interpreters in a linked list with one current record, and routes output,
// command execution and the command loop through that record's operations. A record is built by
// new_interpreter, linked in by interp_add and made current by switch_interpreter, which moves the
// global uiout along with it. The hooks defined here are shared state: a switch clears them before
// the new interpreter's resume runs, and run_interpreter_loop later consults command_loop_hook
// first.
void (*command_loop_hook)() = nullptr;
void (*begin_block_hook)(const char *format, ...) = nullptr;
std::optional<std::string> (*read_line_hook)(const char *prompt) = nullptr;
void (*end_block_hook)() = nullptr;
void (*trace_start_stop_hook)(int started, int from_tty) = nullptr;
void (*trace_find_hook)(const char *text, int from_tty) = nullptr;
void (*download_progress_hook)(const char *, unsigned long, unsigned long, unsigned long,
                               unsigned long) = nullptr;

namespace {

// Newest first.
interp *interp_list = nullptr;
interp *current_interp = nullptr;

int switch_to(interp *new_interp, bool restoring);

}  // namespace

interp *new_interpreter(const char *name, void *data, ui_out *out,
                        const interp_operations *operations)
{
  interp *record = new interp;
  record->name = name ? name : "";
  record->data = data;
  record->uiout = out;
  if (operations)
    record->operations = *operations;
  return record;
}

void interp_add(interp *record)
{
  if (interp_lookup(record->name.c_str()))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "interp_lookup (interp->name) == NULL");
  record->next = interp_list;
  interp_list = record;
}

interp *interp_lookup(const char *name)
{
  if (!name || !*name)
    return nullptr;
  for (interp *record = interp_list; record; record = record->next)
    if (record->name == name)
      return record;
  return nullptr;
}

int switch_interpreter(interp *new_interp)
{
  return switch_to(new_interp, false);
}

namespace {

// RESTORING is set while going back after a failed resume: a second failure
// then ends the attempt instead of switching back and forth for ever.
int switch_to(interp *new_interp, bool restoring)
{
  interp *old = current_interp;
  if (old) {
    // This runs while uiout is still the old interpreter's, so its pending output is flushed to
    // the right place.
    run_completion_steps();
    flush_uiout(uiout);
    // A refused suspend raises the error before current_interp changes, so the old interpreter
    // stays current. An empty slot counts as success.
    if (old->operations.suspend && !old->operations.suspend(old->data))
      report_error("Could not suspend interpreter \"%s\"\n", old->name.c_str());
  }

  // Both globals change before init and resume are called, so code run from those already sees the
  // new interpreter and its output.
  current_interp = new_interp;
  uiout = new_interp->uiout;
  if (!new_interp->initialised) {
    // The result of init replaces the data given to new_interpreter; without an init slot that
    // data stays.
    if (new_interp->operations.init)
      new_interp->data = new_interp->operations.init();
    new_interp->initialised = true;
  }
  // This has to come before resume, which may install hooks of its own; clearing them afterwards
  // would wipe those out.
  reset_ui_hooks();

  if (new_interp->operations.resume && !new_interp->operations.resume(new_interp->data)) {
    if (restoring)
      return 0;
    // Going back is a full switch: the failed interpreter is suspended and the old one resumed
    // again. If "mi" fails to resume after "console", the inner call returns 1 with "console"
    // current, and this call returns 0.
    if (old && switch_to(old, true))
      return 0;
    report_internal_error(__FILE__, __LINE__, "Failed to initialize new interp \"%s\" %s",
                          new_interp->name.c_str(), "and could not restore old interp!\n");
  }

  // The first switch has no predecessor, so it prints neither the announcement nor a prompt.
  if (!old)
    return 1;
  if (!new_interp->quiet) {
    // The precision caps the name at 24 characters, so the longest message is 26 + 24 + 3 = 53
    // characters plus the NUL, which fits in 64.
    char message[64];
    std::snprintf(message, sizeof message, "Switching to interpreter \"%.24s\".\n",
                  new_interp->name.c_str());
    emit_text(uiout, message);
  }
  display_command_prompt(nullptr);
  return 1;
}

}  // namespace

ui_out *interpreter_output(interp *record)
{
  if (!record)
    record = current_interp;
  return record ? record->uiout : nullptr;
}

const char *current_interpreter_name()
{
  return current_interp ? current_interp->name.c_str() : nullptr;
}

int current_interpreter_is(const char *name)
{
  return current_interp && name && current_interp->name == name;
}

int current_interpreter_shows_prompt()
{
  if (!current_interp || !current_interp->operations.shows_prompt)
    return 0;
  return current_interp->operations.shows_prompt(current_interp->data);
}

int interpreter_is_quiet(interp *record)
{
  if (!record)
    record = current_interp;
  return record && record->quiet;
}

int mark_interpreter_quiet(interp *record, int quiet)
{
  int old = record->quiet;
  // Any non-zero value is stored as true, so the value returned by a later call is 0 or 1 and can
  // be passed back to restore the flag. Unlike interpreter_is_quiet, a null record is not accepted
  // here.
  record->quiet = quiet != 0;
  return old;
}

int interpreter_can_exec(interp *record)
{
  return record->operations.exec != nullptr;
}

int run_in_interpreter(interp *record, const char *command)
{
  // The 0 for a missing exec looks the same as an exec that returns 0; interpreter_can_exec tells
  // the two apart.
  if (!record->operations.exec)
    return 0;
  return record->operations.exec(record->data, command);
}

void run_interpreter_loop()
{
  // An installed hook wins over the interpreter's own loop, and the built-in loops are used when
  // neither exists.
  if (command_loop_hook)
    command_loop_hook();
  else if (current_interp && current_interp->operations.command_loop)
    current_interp->operations.command_loop(current_interp->data);
  else if (!event_loop_enabled)
    synchronous_command_loop();
  else
    event_command_loop();
}

void reset_ui_hooks()
{
  command_loop_hook = nullptr;
  download_progress_hook = nullptr;
  begin_block_hook = nullptr;
  read_line_hook = nullptr;
  end_block_hook = nullptr;
  trace_start_stop_hook = nullptr;
  trace_find_hook = nullptr;
  query_override_fn = nullptr;
  warning_override_fn = nullptr;
  error_start_hook_fn = nullptr;
  deleted_breakpoint_hook = nullptr;
  modified_breakpoint_hook = nullptr;
  ui_hooks = {};
  install_empty_event_hooks();
}

char **complete_interpreter_name(const char *text, const char *word)
{
  // The vector borrows the records' name pointers, so it needs no freeing of its own; the closing
  // null marks the end for complete_in_enum.
  std::vector<const char *> names;
  for (interp *record = interp_list; record; record = record->next)
    names.push_back(record->name.c_str());
  names.push_back(nullptr);
  return complete_in_enum(names.data(), text, word);
}
