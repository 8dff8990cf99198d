// The internal-error report of running out of memory, the allocating
// printf and the whole-buffer read.

#include "core/memory.h"

#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void report_exhaustion_as_internal_error(long size)
{
  if (size > 0)
    report_internal_error(__FILE__, __LINE__,
                          "virtual memory exhausted: can't allocate %ld bytes.", size);
  report_internal_error(__FILE__, __LINE__, "virtual memory exhausted.");
}

}  // namespace

void init_allocator()
{
  memory_exhausted_reporter = report_exhaustion_as_internal_error;
}

int format_alloc(char **out, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int length = format_alloc_va(out, fmt, args);
  va_end(args);
  return length;
}

// The length is tested first: after a failed vasprintf the text pointer is
// undefined, so it says nothing until the call is known to have worked.
int format_alloc_va(char **out, const char *fmt, va_list args)
{
  char *text = nullptr;
  int length = vasprintf(&text, fmt, args);
  if (length < 0) {
    int saved_errno = errno;
    *out = nullptr;
    report_internal_error(__FILE__, __LINE__, "vasprintf call failed (errno %d)", saved_errno);
  }
  if (!text) {
    int saved_errno = errno;
    *out = nullptr;
    report_internal_error(__FILE__, __LINE__, "vasprintf returned NULL buffer (errno %d)",
                          saved_errno);
  }
  *out = text;
  return length;
}

std::string format_string_va(const char *fmt, va_list args)
{
  char *text;
  int length = format_alloc_va(&text, fmt, args);
  std::string result(text, static_cast<std::size_t>(length));
  std::free(text);
  return result;
}

std::string format_string(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string result = format_string_va(fmt, args);
  va_end(args);
  return result;
}

// SIGINT is installed without SA_RESTART, so a read broken by an interrupt
// is not a failure: the quit it requested is acted on by the caller's next
// check, and the bytes read so far are kept.
long read_all_bytes(int fd, void *buffer, std::size_t count)
{
  char *cursor = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = read(fd, cursor + done, count - done);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return got;
    }
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}
