// A line editor at a pseudo-terminal: the editor runs in a child process
// whose standard input and output are the terminal's slave side, while
// the test types keys into the master side and collects every byte.  The
// child tells the test, through a pipe, each byte the editor writes and
// each time it waits for a key with everything typed read, so the test
// waits on those conditions and never on time.
//
// Records from the child are a kind byte, a four-byte length and the data:
// 'o' output the editor wrote, 'w' the editor waits for a key (data: how
// many bytes it has read, or "end"), 'r' a report.
#pragma once

#include "lineedit/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct pty_options {
  // The window size set on the terminal; 0 x 0 sets none.
  unsigned short rows = 24;
  unsigned short columns = 80;
  // Set (or, without a value, removed) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
      {"TERM", "xterm"}, {"LANG", "C"}, {"LC_ALL", std::nullopt},
      {"COLUMNS", std::nullopt}, {"LINES", std::nullopt}, {"INPUTRC", "/dev/null"}};
  void set(const std::string &name, std::optional<std::string> value);
};

class pty_session {
public:
  using child_body = std::function<void()>;

  // Starts BODY in a child at a new terminal; it may call report().
  pty_session(const pty_options &options, child_body body);
  ~pty_session();
  pty_session(const pty_session &) = delete;
  pty_session &operator=(const pty_session &) = delete;

  // Types KEYS at the terminal.
  void type(const std::string &keys);
  // Waits until the editor has read every key typed and waits for another
  // (or has ended); the bytes the editor wrote since the last settle.
  std::string settle();
  // Ends the input (the terminal's end of file), waits for the child to
  // end and gives its reports; the child must end with status 0.
  std::vector<std::string> finish();
  // Waits until the child has reported MESSAGE.
  void wait_for_report(const std::string &message);
  // Waits until the editor has written FRAGMENT since the last settle,
  // for output that comes without a key (a redraw after a signal).
  void wait_for_output(const std::string &fragment);
  // After settle: waits until the child sleeps in the read of the next key,
  // so that a signal sent now interrupts that read.
  void wait_until_reading();
  // Every byte the master side has received so far.
  const std::string &terminal_bytes() const { return from_terminal; }
  int master() const { return master_fd; }
  int child_pid() const { return child; }

private:
  bool pump(int timeout_ms);
  bool take_records();

  int master_fd = -1;
  int records_fd = -1;
  int child = -1;
  std::string record_bytes;
  std::string from_terminal;
  std::string written_since_settle;
  std::vector<std::string> reports;
  long typed = 0;
  long read_by_editor = -1;
  bool child_ended = false;
};

