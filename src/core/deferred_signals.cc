// Deferred signal handlers: a signal handler only marks its handler here,
// and the loop runs the marked ones before any other work, outside signal
// context, where they may print, throw and take locks.

#include "core/event_loop.h"

#include <list>

volatile sig_atomic_t deferred_handlers_pending = 0;

namespace {

// A list keeps each handler at a fixed address, which the signal handlers
// hold.
std::list<deferred_signal_handler> deferred_handlers;

deferred_signal_handler *first_marked_handler()
{
  for (deferred_signal_handler &handler : deferred_handlers)
    if (handler.ready)
      return &handler;
  return nullptr;
}

// When a deferred function throws, the handlers still marked behind it keep
// the pending flag, so that the next pass serves them.
struct keep_pending_for_marked {
  ~keep_pending_for_marked()
  {
    if (first_marked_handler())
      deferred_handlers_pending = 1;
  }
};

} // namespace

deferred_signal_handler *new_deferred_signal_handler(deferred_callback_fn callback,
                                                     void *client_data)
{
  deferred_handlers.push_back({0, callback, client_data});
  return &deferred_handlers.back();
}

void mark_deferred_signal_handler(deferred_signal_handler *handler)
{
  handler->ready = 1;
  deferred_handlers_pending = 1;
}

void run_marked_signal_handlers()
{
  if (!deferred_handlers_pending)
    return;
  deferred_handlers_pending = 0;
  keep_pending_for_marked guard;
  // Searched from the head each time: a function may free handlers, and a
  // signal may mark one again while the functions run.
  while (deferred_signal_handler *handler = first_marked_handler()) {
    handler->ready = 0;
    handler->callback(handler->client_data);
  }
}

void free_deferred_signal_handler(deferred_signal_handler **handler)
{
  for (auto it = deferred_handlers.begin(); it != deferred_handlers.end(); ++it)
    if (&*it == *handler) {
      deferred_handlers.erase(it);
      break;
    }
  *handler = nullptr;
}
