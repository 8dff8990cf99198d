// A NUL-terminated text in a heap buffer that doubles as it grows: the V3
// demangler builds its results with it.  The buffer comes from the checked
// allocator, so growing never fails; misuse (a string inserted into itself,
// a substring out of bounds) is a programming fault and aborts.
#pragma once

#include <cstddef>
#include <memory>

struct growable_string {
  std::size_t allocated = 0; // size of buffer, at least length + 1
  std::size_t length = 0;    // characters before the terminating NUL
  char *buffer = nullptr;

  explicit growable_string(std::size_t initial_size = 0);
  ~growable_string();
  growable_string(growable_string &&other) noexcept;
  growable_string &operator=(growable_string &&other) noexcept;
  growable_string(const growable_string &) = delete;
  growable_string &operator=(const growable_string &) = delete;
};

// An empty text in a buffer of INITIAL_SIZE bytes (0 counts as 1); any
// buffer the string held before is freed.
void growable_string_init(growable_string &string, std::size_t initial_size);
std::unique_ptr<growable_string> growable_string_new(std::size_t initial_size);
void growable_string_delete(std::unique_ptr<growable_string> string);
// Hands the buffer (malloc'd; the caller frees it) out of the string.  The
// overload on a plain record leaves it without a buffer: initialise it
// again before further use.
char *growable_string_release(std::unique_ptr<growable_string> string);
char *growable_string_release(growable_string &string);

// Makes room for LENGTH_NEEDED characters and the NUL by doubling.
growable_string &growable_string_resize(growable_string &string, std::size_t length_needed);
void growable_string_clear(growable_string &string);

void growable_string_copy(growable_string &string, const growable_string &source);
void growable_string_copy_text(growable_string &string, const char *text);
void growable_string_prepend(growable_string &string, const growable_string &source);
void growable_string_prepend_text(growable_string &string, const char *text);
void growable_string_insert(growable_string &string, std::size_t position, const growable_string &source);
void growable_string_insert_text(growable_string &string, std::size_t position, const char *text);
void growable_string_insert_char(growable_string &string, std::size_t position, char character);
void growable_string_append(growable_string &string, const growable_string &source);
void growable_string_append_text(growable_string &string, const char *text);
void growable_string_append_char(growable_string &string, char character);

// Replaces the contents with SOURCE's characters in [START, END); SOURCE may
// be the string itself.
void growable_string_substring(growable_string &string, const growable_string &source,
                               std::size_t start, std::size_t end);
bool growable_string_equal(const growable_string &a, const growable_string &b);
