// The history file: one entry per line, each ended by a newline, read and
// written as bytes.  Only whole lines are read back, and empty lines never
// become entries.  Every operation answers 0 or an errno value and prints
// nothing.  Files are opened without waiting, so that a FIFO given as the
// file cannot hang the debugger.

#include "lineedit/lineedit.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor however the operation ends.
struct open_file {
  int fd;
  explicit open_file(int fd) : fd(fd) {}
  ~open_file()
  {
    if (fd >= 0)
      close(fd);
  }
  open_file(const open_file &) = delete;
  open_file &operator=(const open_file &) = delete;
  // The result of closing it now: 0 or an errno value.
  int close_now()
  {
    int result = close(fd) == 0 ? 0 : errno;
    fd = -1;
    return result;
  }
};

int open_for_reading(const std::string &path)
{
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The whole of an open file into TEXT; 0 or an errno value.
int read_whole(int fd, std::string &text)
{
  struct stat info;
  if (fstat(fd, &info) != 0)
    return errno;
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) >= SIZE_MAX / 2)
    return EFBIG;
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return 0;
}

// Writes all of TEXT; a full disk or any other failure is its errno value.
int write_all(int fd, const std::string &text)
{
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int replace_contents(const std::string &path, const std::string &text, int flags)
{
  open_file file(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, 0600));
  if (file.fd < 0)
    return errno;
  int error = write_all(file.fd, text);
  int closed = file.close_now();
  return error ? error : closed;
}

}  // namespace

std::string history_file_path(const char *name)
{
  if (name)
    return name;
  const char *home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.history";
}

int history_load_file(const char *file_name)
{
  return history_load_line_range(file_name, 0, -1);
}

int history_load_line_range(const char *file_name, int from, int to)
{
  std::string path = history_file_path(file_name);
  std::string text;
  {
    open_file file(open_for_reading(path));
    if (file.fd < 0)
      return errno;
    if (int error = read_whole(file.fd, text))
      return error;
  }
  int line_number = 0;
  std::size_t start = 0;
  for (std::size_t newline; (newline = text.find('\n', start)) != std::string::npos;
       start = newline + 1, line_number++) {
    if (to >= 0 && line_number >= to)
      break;
    if (line_number < from || newline == start)
      continue;
    history_append_line(text.substr(start, newline - start).c_str());
  }
  return 0;
}

int history_save_file(const char *file_name)
{
  return history_write_or_append(file_name, history_length(), history_write_mode::overwrite);
}

int history_append_to_file(int count, const char *file_name)
{
  return history_write_or_append(file_name, count, history_write_mode::append);
}

int history_write_or_append(const char *file_name, int count, history_write_mode mode)
{
  std::string path = history_file_path(file_name);
  std::span<const std::unique_ptr<history_line>> entries = history_entries();
  std::size_t kept = count < 0 ? 0 : std::min(static_cast<std::size_t>(count), entries.size());
  std::string text;
  for (std::size_t i = entries.size() - kept; i < entries.size(); i++) {
    text += entries[i]->text;
    text.push_back('\n');
  }
  int flags = mode == history_write_mode::overwrite ? O_CREAT | O_TRUNC : O_APPEND;
  return replace_contents(path, text, flags);
}

int history_file_keep_last_lines(const char *file_name, int lines)
{
  std::string path = history_file_path(file_name);
  std::string text;
  {
    open_file file(open_for_reading(path));
    if (file.fd < 0)
      return errno;
    struct stat info;
    if (fstat(file.fd, &info) != 0)
      return errno;
    if (!S_ISREG(info.st_mode))
      return EINVAL;
    if (int error = read_whole(file.fd, text))
      return error;
  }
  if (text.empty())
    return 0;
  // Back from the last byte over LINES newlines, the final one counting
  // as the first.
  long at = static_cast<long>(text.size()) - 1;
  for (int left = std::max(lines, 0); left > 0 && at > 0; at--)
    if (text[static_cast<std::size_t>(at)] == '\n')
      left--;
  if (at <= 0)
    return 0;
  // The kept text starts after the newline before that line.
  while (at >= 0 && text[static_cast<std::size_t>(at)] != '\n')
    at--;
  if (at < 0)
    return 0;
  return replace_contents(path, text.substr(static_cast<std::size_t>(at) + 1), O_CREAT | O_TRUNC);
}
