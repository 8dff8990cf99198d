// The "pipe" interface: a local command run through the shell, whose
// standard input and output are one end of a socket pair; the link holds
// the other end.  Closing the link ends the command with SIGTERM.

#include "remote/serial_backends.h"

#include "remote/remote.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// In the child: the socket becomes standard input and output, then the
// shell runs the command.  Only calls that are safe after fork.
[[noreturn]] void run_command_on(int parent_end, int child_end, const char *command)
{
  close(parent_end);
  if (child_end != 1) {
    dup2(child_end, 1);
    close(child_end);
  } else {
    fcntl(1, F_SETFD, 0);
  }
  dup2(1, 0);
  execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
  _exit(127);
}

int pipe_interface_open(serial_link *link, const char *command)
{
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0)
    return -1;
  // fork, not vfork: the child calls dup2 and close before it runs the shell.
  pid_t child = fork();
  if (child < 0) {
    int saved_errno = errno;
    close(ends[0]);
    close(ends[1]);
    errno = saved_errno;
    return -1;
  }
  if (child == 0)
    run_command_on(ends[0], ends[1], command);
  close(ends[1]);
  link->child_pid = child;
  link->fd = ends[0];
  ignore_broken_pipes();
  return 0;
}

void pipe_interface_close(serial_link *link)
{
  if (link->child_pid == 0)
    return;
  link_close_fd(link);
  kill(link->child_pid, SIGTERM);
  link->child_pid = 0;
}

serial_interface pipe_interface = descriptor_interface("pipe", pipe_interface_open, pipe_interface_close);

}  // namespace

void init_pipe_serial_interface()
{
  register_serial_interface(&pipe_interface);
}
