// The editor's signal handlers while a line is read.  A signal that stops
// or ends the program finds the terminal put back and the application's
// own disposition in place: the handler restores both, sends the signal
// again and lets it through, then takes the terminal over once more.  A
// window-size change is passed on to the application's handler.
//
// A handler does only what is safe at any moment (tcsetattr, sigaction,
// sigprocmask, kill and plain flags); the rest (dropping the line's state,
// moving below the line, the redraw at the new size) waits for
// tq_handle_pending_signals, which the interrupted read calls, or the
// application's event loop once tq_signal_wakeup_hook has woken it.

#include "lineedit/display.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

void (*tq_signal_wakeup_hook)() = nullptr;

namespace {

constexpr int main_signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGTSTP, SIGTTOU, SIGTTIN};
constexpr std::size_t main_signal_count = sizeof main_signals / sizeof main_signals[0];

// The application's dispositions found when the handlers went in.
struct sigaction saved_main[main_signal_count];
struct sigaction saved_resize;
volatile sig_atomic_t main_installed = 0;
volatile sig_atomic_t resize_installed = 0;

// What the handlers leave to do outside them.
volatile sig_atomic_t interrupt_pending = 0;
volatile sig_atomic_t signal_pending = 0;
volatile sig_atomic_t resize_pending = 0;

bool is_function(const struct sigaction &action)
{
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

bool is_handler(const struct sigaction &action, void (*handler)(int))
{
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == handler;
}

// Installs HANDLER for SIG and keeps the disposition it replaced in SAVED,
// unless that was HANDLER itself (the earlier one stays saved).  A signal
// the application ignores stays ignored, and so does an alarm whose
// handler restarts interrupted calls.
void install(int sig, void (*handler)(int), struct sigaction &saved)
{
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction previous = {};
  if (sigaction(sig, &action, &previous) != 0)
    return;
  if (!is_handler(previous, handler))
    saved = previous;
  bool keep_previous = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
  if (sig == SIGALRM && is_function(previous) && (previous.sa_flags & SA_RESTART))
    keep_previous = true;
  if (keep_previous)
    sigaction(sig, &previous, nullptr);
}

void release_main_set()
{
  if (!main_installed)
    return;
  for (std::size_t i = 0; i < main_signal_count; i++)
    sigaction(main_signals[i], &saved_main[i], nullptr);
  main_installed = 0;
}

void release_resize()
{
  if (!resize_installed)
    return;
  sigaction(SIGWINCH, &saved_resize, nullptr);
  resize_installed = 0;
}

void wake_the_application()
{
  if (tq_signal_wakeup_hook)
    tq_signal_wakeup_hook();
}

// The terminal in the state it had before the line, the application's
// dispositions back.
void before_signal()
{
  if (tq_deprep_term_hook == tq_restore_terminal)
    tq_signal_restore_terminal();
  else
    tq_deprep_term_hook();
  release_main_set();
  release_resize();
}

void after_signal()
{
  if (tq_prep_term_hook == tq_prepare_terminal)
    tq_signal_prepare_terminal();
  else
    tq_prep_term_hook(tq_eight_bit_input);
  tq_install_signal_handlers();
}

void on_editor_signal(int sig)
{
  int saved_errno = errno;
  tq_set_state(STATE_IN_SIGNAL_HANDLER);
  if (sig == SIGINT)
    interrupt_pending = 1;
  signal_pending = 1;
  before_signal();
  // Sent again and let through now: the application's handler runs (or
  // the default action stops or ends the process) before this goes on.
  // The signal is blocked again before the editor's handlers return, so a
  // burst of them is taken one after another, never nested on the stack.
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigset_t let_through = blocked;
  sigdelset(&let_through, sig);
  kill(getpid(), sig);
  sigprocmask(SIG_SETMASK, &let_through, nullptr);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  after_signal();
  tq_clear_state(STATE_IN_SIGNAL_HANDLER);
  wake_the_application();
  errno = saved_errno;
}

void on_resize_signal(int sig)
{
  int saved_errno = errno;
  tq_set_state(STATE_IN_SIGNAL_HANDLER);
  resize_pending = 1;
  const struct sigaction &previous = saved_resize;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      siginfo_t info;
      std::memset(&info, 0, sizeof info);
      info.si_signo = sig;
      previous.sa_sigaction(sig, &info, nullptr);
    }
  } else if (is_function(previous)) {
    previous.sa_handler(sig);
  }
  tq_clear_state(STATE_IN_SIGNAL_HANDLER);
  wake_the_application();
  errno = saved_errno;
}

void install_main_set()
{
  if (main_installed)
    return;
  for (std::size_t i = 0; i < main_signal_count; i++)
    install(main_signals[i], on_editor_signal, saved_main[i]);
  main_installed = 1;
}

}  // namespace

int tq_install_signal_handlers()
{
  if (tq_handle_signals)
    install_main_set();
  if (tq_handle_resize && !resize_installed) {
    install(SIGWINCH, on_resize_signal, saved_resize);
    resize_installed = 1;
  }
  return 0;
}

int tq_release_signals()
{
  release_main_set();
  release_resize();
  return 0;
}

void tq_handle_pending_signals()
{
  bool in_line = main_installed || resize_installed;
  if (resize_pending) {
    resize_pending = 0;
    if (in_line)
      tq_screen_resized();
  }
  if (interrupt_pending) {
    interrupt_pending = 0;
    if (in_line)
      tq_drop_line_state();
  }
  if (signal_pending) {
    signal_pending = 0;
    if (in_line) {
      tq_cursor_to_row(tq_bottom_row());
      tq_flush_output();
      tq_output_resume();
      tq_drop_pending_input();
    }
  }
}