namespace pty_detail {

// Generous: a sanitizer build of the editor is slow, and a hang fails.
inline constexpr int deadline_ms = 30000;

inline bool past_deadline(std::chrono::steady_clock::time_point start)
{
  return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(deadline_ms);
}

inline int child_records_fd = -1;
inline long child_bytes_read = 0;
// In the child: run before the editor waits for each key.
inline std::function<void()> before_each_key;
// In the child: the terminal's input has ended (or failed).
inline bool input_closed = false;

// False when the descriptor refused the bytes.
inline bool write_all(int fd, const char *data, std::size_t length)
{
  while (length > 0) {
    ssize_t wrote = write(fd, data, length);
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

inline void send_record(char kind, const std::string &data)
{
  if (child_records_fd < 0)
    return;
  std::string record(1, kind);
  std::uint32_t length = static_cast<std::uint32_t>(data.size());
  record.append(reinterpret_cast<const char *>(&length), sizeof length);
  record += data;
  if (!write_all(child_records_fd, record.data(), record.size()))
    _exit(3);
}

// The editor's output stream: every byte goes to the terminal and to the
// test.
inline ssize_t write_output(void *, const char *data, std::size_t length)
{
  // Once the test has closed the terminal the bytes only reach the test.
  write_all(STDOUT_FILENO, data, length);
  send_record('o', std::string(data, length));
  return static_cast<ssize_t>(length);
}

// The editor's byte reader: tells the test before it waits.
inline int read_key(FILE *stream)
{
  std::fflush(tq_output_stream);
  if (before_each_key)
    before_each_key();
  send_record('w', std::to_string(child_bytes_read));
  int key = tq_read_byte(stream);
  if (key >= 0)
    child_bytes_read++;
  else
    input_closed = true;
  return key;
}

[[noreturn]] inline void run_child_body(const std::function<void()> &body)
{
  try {
    body();
  } catch (...) {
    send_record('r', "exception");
    _exit(2);
  }
  if (tq_output_stream)
    std::fflush(tq_output_stream);
  send_record('w', "end");
  _exit(0);
}

inline std::optional<std::string> take_record(std::string &bytes, char *kind)
{
  constexpr std::size_t header = 1 + sizeof(std::uint32_t);
  if (bytes.size() < header)
    return std::nullopt;
  std::uint32_t length;
  std::memcpy(&length, bytes.data() + 1, sizeof length);
  if (bytes.size() < header + length)
    return std::nullopt;
  *kind = bytes[0];
  std::string data = bytes.substr(header, length);
  bytes.erase(0, header + length);
  return data;
}

}  // namespace pty_detail

using namespace pty_detail;

inline void pty_options::set(const std::string &name, std::optional<std::string> value)
{
  for (auto &entry : environment)
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  environment.emplace_back(name, std::move(value));
}

// In the child: a message the test gets from finish().
inline void report(const std::string &message)
{
  send_record('r', message);
}

// In the child: reads lines until the end of input, reporting each as
// "line:TEXT" and the end as "eof".
inline void read_lines_until_eof()
{
  for (;;) {
    std::optional<std::string> line = tq_read_line("(wyr) ");
    if (!line) {
      report("eof");
      return;
    }
    report("line:" + *line);
  }
}

inline pty_session::pty_session(const pty_options &options, child_body body)
{
  master_fd = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master_fd, 0);
  grantpt(master_fd);
  unlockpt(master_fd);
  const char *slave_name = ptsname(master_fd);
  if (options.rows || options.columns) {
    winsize size{options.rows, options.columns, 0, 0};
    ioctl(master_fd, TIOCSWINSZ, &size);
  }
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  std::fflush(nullptr);
  child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    child_records_fd = pipe_fds[1];
    setsid();
    int slave = open(slave_name, O_RDWR);
    if (slave < 0)
      _exit(4);
    ioctl(slave, TIOCSCTTY, 0);
    close(master_fd);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (slave > STDOUT_FILENO)
      close(slave);
    for (const auto &[name, value] : options.environment) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    signal(SIGINT, SIG_DFL);
    // The end of input is the terminal closed, which hangs it up.
    signal(SIGHUP, SIG_IGN);
    cookie_io_functions_t output_functions{nullptr, write_output, nullptr, nullptr};
    tq_output_stream = fopencookie(nullptr, "w", output_functions);
    setvbuf(tq_output_stream, nullptr, _IOFBF, 1 << 16);
    tq_input_stream = stdin;
    tq_getc_hook = read_key;
    run_child_body(body);
  }
  close(pipe_fds[1]);
  records_fd = pipe_fds[0];
  fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
  fcntl(records_fd, F_SETFL, fcntl(records_fd, F_GETFL) | O_NONBLOCK);
}

