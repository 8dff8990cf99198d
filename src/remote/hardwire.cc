// The "hardwire" interface: a terminal device.  Reads wait through the
// terminal's own read time-out (VMIN and VTIME) in steps of a second, so a
// read of 0 bytes is a time-out here; the terminal operations (raw mode,
// saved states, speed, stop bits, break, drain) act on its attributes.

#include "remote/serial_backends.h"

#include "remote/remote.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Drives a serial line through the POSIX terminal calls and offers that to the serial layer as a
// table of functions. A character request goes through link_next_char, which is handed
// hardwire_wait_and_read; that waits in one-second reads, so an interrupt is noticed between them.
// The link's current_timeout records the wait last programmed here, and timeout_remaining carries
// what is left from one read to the next. Speed, stop bits and raw mode are set by reading the
// attributes, editing them and writing them back. The table is registered before the console link
// is installed.
struct baud_rate_row {
  int rate;
  speed_t code;
};

// Rates must rise down the table: baud_rate_to_code stops at the first larger one to name the
// neighbours of a bad rate.
const baud_rate_row baud_rate_table[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

int hardwire_interface_open(serial_link *link, const char *device)
{
  // The line must not become the debugger's controlling terminal.
  link->fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return link->fd < 0 ? -1 : 0;
}

bool read_attributes(serial_link *link, termios *attributes)
{
  if (tcgetattr(link->fd, attributes) == 0)
    return true;
  print_raw_to(err_stream, "get_tty_state failed: %s\n", errno_text(errno));
  return false;
}

void write_attributes(serial_link *link, const termios *attributes)
{
  if (tcsetattr(link->fd, TCSANOW, attributes) != 0)
    print_raw_to(err_stream, "set_tty_state failed: %s\n", errno_text(errno));
}

// Programs the terminal to wait SECONDS for input (a negative value: until
// one byte comes).
void hardwire_set_read_timeout(serial_link *link, int seconds)
{
  // Saves two terminal calls when the wait is unchanged, as in repeated one-second steps.
  if (seconds == link->current_timeout)
    return;
  link->current_timeout = seconds;
  termios attributes = {};
  read_attributes(link, &attributes);
  if (seconds < 0) {
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
  } else {
    attributes.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second in one byte, so 25 seconds (250) fits and 26 (260) does not.
    // A longer wait is programmed as 12 seconds, and the rest, 14 for 26, is left in
    // timeout_remaining.
    if (seconds * 10 > 255) {
      link->current_timeout = 12;
      link->timeout_remaining = seconds - 12;
    }
    attributes.c_cc[VTIME] = static_cast<cc_t>(link->current_timeout * 10);
  }
  write_attributes(link, &attributes);
}

int hardwire_wait_and_read(serial_link *link, int timeout)
{
  // The terminal's time-out runs from the read, which may begin a little
  // after the caller's clock did.
  if (timeout > 0)
    timeout++;
  // A timeout of 2 has become 3 and takes three one-second reads, leaving 2, 1 and then 0. A
  // timeout of 0 makes a single read that does not wait.
  int step = timeout == 0 ? 0 : 1;
  for (;;) {
    if (serial_wait_interrupted())
      return serial_timeout;
    link->timeout_remaining = timeout < 0 ? timeout : timeout - step;
    hardwire_set_read_timeout(link, step);
    ssize_t count = read(link->fd, link->buffer, serial_buffer_size);
    if (count > 0) {
      link_buffer_read(link, static_cast<int>(count));
      return link_hand_out(link);
    }
    if (count < 0) {
      // A signal cut the read short: the step is repeated without being counted, after another
      // interrupt check.
      if (errno == EINTR)
        continue;
      return serial_error;
    }
    // A negative timeout matches neither branch, so the loop reads again until input, an error or
    // an interrupt ends it.
    if (link->timeout_remaining > 0)
      timeout = link->timeout_remaining;
    else if (link->timeout_remaining == 0)
      return serial_timeout;
  }
}

int hardwire_read_char(serial_link *link, int timeout)
{
  return link_next_char(link, timeout, hardwire_wait_and_read);
}

// Drops output that has not been sent yet, unlike hardwire_drain_output, which waits for it to go
// out.
int hardwire_flush_output(serial_link *link)
{
  tcflush(link->fd, TCOFLUSH);
  return 0;
}

int hardwire_flush_input(serial_link *link)
{
  if (link_flush_input(link) < 0)
    return -1;
  return tcflush(link->fd, TCIFLUSH);
}

int hardwire_send_break(serial_link *link)
{
  return tcsendbreak(link->fd, 0);
}

void hardwire_raw_mode(serial_link *link)
{
  termios attributes = {};
  read_attributes(link, &attributes);
  // Clearing these three sets turns off flow control characters, output translation, echo, line
  // editing and signal characters, so that packet bytes pass unchanged.
  attributes.c_iflag = 0;
  attributes.c_oflag = 0;
  attributes.c_lflag = 0;
  // Only the character size and parity are replaced, by 8 bits and none; the stop bits stay as
  // they were. CLOCAL makes the terminal ignore the modem control lines.
  attributes.c_cflag &= ~(CSIZE | PARENB);
  attributes.c_cflag |= CLOCAL | CS8;
  attributes.c_cc[VMIN] = 0;
  attributes.c_cc[VTIME] = 0;
  write_attributes(link, &attributes);
  // Matches the zero VTIME just written; without it, hardwire_set_read_timeout could take an older
  // value as still in force and skip the update.
  link->current_timeout = 0;
}

serial_terminal_state_ptr hardwire_get_terminal_state(serial_link *link)
{
  termios attributes = {};
  if (tcgetattr(link->fd, &attributes) != 0)
    return nullptr;
  auto state = std::make_unique<serial_terminal_state>();
  state->bytes.resize(sizeof attributes);
  std::memcpy(state->bytes.data(), &attributes, sizeof attributes);
  return state;
}

// The attributes a saved state holds; false for a state of another kind.
bool state_attributes(const serial_terminal_state *state, termios *attributes)
{
  // The size is the only mark of a state's kind: a null state, or a byte count other than that of
  // a termios, is refused before anything is copied.
  if (!state || state->bytes.size() != sizeof *attributes) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(attributes, state->bytes.data(), sizeof *attributes);
  return true;
}

int hardwire_set_terminal_state(serial_link *link, const serial_terminal_state *state)
{
  termios attributes = {};
  if (!state_attributes(state, &attributes))
    return -1;
  return tcsetattr(link->fd, TCSANOW, &attributes) == 0 ? 0 : -1;
}

// The third state is not needed: TCSANOW changes the attributes without discarding queued input,
// so the plain set serves here too.
int hardwire_set_terminal_state_noflush(serial_link *link, const serial_terminal_state *new_state,
                                        const serial_terminal_state *)
{
  return hardwire_set_terminal_state(link, new_state);
}

void hardwire_print_terminal_state(serial_link *, const serial_terminal_state *state,
                                   ui_file *stream)
{
  termios attributes = {};
  if (!state_attributes(state, &attributes))
    return;
  print_paged_to(stream, "c_iflag = 0x%x, c_oflag = 0x%x,\n",
                 static_cast<unsigned>(attributes.c_iflag),
                 static_cast<unsigned>(attributes.c_oflag));
  print_paged_to(stream, "c_cflag = 0x%x, c_lflag = 0x%x\n",
                 static_cast<unsigned>(attributes.c_cflag),
                 static_cast<unsigned>(attributes.c_lflag));
  print_paged_to(stream, "c_cc: ");
  for (cc_t c : attributes.c_cc)
    print_paged_to(stream, "0x%x ", static_cast<unsigned>(c));
  print_paged_to(stream, "\n");
}

int hardwire_set_baud_rate(serial_link *link, int rate)
{
  int code = baud_rate_to_code(rate);
  if (code < 0) {
    errno = EINVAL;
    return -1;
  }
  termios attributes = {};
  if (tcgetattr(link->fd, &attributes) != 0)
    return -1;
  cfsetospeed(&attributes, static_cast<speed_t>(code));
  cfsetispeed(&attributes, static_cast<speed_t>(code));
  return tcsetattr(link->fd, TCSANOW, &attributes) == 0 ? 0 : -1;
}

int hardwire_set_stop_bits(serial_link *link, int code)
{
  termios attributes = {};
  if (tcgetattr(link->fd, &attributes) != 0)
    return -1;
  switch (code) {
  case 1:
    attributes.c_cflag &= ~CSTOPB;
    break;
  // Both codes get the same setting, as CSTOPB can only choose between one and two stop bits.
  case 2:
  case 3:
    attributes.c_cflag |= CSTOPB;
    break;
  // An unknown code leaves the terminal as it was and answers 1, apart from the -1 of a failed
  // terminal call.
  default:
    return 1;
  }
  return tcsetattr(link->fd, TCSANOW, &attributes) == 0 ? 0 : -1;
}

int hardwire_drain_output(serial_link *link)
{
  tcdrain(link->fd);
  return 0;
}

// The entries are positional, so their order must follow the fields of serial_interface.
serial_interface hardwire_interface = {
    "hardwire",
    nullptr,
    hardwire_interface_open,
    link_close_fd,
    hardwire_read_char,
    link_write,
    hardwire_flush_output,
    hardwire_flush_input,
    hardwire_send_break,
    hardwire_raw_mode,
    hardwire_get_terminal_state,
    hardwire_set_terminal_state,
    hardwire_print_terminal_state,
    hardwire_set_terminal_state_noflush,
    hardwire_set_baud_rate,
    hardwire_set_stop_bits,
    hardwire_drain_output,
    link_set_async,
};

}  // namespace

int baud_rate_to_code(int rate)
{
  for (std::size_t i = 0; i < std::size(baud_rate_table); i++) {
    if (baud_rate_table[i].rate == rate)
      return static_cast<int>(baud_rate_table[i].code);
    // The first larger rate ends the search: 14400 stops at 19200 and the warning names 9600 and
    // 19200, while 40 stops at the first row and gets the minimum, 50.
    if (baud_rate_table[i].rate > rate) {
      if (i == 0)
        report_warning("Invalid baud rate %d.  Minimum value is %d.", rate,
                       baud_rate_table[0].rate);
      else
        report_warning("Invalid baud rate %d.  Closest values are %d and %d.", rate,
                       baud_rate_table[i - 1].rate, baud_rate_table[i].rate);
      return -1;
    }
  }
  report_warning("Invalid baud rate %d.  Maximum value is %d.", rate,
                 baud_rate_table[std::size(baud_rate_table) - 1].rate);
  return -1;
}

// The hardwire interface is what wraps a descriptor in a link, so the
// console link of the layers below starts with it.
void init_hardwire_serial_interface()
{
  register_serial_interface(&hardwire_interface);
  install_console_link();
}
