// Sending and receiving remote packets over `remote_serial_link`: frames
// with checksums, acknowledgements and retries, stray frames where an
// acknowledgement is due, run-length decoding of replies, and the traces
// of "set debug remote".

#include "remote/packet_framing.h"

#include "remote/remote.h"
#include "remote/serial.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec.h"

#include <algorithm>
#include <cstring>

serial_link *remote_serial_link = nullptr;
int remote_cisco_mode = 0;

namespace {

void trace(const char *text)
{
  if (remote_debug)
    stream_fputs(text, log_stream);
}

void trace_escaped(const char *bytes, std::size_t length)
{
  print_buffer_escaped_raw(bytes, static_cast<int>(length), 0, log_stream);
}

void write_ack(const char *ack)
{
  serial_link_write(remote_serial_link, ack, 1);
}

// The sum of the bytes modulo 256.  A long packet is summed eight bytes
// at a time in four 16-bit lanes, which cannot overflow within 128 words.
unsigned char checksum_of(const char *data, std::size_t length)
{
  constexpr std::uint64_t low_bytes = 0x00ff00ff00ff00ffull;
  constexpr std::size_t words_per_block = 128;
  const auto *bytes = reinterpret_cast<const unsigned char *>(data);
  unsigned sum = 0;
  std::size_t i = 0;
  while (length - i >= 8) {
    std::size_t words = std::min((length - i) / 8, words_per_block);
    std::uint64_t lanes = 0;
    for (std::size_t end = i + words * 8; i < end; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      lanes += (word & low_bytes) + ((word >> 8) & low_bytes);
    }
    sum += static_cast<unsigned>((lanes & 0xffff) + ((lanes >> 16) & 0xffff) +
                                 ((lanes >> 32) & 0xffff) + (lanes >> 48));
  }
  for (; i < length; i++)
    sum += bytes[i];
  return static_cast<unsigned char>(sum);
}

// Decodes what the link has already read ahead of a frame into BUFFER,
// in one pass: plain data characters, and repeats whose count is there
// too and fits.  It stops at the end of what is buffered, at LIMIT, at
// '$' or '#', and before a repeat it leaves to the character path (a
// count still to come, a Cisco count, or one that fails).
void take_buffered_data(std::string &buffer, std::size_t limit, unsigned char &checksum)
{
  const unsigned char *bytes = nullptr;
  std::size_t available =
      static_cast<std::size_t>(serial_link_buffered(remote_serial_link, &bytes));
  if (available == 0)
    return;
  // The data is written in place past USED; the string grows ahead of it
  // by doubling, so that short runs do not clear the same bytes again.
  std::size_t used = buffer.size();
  auto make_room = [&](std::size_t size) {
    if (buffer.size() < size)
      buffer.resize(std::max(size, std::min(limit, 2 * buffer.size())));
  };
  unsigned sum = checksum;
  std::size_t taken = 0;
  while (taken < available && used < limit) {
    std::size_t room = std::min(available - taken, limit - used);
    make_room(used + room);
    char *out = buffer.data() + used;
    std::size_t run = 0;
    for (; run < room; run++) {
      unsigned char c = bytes[taken + run] & 0x7f;
      if (c == '$' || c == '#' || c == '*')
        break;
      out[run] = static_cast<char>(c);
      sum += c;
    }
    used += run;
    taken += run;
    if (run == room || (bytes[taken] & 0x7f) != '*')
      break;
    // A repeat whose count is buffered too.
    if (remote_cisco_mode || taken + 1 == available || used == 0)
      break;
    unsigned char count_char = bytes[taken + 1] & 0x7f;
    int count = count_char - 29;
    if (count < 1 || used + static_cast<std::size_t>(count) > limit)
      break;
    make_room(used + static_cast<std::size_t>(count));
    char repeated = buffer[used - 1];
    std::fill_n(buffer.data() + used, count, repeated);
    used += static_cast<std::size_t>(count);
    sum += '*' + count_char;
    taken += 2;
  }
  buffer.resize(used);
  checksum = static_cast<unsigned char>(sum);
  serial_link_take_buffered(remote_serial_link, static_cast<int>(taken));
}

// Reads the repeat count after a '*' into COUNT, adding its characters to
// CHECKSUM; false when it did not arrive in time.
bool read_repeat_count(unsigned char &checksum, int &count)
{
  int digits = remote_cisco_mode ? 2 : 1;
  count = 0;
  for (int i = 0; i < digits; i++) {
    int c = remote_read_char(remote_timeout);
    if (c < 0)
      return false;
    checksum = static_cast<unsigned char>(checksum + c);
    count = remote_cisco_mode ? count * 16 + hex_digit_value(c) : c - 29;
  }
  return true;
}

// Reads the two checksum digits after '#': the sent checksum, or -1.
int read_sent_checksum()
{
  int high = remote_read_char(remote_timeout);
  int low = high < 0 ? high : remote_read_char(remote_timeout);
  if (high == serial_timeout || low == serial_timeout) {
    trace("Timeout in checksum, retrying\n");
    return -1;
  }
  if (high < 0 || low < 0) {
    trace("Communication error in checksum\n");
    return -1;
  }
  return (hex_digit_value(high) << 4) | hex_digit_value(low);
}

}  // namespace

int remote_read_char(int timeout)
{
  int ch = serial_link_read_char(remote_serial_link, timeout);
  if (ch >= 0)
    return ch & 0x7f;
  switch (ch) {
  case serial_eof:
    target_mourn_inferior();
    report_error("Remote connection closed");
  case serial_error:
    error_with_errno("Remote communication error");
  default:
    // The wait may have ended for an interrupt: its quit comes first.
    check_quit();
    return serial_timeout;
  }
}

