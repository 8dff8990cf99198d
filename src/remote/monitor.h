// A toolkit for targets that drive a ROM monitor through its command
// prompt over a serial line: the arguments of such a target's command,
// opening and closing the monitor's link, reading and writing characters
// (echoed under "set debug remote"), waiting for the prompt or for one of
// several texts, reading hex numbers, and the target operations such a
// target shares.  Beside it the setting "remotedevice" and the command
// "remote <command>".
#pragma once

#include <string>
#include <vector>

struct serial_link;
struct target_vector;

// What a monitor target supplies.
struct serial_monitor_target {
  // The monitor's command prompt.
  const char *prompt;
  // Seconds to wait for each character.
  int timeout;
  void (*close)();
  // Brings the debugger and the monitor in step.
  void (*check_in)();
  // Null: the breakpoints are removed from the program one by one.
  void (*clear_all_breakpoints)();
  void (*kill)();
  target_vector *record;
};

// The value of "remotedevice": the device a monitor target opens when
// its command names none.
extern char *serial_monitor_device;
// The open monitor link, null when closed, and the monitor it serves.
extern serial_link *serial_monitor_link;
extern serial_monitor_target *current_serial_monitor;

// ---- Arguments, opening and closing --------------------------------------

[[noreturn]] void serial_monitor_usage(const char *target_name, const char *extra);
// "DEVICE [SPEED [DEBUG]]": the device into "remotedevice", the speed
// into "remotebaud" and the debug level into "set debug remote".
void serial_monitor_scan_args(const char *target_name, const char *args);
void serial_monitor_open(const char *args, int from_tty, serial_monitor_target *monitor);
void serial_monitor_close();

// ---- Characters ------------------------------------------------------------

// One character (7 bits) with the monitor's time-out; a time-out raises
// "Timeout reading from remote system.".
int serial_monitor_read_char();
// One character if one is waiting, else 0.
int serial_monitor_poll_char();
// Reads until TEXT has arrived whole.
void serial_monitor_expect(const char *text);
// Reads until one of TEXTS ('?' matches any character) has arrived whole:
// its index.  With PASS_THROUGH what belongs to none of them is shown.
int serial_monitor_expect_any(const std::vector<std::string> &texts, bool pass_through);
void sr_write(const char *bytes, int length);
// TEXT and a carriage return.
void serial_monitor_write_line(const char *text);
// An empty line, then the prompt.
void serial_monitor_sync_prompt();
// At most LENGTH characters, ending before a NUL or at a time-out: the
// count read.
int serial_monitor_timed_read(char *buffer, int length);
// The value of the next hex digit; anything else but a blank skipped on
// request waits for the prompt and raises "Invalid hex digit from remote
// system.".
int serial_monitor_hex_digit(bool skip_blanks);
void serial_monitor_hex_byte(unsigned char *byte);
// Eight digits, the most significant first.
unsigned serial_monitor_hex_word();

// ---- Target operations -----------------------------------------------------

void serial_monitor_files_info(target_vector *record);
void serial_monitor_mourn();
void serial_monitor_create_inferior(const char *executable, const char *args, char **environment);
// "remote <command>": TEXT to the monitor, then its prompt awaited.
void monitor_command(const char *text, int from_tty);

// ---- Matching texts in a stream ------------------------------------------

// Finds the first of several texts to arrive whole in a stream of
// characters, whatever came before, and tells which characters can no
// longer be part of any of them.
class text_matcher {
public:
  text_matcher(std::vector<std::string> texts, bool wildcards);
  // Takes C: the index of the text it completes (the first of them), or
  // -1.  Characters that belong to no text any more are appended to
  // RELEASED.
  int feed(char c, std::string *released);

private:
  bool matches_at(const std::string &text, std::size_t from, std::size_t length) const;

  std::vector<std::string> texts;
  bool wildcards;
  std::size_t longest = 0;
  // What may still be the beginning of a text.
  std::string held;
};
