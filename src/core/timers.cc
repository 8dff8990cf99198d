// Timers of the event loop, kept in expiry order.  The loop never waits
// past the first timer's expiry; a due timer runs through a queued
// run_expired_timers event like any other piece of work.  Expiries are
// taken on the monotonic clock so that setting the system time neither
// fires timers early nor holds them back.

#include "core/event_loop.h"
#include "core/event_loop_state.h"

#include <ctime>
#include <list>

loop_wait_timeout wait_timeout;

namespace {

std::list<loop_timer> timers;
int last_timer_id = 0;

constexpr long microseconds_per_second = 1000000;

struct moment {
  long seconds;
  long microseconds;
};

moment now()
{
  timespec clock = {};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return {static_cast<long>(clock.tv_sec), static_cast<long>(clock.tv_nsec / 1000)};
}

bool is_after(const loop_timer &timer, moment when)
{
  return timer.expiry_seconds > when.seconds ||
         (timer.expiry_seconds == when.seconds && timer.expiry_microseconds > when.microseconds);
}

bool is_after(const loop_timer &later, const loop_timer &earlier)
{
  return is_after(later, moment{earlier.expiry_seconds, earlier.expiry_microseconds});
}

} // namespace

int add_loop_timer(int milliseconds, timer_callback_fn callback, void *client_data)
{
  if (milliseconds < 0)
    milliseconds = 0;
  moment start = now();
  loop_timer timer = {};
  timer.expiry_seconds = start.seconds + milliseconds / 1000;
  timer.expiry_microseconds = start.microseconds + (milliseconds % 1000) * 1000L;
  if (timer.expiry_microseconds >= microseconds_per_second) {
    timer.expiry_microseconds -= microseconds_per_second;
    timer.expiry_seconds += 1;
  }
  timer.id = ++last_timer_id;
  timer.callback = callback;
  timer.client_data = client_data;

  // Before the first strictly later timer, so that equal expiries keep the
  // order in which they were added.
  auto position = timers.begin();
  while (position != timers.end() && !is_after(*position, timer))
    ++position;
  timers.insert(position, timer);
  wait_timeout.valid = false;
  return timer.id;
}

void cancel_loop_timer(int id)
{
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->id == id) {
      timers.erase(it);
      wait_timeout.valid = false;
      return;
    }
}

void arm_timer_wait()
{
  if (timers.empty()) {
    wait_timeout.valid = false;
    return;
  }
  const loop_timer &first = timers.front();
  moment current = now();
  long seconds = 0;
  long microseconds = 0;
  if (is_after(first, current)) {
    seconds = first.expiry_seconds - current.seconds;
    microseconds = first.expiry_microseconds - current.microseconds;
    if (microseconds < 0) {
      microseconds += microseconds_per_second;
      seconds -= 1;
    }
  } else {
    enqueue_loop_event({run_expired_timers, first.id}, queue_position::tail);
  }
  wait_timeout.remaining.tv_sec = seconds;
  wait_timeout.remaining.tv_usec = microseconds;
  wait_timeout.valid = true;
}

void run_expired_timers(int)
{
  wait_timeout.valid = false;
  moment current = now();
  while (!timers.empty() && !is_after(timers.front(), current)) {
    // Unlinked before it runs: the callback may add or cancel timers.
    loop_timer timer = timers.front();
    timers.pop_front();
    timer.callback(timer.client_data);
  }
}
