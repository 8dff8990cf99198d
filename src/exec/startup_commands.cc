// The commands that start-up runs for its positional arguments.  The exec-file
// target, core files and attaching arrive with the targets; until then an
// executable is only looked up.

#include "exec/exec.h"

#include "core/errors.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

static bool is_regular_file(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string find_executable_or_error(const char *file)
{
  std::string name = file;
  if (name.find('/') == std::string::npos) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos)
        end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      std::string base = (dir.empty() ? std::string(".") : dir) + "/" + name;
      for (const char *suffix : {"", ".exe"})
        if (is_regular_file(base + suffix))
          return base + suffix;
      start = end + 1;
    }
  }
  if (is_regular_file(name))
    return name;
  if (is_regular_file(name + ".exe"))
    return name + ".exe";
  error_with_errno(file);
}

void exec_file_attach(const char *file, int /*from_tty*/)
{
  if (file)
    find_executable_or_error(file);
}

void attach_command(const char * /*pid*/, int /*from_tty*/)
{
  report_error("Don't know how to attach.  Try \"help target\".");
}

void core_file_command(const char * /*file*/, int /*from_tty*/)
{
  report_error("WYR can't read core files on this machine.");
}

static std::string inferior_terminal;

void tty_command(const char *terminal, int /*from_tty*/)
{
  if (!terminal)
    report_error("Argument required (%s).", "terminal name for running target process");
  inferior_terminal = terminal;
}

static int inferior_argc;
static char **inferior_argv;

void store_inferior_argument_vector(int count, char **args)
{
  inferior_argc = count;
  inferior_argv = args;
}
