// Small text, path and argument-vector helpers used all over the system:
// checked copies and concatenations, shell-like splitting of a command text
// into words, the last component of a path, file-name wildcard matching, the
// process's CPU time and an exit that runs a clean-up hook first.
#pragma once

#include <cstddef>
#include <memory>

#define WYR_SENTINEL __attribute__((sentinel))

// A copy from the checked allocator; never null.
char *strdup_or_die(const char *text);

// The variadic helpers take texts ending with a null pointer.
std::size_t concat_total_length(const char *first, ...) WYR_SENTINEL;
// Copies the texts one after another into BUFFER, which must hold
// concat_total_length of them plus one; returns BUFFER.
char *concat_into_buffer(char *buffer, const char *first, ...) WYR_SENTINEL;
// The caller-provided buffer that concat_into_static fills.
extern char *concat_static_buffer;
char *concat_into_static(const char *first, ...) WYR_SENTINEL;
// A fresh concatenation from the checked allocator (free() it).
char *join_strings(const char *first, ...) WYR_SENTINEL;
// join_strings of the texts, then OLD (which may be among them) is freed.
char *join_strings_free_old(char *old, const char *first, ...) WYR_SENTINEL;

// Splits TEXT into words: blanks and tabs separate them, single and double
// quotes group, a backslash makes the next character literal.  The vector
// and each word are malloc'd (free_arg_vector).  An empty or blank text
// gives one empty word; null for a null TEXT or when memory runs out.
char **split_into_args(const char *text);
// A malloc'd copy of a null-terminated vector; null for a null vector or
// when memory runs out.
char **copy_arg_vector(char *const *vector);
void free_arg_vector(char **vector);
// Owns a vector of split_into_args or copy_arg_vector.
struct arg_vector_deleter {
  void operator()(char **vector) const { free_arg_vector(vector); }
};
using arg_vector = std::unique_ptr<char *[], arg_vector_deleter>;

// The text after the last "/" (all of PATH when it has none).
const char *path_base_name(const char *path);
// The same, under the name the object-file library uses.
inline const char *path_base_name_dup(const char *path)
{
  return path_base_name(path);
}

enum : int {
  file_pattern_pathname = 0x1,    // "/" is matched only by "/"
  file_pattern_noescape = 0x2,    // backslash is an ordinary character
  file_pattern_period = 0x4,      // a leading "." is matched only by "."
  file_pattern_leading_dir = 0x8, // the pattern may stop before a "/"
  file_pattern_casefold = 0x10,
};
// Shell wildcard matching of NAME against PATTERN: 0 when it matches, else 1.
int match_file_pattern(const char *pattern, const char *name, int flags);

// User plus system CPU time of the process, in microseconds.
long process_cpu_time_us();

extern void (*exit_cleanup_hook)();
[[noreturn]] void exit_with_cleanup(int status);

// Kept for callers that prepare hexadecimal digit values before use; the
// values are constant, so there is nothing to do.
void hex_digit_table_setup();
