// The exec-file and file commands until the exec-file target exists.  The
// executable is found along PATH (also with ".exe"), opened and recognised,
// and the architecture is taken from it; nothing is pushed on the target
// stack yet.  "file" then loads the same text as the symbol file, from the
// file already open.

#include "exec/file_command_standin.h"
#include "exec/exec.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/maint.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "objfile-lib/kaz.h"
#include "support/string_helpers.h"
#include "symtab/symtab.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

kaz_file *open_executable_file()
{
  return kept_program_file();
}

}  // namespace

std::string find_executable_or_error(const char *file)
{
  std::string full_name;
  int fd = open_program_on_path(file, write_files ? O_RDWR : O_RDONLY, &full_name);
  if (fd < 0)
    error_with_errno(file);
  close(fd);
  return full_name;
}

// The file opened is kept with the symbol files, so that the symbol step of
// the file command (or of start-up) reads the same open file.
void exec_file_attach(const char *file, int from_tty)
{
  keep_program_file(nullptr, nullptr, false);
  if (!file) {
    if (from_tty)
      print_paged("No executable file now.\n");
    return;
  }
  static constexpr program_file_request read_only = {
      O_RDONLY, "\"%s\": could not open as an executable file: %s",
      "\"%s\": not in executable format: %s"};
  program_file_request request = read_only;
  if (write_files)
    request.mode = O_RDWR;
  kaz_file *opened = open_program_file(file, request);
  keep_program_file(file, opened, write_files != 0);
  update_wyrarch_from_file(opened);
}

// The first word that is not an option names the executable.
void file_command(const char *args, int from_tty)
{
  std::string exec_name;
  if (args) {
    char **words = split_into_args(args);
    for (char **word = words; word && *word; word++)
      if (**word != '-') {
        exec_name = *word;
        break;
      }
    free_arg_vector(words);
  }
  exec_file_attach(exec_name.empty() ? nullptr : exec_name.c_str(), from_tty);
  symbol_file_command(args, from_tty);
}

void register_file_command_standin()
{
  command_list_element *c = register_top_command("file", hc_files, file_command,
                                                 "Use FILE as program to be debugged.");
  install_command_completer(c, complete_file_name);
}

// Until the exec-file target exists its initialiser registers "file" (dbx
// mode has a "file" of its own) and tells the maintenance commands which
// executable is open.
void init_exec_target_module()
{
  if (!dbx_commands)
    register_file_command_standin();
  maint_hooks.exec_file = open_executable_file;
}
