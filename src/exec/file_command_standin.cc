// The exec-file and file commands until the exec-file target exists.  The
// executable is found along PATH (also with ".exe"), opened and recognised,
// and the architecture is taken from it; nothing is pushed on the target
// stack yet.  "file" then loads the same text as the symbol file.

#include "exec/file_command_standin.h"
#include "exec/exec.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/maint.h"
#include "core/completion.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup.h"
#include "objfile-lib/kaz.h"
#include "support/string_helpers.h"
#include "symtab/symtab.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The open executable; its path is owned here because the library keeps
// only the caller's string.
kaz_file *exec_kaz;
char *exec_path;

void close_exec_file()
{
  if (exec_kaz)
    kaz_close_file(exec_kaz);
  exec_kaz = nullptr;
  std::free(exec_path);
  exec_path = nullptr;
}

int open_executable(const char *name, std::string *full_name)
{
  const char *path = std::getenv("PATH");
  int mode = write_files ? O_RDWR : O_RDONLY;
  int fd = open_on_search_path(path, 1, name, mode, 0, full_name);
  if (fd < 0) {
    std::string with_exe = std::string(name) + ".exe";
    fd = open_on_search_path(path, 1, with_exe.c_str(), mode, 0, full_name);
  }
  return fd;
}

kaz_file *open_executable_file()
{
  return exec_kaz;
}

}  // namespace

std::string find_executable_or_error(const char *file)
{
  std::string full_name;
  int fd = open_executable(file, &full_name);
  if (fd < 0)
    error_with_errno(file);
  close(fd);
  return full_name;
}

void exec_file_attach(const char *file, int from_tty)
{
  close_exec_file();
  if (!file) {
    if (from_tty)
      print_paged("No executable file now.\n");
    return;
  }
  std::string full_name;
  int fd = open_executable(file, &full_name);
  if (fd < 0)
    error_with_errno(file);
  char *path = strdup(full_name.c_str());
  kaz_file *opened = kaz_fdopenr(path, nullptr, fd);
  if (!opened) {
    close(fd);
    std::string text = kaz_error_text(kaz_last_error());
    std::free(path);
    report_error("\"%s\": could not open as an executable file: %s", full_name.c_str(),
                 text.c_str());
  }
  if (!kaz_recognize_format(opened, kaz_format_object)) {
    std::string text = kaz_error_text(kaz_last_error());
    kaz_close_file(opened);
    std::free(path);
    report_error("\"%s\": not in executable format: %s", full_name.c_str(), text.c_str());
  }
  exec_kaz = opened;
  exec_path = path;
  update_wyrarch_from_file(exec_kaz);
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

// Until the exec-file target exists its initialiser only tells the
// maintenance commands which executable is open.
void init_exec_target_module()
{
  maint_hooks.exec_file = open_executable_file;
}

void register_file_command_standin()
{
  command_list_element *c = register_top_command("file", hc_files, file_command,
                                                 "Use FILE as program to be debugged.");
  install_command_completer(c, complete_file_name);
}
