// Growable strings: every edit goes through one insertion primitive that
// makes room by doubling and moves the tail up, NUL included.

#include "support/growable_string.h"

#include "support/checked_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Text that lies inside the string's own buffer would move under the
// insertion's reallocation, so it is copied aside first.
bool points_into(const growable_string &string, const char *text)
{
  // The range runs over the whole allocation, not just the length, so a pointer to the terminating
  // NUL or the spare room behind it counts as inside too.
  return string.buffer != nullptr && text >= string.buffer &&
         text < string.buffer + string.allocated;
}

// BYTES must lie outside the string's own buffer, which the resize may free; the callers see to
// that. Inserting "XY" at 1 into "abc" moves the three bytes "bc" and NUL from 1 to 3, then fills
// the gap: "aXYbc".
void insert_bytes(growable_string &string, std::size_t position, const char *bytes, std::size_t count)
{
  if (position > string.length)
    std::abort();
  if (count == 0)
    return;
  // Keeps length + count + 1, the size with the NUL, from wrapping around.
  if (count > SIZE_MAX - string.length - 1)
    std::abort();
  growable_string_resize(string, string.length + count);
  std::memmove(string.buffer + position + count, string.buffer + position,
               string.length - position + 1);
  std::memcpy(string.buffer + position, bytes, count);
  string.length += count;
}

void insert_text(growable_string &string, std::size_t position, const char *text)
{
  if (points_into(string, text)) {
    std::string aside(text);
    insert_bytes(string, position, aside.data(), aside.size());
  } else {
    insert_bytes(string, position, text, std::strlen(text));
  }
}

void refuse_self(const growable_string &string, const growable_string &source)
{
  // A string as its own source would have its bytes moved, or cleared, before they are read.
  // Append handles that case itself instead.
  if (&string == &source)
    std::abort();
}

} // namespace

growable_string::growable_string(std::size_t initial_size) { growable_string_init(*this, initial_size); }

growable_string::~growable_string() { std::free(buffer); }

growable_string::growable_string(growable_string &&other) noexcept
    : allocated(std::exchange(other.allocated, 0)), length(std::exchange(other.length, 0)),
      buffer(std::exchange(other.buffer, nullptr))
{
}

growable_string &growable_string::operator=(growable_string &&other) noexcept
{
  // Without this test a self-move would free the buffer and then keep the dangling pointer.
  if (this != &other) {
    std::free(buffer);
    allocated = std::exchange(other.allocated, 0);
    length = std::exchange(other.length, 0);
    buffer = std::exchange(other.buffer, nullptr);
  }
  return *this;
}

// Frees the buffer the string holds, so that pointer must be null or owned on entry. The old text
// is not carried over.
void growable_string_init(growable_string &string, std::size_t initial_size)
{
  // Even an empty string needs one byte for its NUL.
  if (initial_size == 0)
    initial_size = 1;
  char *buffer = static_cast<char *>(alloc_or_die(initial_size));
  std::free(string.buffer);
  string.buffer = buffer;
  string.allocated = initial_size;
  string.length = 0;
  string.buffer[0] = '\0';
}

std::unique_ptr<growable_string> growable_string_new(std::size_t initial_size)
{
  return std::make_unique<growable_string>(initial_size);
}

// The by-value parameter destroys the string on return.
void growable_string_delete(std::unique_ptr<growable_string> /*string*/) {}

// The caller takes over the buffer and must release it with free. The string is left with no
// buffer, a state from which resize can start again.
char *growable_string_release(growable_string &string)
{
  string.allocated = 0;
  string.length = 0;
  return std::exchange(string.buffer, nullptr);
}

char *growable_string_release(std::unique_ptr<growable_string> string)
{
  return growable_string_release(*string);
}

// LENGTH_NEEDED excludes the NUL. With 4 bytes allocated, a length of 9 needs 10, so the size goes
// 4, 8, 16. The buffer never shrinks and the length stays as it was.
growable_string &growable_string_resize(growable_string &string, std::size_t length_needed)
{
  if (length_needed == SIZE_MAX)
    std::abort();
  std::size_t size = string.allocated == 0 ? 1 : string.allocated;
  while (size < length_needed + 1) {
    // Another doubling would wrap, and the loop might never end.
    if (size > SIZE_MAX / 2)
      std::abort();
    size *= 2;
  }
  if (size != string.allocated) {
    string.buffer = static_cast<char *>(realloc_or_die(string.buffer, size));
    // A first allocation has no defined contents, and insertion moves the NUL along with the tail.
    if (string.allocated == 0)
      string.buffer[0] = '\0';
    string.allocated = size;
  }
  return string;
}

void growable_string_clear(growable_string &string)
{
  string.length = 0;
  string.buffer[0] = '\0';
}

void growable_string_copy(growable_string &string, const growable_string &source)
{
  refuse_self(string, source);
  growable_string_clear(string);
  insert_bytes(string, 0, source.buffer, source.length);
}

void growable_string_copy_text(growable_string &string, const char *text)
{
  // Copied before the clear, which would cut TEXT short if it pointed into this string.
  std::string aside(text);
  growable_string_clear(string);
  insert_bytes(string, 0, aside.data(), aside.size());
}

void growable_string_prepend(growable_string &string, const growable_string &source)
{
  refuse_self(string, source);
  insert_bytes(string, 0, source.buffer, source.length);
}

void growable_string_prepend_text(growable_string &string, const char *text) { insert_text(string, 0, text); }

void growable_string_insert(growable_string &string, std::size_t position, const growable_string &source)
{
  refuse_self(string, source);
  insert_bytes(string, position, source.buffer, source.length);
}

void growable_string_insert_text(growable_string &string, std::size_t position, const char *text)
{
  insert_text(string, position, text);
}

void growable_string_insert_char(growable_string &string, std::size_t position, char character)
{
  insert_bytes(string, position, &character, 1);
}

void growable_string_append(growable_string &string, const growable_string &source)
{
  if (&string == &source) {
    // The resize may move the buffer, so both halves are addressed through it afterwards. They do
    // not overlap, but the copy overwrites the old NUL, hence the new one.
    std::size_t count = string.length;
    growable_string_resize(string, 2 * count);
    std::memcpy(string.buffer + count, string.buffer, count);
    string.length = 2 * count;
    string.buffer[string.length] = '\0';
    return;
  }
  insert_bytes(string, string.length, source.buffer, source.length);
}

void growable_string_append_text(growable_string &string, const char *text)
{
  insert_text(string, string.length, text);
}

void growable_string_append_char(growable_string &string, char character)
{
  insert_bytes(string, string.length, &character, 1);
}

void growable_string_substring(growable_string &string, const growable_string &source,
                               std::size_t start, std::size_t end)
{
  // Together these bound START as well and keep END - START from wrapping.
  if (start > end || end > source.length)
    std::abort();
  std::size_t count = end - start;
  growable_string_resize(string, count);
  // memmove: the source may be this very string, overlapping either way.
  std::memmove(string.buffer, source.buffer + start, count);
  string.length = count;
  string.buffer[count] = '\0';
}

bool growable_string_equal(const growable_string &a, const growable_string &b)
{
  // Equal lengths bound the comparison, and embedded NULs are compared like other bytes.
  return a.length == b.length && std::memcmp(a.buffer, b.buffer, a.length) == 0;
}
