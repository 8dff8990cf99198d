// The session log: every byte read from or written to a serial link and
// every command line the user runs, one line per change of direction ("r",
// "w" or "c"), in the base "remotelogbase" chooses.  The serial trace of
// "set debug serial" formats its characters the same way.

#include "remote/serial.h"

#include "remote/remote.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char *serial_logfile = nullptr;
const char *serial_logbase = nullptr;
ui_file *session_log_stream = nullptr;

namespace {

// The direction letter of the last logged item, shared by the session log
// and the serial trace; 0 at the start of a log.
int last_direction = 0;

bool logbase_is(const char *name)
{
  return serial_logbase && std::strcmp(serial_logbase, name) == 0;
}

// The two-character escape of a control character the ascii base spells
// out, or 0.
char ascii_escape_letter(int ch)
{
  switch (ch) {
  case '\b': return 'b';
  case '\t': return 't';
  case '\n': return 'n';
  case '\v': return 'v';
  case '\f': return 'f';
  case '\r': return 'r';
  case '\\': return '\\';
  default: return 0;
  }
}

}  // namespace

void session_log_char(ui_file *stream, int direction, int ch, int timeout)
{
  if (direction != last_direction) {
    print_raw_to(stream, "\n%c ", direction);
    last_direction = direction;
  }
  if (!logbase_is("ascii"))
    stream_fputs(" ", stream);

  switch (ch) {
  case serial_break_mark:
    stream_fputs("<Break>", stream);
    return;
  case serial_eof:
    stream_fputs("<Eof>", stream);
    return;
  case serial_timeout:
    print_raw_to(stream, "<Timeout: %d seconds>", timeout);
    return;
  case serial_error:
    print_raw_to(stream, "<Error: %s>", errno_text(errno));
    return;
  }

  if (logbase_is("hex")) {
    print_raw_to(stream, "%02x", ch & 0xff);
  } else if (logbase_is("octal")) {
    print_raw_to(stream, "%03o", ch & 0xff);
  } else if (char letter = ascii_escape_letter(ch)) {
    print_raw_to(stream, "\\%c", letter);
  } else if (ch >= 0 && ch < 128 && std::isprint(ch)) {
    print_raw_to(stream, "%c", ch);
  } else {
    print_raw_to(stream, "\\x%02x", ch & 0xff);
  }
}

bool open_session_log()
{
  close_session_log();
  // The log holds every byte in the clear, passwords typed at a console
  // included: a file that existed is made private as well, and a
  // symbolic link is not followed to some other file.
  int fd = open(serial_logfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return false;
  if (fchmod(fd, 0600) != 0) {
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return false;
  }
  FILE *file = fdopen(fd, "w");
  if (!file) {
    int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return false;
  }
  session_log_stream = new_stdio_stream(file, 1);
  return true;
}

void close_session_log()
{
  if (!session_log_stream)
    return;
  stream_fputs("\nEnd of log\n", session_log_stream);
  last_direction = 0;
  delete_stream(session_log_stream);
  session_log_stream = nullptr;
}

void session_log_command(const char *line)
{
  if (!session_log_stream)
    return;
  last_direction = 'c';
  stream_fputs("\nc ", session_log_stream);
  stream_fputs(line, session_log_stream);
  stream_flush(session_log_stream);
}
