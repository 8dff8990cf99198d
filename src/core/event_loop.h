// The event loop of the event-driven mode: one FIFO of events, fed by
// descriptor watchers (poll, or select once poll has shown it cannot watch
// a descriptor), by timers and by deferred signal handlers, which signal
// handlers only mark.  Each pass does one piece of work.
#pragma once

#include <csignal>

// ---- Events --------------------------------------------------------------

using loop_event_handler = void (*)(int argument);

// A queued piece of work; the argument is a descriptor or a timer id.
struct loop_event {
  loop_event_handler handler;
  int argument;
};

enum class queue_position { tail = 0, head = 1 };

void enqueue_loop_event(const loop_event &event, queue_position position);
// An event whose handler is service_fd_event.
loop_event new_fd_event(int fd);

// Runs marked signal handlers, else the oldest queued event: 1 when it did
// something, else 0.
int dispatch_one_event();
// One piece of work, waiting for it when none is queued: 1, or -1 when
// nothing is watched.
int run_loop_once();
// Runs passes under a catcher until one reports that nothing can be waited
// for.  After a caught error or quit the prompt is shown again and the
// after-character hook runs.
void start_event_loop();

// Set by the event-driven top level; run after the prompt is redisplayed.
extern void (*after_character_hook)();
// Set by the event-driven top level; run after each piece of work a pass
// does.
extern void (*after_loop_event_hook)();

// ---- Descriptor watchers -------------------------------------------------

// Called with the error flag set when the descriptor reported an error
// condition; the callback decides whether to stop watching it.
using fd_callback_fn = void (*)(int error, void *client_data);

// Interest and ready bits in select mode.  In poll mode the masks hold the
// poll bits (POLLIN, POLLOUT, POLLERR, POLLHUP, POLLNVAL).
enum : int { loop_readable = 2, loop_writable = 4, loop_exception = 8 };

struct fd_watcher {
  int fd;
  int interest;
  int ready;
  fd_callback_fn callback;
  void *client_data;
  int error;
};

// 1 while descriptors are watched with poll; cleared for good when poll
// reports a descriptor invalid.
extern int use_poll;

// Watches FD for input.  In select mode a descriptor outside 0 to
// FD_SETSIZE - 1 is refused with an error.
void watch_fd(int fd, fd_callback_fn callback, void *client_data);
// Creates FD's watcher, or gives the existing one the new mask, callback
// and data; the mask is in the bits of the current mode.
void register_fd_watcher(int fd, int interest, fd_callback_fn callback, void *client_data);
// Stops watching FD; events already queued for it do nothing.
void unwatch_fd(int fd);
// The handler of queued descriptor events.
void service_fd_event(int fd);
// Waits for the watched descriptors or the time-out and queues an event for
// each ready one: -1 when nothing is watched, else 0.  A failing wait is an
// error.
int block_for_events();

// ---- Timers --------------------------------------------------------------

using timer_callback_fn = void (*)(void *client_data);

struct loop_timer {
  long expiry_seconds;
  long expiry_microseconds;
  int id;
  timer_callback_fn callback;
  void *client_data;
};

// A timer that runs CALLBACK once, MILLISECONDS from now (a negative delay
// counts as 0); its id.  Timers due at the same moment run in the order
// they were added.
int add_loop_timer(int milliseconds, timer_callback_fn callback, void *client_data);
// Removes the timer; an unknown id does nothing.
void cancel_loop_timer(int id);
// Event handler that runs every expired timer (the argument is unused).
void run_expired_timers(int argument);
// Sets the wait's time-out from the first timer, queueing
// run_expired_timers when that timer is already due.
void arm_timer_wait();

// ---- Deferred signal handlers --------------------------------------------

using deferred_callback_fn = void (*)(void *client_data);

struct deferred_signal_handler {
  volatile sig_atomic_t ready;
  deferred_callback_fn callback;
  void *client_data;
};

// At least one deferred handler is marked.
extern volatile sig_atomic_t deferred_handlers_pending;

// A new unmarked handler, served after those created before it.
deferred_signal_handler *new_deferred_signal_handler(deferred_callback_fn callback,
                                                     void *client_data);
// The only thing a signal handler does: two plain stores.
void mark_deferred_signal_handler(deferred_signal_handler *handler);
// Runs every marked handler, also those marked while they run.
void run_marked_signal_handlers();
// Unlinks and frees *HANDLER and sets it to null.  The signal handler that
// marks it must be gone first.
void free_deferred_signal_handler(deferred_signal_handler **handler);
