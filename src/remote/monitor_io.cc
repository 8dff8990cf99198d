// The character traffic with a ROM monitor: single characters with the
// monitor's time-out, echoed on the log stream under "set debug remote";
// waiting for texts; hex digits, bytes and words.

#include "remote/monitor.h"

#include "remote/packet_framing.h"
#include "remote/serial.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/scope_guard.h"

#include <algorithm>

namespace {

// Without a current monitor the general remote time-out applies, so characters can still be read.
int monitor_timeout()
{
  return current_serial_monitor != nullptr ? current_serial_monitor->timeout : remote_timeout;
}

// Echoes the character as it arrived, before the callers cut it to 7 bits.
void echo_char(int c)
{
  if (remote_debug > 0)
    print_raw_to(log_stream, "%c", c);
}

serial_link *open_link_or_error()
{
  if (serial_monitor_link == nullptr)
    report_error("Remote device not open");
  return serial_monitor_link;
}

// A link that failed or closed ends the exchange instead of being read
// for ever.
[[noreturn]] void link_failed(int result)
{
  // End of file gets its own message because errno says nothing about it; other failures are
  // reported with errno.
  if (result == serial_eof)
    report_error("Remote connection closed");
  error_with_errno("Remote communication error");
}

// The monitor's prompt; there is none to wait for without a monitor.
void expect_prompt()
{
  if (current_serial_monitor != nullptr)
    serial_monitor_expect(current_serial_monitor->prompt);
}

}  // namespace

text_matcher::text_matcher(std::vector<std::string> texts_, bool wildcards_)
    : texts(std::move(texts_)), wildcards(wildcards_)
{
  for (const std::string &text : texts)
    longest = std::max(longest, text.size());
}

bool text_matcher::matches_at(const std::string &text, std::size_t from,
                              std::size_t length) const
{
  // The caller ensures that FROM + LENGTH lies within HELD and LENGTH within TEXT. A '?' is
  // special in the text only, not in the stream.
  for (std::size_t i = 0; i < length; i++)
    if (text[i] != held[from + i] && !(wildcards && text[i] == '?'))
      return false;
  return true;
}

int text_matcher::feed(char c, std::string *released)
{
  held.push_back(c);
  for (std::size_t i = 0; i < texts.size(); i++) {
    const std::string &text = texts[i];
    // Only the end of HELD is compared, as C can complete a text only there. Empty texts are
    // skipped, or they would match at once. With "b" and "ab", the stream "ab" yields index 0 and
    // releases "a".
    if (!text.empty() && held.size() >= text.size() &&
        matches_at(text, held.size() - text.size(), text.size())) {
      released->append(held, 0, held.size() - text.size());
      held.clear();
      return static_cast<int>(i);
    }
  }
  // Keep the longest ending that some text still begins with.
  std::size_t keep = std::min(held.size(), longest > 0 ? longest - 1 : 0);
  // With the text "aab" and the stream "aaab", the third 'a' makes HELD "aaa". Its ending "aa"
  // still begins the text, so one 'a' is released and "aa" kept, and the 'b' then completes the
  // match. Dropping all of HELD on a mismatch would miss it.
  for (; keep > 0; keep--) {
    bool begins_some = false;
    for (const std::string &text : texts)
      if (text.size() > keep && matches_at(text, held.size() - keep, keep)) {
        begins_some = true;
        break;
      }
    if (begins_some)
      break;
  }
  released->append(held, 0, held.size() - keep);
  held.erase(0, held.size() - keep);
  return -1;
}

int serial_monitor_read_char()
{
  int c = serial_link_read_char(open_link_or_error(), monitor_timeout());
  if (c == serial_timeout)
    report_error("Timeout reading from remote system.");
  if (c < 0)
    link_failed(c);
  echo_char(c);
  // The top bit is dropped, so 0xc1 arrives as 0x41, 'A'. The error codes are negative and have to
  // be tested before this.
  return c & 0x7f;
}

