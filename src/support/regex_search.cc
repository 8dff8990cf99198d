// The regex search: tries the matcher at successive positions of one or
// two texts read as one, skipping those that the first-byte map or a line
// anchor rules out; and the native search and register interfaces.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "support/regex.h"
#include "support/regex_matcher.h"
#include "support/regex_program.h"

namespace {

// The first newline at or after FROM and before TO in the two texts read as
// one, or TO.
int next_newline(const char *text1, int length1, const char *text2, int length2, int from, int to)
{
  if (from < length1) {
    int end = std::min(to, length1);
    if (const void *found = std::memchr(text1 + from, '\n', static_cast<std::size_t>(end - from)))
      return static_cast<int>(static_cast<const char *>(found) - text1);
    from = end;
  }
  if (from < to && from - length1 < length2) {
    int end = std::min(to - length1, length2);
    const char *begin = text2 + (from - length1);
    if (const void *found = std::memchr(begin, '\n', static_cast<std::size_t>(end - (from - length1))))
      return length1 + static_cast<int>(static_cast<const char *>(found) - text2);
  }
  return to;
}

}  // namespace

int regex_search_with_flags(regex_pattern &pattern, unsigned char flags, const char *text1,
                            int length1, const char *text2, int length2, int start,
                            int range, regex_registers *registers, int stop)
{
  if (length1 < 0)
    length1 = 0;
  if (length2 < 0)
    length2 = 0;
  int total = length1 + length2;
  if (start < 0 || start > total)
    return -1;
  if (range < 0 && start + range < 0)
    range = -start;
  else if (range > 0 && range > total - start)
    range = total - start;

  const unsigned char *prog = pattern.program.data();
  if (pattern.used > 0 && range > 0
      && (prog[0] == RXOP_TEXT_START
          || (prog[0] == RXOP_LINE_START && !(flags & REGEX_NEWLINE_ANCHOR)))) {
    if (start > 0)
      return -1;
    range = 1;
  }

  const char *fastmap = pattern.fastmap;
  if (fastmap && !(pattern.flags & REGEX_FASTMAP_VALID)) {
    if (regex_build_fastmap(pattern) == -2)
      return -2;
  }
  const unsigned char valid_bits = REGEX_FASTMAP_VALID | REGEX_CAN_BE_EMPTY;
  flags = static_cast<unsigned char>((flags & ~valid_bits) | (pattern.flags & valid_bits));
  const bool skip = fastmap && !(flags & REGEX_CAN_BE_EMPTY);
  const bool line_anchored = pattern.used > 0 && prog[0] == RXOP_LINE_START;
  const unsigned char *translate = pattern.translate;
  auto byte_at = [&](int at) -> unsigned char {
    return static_cast<unsigned char>(at < length1 ? text1[at] : text2[at - length1]);
  };

  try {
    // Made at the first position worth trying: most lines of a search have
    // none.  (Raw storage: an empty std::optional of it costs a clearing.)
    using regex_engine::regex_matcher;
    alignas(regex_matcher) unsigned char matcher_storage[sizeof(regex_matcher)];
    regex_matcher *matcher = nullptr;
    struct matcher_end {
      regex_matcher *&made;
      ~matcher_end()
      {
        if (made)
          made->~regex_matcher();
      }
    } end_matcher{matcher};
    for (;;) {
      if (line_anchored && range > 0 && start > 0 && byte_at(start - 1) != '\n') {
        // Straight to the position after the next newline, if any.
        int limit = start + range;
        int at = start;
        if (flags & REGEX_NEWLINE_ANCHOR)
          at = next_newline(text1, length1, text2, length2, start, limit);
        if (!(flags & REGEX_NEWLINE_ANCHOR) || at >= limit)
          return -1;
        range -= at + 1 - start;
        start = at + 1;
      }
      bool try_here = true;
      if (skip && start < total) {
        if (range > 0 && !line_anchored) {
          // Within the first string only up to its end.
          int limit = start < length1 && start + range >= length1 ? range - (length1 - start) : 0;
          const unsigned char *at = reinterpret_cast<const unsigned char *>(
            start < length1 ? text1 + start : text2 + (start - length1));
          int left = range;
          if (translate)
            while (left > limit && !fastmap[translate[*at]]) {
              at++;
              left--;
            }
          else
            while (left > limit && !fastmap[*at]) {
              at++;
              left--;
            }
          start += range - left;
          range = left;
        } else {
          unsigned char c = byte_at(start);
          if (!fastmap[translate ? translate[c] : c])
            try_here = false;
        }
      }
      // A pattern that begins at a line start cannot match after any byte
      // but a newline (and then only when newlines are anchors).
      if (try_here && line_anchored && start > 0
          && (!(flags & REGEX_NEWLINE_ANCHOR) || byte_at(start - 1) != '\n'))
        try_here = false;
      if (try_here) {
        if (range >= 0 && start == total && skip)
          return -1;
        if (!matcher)
          matcher = new (matcher_storage)
            regex_matcher(pattern, flags, text1, length1, text2, length2, stop);
        int result = matcher->match(static_cast<std::size_t>(start), registers);
        if (result >= 0)
          return start;
        if (result == -2)
          return -2;
      }
      if (range == 0)
        return -1;
      if (range > 0) {
        range--;
        start++;
      } else {
        range++;
        start--;
      }
    }
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

void regex_assign_register_arrays(regex_pattern &pattern, regex_registers &registers,
                                  std::vector<regex_offset> starts,
                                  std::vector<regex_offset> ends)
{
  std::size_t count = std::min(starts.size(), ends.size());
  pattern.flags &= static_cast<unsigned char>(~REGEX_REGS_MODE_MASK);
  if (count > 0) {
    pattern.flags |= REGEX_REGS_REALLOCATE;
    registers.count = count;
    registers.start = std::move(starts);
    registers.end = std::move(ends);
  } else {
    registers.count = 0;
    registers.start.clear();
    registers.end.clear();
  }
}

int regex_search_split(regex_pattern &pattern, const char *text1, int length1,
                       const char *text2, int length2, int start, int range,
                       regex_registers *registers, int stop)
{
  return regex_search_with_flags(pattern, pattern.flags, text1, length1, text2, length2, start,
                                 range, registers, stop);
}

int regex_search_string(regex_pattern &pattern, const char *text, int length, int start,
                        int range, regex_registers *registers)
{
  return regex_search_split(pattern, nullptr, 0, text, length, start, range, registers, length);
}
