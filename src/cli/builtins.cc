// The built-in commands that start-up runs.  Until the command tables
// exist, source reads a file line by line through the dispatcher and cd
// changes the process's directory.

#include "cli/cli.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/startup.h"
#include "core/top.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

void register_builtin_commands()
{
}

void source_command(const char *args, int from_tty)
{
  if (!args || !*args)
    report_error("source command requires file name of file to source.");
  std::string file = tilde_expand_text(args);
  FILE *stream = std::fopen(file.c_str(), "r");
  if (!stream) {
    if (from_tty)
      error_with_errno(file.c_str());
    return;
  }
  FILE *saved = instream;
  instream = stream;
  try {
    while (auto line = read_command_line_from(stream))
      dispatch_command_line(line->c_str(), 0);
  } catch (...) {
    instream = saved;
    std::fclose(stream);
    throw;
  }
  instream = saved;
  std::fclose(stream);
}

void cd_command(const char *dir, int /*from_tty*/)
{
  if (!dir || !*dir)
    report_error("Argument required (new working directory).");
  std::string path = tilde_expand_text(dir);
  if (chdir(path.c_str()) < 0)
    error_with_errno(path.c_str());
  refresh_current_directory();
}
