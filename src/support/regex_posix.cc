// The POSIX-style regex interface (compile with flags, execute into an
// array of matches, error texts, free) and the single static pattern of the
// commands that search with one remembered expression at a time.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "support/regex.h"
#include "support/regex_program.h"

// Wraps the engine in two interfaces. In the first, the caller owns a pattern record: compiling
// resets and fills it, executing searches one NUL-terminated text with it, and freeing releases
// its storage. In the second, one file-level pattern outlives each call, and a flag recording
// whether its last compilation succeeded decides whether a search may run. Both compile through
// the same core and report its codes, as numbers or as texts.
int posix_regex_compile(regex_pattern &pattern, const char *text, int cflags)
{
  regex_syntax_bits syntax = (cflags & REG_EXTENDED) ? SYN_POSIX_EXTENDED : SYN_POSIX_BASIC;
  pattern.program.clear();
  pattern.used = 0;
  pattern.flags = 0;
  pattern.fastmap = nullptr;
  pattern.owned_fastmap.reset();
  // A failed allocation is tolerated here: with no map the search simply tries every position.
  pattern.owned_fastmap.reset(new (std::nothrow) char[256]);
  pattern.fastmap = pattern.owned_fastmap.get();

  pattern.translate = nullptr;
  pattern.owned_translate.reset();
  if (cflags & REG_ICASE) {
    pattern.owned_translate.reset(new (std::nothrow) unsigned char[256]);
    if (!pattern.owned_translate)
      return 12;
    for (int c = 0; c < 256; c++)
      pattern.owned_translate[c] = static_cast<unsigned char>(std::isupper(c) ? c + 32 : c);
    pattern.translate = pattern.owned_translate.get();
  }
  // The syntax bits affect only this compilation, while the anchor flag stays in the record
  // because the search reads it to decide where a line may start.
  if (cflags & REG_NEWLINE) {
    syntax &= ~SYN_DOT_NEWLINE;
    syntax |= SYN_HAT_LISTS_NOT_NEWLINE;
    pattern.flags |= REGEX_NEWLINE_ANCHOR;
  }
  if (cflags & REG_NOSUB)
    pattern.flags |= REGEX_NO_SUB;

  int code = regex_compile_core(text, std::strlen(text), syntax, pattern);
  if (code == 16)
    code = 8;
  // Keeping a map that could not be built would make each search retry the build and return -2.
  if (code == 0 && pattern.fastmap && regex_build_fastmap(pattern) == -2) {
    pattern.owned_fastmap.reset();
    pattern.fastmap = nullptr;
  }
  return code;
}

// Returns 0 for a match and 1 otherwise, which also covers the backtracking limit and failed
// allocation. The matches array is written only on success.
int posix_regex_execute(regex_pattern &pattern, const char *text, std::size_t count,
                        posix_match *matches, int eflags)
{
  unsigned char flags = pattern.flags;
  flags &= static_cast<unsigned char>(~(REGEX_NOT_BOL | REGEX_NOT_EOL | REGEX_REGS_MODE_MASK));
  if (eflags & REG_NOTBOL)
    flags |= REGEX_NOT_BOL;
  if (eflags & REG_NOTEOL)
    flags |= REGEX_NOT_EOL;
  flags |= REGEX_REGS_FIXED;
  bool want = !(pattern.flags & REGEX_NO_SUB) && count > 0 && matches;
  int length = static_cast<int>(std::strlen(text));

  regex_registers registers;
  if (want) {
    try {
      registers.count = count;
      registers.start.assign(count, -1);
      registers.end.assign(count, -1);
    } catch (const std::bad_alloc &) {
      return 1;
    }
  }
  // Range equals the length, so starts 0 through length are tried, including the empty tail.
  int result = regex_search_with_flags(pattern, flags, nullptr, 0, text, length, 0, length,
                                       want ? &registers : nullptr, length);
  if (result < 0)
    return 1;
  if (want)
    for (std::size_t i = 0; i < count; i++)
      matches[i] = {registers.start[i], registers.end[i]};
  return 0;
}

// Returns the full size needed, terminator included, even when the buffer is smaller or absent.
std::size_t posix_regex_error_text(int code, const regex_pattern *, char *buffer, std::size_t size)
{
  if (code < 0 || code > 16)
    std::abort();
  const char *text = regex_error_texts[code];
  std::size_t length = std::strlen(text) + 1;
  if (size > 0 && buffer) {
    // A 9-byte message in a 5-byte buffer yields 4 bytes plus the terminator.
    std::size_t copied = length <= size ? length : size - 1;
    std::memcpy(buffer, text, copied);
    if (copied < length)
      buffer[copied] = '\0';
  }
  return length;
}

void posix_regex_free(regex_pattern &pattern)
{
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<unsigned char>().swap(pattern.program);
  pattern.used = 0;
  pattern.owned_fastmap.reset();
  pattern.fastmap = nullptr;
  pattern.owned_translate.reset();
  pattern.translate = nullptr;
  pattern.flags &= static_cast<unsigned char>(~REGEX_FASTMAP_VALID);
  std::vector<std::ptrdiff_t>().swap(pattern.failure_stack);
  std::vector<std::ptrdiff_t>().swap(pattern.count_trail);
}

namespace {

regex_pattern regex_static_pattern;
bool static_created = false;
// A failed compilation leaves the program meaningless: nothing may run it
// until a pattern compiles again.
bool static_usable = false;

}  // namespace

const char *regex_compile_static(const char *text)
{
  if (!text)
    return static_usable ? nullptr : "No previous regular expression";
  if (!static_created) {
    try {
      regex_static_pattern.program.resize(200);
      regex_static_pattern.owned_fastmap = std::make_unique<char[]>(256);
    } catch (const std::bad_alloc &) {
      return regex_error_texts[12];
    }
    regex_static_pattern.fastmap = regex_static_pattern.owned_fastmap.get();
    // Set last, so a failed allocation is retried on the next call.
    static_created = true;
  }
  regex_static_pattern.flags |= REGEX_NEWLINE_ANCHOR;
  int code = regex_compile_core(text, std::strlen(text), regex_syntax, regex_static_pattern);
  static_usable = code == 0;
  return code == 0 ? nullptr : regex_error_texts[code];
}

int regex_exec_static(const char *text)
{
  if (!static_usable)
    return 0;
  int length = static_cast<int>(std::strlen(text));
  // Both -1 and -2 count as no match.
  return regex_search_string(regex_static_pattern, text, length, 0, length, nullptr) >= 0;
}
