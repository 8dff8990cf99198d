// Checked allocation over the C library's heap and the counted string
// copies.

#include "support/checked_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps the C library's heap so that running out of memory ends in one report instead of a null
// result. The plain functions pass a null domain to their domain counterparts, and these treat
// size 0 themselves before calling malloc, realloc or calloc. A failed request goes to
// report_memory_exhausted, which uses the installed reporter or else prints a message and aborts.
// The string copies are built on the same checked allocation.
void (*memory_exhausted_reporter)(long size) = nullptr;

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
  // A size too large for long turns negative here, and the report then leaves out the number.
  if (!block)
    report_memory_exhausted(static_cast<long>(size));
  return block;
}

void *domain_realloc_or_die(memory_domain domain, void *ptr, std::size_t size)
{
  // Handled before realloc, whose result for size 0 varies between C libraries and could be null,
  // which would look like exhaustion.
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
  // The true product cannot be represented, so the report gets 0, meaning an unknown size.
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
  if (memory_exhausted_reporter)
    memory_exhausted_reporter(size);
  // Without the debugger's report there is nobody to catch an error, and
  // nothing can be allocated to say more.
  if (size > 0)
    std::fprintf(stderr, "virtual memory exhausted: can't allocate %ld bytes.\n", size);
  else
    std::fputs("virtual memory exhausted.\n", stderr);
  std::abort();
}

char *domain_copy_counted_string(memory_domain domain, const char *bytes, std::size_t count)
{
  // Here count + 1 would wrap to 0, the allocation would return null, and the NUL below would be
  // written through a bad pointer.
  if (count == static_cast<std::size_t>(-1))
    report_memory_exhausted(0);
  char *copy = static_cast<char *>(domain_alloc_or_die(domain, count + 1));
  // With count 0, bytes is not touched and may be null.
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
