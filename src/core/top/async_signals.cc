// The signal handlers of the event-driven top level.  A handler only marks
// its deferred handler in the event loop, which runs the work later outside
// signal context.  SIGINT also requests the quit at once: a command that
// never returns to the loop (a runaway loop of the command language, a
// question waiting for its answer) stops at its next check for a quit, as
// it does in the synchronous mode.  A signal that lands just before the
// loop starts waiting must still end the wait: each handler also writes a
// byte to a pipe the loop watches.  The line editor's own handlers, while
// a line is read, wake the loop the same way for the work they leave
// (dropping the line on an interrupt, the redraw at a new window size),
// which runs before the debugger's own deferred handlers.

#include "core/top/event_top.h"

#include "core/errors.h"
#include "core/event_loop.h"
#include "core/signal_install.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <unistd.h>

namespace {

deferred_signal_handler *editor_token = nullptr;
deferred_signal_handler *interrupt_token = nullptr;
deferred_signal_handler *quit_signal_token = nullptr;
deferred_signal_handler *hangup_token = nullptr;
deferred_signal_handler *arithmetic_token = nullptr;
deferred_signal_handler *stop_token = nullptr;

// SIGHUP was ignored when the debugger started: a hang-up does nothing then.
bool hangup_was_ignored = false;

int wake_fds[2] = {-1, -1};
bool wakeups_watched = false;

void wake_the_loop()
{
  if (wake_fds[1] < 0)
    return;
  int saved_errno = errno;
  char byte = 0;
  // A full pipe already wakes the loop.
  ssize_t written = write(wake_fds[1], &byte, 1);
  (void)written;
  errno = saved_errno;
}

void mark_and_wake(deferred_signal_handler *handler)
{
  mark_deferred_signal_handler(handler);
  wake_the_loop();
}

void drain_wakeups(int, void *)
{
  char bytes[64];
  while (read(wake_fds[0], bytes, sizeof bytes) > 0) {
  }
}

void on_editor_signal_handled()
{
  mark_and_wake(editor_token);
}

void on_async_interrupt(int sig)
{
  int saved_errno = errno;
  install_signal_handler(sig, on_async_interrupt);
  quit_requested = 1;
  // A blocking read raises the quit itself when its wait breaks off.
  if (!quit_at_once_depth)
    mark_and_wake(interrupt_token);
  errno = saved_errno;
}

void on_async_quit_signal(int sig)
{
  install_signal_handler(sig, on_async_quit_signal);
  mark_and_wake(quit_signal_token);
}

void on_async_hangup(int sig)
{
  install_signal_handler(sig, on_async_hangup);
  mark_and_wake(hangup_token);
}

void on_async_arithmetic(int, siginfo_t *info, void *);

void install_arithmetic_handler()
{
  install_signal_action(SIGFPE, on_async_arithmetic);
}

void on_async_arithmetic(int, siginfo_t *info, void *)
{
  if (info && info->si_code > 0) {
    // A fault of the debugger's own: returning would run the faulting
    // instruction again for ever, so the default action ends it.
    std::signal(SIGFPE, SIG_DFL);
    return;
  }
  install_arithmetic_handler();
  mark_and_wake(arithmetic_token);
}

void on_async_stop(int sig)
{
  install_signal_handler(sig, on_async_stop);
  mark_and_wake(stop_token);
}

void deferred_editor_work(void *)
{
  tq_handle_pending_signals();
}

// The handler has requested the quit already; when the interrupted command
// raised it itself, nothing is left to do.
void deferred_interrupt(void *)
{
  check_quit();
}

void deferred_nothing(void *)
{
}

void deferred_hangup(void *)
{
  if (!hangup_was_ignored)
    hang_up_debugger();
}

void deferred_arithmetic(void *)
{
  report_error("Erroneous arithmetic operation.");
}

// Stops the process as the user asked; once continued, the prompt is shown
// again for the line being read.
void deferred_stop(void *)
{
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  kill(getpid(), SIGTSTP);
  install_signal_handler(SIGTSTP, on_async_stop);
  stream_fputs(full_prompt().c_str(), out_stream);
  stream_flush(out_stream);
  suppress_command_repeat();
}

deferred_signal_handler *token(deferred_signal_handler *&slot, deferred_callback_fn callback)
{
  if (!slot)
    slot = new_deferred_signal_handler(callback, nullptr);
  return slot;
}

}  // namespace

void install_async_signal_handlers()
{
  // The tokens exist before any handler can mark them; the editor's comes
  // first, so that a line is left before a quit is reported below it.
  token(editor_token, deferred_editor_work);
  token(interrupt_token, deferred_interrupt);
  token(quit_signal_token, deferred_nothing);
  token(hangup_token, deferred_hangup);
  token(arithmetic_token, deferred_arithmetic);
  token(stop_token, deferred_stop);

  tq_signal_wakeup_hook = on_editor_signal_handled;
  install_signal_handler(SIGINT, on_async_interrupt);
  std::signal(SIGTRAP, SIG_DFL);
  install_signal_handler(SIGQUIT, on_async_quit_signal);
  struct sigaction previous = {};
  install_signal_handler(SIGHUP, on_async_hangup, &previous);
  // A second installation must not take its own handler for the original.
  if (previous.sa_handler != on_async_hangup)
    hangup_was_ignored = previous.sa_handler == SIG_IGN;
  install_arithmetic_handler();
}

void catch_async_stop_signal()
{
  token(stop_token, deferred_stop);
  install_signal_handler(SIGTSTP, on_async_stop);
}

void release_async_stop_signal()
{
  std::signal(SIGTSTP, SIG_DFL);
}

// A descriptor above the standard ones: with standard input closed the
// pipe would otherwise take its number and the loop watch it in its place.
int above_standard(int fd)
{
  if (fd > 2)
    return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void watch_signal_wakeups()
{
  if (wake_fds[0] < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
      return;
    int read_end = above_standard(fds[0]);
    int write_end = above_standard(fds[1]);
    if (read_end < 0 || write_end < 0) {
      if (read_end >= 0)
        close(read_end);
      if (write_end >= 0)
        close(write_end);
      return;
    }
    wake_fds[1] = write_end;
    wake_fds[0] = read_end;
  }
  if (!wakeups_watched)
    watch_fd(wake_fds[0], drain_wakeups, nullptr);
  wakeups_watched = true;
}

void unwatch_signal_wakeups()
{
  if (wakeups_watched)
    unwatch_fd(wake_fds[0]);
  wakeups_watched = false;
}