inline pty_session::~pty_session()
{
  if (child > 0 && !child_ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (master_fd >= 0)
    close(master_fd);
  if (records_fd >= 0)
    close(records_fd);
}

inline void pty_session::type(const std::string &keys)
{
  const char *data = keys.data();
  std::size_t left = keys.size();
  while (left > 0) {
    ssize_t wrote = write(master_fd, data, left);
    if (wrote < 0) {
      if (errno != EAGAIN && errno != EINTR) {
        ADD_FAILURE() << "typing failed: " << std::strerror(errno);
        return;
      }
      pump(10);
      continue;
    }
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
    typed += wrote;
  }
}

// Reads whatever the master side and the record pipe hold; false once the
// child has closed its end of the pipe.
inline bool pty_session::pump(int timeout_ms)
{
  pollfd fds[2] = {{master_fd, POLLIN, 0}, {records_fd, POLLIN, 0}};
  poll(fds, 2, timeout_ms);
  char buffer[4096];
  ssize_t got;
  while ((got = read(master_fd, buffer, sizeof buffer)) > 0)
    from_terminal.append(buffer, static_cast<std::size_t>(got));
  bool open = true;
  while ((got = read(records_fd, buffer, sizeof buffer)) != 0) {
    if (got < 0)
      break;
    record_bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (got == 0)
    open = false;
  take_records();
  return open;
}

inline bool pty_session::take_records()
{
  char kind;
  bool waited = false;
  while (std::optional<std::string> data = take_record(record_bytes, &kind)) {
    if (kind == 'o') {
      written_since_settle += *data;
    } else if (kind == 'r') {
      reports.push_back(*data);
    } else if (kind == 'w') {
      waited = true;
      read_by_editor = *data == "end" ? -2 : std::atol(data->c_str());
    }
  }
  return waited;
}

inline std::string pty_session::settle()
{
  auto start = std::chrono::steady_clock::now();
  while (read_by_editor != typed && read_by_editor != -2) {
    bool open = pump(50);
    if (read_by_editor == typed || read_by_editor == -2)
      break;
    if (!open) {
      ADD_FAILURE() << "the editor ended early";
      break;
    }
    if (past_deadline(start)) {
      ADD_FAILURE() << "the editor did not read every key (" << read_by_editor << " of " << typed
                    << ")";
      break;
    }
  }
  std::string written = std::move(written_since_settle);
  written_since_settle.clear();
  return written;
}

inline void pty_session::wait_until_reading()
{
  auto start = std::chrono::steady_clock::now();
  std::string path = "/proc/" + std::to_string(child) + "/syscall";
  for (;;) {
    std::string call;
    if (FILE *file = std::fopen(path.c_str(), "r")) {
      char text[64] = {};
      std::fread(text, 1, sizeof text - 1, file);
      std::fclose(file);
      call = text;
    }
    if (call.rfind(std::to_string(SYS_read) + " ", 0) == 0)
      return;
    if (past_deadline(start)) {
      ADD_FAILURE() << "the editor does not wait in a read: " << call;
      return;
    }
    pump(5);
  }
}

inline void pty_session::wait_for_report(const std::string &message)
{
  auto start = std::chrono::steady_clock::now();
  while (std::find(reports.begin(), reports.end(), message) == reports.end()) {
    if (!pump(50) || past_deadline(start)) {
      ADD_FAILURE() << "no report " << message;
      return;
    }
  }
}

inline void pty_session::wait_for_output(const std::string &fragment)
{
  auto start = std::chrono::steady_clock::now();
  while (written_since_settle.find(fragment) == std::string::npos) {
    if (!pump(50) || past_deadline(start)) {
      ADD_FAILURE() << "no output " << testing::PrintToString(fragment) << " in "
                    << testing::PrintToString(written_since_settle);
      return;
    }
  }
}

inline std::vector<std::string> pty_session::finish()
{
  settle();
  auto start = std::chrono::steady_clock::now();
  bool eof_sent = false;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      child_ended = true;
      break;
    }
    if (!eof_sent && read_by_editor == typed) {
      // Closing the master gives the slave's reader an end of input; its
      // reports still come through the pipe.
      close(master_fd);
      master_fd = -1;
      eof_sent = true;
    }
    if (master_fd >= 0)
      pump(50);
    else {
      pollfd fd{records_fd, POLLIN, 0};
      poll(&fd, 1, 50);
      char buffer[4096];
      ssize_t got;
      while ((got = read(records_fd, buffer, sizeof buffer)) > 0)
        record_bytes.append(buffer, static_cast<std::size_t>(got));
      take_records();
    }
    if (past_deadline(start)) {
      ADD_FAILURE() << "the editor did not end";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      child_ended = true;
      break;
    }
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(records_fd, buffer, sizeof buffer)) > 0)
    record_bytes.append(buffer, static_cast<std::size_t>(got));
  take_records();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status << ", reports: " << testing::PrintToString(reports);
  return reports;
}

// Runs BODY in a child process (the editor's state there is fresh) and
// gives its reports; the child must end with status 0.
inline std::vector<std::string> run_in_child(const std::function<void()> &body)
{
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    child_records_fd = pipe_fds[1];
    run_child_body(body);
  }
  close(pipe_fds[1]);
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::string> reports;
  char kind;
  while (std::optional<std::string> data = take_record(bytes, &kind))
    if (kind == 'r')
      reports.push_back(*data);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status << ", reports: " << testing::PrintToString(reports);
  return reports;
}