long read_packet_frame(std::string &buffer, std::size_t limit)
{
  buffer.clear();
  unsigned char checksum = 0;
  for (;;) {
    take_buffered_data(buffer, limit, checksum);
    int c = remote_read_char(remote_timeout);
    switch (c) {
    case serial_timeout:
      trace("Timeout in mid-packet, retrying\n");
      return -1;
    case '$':
      trace("Saw new packet start in middle of old one\n");
      return -1;
    case '#': {
      int sent = read_sent_checksum();
      if (sent < 0)
        return -1;
      if (sent == checksum)
        return static_cast<long>(buffer.size());
      if (remote_debug) {
        print_raw_to(log_stream, "Bad checksum, sentsum=0x%x, csum=0x%x, buf=", sent, checksum);
        trace_escaped(buffer.data(), buffer.size());
        stream_fputs("\n", log_stream);
      }
      return -1;
    }
    case '*': {
      checksum = static_cast<unsigned char>(checksum + c);
      int count = 0;
      if (!read_repeat_count(checksum, count)) {
        trace("Timeout in mid-packet, retrying\n");
        return -1;
      }
      if (count >= 1 && count <= 255 && !buffer.empty() &&
          buffer.size() + static_cast<std::size_t>(count) <= limit) {
        buffer.append(static_cast<std::size_t>(count), buffer.back());
        continue;
      }
      print_paged("Repeat count %d too large for buffer: ", count);
      fputs_paged(buffer.c_str(), out_stream);
      fputs_paged("\n", out_stream);
      return -1;
    }
    default:
      if (buffer.size() < limit) {
        buffer.push_back(static_cast<char>(c));
        checksum = static_cast<unsigned char>(checksum + c);
        continue;
      }
      fputs_paged("Remote packet too long: ", out_stream);
      fputs_paged(buffer.c_str(), out_stream);
      fputs_paged("\n", out_stream);
      return -1;
    }
  }
}

int putpkt(const char *data, std::size_t length)
{
  std::string frame;
  frame.reserve(length + 4);
  frame.push_back('$');
  frame.append(data, length);
  frame.push_back('#');
  unsigned char sum = checksum_of(data, length);
  frame.push_back(static_cast<char>(nibble_to_hex(sum >> 4)));
  frame.push_back(static_cast<char>(nibble_to_hex(sum & 0xf)));
  std::string stray;

  for (int transmissions = 0;;) {
    if (remote_debug) {
      stream_fputs("Sending packet: ", log_stream);
      trace_escaped(frame.data(), frame.size());
      stream_fputs("...", log_stream);
      stream_flush(log_stream);
    }
    if (serial_link_write(remote_serial_link, frame.data(), static_cast<int>(frame.size())))
      error_with_errno("putpkt: write failed");

    bool junk_traced = false;
    for (;;) {
      int ch = remote_read_char(remote_timeout);
      bool ends_junk = ch == '+' || ch == '-' || ch == '$' || ch == serial_timeout;
      if (junk_traced && ends_junk) {
        trace("\n");
        junk_traced = false;
      }
      if (ch == '+') {
        trace("Ack\n");
        return 1;
      }
      if (ch == '-') {
        trace("Nak\n");
        break;
      }
      if (ch == serial_timeout)
        break;
      if (ch == '$') {
        // An old reply, out of step with us: read and dropped, and the
        // acknowledgement is still awaited.
        trace("Packet instead of Ack, ignoring it\n");
        read_packet_frame(stray);
        continue;
      }
      if (remote_debug) {
        if (!junk_traced)
          stream_fputs("putpkt: Junk: ", log_stream);
        junk_traced = true;
        print_raw_to(log_stream, "%c", ch);
      }
    }
    if (++transmissions > 3)
      return 0;
  }
}

int send_packet_text(const char *text)
{
  return putpkt(text, std::strlen(text));
}

int receive_packet(std::string &buffer, int forever, std::size_t limit)
{
  int timeout = forever ? (watchdog_seconds > 0 ? watchdog_seconds : -1) : remote_timeout;
  constexpr int tries = 3;
  for (int attempt = 1; attempt <= tries; attempt++) {
    bool started = false;
    while (!started) {
      int c = remote_read_char(timeout);
      if (c == '$') {
        started = true;
      } else if (c == serial_timeout) {
        if (forever) {
          check_quit();
          target_mourn_inferior();
          report_error("Watchdog has expired.  Target detached.\n");
        }
        trace("Timed out.\n");
        break;
      }
    }
    if (started && read_packet_frame(buffer, limit) >= 0) {
      if (remote_debug) {
        stream_fputs("Packet received: ", log_stream);
        trace_escaped(buffer.data(), buffer.size());
        stream_fputs("\n", log_stream);
      }
      write_ack("+");
      return 0;
    }
    // The last try asks for nothing more: the '+' below ends the exchange,
    // and a resend would only arrive as the reply to the next packet.
    if (attempt < tries)
      write_ack("-");
  }
  stream_fputs("Ignoring packet error, continuing...\n", out_stream);
  write_ack("+");
  // Never part of a frame whose checksum was not checked.
  buffer = "timeout";
  return 1;
}

int remote_send_and_check(std::string &buffer)
{
  send_packet_text(buffer.c_str());
  int result = receive_packet(buffer, 0);
  if (buffer[0] == 'E')
    report_error("Remote failure reply: %s", buffer.c_str());
  return result;
}

void print_packet_quoted(const char *text)
{
  fputs_paged("\"", out_stream);
  print_string_escaped_paged(text, '"', out_stream);
  fputs_paged("\"", out_stream);
}
