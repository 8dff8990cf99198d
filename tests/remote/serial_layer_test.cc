// The serial layer and its back ends: choosing an interface from the
// device name, shared links, TCP, UDP and pipe links, sticky end of file,
// terminal lines over a pseudo-terminal pair, the session log and the
// event-loop scheduling of asynchronous input.

#include "remote_fixture.h"
#include "script_stub.h"

#include "core/event_loop.h"
#include "remote/serial_backends.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using serial_layer_test = remote_fixture;

// Reads up to COUNT characters, waiting up to TIMEOUT for each one. A negative result, such as a
// time-out or end of file, ends the loop, so a short string tells the caller that input ran out.
std::string read_chars(serial_link *link, int count, int timeout)
{
  std::string text;
  for (int i = 0; i < count; i++) {
    int c = serial_link_read_char(link, timeout);
    if (c < 0)
      break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Reads in binary so that control bytes compare exactly. A file that cannot be opened gives an
// empty string, not a failure of its own.
std::string file_text(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(serial_layer_test, names_no_interface_serves_give_no_link_and_enodev)
{
  for (const char *name : {"pc", "lpt1", "lpt"}) {
    // Cleared on each pass so that the ENODEV of an earlier name cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(serial_link_open(name), nullptr) << name;
    EXPECT_EQ(errno, ENODEV) << name;
  }
}

TEST_F(serial_layer_test, a_device_opened_twice_is_one_link_until_its_last_close)
{
  script_stub stub("");
  // Opened directly, not through open_link: the test closes the link itself, and the fixture would
  // close it again at the end.
  serial_link *first = serial_link_open(stub.device().c_str());
  ASSERT_NE(first, nullptr);
  serial_link *second = serial_link_open(stub.device().c_str());
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->refcount, 2);

  // Gives up one of the two references; the write that follows shows that the connection is still
  // up.
  serial_link_close(first);
  EXPECT_EQ(serial_link_write(second, "ab", 2), 0);
  // The last close ends the connection, which lets the stub finish and its log be read.
  serial_link_close(second);
  EXPECT_EQ(stub.received(), "ab");
}

TEST_F(serial_layer_test, tcp_and_empty_host_names_reach_the_local_machine)
{
  // With port 4000 the names would be "tcp:localhost:4000", "tcp::4000" and ":4000". The last two
  // leave the host empty, and the last names no interface either.
  for (std::string prefix : {"tcp:localhost", "tcp:", ""}) {
    script_stub stub("");
    serial_link *link = open_link(prefix + ":" + std::to_string(stub.port()));
    ASSERT_NE(link, nullptr) << prefix;
    EXPECT_EQ(serial_link_write(link, "x", 1), 0);
    serial_link_close(link);
    // The link has had its last close, so it must leave the fixture's list before TearDown walks
    // it.
    forget(link);
    EXPECT_EQ(stub.received(), "x") << prefix;
  }
}

TEST_F(serial_layer_test, a_long_host_name_is_looked_up_whole)
{
  // 149 characters naming 127.0.0.1; its first 99 would name 127.0.0.0.
  std::string host = "127.0.0." + std::string(140, '0') + "1";
  script_stub stub("");
  serial_link *link = open_link(host + ":" + std::to_string(stub.port()));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(serial_link_write(link, "x", 1), 0);
  serial_link_close(link);
  forget(link);
  EXPECT_EQ(stub.received(), "x");
}

// A socket of TYPE bound to a free loopback port, which *PORT gets.
int bound_loopback_socket(int type, int *port)
{
  // The caller owns the returned descriptor and has to close it.
  int fd = socket(AF_INET, type, 0);
  // The port stays zero, which asks the kernel to pick a free one.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    ADD_FAILURE() << "bind failed";
  socklen_t length = sizeof address;
  // Reads the address back, because the chosen port is known only after the bind.
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

TEST_F(serial_layer_test, a_port_nobody_listens_on_is_refused)
{
  int port = 0;
  // The socket is bound but never listens. Holding it open keeps other programs off the port, so
  // the connection attempt meets a refusal and not a stranger's server.
  int reserved = bound_loopback_socket(SOCK_STREAM, &port);
  std::string name = "localhost:" + std::to_string(port);
  errno = 0;
  EXPECT_EQ(serial_link_open(name.c_str()), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
  close(reserved);
}

TEST_F(serial_layer_test, a_name_without_host_and_port_is_an_error)
{
  // A malformed name raises an error, unlike a name no interface serves, which gives a null link
  // and errno.
  EXPECT_EQ(error_of([] { serial_link_open("udp:nohost"); }), "net_open: No colon in host name!");
}

TEST_F(serial_layer_test, udp_links_send_datagrams)
{
  int port = 0;
  // Bound before anything is sent, so both datagrams wait in its queue until they are read.
  int receiver = bound_loopback_socket(SOCK_DGRAM, &port);
  serial_link *link = open_link("udp:localhost:" + std::to_string(port));
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(serial_link_write(link, "$g#67", 5), 0);
  ASSERT_EQ(serial_link_write(link, "+", 1), 0);
  char datagram[64];
  // Each recv takes one datagram, so getting "$g#67" without the plus sign shows that every write
  // went out on its own.
  EXPECT_EQ(std::string(datagram, recv(receiver, datagram, sizeof datagram, 0)), "$g#67");
  EXPECT_EQ(std::string(datagram, recv(receiver, datagram, sizeof datagram, 0)), "+");
  close(receiver);
}

TEST_F(serial_layer_test, a_pipe_to_cat_gives_back_what_is_written)
{
  serial_link *link = open_link("|cat");
  ASSERT_NE(link, nullptr);
  // The length is given because the text holds a zero byte; without it the string would stop after
  // "hel".
  std::string text("hel\0lo", 6);
  ASSERT_EQ(serial_link_write(link, text.data(), 6), 0);
  EXPECT_EQ(read_chars(link, 6, 5), text);
  // The cat process is still running with nothing left to echo, so the result is a time-out and
  // not end of file.
  EXPECT_EQ(serial_link_read_char(link, 0), serial_timeout);
}

TEST_F(serial_layer_test, a_closed_connection_is_a_sticky_end_of_file)
{
  // The command exits at once without output, which closes its end of the pipe.
  serial_link *link = open_link("|true");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(serial_link_read_char(link, 5), serial_eof);
  // Even a read that does not wait reports end of file again, so a caller may poll a dead link
  // without mistaking it for a quiet one.
  EXPECT_EQ(serial_link_read_char(link, 0), serial_eof);
  EXPECT_EQ(serial_link_flush_input(link), -1);
}

TEST_F(serial_layer_test, a_descriptor_link_is_shared_and_released_without_closing)
{
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  serial_link *link = serial_link_open_fd(ends[0]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->interface, find_serial_interface("hardwire"));
  // A second open of the same descriptor returns the same link with one more reference, hence the
  // two releases below.
  EXPECT_EQ(serial_link_open_fd(ends[0]), link);
  serial_link_release_keep_fd(link);
  serial_link_release_keep_fd(link);
  EXPECT_EQ(last_opened_link, nullptr);
  // Releasing drops the link but not the descriptor, which still belongs to the test and is closed
  // here.
  EXPECT_EQ(write(ends[0], "z", 1), 1) << "the descriptor stays open";
  close(ends[0]);
  close(ends[1]);
}

TEST_F(serial_layer_test, a_link_without_descriptor_is_an_internal_error)
{
  // Built directly and not by an open, so it has no descriptor to hand out.
  serial_link link;
  EXPECT_EQ(internal_error_of([&] { serial_link_fd(&link); }), "serial: FD not valid");
}

struct baud_case {
  int rate;
  const char *warning;  // null: a valid rate
};

TEST_F(serial_layer_test, baud_rates_map_to_speed_codes_or_warn_with_the_nearest)
{
  // A rate between two valid ones names both neighbours, as 100 lies between 75 and 110. A rate
  // beyond either end of the table names only the limit: 20 is below 50 and 460800 is above
  // 230400.
  const baud_case cases[] = {
      {9600, nullptr},
      {230400, nullptr},
      {100, "warning: Invalid baud rate 100.  Closest values are 75 and 110.\n"},
      {20, "warning: Invalid baud rate 20.  Minimum value is 50.\n"},
      {460800, "warning: Invalid baud rate 460800.  Maximum value is 230400.\n"},
  };
  for (const baud_case &c : cases) {
    // The captured errors pile up, and a valid rate must leave them empty, so each row starts
    // afresh.
    clear_captured();
    int code = baud_rate_to_code(c.rate);
    if (c.warning) {
      EXPECT_EQ(code, -1) << c.rate;
      EXPECT_NE(captured_err().find(c.warning), std::string::npos) << captured_err();
    } else {
      EXPECT_GE(code, 0) << c.rate;
      EXPECT_EQ(captured_err(), "");
    }
  }
  EXPECT_EQ(baud_rate_to_code(9600), static_cast<int>(B9600));
}

// ---- Terminal lines ------------------------------------------------------

class terminal_line_test : public remote_fixture {
protected:
  // Builds a pseudo-terminal pair: the test holds the master end, and the serial layer opens the
  // other end by name as it would a real line. The master has to be granted and unlocked before
  // that open can succeed.
  void SetUp() override
  {
    remote_fixture::SetUp();
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    link = open_link(ptsname(master));
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->interface, find_serial_interface("hardwire"));
  }

  void TearDown() override
  {
    // The link is closed while the master is still open, since closing the master first would hang
    // up the line under it.
    remote_fixture::TearDown();
    if (master >= 0)
      close(master);
  }

  // Asks the kernel for the line's settings through the link's descriptor, so the tests see what
  // reached the device and not what the serial layer believes it set.
  termios line_attributes()
  {
    termios attributes = {};
    tcgetattr(serial_link_fd(link), &attributes);
    return attributes;
  }

  int master = -1;
  serial_link *link = nullptr;
};

TEST_F(terminal_line_test, raw_mode_passes_bytes_one_by_one_and_times_out_when_silent)
{
  serial_link_raw_mode(link);
  termios raw = line_attributes();
  // With no local flags there is no line buffering, no echo and no signal characters, which the
  // bytes written below depend on.
  EXPECT_EQ(raw.c_lflag, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  // Each byte checks one hazard: the newline must not be held or translated, 03 must not turn into
  // an interrupt, and ff must come back as 255 and not as a negative code.
  ASSERT_EQ(write(master, "a\n\x03\xff", 4), 4);
  EXPECT_EQ(serial_link_read_char(link, 1), 'a');
  EXPECT_EQ(serial_link_read_char(link, 1), '\n');
  EXPECT_EQ(serial_link_read_char(link, 1), 0x03);
  EXPECT_EQ(serial_link_read_char(link, 1), 0xff);
  EXPECT_EQ(serial_link_read_char(link, 1), serial_timeout);
}

TEST_F(terminal_line_test, speed_and_stop_bits_reach_the_line)
{
  EXPECT_EQ(serial_link_set_baud_rate(link, 9600), 0);
  termios attributes = line_attributes();
  EXPECT_EQ(cfgetospeed(&attributes), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&attributes), static_cast<speed_t>(B9600));

  // The calls show 3 turning CSTOPB on and 1 turning it off, so each direction is checked from the
  // opposite state. An unknown value, 7, returns 1.
  EXPECT_EQ(serial_link_set_stop_bits(link, 3), 0);
  EXPECT_NE(line_attributes().c_cflag & CSTOPB, 0u);
  EXPECT_EQ(serial_link_set_stop_bits(link, 1), 0);
  EXPECT_EQ(line_attributes().c_cflag & CSTOPB, 0u);
  EXPECT_EQ(serial_link_set_stop_bits(link, 7), 1);

  errno = 0;
  // The same rate that baud_rate_to_code rejects with a warning; here the caller gets -1 and
  // EINVAL.
  EXPECT_EQ(serial_link_set_baud_rate(link, 100), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(terminal_line_test, a_saved_state_is_put_back_and_printed)
{
  serial_terminal_state_ptr saved = serial_link_get_terminal_state(link);
  ASSERT_NE(saved, nullptr);
  serial_link_raw_mode(link);
  EXPECT_EQ(line_attributes().c_lflag, 0u);
  EXPECT_EQ(serial_link_set_terminal_state(link, saved.get()), 0);
  termios original = {};
  // The saved state is a plain byte image of a termios, copied into a real one before its fields
  // are read.
  std::memcpy(&original, saved->bytes.data(), sizeof original);
  EXPECT_EQ(line_attributes().c_lflag, original.c_lflag);

  serial_link_raw_mode(link);
  serial_terminal_state_ptr raw = serial_link_get_terminal_state(link);
  serial_link_print_terminal_state(link, raw.get(), out_stream);
  // Searching backwards from position 0 tests for a prefix. The text stops at the control flags,
  // whose value depends on the line.
  EXPECT_EQ(captured_out().rfind("c_iflag = 0x0, c_oflag = 0x0,\nc_cflag = 0x", 0), 0u)
      << captured_out();

  // Four bytes are too few for a termios, so the state is refused and not copied to the line.
  serial_terminal_state foreign{std::vector<unsigned char>(4)};
  EXPECT_EQ(serial_link_set_terminal_state(link, &foreign), -1);
}

// ---- Session log ---------------------------------------------------------

class session_log_test : public remote_fixture {
protected:
  // Gives each test a private log path and turns logging on. The base SetUp runs first, because
  // its start-up and resets belong before these settings.
  void SetUp() override
  {
    remote_fixture::SetUp();
    char name[] = "/tmp/wyr-session-log-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp is used only to find an unused name. The file is removed so that the serial layer
    // creates the log itself, with its own permissions.
    unlink(name);
    path = name;
    // Allocated with strdup because the base TearDown hands the pointer to free.
    serial_logfile = strdup(name);
    saved_base = serial_logbase;
    serial_logbase = "ascii";
  }

  void TearDown() override
  {
    // Closes the links and the log before the file is removed below.
    remote_fixture::TearDown();
    serial_logbase = saved_base;
    unlink(path.c_str());
  }

  std::string path;
  const char *saved_base = nullptr;
};

TEST_F(session_log_test, a_log_records_both_directions_in_ascii_and_ends_at_close)
{
  script_stub stub("");
  serial_link *link = serial_link_open(stub.device().c_str());
  ASSERT_NE(link, nullptr);
  struct stat status = {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // Only the owner may read or write the log.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  ASSERT_EQ(serial_link_write(link, "$g#67", 5), 0);
  // Even with an empty script the stub acknowledges a well-formed packet, which gives the log
  // something to record as received.
  EXPECT_EQ(serial_link_read_char(link, 5), '+');
  // Three kinds of escape: a control byte without a short form, one with a short form, and the
  // backslash, which is doubled to keep the log unambiguous.
  ASSERT_EQ(serial_link_write(link, "\x07\n\\", 3), 0);
  session_log_command("info registers");
  serial_link_close(link);

  // Each change between writing, reading and commands starts a new line marked w, r or c, which is
  // why the text opens with a newline.
  EXPECT_EQ(file_text(path), "\nw $g#67\nr +\nw \\x07\\n\\\\\nc info registers\nEnd of log\n");
  EXPECT_EQ(stub.received(), "$g#67\x07\n\\");
}

// One way of writing bytes to the log. The timeout is passed to the read and shows up in the
// expected text, which is the whole file.
struct log_base_case {
  const char *base;
  int timeout;
  const char *expected;
};

TEST_F(session_log_test, every_base_logs_bytes_time_outs_and_breaks)
{
  // The bytes A, tab and c8 read 41 09 c8 in hex and 101 011 310 in octal. In ASCII the tab has a
  // short escape, while c8 is not printable and falls back to its hex form.
  const log_base_case cases[] = {
      {"ascii", 0, "\nw A\\t\\xc8<Break>\nr <Timeout: 0 seconds>\nEnd of log\n"},
      {"hex", 1, "\nw  41 09 c8 <Break>\nr  <Timeout: 1 seconds>\nEnd of log\n"},
      {"octal", 0, "\nw  101 011 310 <Break>\nr  <Timeout: 0 seconds>\nEnd of log\n"},
  };
  for (const log_base_case &c : cases) {
    serial_logbase = c.base;
    // The command swallows its input and never answers, so the read below times out and does not
    // see end of file.
    serial_link *link = serial_link_open("|cat >/dev/null");
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(serial_link_write(link, "A\t\xc8", 3), 0);
    serial_link_send_break(link);
    EXPECT_EQ(serial_link_read_char(link, c.timeout), serial_timeout);
    serial_link_close(link);
    // Each open truncates the log, so a row finds only its own session in the shared path.
    EXPECT_EQ(file_text(path), c.expected) << c.base;
  }
}

TEST_F(session_log_test, an_end_of_file_is_logged)
{
  serial_link *link = serial_link_open("|true");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(serial_link_read_char(link, 5), serial_eof);
  serial_link_close(link);
  EXPECT_EQ(file_text(path), "\nr <Eof>\nEnd of log\n");
}

TEST_F(session_log_test, every_release_ends_the_log_even_of_a_shared_link)
{
  serial_link *link = open_link("|cat");
  ASSERT_NE(link, nullptr);
  // Raises the reference count to two, so the close below leaves the link open while the log has
  // already ended.
  EXPECT_EQ(serial_link_open("|cat"), link);
  serial_link_close(link);
  EXPECT_EQ(session_log_stream, nullptr);
  // With no log open the command is dropped, as the file's unchanged content shows.
  session_log_command("ignored");
  EXPECT_EQ(file_text(path), "\nEnd of log\n");
}

// The log holds what is typed at a router's console in the clear: a file
// that existed is truncated and made private, and a symbolic link in its
// place is refused rather than followed to its target.
TEST_F(session_log_test, an_existing_log_becomes_private_and_a_symbolic_link_is_refused)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "old", 3), 3);
  // The mode given to open is narrowed by the umask; setting it again makes sure the file really
  // starts out readable by others.
  fchmod(fd, 0644);
  close(fd);
  serial_link *link = serial_link_open("|cat >/dev/null");
  ASSERT_NE(link, nullptr);
  struct stat status = {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  serial_link_close(link);
  EXPECT_EQ(file_text(path), "\nEnd of log\n");

  std::string target = path + ".target";
  unlink(path.c_str());
  // The link points at a file that does not exist, so following it would create the target, and
  // the access check below would find it.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_NE(error_of([] { serial_link_open("|cat >/dev/null"); }), "");
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the log was written through the link";
  unlink(target.c_str());
}

TEST_F(session_log_test, a_log_that_cannot_be_created_fails_the_open_and_leaves_no_link)
{
  // The string from SetUp is freed before the pointer is replaced. Whatever the pointer holds at
  // the end is freed by TearDown, so it must come from strdup or be null.
  std::free(serial_logfile);
  serial_logfile = strdup("/nonexistent-directory/log");
  EXPECT_EQ(error_of([] { serial_link_open("|cat"); }),
            "/nonexistent-directory/log: No such file or directory.");
  std::free(serial_logfile);
  // A null name turns logging off, so the next open can succeed.
  serial_logfile = nullptr;
  serial_link *link = open_link("|cat");
  ASSERT_NE(link, nullptr);
  // An open by the same name shares an existing link, so a leftover from the failed attempt would
  // raise this count to 2.
  EXPECT_EQ(link->refcount, 1) << "the failed open left its link behind";
}

// ---- Asynchronous input --------------------------------------------------

struct async_record {
  // The characters in the order they were delivered, with "<eof>" added when the handler closes
  // the link.
  std::string chars;
  int calls = 0;
  bool close_at_end = false;
};

// Takes one character per call and never waits. Bytes that arrived together stay buffered in the
// link, so the serial layer has to call again without new activity on the descriptor.
void record_input(serial_link *link, void *context)
{
  auto *record = static_cast<async_record *>(context);
  record->calls++;
  int c = serial_link_read_char(link, 0);
  if (c >= 0) {
    record->chars.push_back(static_cast<char>(c));
  } else if (c == serial_eof && record->close_at_end) {
    record->chars += "<eof>";
    // This may be the last reference, so nothing here touches the link afterwards.
    serial_link_close(link);
  }
}

// Runs the event loop until DONE holds, a bounded number of passes.  A
// pass with no descriptor watched only queues the due timers, which the
// next pass runs.
template <typename Done>
void run_loop_until(Done done)
{
  // DONE is tested before each pass, so a condition that already holds runs nothing. Running out
  // of passes is not reported here; the caller's own checks have to catch it.
  for (int pass = 0; pass < 1000 && !done(); pass++)
    run_loop_once();
}

TEST_F(serial_layer_test, an_asynchronous_link_is_served_by_watch_and_timer)
{
  serial_link *link = socket_pair_link();
  ASSERT_TRUE(serial_link_can_async(link));
  // At this level the link writes its scheduling changes to the log stream, where the test reads
  // them.
  serial_debug_level = 1;
  async_record record;
  serial_link_set_async_handler(link, record_input, &record);
  EXPECT_TRUE(serial_link_is_async(link));

  // Both bytes are sent in one write. The handler takes "a" when the descriptor becomes readable;
  // "b" is then already in the link's buffer, where the descriptor watch cannot see it, so a timer
  // delivers it.
  feed("ab");
  run_loop_until([&] { return record.chars.size() == 2; });
  EXPECT_EQ(record.chars, "ab");

  serial_link_set_async_handler(link, nullptr, nullptr);
  EXPECT_FALSE(serial_link_is_async(link));
  int fd = serial_link_fd(link);
  std::string expected;
  // Setting the handler gives the first two states, the buffered "b" the switch to the timer, the
  // emptied buffer the return to the descriptor, and removing the handler the last.
  for (const char *state : {"asynchronous", "fd-scheduled", "timer-scheduled", "fd-scheduled",
                            "synchronous"})
    expected += "[fd" + std::to_string(fd) + "->" + state + "]\n";
  // The per-character trace of the reads is interleaved; only the state
  // changes are compared.
  std::string states;
  std::string log = captured_log();
  // Copies each state line from its bracket through the newline, then looks for the next one.
  for (std::size_t at = log.find("[fd"); at != std::string::npos; at = log.find("[fd", at + 1))
    states += log.substr(at, log.find('\n', at) - at + 1);
  EXPECT_EQ(states, expected);
}

TEST_F(serial_layer_test, a_handler_may_close_its_link_at_end_of_file)
{
  // Not registered with the fixture, because the handler closes the link from inside the event
  // loop.
  serial_link *link = serial_link_open("|true");
  ASSERT_NE(link, nullptr);
  async_record record;
  record.close_at_end = true;
  serial_link_set_async_handler(link, record_input, &record);
  run_loop_until([&] { return record.chars == "<eof>"; });
  EXPECT_EQ(record.chars, "<eof>");
  // End of file came with the first call, and closing the link there did not lead to another.
  EXPECT_EQ(record.calls, 1);
}

}  // namespace
