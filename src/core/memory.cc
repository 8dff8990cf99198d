// Checked allocation over the C library's heap, the allocating printf, the
// whole-buffer read and the counted string copies.

#include "core/memory.h"

#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

void *domain_malloc(memory_domain /*domain*/, std::size_t size)
{
  return std::malloc(size);
}

void *domain_realloc(memory_domain domain, void *ptr, std::size_t size)
{
  if (!ptr)
    return domain_malloc(domain, size);
  return std::realloc(ptr, size);
}

void *domain_calloc(memory_domain /*domain*/, std::size_t count, std::size_t size)
{
  return std::calloc(count, size);
}

void domain_free(memory_domain /*domain*/, void *ptr)
{
  std::free(ptr);
}

void *domain_alloc_or_die(memory_domain domain, std::size_t size)
{
  if (size == 0)
    return nullptr;
  void *block = domain_malloc(domain, size);
  if (!block)
    report_memory_exhausted(static_cast<long>(size));
  return block;
}

void *domain_realloc_or_die(memory_domain domain, void *ptr, std::size_t size)
{
  if (size == 0) {
    if (ptr)
      domain_free(domain, ptr);
    return nullptr;
  }
  void *block = ptr ? domain_realloc(domain, ptr, size) : domain_malloc(domain, size);
  if (!block)
    report_memory_exhausted(static_cast<long>(size));
  return block;
}

void *domain_calloc_or_die(memory_domain domain, std::size_t count, std::size_t size)
{
  if (count == 0 || size == 0)
    return nullptr;
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total))
    report_memory_exhausted(0);
  void *block = domain_calloc(domain, count, size);
  if (!block)
    report_memory_exhausted(static_cast<long>(total));
  return block;
}

void domain_free_if_set(memory_domain domain, void *ptr)
{
  if (ptr)
    domain_free(domain, ptr);
}

void *alloc_or_die(std::size_t size)
{
  return domain_alloc_or_die(nullptr, size);
}

void *realloc_or_die(void *ptr, std::size_t size)
{
  return domain_realloc_or_die(nullptr, ptr, size);
}

void *calloc_or_die(std::size_t count, std::size_t size)
{
  return domain_calloc_or_die(nullptr, count, size);
}

void free_if_set(void *ptr)
{
  domain_free_if_set(nullptr, ptr);
}

void report_memory_exhausted(long size)
{
  if (size > 0)
    report_internal_error(__FILE__, __LINE__,
                          "virtual memory exhausted: can't allocate %ld bytes.", size);
  report_internal_error(__FILE__, __LINE__, "virtual memory exhausted.");
}

void init_allocator()
{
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

char *domain_copy_counted_string(memory_domain domain, const char *bytes, std::size_t count)
{
  if (count == static_cast<std::size_t>(-1))
    report_memory_exhausted(0);
  char *copy = static_cast<char *>(domain_alloc_or_die(domain, count + 1));
  if (count)
    std::memcpy(copy, bytes, count);
  copy[count] = '\0';
  return copy;
}

char *copy_counted_string(const char *bytes, std::size_t count)
{
  return domain_copy_counted_string(nullptr, bytes, count);
}

char *domain_copy_string(memory_domain domain, const char *text)
{
  return domain_copy_counted_string(domain, text, std::strlen(text));
}
