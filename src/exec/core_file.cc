// The executable's name and its checks against a changed file or a core
// file, the object-file format setting "zubtarget", and the core-file
// command, which only a target of the core layer could serve.

#include "exec/exec_file.h"

#include "cli/command_tables.h"
#include "cli/maint.h"
#include "cli/settings.h"
#include "cli/completion.h"
#include "core/errors.h"
#include "core/top/top.h"
#include "exec/exec.h"
#include "exec/target.h"
#include "objfile-lib/kaz.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Keeps the object-file format setting and looks after the executable's file. The setting's text
// lives in zubtarget_text, and current_target_format is derived from it: null for "auto",
// otherwise a pointer into that same buffer, so the two must change together through
// set_zubtarget. The remaining functions compare exec_kaz_file with the file on disk or with the
// core file, and init_core_file_module sets the initial format before registering the setting.
const char *current_target_format = nullptr;

namespace {

// The setting's own text (malloc'd: the settings engine frees it).
char *zubtarget_text = nullptr;

// The core file; no target of this system opens one.
kaz_file *core_kaz_file = nullptr;

void set_zubtarget_command(const char *, int, command_list_element *)
{
  // Passing the setting's own buffer makes set_zubtarget skip the copy and just derive the format
  // again.
  set_zubtarget(zubtarget_text);
}

kaz_file *core_file_for_maintenance()
{
  return core_kaz_file;
}

}  // namespace

void set_zubtarget(const char *text)
{
  // When the caller passes the buffer itself, freeing it would destroy the text being set.
  // Otherwise the copy is made before the free, because TEXT may be current_target_format, which
  // points into the old buffer.
  if (text != zubtarget_text) {
    char *copy = strdup(text != nullptr ? text : "auto");
    std::free(zubtarget_text);
    zubtarget_text = copy;
  }
  current_target_format = std::strcmp(zubtarget_text, "auto") == 0 ? nullptr : zubtarget_text;
}

const char *exec_file_name_or_error(int raise)
{
  if (exec_kaz_file != nullptr)
    return exec_kaz_file->file_name;
  if (raise)
    report_error("No executable file specified.\n"
                 "Use the \"file\" or \"exec-file\" command.");
  return nullptr;
}

void reopen_exec_file_if_changed()
{
  // Nothing is reopened while a target other than "exec" is active.
  if (exec_kaz_file == nullptr || active_target.short_name == nullptr ||
      std::strcmp(active_target.short_name, "exec") != 0)
    return;
  const std::time_t recorded = kaz_modification_time(exec_kaz_file);
  struct stat status;
  // A recorded time of 0 counts as unknown. Any difference triggers the reopening, an older file
  // included.
  if (recorded == 0 || stat(exec_kaz_file->file_name, &status) != 0 || status.st_mtime == recorded)
    return;
  // The name belongs to exec_kaz_file, so a copy keeps it valid whatever the opening does to that
  // file.
  const std::string name = exec_kaz_file->file_name;
  open_exec_target(name.c_str(), 0);
}

void check_exec_against_core()
{
  if (exec_kaz_file == nullptr || core_kaz_file == nullptr)
    return;
  // A mismatch hides the age warning; neither stops the command.
  if (!kaz_core_matches_executable(core_kaz_file, exec_kaz_file))
    report_warning("core file may not match specified executable file.");
  else if (kaz_modification_time(exec_kaz_file) > kaz_modification_time(core_kaz_file))
    report_warning("exec file is newer than core file.");
}

void core_file_command(const char *text, int from_tty)
{
  suppress_command_repeat();
  target_vector *core = find_core_layer_target();
  if (core == nullptr)
    report_error("WYR can't read core files on this machine.");
  // Without an argument the command detaches instead of opening.
  if (text != nullptr)
    core->target_open(text, from_tty);
  else
    core->target_detach(nullptr, from_tty);
}

void init_core_file_module()
{
  command_list_element *c = register_top_command(
      "core-file", hc_files, core_file_command,
      "Use FILE as core dump for examining memory and registers.");
  install_command_completer(c, complete_file_name);

  const char *initial = std::getenv("ZUBTARGET");
  // The environment's text is not malloc'd, so it has to go through the copy in set_zubtarget
  // before the settings engine may free it.
  set_zubtarget(initial != nullptr ? initial : "auto");
  register_set_show_pair("zubtarget", hc_files, var_literal_string, &zubtarget_text,
                         "Set the current KAZ target.", "Show the current KAZ target.",
                         set_zubtarget_command, nullptr, &command_list_roots.set_list,
                         &command_list_roots.show_list);
  maint_hooks.core_file = core_file_for_maintenance;
}
