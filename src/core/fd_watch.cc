// Descriptor watchers of the event loop and the wait on them.  Descriptors
// are watched with poll until poll reports one invalid, and with select
// from then on; a ready descriptor gets at most one queued event, whose
// handler calls the watcher's callback.

#include "core/event_loop.h"
#include "core/event_loop_state.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <poll.h>
#include <sys/select.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <list>
#include <vector>

int use_poll = 1;

namespace {

// Newest first; a list keeps each watcher in place while others come and go.
std::list<fd_watcher> watchers;

// The poll state: one entry per watcher, in registration order.
std::vector<pollfd> poll_entries;

// The select state.  Index 0 holds the readable, 1 the writable and 2 the
// exception descriptors.
constexpr int select_bits[3] = {loop_readable, loop_writable, loop_exception};
struct select_state {
  fd_set watched[3];
  fd_set ready[3];
  int count;  // highest watched descriptor + 1
  select_state() : count(0)
  {
    for (int i = 0; i < 3; ++i) {
      FD_ZERO(&watched[i]);
      FD_ZERO(&ready[i]);
    }
  }
};
select_state select_masks;

constexpr int poll_error_bits = POLLERR | POLLHUP | POLLNVAL;

fd_watcher *find_watcher(int fd)
{
  for (fd_watcher &watcher : watchers)
    if (watcher.fd == fd)
      return &watcher;
  return nullptr;
}

bool fits_select(int fd)
{
  return fd >= 0 && fd < FD_SETSIZE;
}

void refuse_unless_fits_select(int fd)
{
  if (!fits_select(fd))
    report_error("Cannot watch descriptor %d: select handles descriptors 0 to %d only.", fd,
                 FD_SETSIZE - 1);
}

void set_select_masks(int fd, int interest)
{
  for (int i = 0; i < 3; ++i) {
    if (interest & select_bits[i])
      FD_SET(fd, &select_masks.watched[i]);
    else
      FD_CLR(fd, &select_masks.watched[i]);
  }
  if (fd + 1 > select_masks.count)
    select_masks.count = fd + 1;
}

void clear_select_masks(int fd)
{
  for (fd_set &mask : select_masks.watched)
    FD_CLR(fd, &mask);
  if (fd + 1 < select_masks.count)
    return;
  int highest = fd - 1;
  while (highest >= 0 && !FD_ISSET(highest, &select_masks.watched[0]) &&
         !FD_ISSET(highest, &select_masks.watched[1]) &&
         !FD_ISSET(highest, &select_masks.watched[2]))
    --highest;
  select_masks.count = highest + 1;
}

// The select interest that matches a poll interest; input is watched as
// watch_fd watches it under select.
int select_interest_of(int poll_interest)
{
  int interest = 0;
  if (poll_interest & POLLIN)
    interest |= loop_readable | loop_exception;
  if (poll_interest & POLLOUT)
    interest |= loop_writable;
  if (poll_interest & POLLPRI)
    interest |= loop_exception;
  return interest;
}

// The one-way switch.  The watchers registered so far go on being watched,
// under select; one whose descriptor select cannot hold is dropped with a
// warning.  Their ready masks start again: select reports what is still
// ready, and an event already queued finds nothing to do.
void switch_to_select()
{
  use_poll = 0;
  poll_entries.clear();
  std::vector<int> dropped;
  for (auto it = watchers.begin(); it != watchers.end();) {
    it->interest = select_interest_of(it->interest);
    it->ready = 0;
    if (!fits_select(it->fd)) {
      dropped.push_back(it->fd);
      it = watchers.erase(it);
      continue;
    }
    set_select_masks(it->fd, it->interest);
    ++it;
  }
  for (int fd : dropped)
    report_warning("Descriptor %d is no longer watched: select handles descriptors 0 to %d only.",
                   fd, FD_SETSIZE - 1);
}

void note_ready(fd_watcher &watcher, int ready)
{
  if (watcher.ready == 0)
    enqueue_loop_event(new_fd_event(watcher.fd), queue_position::tail);
  watcher.ready = ready;
}

// select fails as a whole when a watched descriptor was closed underneath
// it, and would go on failing on every pass.  Each closed descriptor is
// reported as an exception condition instead, so that its callback learns
// of it; false when none is closed.
bool report_closed_descriptors()
{
  bool found = false;
  for (fd_watcher &watcher : watchers)
    if (fcntl(watcher.fd, F_GETFD) < 0 && errno == EBADF) {
      note_ready(watcher, loop_exception);
      found = true;
    }
  return found;
}

int poll_milliseconds(const timeval &remaining)
{
  // Rounded up: a wait that ends before the timer is due only spins.
  long long milliseconds =
      static_cast<long long>(remaining.tv_sec) * 1000 + (remaining.tv_usec + 999) / 1000;
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

int wait_with_poll(bool timed, const timeval &remaining)
{
  int timeout = timed ? poll_milliseconds(remaining) : -1;
  int found = poll(poll_entries.data(), poll_entries.size(), timeout);
  if (found < 0) {
    if (errno == EINTR)
      return 0;
    error_with_errno("Poll");
  }
  for (const pollfd &entry : poll_entries) {
    if (found <= 0)
      break;
    if (entry.revents == 0)
      continue;
    --found;
    if (fd_watcher *watcher = find_watcher(entry.fd))
      note_ready(*watcher, entry.revents);
  }
  return 0;
}

int wait_with_select(bool timed, timeval remaining)
{
  for (int i = 0; i < 3; ++i)
    select_masks.ready[i] = select_masks.watched[i];
  int found = select(select_masks.count, &select_masks.ready[0], &select_masks.ready[1],
                     &select_masks.ready[2], timed ? &remaining : nullptr);
  if (found < 0) {
    int failure = errno;
    for (fd_set &mask : select_masks.ready)
      FD_ZERO(&mask);
    if (failure == EINTR)
      return 0;
    if (failure == EBADF && report_closed_descriptors())
      return 0;
    errno = failure;
    error_with_errno("Select");
  }
  for (fd_watcher &watcher : watchers) {
    if (found <= 0)
      break;
    int ready = 0;
    for (int i = 0; i < 3; ++i)
      if (FD_ISSET(watcher.fd, &select_masks.ready[i])) {
        ready |= select_bits[i];
        --found;
      }
    if (ready != 0)
      note_ready(watcher, ready);
  }
  return 0;
}

} // namespace

void watch_fd(int fd, fd_callback_fn callback, void *client_data)
{
  if (use_poll) {
    pollfd probe = {fd, POLLIN, 0};
    if (poll(&probe, 1, 0) == 1 && (probe.revents & POLLNVAL))
      switch_to_select();
  }
  register_fd_watcher(fd, use_poll ? POLLIN : loop_readable | loop_exception, callback,
                      client_data);
}

void register_fd_watcher(int fd, int interest, fd_callback_fn callback, void *client_data)
{
  fd_watcher *watcher = find_watcher(fd);
  if (!watcher) {
    if (!use_poll)
      refuse_unless_fits_select(fd);
    watchers.push_front({fd, 0, 0, nullptr, nullptr, 0});
    watcher = &watchers.front();
    if (use_poll)
      poll_entries.push_back({fd, static_cast<short>(interest), 0});
    else
      set_select_masks(fd, interest);
  } else if (use_poll) {
    // A changed interest must reach the wait too, or it waits for the old one.
    for (pollfd &entry : poll_entries)
      if (entry.fd == fd)
        entry.events = static_cast<short>(interest);
  } else {
    set_select_masks(fd, interest);
  }
  watcher->interest = interest;
  watcher->callback = callback;
  watcher->client_data = client_data;
}

void unwatch_fd(int fd)
{
  for (auto it = watchers.begin(); it != watchers.end(); ++it) {
    if (it->fd != fd)
      continue;
    if (use_poll)
      std::erase_if(poll_entries, [fd](const pollfd &entry) { return entry.fd == fd; });
    else
      clear_select_masks(fd);
    watchers.erase(it);
    return;
  }
}

void service_fd_event(int fd)
{
  fd_watcher *watcher = find_watcher(fd);
  if (!watcher)
    return;
  int act;
  if (use_poll) {
    int ready = watcher->ready;
    // A pipe or socket whose writer has gone reports hang-up also while data
    // is left: for an input watcher that is input, and the reader meets the
    // end of the data by itself.
    if ((watcher->interest & POLLIN) && (ready & POLLHUP))
      ready = (ready & ~POLLHUP) | POLLIN;
    act = ready & (watcher->interest | poll_error_bits);
    watcher->error = (ready & poll_error_bits) != 0;
    if (ready & POLLHUP)
      print_raw_to(out_stream, "Hangup detected on fd %d\n", fd);
    if (ready & POLLERR)
      print_raw_to(out_stream, "Error detected on fd %d\n", fd);
    if (ready & POLLNVAL)
      print_raw_to(out_stream, "Invalid or non-`poll'able fd %d\n", fd);
  } else {
    watcher->error = (watcher->ready & loop_exception) != 0;
    if (watcher->error)
      print_raw_to(out_stream, "Exception condition detected on fd %d\n", fd);
    act = watcher->ready & (watcher->interest | loop_exception);
  }
  watcher->ready = 0;
  if (act)
    watcher->callback(watcher->error, watcher->client_data);
}

int block_for_events()
{
  stream_flush(out_stream);
  stream_flush(err_stream);
  if (use_poll ? poll_entries.empty() : select_masks.count == 0)
    return -1;
  bool timed = wait_timeout.valid;
  timeval remaining = wait_timeout.remaining;
  // A handler marked since the pass looked must not wait for other work.
  if (deferred_handlers_pending) {
    timed = true;
    remaining = {0, 0};
  }
  return use_poll ? wait_with_poll(timed, remaining) : wait_with_select(timed, remaining);
}
