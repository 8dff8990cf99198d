// Descriptor input and output shared by every back end: reads go through
// the link's read-ahead buffer, waits are cut into one-second steps so
// that an interrupt or the poll hook can end them, and an asynchronous
// link is served by the event loop, by a descriptor watch while its buffer
// is empty and by a zero-delay timer while bytes are buffered.

#include "remote/serial_backends.h"

#include "core/event_loop.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

// 0 when the descriptor is readable (or in error), serial_timeout after
// STEP seconds (never for a negative step), serial_error when the wait
// fails.  poll serves every descriptor number, where select would not.
int link_wait_readable(serial_link *link, int step)
{
  for (;;) {
    pollfd entry = {link->fd, POLLIN | POLLPRI, 0};
    int ready = poll(&entry, 1, step < 0 ? -1 : step * 1000);
    if (ready > 0)
      return 0;
    if (ready == 0)
      return serial_timeout;
    if (errno != EINTR)
      return serial_error;
    if (serial_wait_interrupted())
      return serial_timeout;
  }
}

// Reads what the descriptor has into the empty buffer: the number of
// bytes buffered, or a result code.
int link_read_ready(serial_link *link)
{
  for (;;) {
    ssize_t count = read(link->fd, link->buffer, serial_buffer_size);
    if (count > 0)
      return link_buffer_read(link, static_cast<int>(count));
    if (count == 0)
      return serial_eof;
    if (errno != EINTR)
      return serial_error;
  }
}

void link_fd_event(int error, void *data)
{
  serial_link *link = static_cast<serial_link *>(data);
  if (error) {
    link->read_ahead_count = serial_error;
  } else if (link->read_ahead_count == 0) {
    int count = link_read_ready(link);
    if (count < 0)
      link->read_ahead_count = count;
  }
  if (serial_link_deliver_async(link))
    link_reschedule(link);
}

void link_push_event(void *data)
{
  serial_link *link = static_cast<serial_link *>(data);
  link->async_state = async_nothing_scheduled;
  if (serial_link_deliver_async(link))
    link_reschedule(link);
}

int return_zero(serial_link *)
{
  return 0;
}

void do_nothing(serial_link *)
{
}

// A block of no content, as a saved state of a line that has none.
serial_terminal_state_ptr empty_terminal_state(serial_link *)
{
  auto state = std::make_unique<serial_terminal_state>();
  state->bytes.resize(4);
  return state;
}

int accept_terminal_state(serial_link *, const serial_terminal_state *)
{
  return 0;
}

void print_no_terminal_state(serial_link *, const serial_terminal_state *, ui_file *)
{
}

int accept_terminal_state_noflush(serial_link *, const serial_terminal_state *,
                                  const serial_terminal_state *)
{
  return 0;
}

int accept_number(serial_link *, int)
{
  return 0;
}

}  // namespace

int link_buffer_read(serial_link *link, int count)
{
  link->read_ahead_count = count;
  link->read_pointer = link->buffer;
  return count;
}

int link_hand_out(serial_link *link)
{
  link->read_ahead_count--;
  return *link->read_pointer++;
}

int link_next_char(serial_link *link, int timeout, link_refill_fn refill)
{
  int ch;
  if (link->read_ahead_count > 0) {
    ch = link_hand_out(link);
  } else if (link->read_ahead_count < 0) {
    ch = link->read_ahead_count;
  } else {
    ch = refill(link, timeout);
    if (ch == serial_error || ch == serial_eof)
      link->read_ahead_count = ch;
  }
  link_reschedule(link);
  return ch;
}

int link_wait_and_read(serial_link *link, int timeout)
{
  int step = timeout == 0 ? 0 : 1;
  for (;;) {
    if (serial_wait_interrupted())
      return serial_timeout;
    int status = link_wait_readable(link, step);
    if (status == 0)
      break;
    if (status != serial_timeout)
      return status;
    if (timeout > 0)
      timeout -= step;
    if (timeout == 0)
      return serial_timeout;
  }
  int count = link_read_ready(link);
  return count < 0 ? count : link_hand_out(link);
}

int link_read_char(serial_link *link, int timeout)
{
  return link_next_char(link, timeout, link_wait_and_read);
}

int link_write(serial_link *link, const char *bytes, int length)
{
  while (length > 0) {
    ssize_t written = write(link->fd, bytes, static_cast<size_t>(length));
    if (written < 0) {
      // A peer that takes nothing must not hold an interrupted debugger.
      if (errno == EINTR && !serial_wait_interrupted())
        continue;
      return 1;
    }
    bytes += written;
    length -= static_cast<int>(written);
  }
  return 0;
}

int link_flush_input(serial_link *link)
{
  if (link->read_ahead_count < 0)
    return -1;
  link->read_ahead_count = 0;
  link->read_pointer = link->buffer;
  return 0;
}

void link_set_async(serial_link *link, int on)
{
  if (on) {
    link->async_state = async_nothing_scheduled;
    if (serial_link_debug_enabled(link))
      print_raw_to(log_stream, "[fd%d->asynchronous]\n", link->fd);
    link_reschedule(link);
    return;
  }
  if (serial_link_debug_enabled(link))
    print_raw_to(log_stream, "[fd%d->synchronous]\n", link->fd);
  if (link->async_state == async_fd_scheduled)
    unwatch_fd(link->fd);
  else if (link->async_state >= 0)
    cancel_loop_timer(link->async_state);
  link->async_state = async_nothing_scheduled;
}

void link_reschedule(serial_link *link)
{
  if (!serial_link_is_async(link))
    return;
  int old_state = link->async_state;
  bool buffered = link->read_ahead_count != 0;
  int new_state = old_state;
  if (old_state == async_fd_scheduled) {
    if (buffered) {
      unwatch_fd(link->fd);
      new_state = add_loop_timer(0, link_push_event, link);
    }
  } else if (old_state == async_nothing_scheduled) {
    if (buffered) {
      new_state = add_loop_timer(0, link_push_event, link);
    } else {
      watch_fd(link->fd, link_fd_event, link);
      new_state = async_fd_scheduled;
    }
  } else if (!buffered) {
    cancel_loop_timer(old_state);
    watch_fd(link->fd, link_fd_event, link);
    new_state = async_fd_scheduled;
  }
  if (serial_link_debug_enabled(link)) {
    if (new_state == async_fd_scheduled && old_state != async_fd_scheduled)
      print_raw_to(log_stream, "[fd%d->fd-scheduled]\n", link->fd);
    else if (new_state >= 0 && old_state == async_fd_scheduled)
      print_raw_to(log_stream, "[fd%d->timer-scheduled]\n", link->fd);
  }
  link->async_state = new_state;
}

void link_close_fd(serial_link *link)
{
  if (link->fd < 0)
    return;
  close(link->fd);
  link->fd = -1;
}

serial_interface descriptor_interface(const char *name,
                                      int (*open)(serial_link *link, const char *name),
                                      void (*close)(serial_link *link))
{
  return {
      name,
      nullptr,
      open,
      close,
      link_read_char,
      link_write,
      return_zero,
      link_flush_input,
      return_zero,
      do_nothing,
      empty_terminal_state,
      accept_terminal_state,
      print_no_terminal_state,
      accept_terminal_state_noflush,
      accept_number,
      accept_number,
      return_zero,
      link_set_async,
  };
}

void ignore_broken_pipes()
{
  std::signal(SIGPIPE, SIG_IGN);
}
