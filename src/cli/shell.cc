// Running other programs: the shell and make commands hand their text to
// the user's shell, and the editor runs the same way without one.  The
// debugger waits for that child alone, so the status of any other child
// (the program being debugged) is left for its own waiter.

#include "cli/builtin_commands.h"
#include "cli/cli.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/string_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write_all(int fd, const char *text)
{
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t written = write(fd, text, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The child writes straight to descriptor 2 and leaves with _exit, so the
// stdio buffers it shares with the debugger are not flushed a second time.
[[noreturn]] void exit_after_failed_exec(const char *prefix, int error)
{
  write_all(2, prefix);
  write_all(2, std::strerror(error));
  write_all(2, "\n");
  _exit(127);
}

}  // namespace

int run_program(const char *program, char *const *argv, bool search_path)
{
  // What the user already saw must come before the child's output.
  mark_wrap_point("");
  stream_flush(out_stream);
  stream_flush(err_stream);
  std::string failure_prefix = std::string("Cannot execute ") + program + ": ";
  pid_t child = fork();
  if (child < 0)
    report_error("Fork failed");
  if (child == 0) {
    if (search_path)
      execvp(program, argv);
    else
      execv(program, argv);
    exit_after_failed_exec(failure_prefix.c_str(), errno);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      break;
  }
  return status;
}

int run_shell_command(const char *command)
{
  const char *shell = std::getenv("SHELL");
  if (!shell)
    shell = "/bin/sh";
  std::string name = path_base_name(shell);
  std::string dash_c = "-c";
  std::string text = command ? command : "";
  char *argv[] = {name.data(), command ? dash_c.data() : nullptr,
                  command ? text.data() : nullptr, nullptr};
  return run_program(shell, argv, false);
}

void shell_command(const char *args, int /*from_tty*/)
{
  run_shell_command(args);
}

void make_command(const char *args, int /*from_tty*/)
{
  std::string command = "make";
  if (args) {
    command += ' ';
    command += args;
  }
  run_shell_command(command.c_str());
}
