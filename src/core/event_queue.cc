// The queue of pending work and the passes of the loop over it.  Marked
// signal handlers always come first; otherwise the oldest event runs, and
// only when nothing is queued does the pass wait for descriptors or timers.

#include "core/event_loop.h"

#include "core/errors.h"
#include "core/top_level.h"

#include <deque>

void (*after_character_hook)() = nullptr;
void (*after_loop_event_hook)() = nullptr;

namespace {

std::deque<loop_event> event_queue;

} // namespace

void enqueue_loop_event(const loop_event &event, queue_position position)
{
  if (position == queue_position::head)
    event_queue.push_front(event);
  else
    event_queue.push_back(event);
}

loop_event new_fd_event(int fd)
{
  return {service_fd_event, fd};
}

int dispatch_one_event()
{
  if (deferred_handlers_pending) {
    run_marked_signal_handlers();
  } else {
    if (event_queue.empty())
      return 0;
    loop_event event = event_queue.front();
    event_queue.pop_front();
    event.handler(event.argument);
  }
  if (after_loop_event_hook)
    after_loop_event_hook();
  return 1;
}

int run_loop_once()
{
  if (dispatch_one_event())
    return 1;
  arm_timer_wait();
  if (block_for_events() < 0)
    return -1;
  dispatch_one_event();
  return 1;
}

void start_event_loop()
{
  for (;;) {
    // 0 only when the catcher stopped a throw: a pass itself gives 1 or -1.
    int result = guarded_call([](void *) { return run_loop_once(); }, nullptr, "", RETURN_MASK_ALL);
    if (result < 0)
      return;
    if (result == 0) {
      top_level.display_command_prompt(nullptr);
      if (after_character_hook)
        after_character_hook();
    }
  }
}
