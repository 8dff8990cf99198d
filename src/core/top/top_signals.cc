// The signal handlers of the synchronous mode.  A handler may not throw or
// print, so each one only records what arrived; the handlers are installed
// without SA_RESTART, so a read in progress returns with EINTR and the
// reader acts on the record (as it also does before it starts waiting).

#include "core/top/top.h"

#include "core/errors.h"
#include "core/signal_install.h"
#include "core/ui_file.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t hangup_recorded = 0;
volatile sig_atomic_t arithmetic_fault_recorded = 0;
volatile sig_atomic_t stop_recorded = 0;

// A handler rather than SIG_IGN: an ignored signal would stay ignored in
// the program the debugger starts.
void ignore_signal(int)
{
}

void on_hangup_signal(int)
{
  hangup_recorded = 1;
  // A command that checks for quits stops, so that the read acts soon.
  quit_requested = 1;
}

void on_arithmetic_signal(int, siginfo_t *info, void *)
{
  if (info && info->si_code > 0) {
    // A fault of the debugger's own: returning would run the faulting
    // instruction again forever, so let the default action end it.
    std::signal(SIGFPE, SIG_DFL);
    return;
  }
  arithmetic_fault_recorded = 1;
}

void on_stop_signal(int)
{
  stop_recorded = 1;
}

// Stops the process as the user asked; when it is continued, the read
// goes on with a fresh prompt.
void stop_debugger()
{
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  kill(getpid(), SIGTSTP);
  catch_stop_signal();
  stream_fputs(current_prompt().c_str(), out_stream);
  stream_flush(out_stream);
  suppress_command_repeat();
}

}  // namespace

// Quits without asking; when even that fails, the hang-up ends the process.
void hang_up_debugger()
{
  guarded_call(
      [](void *) -> int {
        quit_without_confirmation();
      },
      nullptr, "Could not kill the program being debugged", RETURN_MASK_ALL);
  std::signal(SIGHUP, SIG_DFL);
  kill(getpid(), SIGHUP);
}

void install_signal_handlers()
{
  install_signal_handler(SIGINT, on_interrupt_signal);
  std::signal(SIGTRAP, SIG_DFL);
  install_signal_handler(SIGQUIT, ignore_signal);
  struct sigaction previous = {};
  install_signal_handler(SIGHUP, ignore_signal, &previous);
  if (previous.sa_handler != SIG_IGN)
    install_signal_handler(SIGHUP, on_hangup_signal);

  install_signal_action(SIGFPE, on_arithmetic_signal);
}

void catch_stop_signal()
{
  install_signal_handler(SIGTSTP, on_stop_signal);
}

void release_stop_signal()
{
  std::signal(SIGTSTP, SIG_DFL);
}

void act_on_recorded_signals()
{
  if (stop_recorded) {
    stop_recorded = 0;
    stop_debugger();
  }
  if (hangup_recorded) {
    hangup_recorded = 0;
    hang_up_debugger();
  }
  if (arithmetic_fault_recorded) {
    arithmetic_fault_recorded = 0;
    report_error("Erroneous arithmetic operation.");
  }
}
