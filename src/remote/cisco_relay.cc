// The console relay of the "cisco" target: what the router prints goes to
// the user's terminal, what the user types goes to the router, and the
// router's echo of a typed line is not shown a second time.  Four '|' in a
// row switch the router to debug mode and end the relay.

#include "remote/cisco.h"

#include "remote/packet_framing.h"
#include "remote/remote_target.h"
#include "remote/serial.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cerrno>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

namespace {

void show_char(int c, ui_file *stream)
{
  char byte = static_cast<char>(c);
  stream_write(stream, &byte, 1);
}

// A character that is not a '|' of the switch to debug mode: part of the
// router's echo of the typed line, or shown.
void relay_shown_char(cisco_relay &relay, int c, ui_file *stream)
{
  if (relay.echo_check != -1) {
    wyr_assert(relay.echo_check <= relay.tty_length);
    if (relay.echo_check < relay.tty_length &&
        c == static_cast<unsigned char>(relay.tty_input[relay.echo_check])) {
      // The echo is complete when it reaches the end of the typed line.
      if (++relay.echo_check == relay.tty_length)
        relay.echo_check = -1;
      return;
    }
    if (c == '\n' && relay.echo_check < relay.tty_length &&
        relay.tty_input[relay.echo_check] == '\r') {
      relay.echo_check = -1;
    } else {
      // Not the echo after all: what was taken for it is shown.
      stream_write(stream, relay.tty_input, relay.echo_check);
      relay.echo_check = -1;
    }
  }
  show_char(c, stream);
}

// Reads what the router has sent until nothing more is waiting.
relay_result readsocket(cisco_relay &relay)
{
  for (;;) {
    int c = serial_link_read_char(remote_serial_link, 0);
    if (c == serial_timeout)
      return relay_result::read_more;
    if (c < 0)
      return relay_result::fatal_error;
    relay_result result = relay_router_char(relay, c, out_stream);
    if (result != relay_result::read_more)
      return result;
  }
}

// Reads one line from INPUT_FD and sends it to the router.
relay_result readtty(cisco_relay &relay, int input_fd)
{
  char bytes[relay_line_limit];
  ssize_t length = read(input_fd, bytes, sizeof bytes);
  // An interrupt is taken at the top of the relay's loop.
  if (length < 0 && errno == EINTR)
    return relay_result::read_more;
  if (length < 0) {
    print_raw_to(err_stream, "readtty: read failed: %s\n", std::strerror(errno));
    return relay_result::fatal_error;
  }
  // At the end of the input the user has left.
  if (length == 0)
    return relay_result::disconnect_telnet;
  relay_result result = relay_typed_line(relay, bytes, static_cast<int>(length));
  if (result != relay_result::read_more)
    return result;
  if (serial_link_write(remote_serial_link, relay.tty_input, relay.tty_length) != 0)
    error_with_errno("readtty: write failed");
  return relay_result::read_more;
}

}  // namespace

relay_result relay_router_char(cisco_relay &relay, int c, ui_file *stream)
{
  if (c == '|') {
    if (++relay.pipe_count == 4) {
      relay.pipe_count = 0;
      return relay_result::enter_debug;
    }
    return relay_result::read_more;
  }
  // Fewer than four '|' were the router's text: they are shown, or
  // belong to the echo of a typed line that holds them.
  int pending = relay.pipe_count;
  relay.pipe_count = 0;
  for (int i = 0; i < pending; i++)
    relay_shown_char(relay, '|', stream);
  if (c != '\r')
    relay_shown_char(relay, c, stream);
  return relay_result::read_more;
}

relay_result relay_typed_line(cisco_relay &relay, const char *bytes, int length)
{
  if (length > relay_line_limit)
    length = relay_line_limit;
  std::memcpy(relay.tty_input, bytes, static_cast<std::size_t>(length));
  if (length >= 2 && relay.tty_input[length - 2] == '\\' && relay.tty_input[length - 1] == '\n')
    length -= 2;
  if (length >= 1 && relay.tty_input[length - 1] == '\n')
    relay.tty_input[length - 1] = '\r';
  relay.tty_input[length] = '\0';
  relay.tty_length = length;
  relay.echo_check = length > 0 ? 0 : -1;
  if (length == 2 && relay.tty_input[0] == '~')
    return relay_result::disconnect_telnet;
  return relay_result::read_more;
}

relay_result minitelnet(int input_fd)
{
  cisco_relay relay;
  int interrupts = 0;
  int link_fd = serial_link_fd(remote_serial_link);
  for (;;) {
    relay_result result = readsocket(relay);
    if (result != relay_result::read_more)
      return result;

    // An interrupt typed before the wait is taken as one typed during it.
    if (quit_requested) {
      quit_requested = 0;
      if (++interrupts == 2) {
        if (ask_yes_no("Interrupt WYR? ")) {
          print_paged("Interrupted by user.\n");
          raise_quit();
        }
        interrupts = 0;
      }
      if (remote_break)
        serial_link_send_break(remote_serial_link);
      else
        serial_link_write(remote_serial_link, "\003", 1);
      continue;
    }

    stream_flush(out_stream);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(input_fd, &ready);
    FD_SET(link_fd, &ready);
    int count = select((input_fd > link_fd ? input_fd : link_fd) + 1, &ready, nullptr, nullptr,
                       nullptr);
    if (count < 0 && errno != EINTR)
      report_error("Communications error on select %d", errno);
    if (count > 0 && FD_ISSET(input_fd, &ready)) {
      interrupts = 0;
      result = readtty(relay, input_fd);
      if (result != relay_result::read_more)
        return result;
    }
  }
}
