// The line editor's callback interface without editing: the event loop hands
// it one byte whenever the input is readable, and it gives the handler each
// complete line.  A terminal's own line discipline does the editing.

#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

FILE *tessel_instream = nullptr;
FILE *tessel_outstream = nullptr;

namespace {

tessel_line_handler line_handler = nullptr;
std::string pending_line;

char *copy_line(const std::string &line)
{
  auto *copy = static_cast<char *>(std::malloc(line.size() + 1));
  if (!copy)
    std::abort();
  std::memcpy(copy, line.data(), line.size());
  copy[line.size()] = '\0';
  return copy;
}

// Hands over LINE (null: end of input) with the state cleared first, so
// that the handler may install or remove a handler itself.
void deliver(char *line)
{
  pending_line.clear();
  tessel_line_handler handler = line_handler;
  if (handler)
    handler(line);
  else
    std::free(line);
}

}  // namespace

void tessel_callback_install(const char *prompt, tessel_line_handler handler)
{
  line_handler = handler;
  pending_line.clear();
  FILE *out = tessel_outstream ? tessel_outstream : stdout;
  if (prompt && *prompt)
    std::fputs(prompt, out);
  std::fflush(out);
}

void tessel_callback_read_char()
{
  if (!line_handler)
    return;
  FILE *in = tessel_instream ? tessel_instream : stdin;
  char byte;
  ssize_t got = read(fileno(in), &byte, 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    // A signal's deferred handler runs first; the byte is read next time.
    return;
  if (got <= 0) {
    // The end of input, or a failing descriptor, which is no better: a line
    // begun goes first, then the end.
    if (!pending_line.empty())
      deliver(copy_line(pending_line));
    else
      deliver(nullptr);
    return;
  }
  if (byte == '\n') {
    if (!pending_line.empty() && pending_line.back() == '\r')
      pending_line.pop_back();
    deliver(copy_line(pending_line));
    return;
  }
  pending_line.push_back(byte);
}

void tessel_callback_remove()
{
  line_handler = nullptr;
  pending_line.clear();
}
