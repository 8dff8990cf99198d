// Installing the debugger's own signal handlers.
//
// Every handler is installed without SA_RESTART, so that a blocking read
// or wait returns with EINTR and its caller can look at the flags the
// handler set.  Both functions are safe to call from a handler that
// re-arms itself.
#pragma once

#include <signal.h>

inline void install_signal_handler(int sig, void (*handler)(int),
                                   struct sigaction *old = nullptr)
{
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(sig, &action, old);
}

// A handler that is also told the signal's details (SA_SIGINFO).
inline void install_signal_action(int sig, void (*handler)(int, siginfo_t *, void *))
{
  struct sigaction action = {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(sig, &action, nullptr);
}