int serial_monitor_poll_char()
{
  int c = serial_link_read_char(open_link_or_error(), 0);
  if (c == serial_timeout) {
    if (remote_debug > 0)
      print_raw_to(log_stream, "<empty character poll>");
    // A NUL character from the monitor also gives 0, so callers can't tell it from an empty line.
    return 0;
  }
  if (c < 0)
    link_failed(c);
  echo_char(c);
  return c & 0x7f;
}

void serial_monitor_expect(const char *text)
{
  // Raised for the whole wait; the guard lowers it again even when a time-out or a lost link
  // raises an error.
  quit_at_once_depth++;
  scope_guard lower([] { quit_at_once_depth--; });
  text_matcher matcher({text}, false);
  // Text before the match is thrown away after each character, so it doesn't pile up during a long
  // wait.
  std::string dropped;
  while (matcher.feed(static_cast<char>(serial_monitor_read_char()), &dropped) < 0)
    dropped.clear();
}

int serial_monitor_expect_any(const std::vector<std::string> &texts, bool pass_through)
{
  text_matcher matcher(texts, true);
  for (;;) {
    check_quit();
    std::string released;
    int found = matcher.feed(static_cast<char>(serial_monitor_read_char()), &released);
    // Released characters are shown as soon as they can't belong to a text, so the output keeps
    // its order; the matched text itself is not shown.
    if (pass_through && !released.empty())
      stream_write(out_stream, released.data(), static_cast<long>(released.size()));
    if (found >= 0)
      return found;
  }
}

void sr_write(const char *bytes, int length)
{
  if (serial_link_write(open_link_or_error(), bytes, length) != 0)
    error_with_errno("sr_write: Error writing to remote");
  for (int i = 0; i < length; i++)
    echo_char(static_cast<unsigned char>(bytes[i]));
}

void serial_monitor_write_line(const char *text)
{
  sr_write(text, static_cast<int>(std::char_traits<char>::length(text)));
  sr_write("\r", 1);
}

void serial_monitor_sync_prompt()
{
  serial_monitor_write_line("");
  expect_prompt();
}

// The buffer gets no terminating NUL, so callers must go by the count. The time-out applies to
// each character, not to the whole read. A NUL is consumed but not counted.
int serial_monitor_timed_read(char *buffer, int length)
{
  serial_link *link = open_link_or_error();
  int count = 0;
  while (count < length) {
    int c = serial_link_read_char(link, monitor_timeout());
    if (c == serial_timeout)
      break;
    if (c < 0)
      link_failed(c);
    echo_char(c);
    if ((c & 0x7f) == 0)
      break;
    buffer[count++] = static_cast<char>(c & 0x7f);
  }
  return count;
}

int serial_monitor_hex_digit(bool skip_blanks)
{
  for (;;) {
    int c = serial_monitor_read_char();
    int value = hex_digit_or_none(c);
    if (value >= 0)
      return value;
    if (skip_blanks && c == ' ')
      continue;
    // Waiting for the prompt first uses up the rest of the monitor's answer, so the next command
    // doesn't read it as its own reply.
    expect_prompt();
    report_error("Invalid hex digit from remote system.");
  }
}

void serial_monitor_hex_byte(unsigned char *byte)
{
  // Read in a statement of its own because the order of operands within one expression is not
  // fixed. "3f" gives 3 * 16 + 15 = 63. Blanks may come before the first digit but not between the
  // two.
  int high = serial_monitor_hex_digit(true);
  *byte = static_cast<unsigned char>(high * 16 + serial_monitor_hex_digit(false));
}

unsigned serial_monitor_hex_word()
{
  unsigned word = static_cast<unsigned>(serial_monitor_hex_digit(true));
  // Eight digits of 4 bits fill 32 bits: "0000012c" gives 300.
  for (int i = 1; i < 8; i++)
    word = word * 16 + static_cast<unsigned>(serial_monitor_hex_digit(false));
  return word;
}
