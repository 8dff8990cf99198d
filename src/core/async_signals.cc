// The signal handlers of the event-driven top level.  A handler only marks
// its deferred handler in the event loop, which runs the work later outside
// signal context; the one exception is SIGINT during a blocking read, which
// requests the quit that the interrupted read raises.

#include "core/event_top.h"

#include "core/errors.h"
#include "core/event_loop.h"
#include "core/top.h"
#include "core/ui_file.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

deferred_signal_handler *interrupt_token = nullptr;
deferred_signal_handler *quit_signal_token = nullptr;
deferred_signal_handler *hangup_token = nullptr;
deferred_signal_handler *arithmetic_token = nullptr;
deferred_signal_handler *stop_token = nullptr;

// SIGHUP was ignored when the debugger started: a hang-up does nothing then.
bool hangup_was_ignored = false;

// Without SA_RESTART, so that a blocking read returns with EINTR.
void install_handler(int sig, void (*handler)(int), struct sigaction *old = nullptr)
{
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(sig, &action, old);
}

void on_async_interrupt(int sig)
{
  int saved_errno = errno;
  install_handler(sig, on_async_interrupt);
  if (quit_at_once_depth)
    quit_requested = 1;
  else
    mark_deferred_signal_handler(interrupt_token);
  errno = saved_errno;
}

void on_async_quit_signal(int sig)
{
  install_handler(sig, on_async_quit_signal);
  mark_deferred_signal_handler(quit_signal_token);
}

void on_async_hangup(int sig)
{
  install_handler(sig, on_async_hangup);
  mark_deferred_signal_handler(hangup_token);
}

void on_async_arithmetic(int, siginfo_t *info, void *);

void install_arithmetic_handler()
{
  struct sigaction action = {};
  action.sa_sigaction = on_async_arithmetic;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, nullptr);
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
  mark_deferred_signal_handler(arithmetic_token);
}

void on_async_stop(int sig)
{
  install_handler(sig, on_async_stop);
  mark_deferred_signal_handler(stop_token);
}

void deferred_interrupt(void *)
{
  quit_requested = 1;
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
  install_handler(SIGTSTP, on_async_stop);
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
  // The tokens exist before any handler can mark them.
  token(interrupt_token, deferred_interrupt);
  token(quit_signal_token, deferred_nothing);
  token(hangup_token, deferred_hangup);
  token(arithmetic_token, deferred_arithmetic);
  token(stop_token, deferred_stop);

  install_handler(SIGINT, on_async_interrupt);
  std::signal(SIGTRAP, SIG_DFL);
  install_handler(SIGQUIT, on_async_quit_signal);
  struct sigaction previous = {};
  install_handler(SIGHUP, on_async_hangup, &previous);
  // A second installation must not take its own handler for the original.
  if (previous.sa_handler != on_async_hangup)
    hangup_was_ignored = previous.sa_handler == SIG_IGN;
  install_arithmetic_handler();
}

void catch_async_stop_signal()
{
  token(stop_token, deferred_stop);
  install_handler(SIGTSTP, on_async_stop);
}

void release_async_stop_signal()
{
  std::signal(SIGTSTP, SIG_DFL);
}
