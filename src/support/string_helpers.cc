// Checked copies and concatenations of texts, the base name of a path, the
// process's CPU time and the exit that runs the clean-up hook.

#include "support/string_helpers.h"

#include "support/checked_memory.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

// Joins texts in two passes over one argument list ended by a null pointer: the first sums the
// lengths, the second copies. The joining functions differ in where the result lives: a fresh
// checked allocation, the caller's buffer, or concat_static_buffer, which must point at enough
// room before concat_into_static runs.
char *concat_static_buffer = nullptr;
void (*exit_cleanup_hook)() = nullptr;

namespace {

std::size_t total_length(const char *first, va_list args)
{
  std::size_t total = 0;
  for (const char *text = first; text != nullptr; text = va_arg(args, const char *))
    total += std::strlen(text);
  return total;
}

char *copy_texts(char *buffer, const char *first, va_list args)
{
  char *end = buffer;
  // END moves past each text, so nothing is rescanned; "ab" and "c" fill indexes 0 to 2 and the
  // terminator goes to 3.
  for (const char *text = first; text != nullptr; text = va_arg(args, const char *)) {
    std::size_t length = std::strlen(text);
    std::memcpy(end, text, length);
    end += length;
  }
  *end = '\0';
  return buffer;
}

char *join_texts(const char *first, va_list args)
{
  // Walking a va_list uses it up, so the lengths are counted on a copy and ARGS still starts at
  // the second text for copying.
  va_list counting;
  va_copy(counting, args);
  std::size_t length = total_length(first, counting);
  va_end(counting);
  auto *result = static_cast<char *>(alloc_or_die(length + 1));
  return copy_texts(result, first, args);
}

} // namespace

char *strdup_or_die(const char *text)
{
  std::size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(alloc_or_die(size));
  std::memcpy(copy, text, size);
  return copy;
}

std::size_t concat_total_length(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  std::size_t total = total_length(first, args);
  va_end(args);
  return total;
}

char *concat_into_buffer(char *buffer, const char *first, ...)
{
  va_list args;
  va_start(args, first);
  copy_texts(buffer, first, args);
  va_end(args);
  return buffer;
}

char *concat_into_static(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  copy_texts(concat_static_buffer, first, args);
  va_end(args);
  return concat_static_buffer;
}

char *join_strings(const char *first, ...)
{
  va_list args;
  va_start(args, first);
  char *result = join_texts(first, args);
  va_end(args);
  return result;
}

char *join_strings_free_old(char *old, const char *first, ...)
{
  va_list args;
  va_start(args, first);
  char *result = join_texts(first, args);
  va_end(args);
  // Freed only after the join, which may have read from OLD.
  std::free(old);
  return result;
}

const char *path_base_name(const char *path)
{
  // The result points into PATH: "src/a.cc" gives "a.cc", and "src/" gives an empty text.
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

long process_cpu_time_us()
{
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // The microsecond parts need no carry: 1.7 s user and 2.6 s system give 3000000 + 1300000 =
  // 4300000.
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void exit_with_cleanup(int status)
{
  // The hook runs before std::exit starts the atexit handlers and static destructors.
  if (exit_cleanup_hook != nullptr)
    exit_cleanup_hook();
  std::exit(status);
}

void hex_digit_table_setup()
{
}
