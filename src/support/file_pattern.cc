// Shell wildcard matching of file names: "?", "*", bracket sets and
// backslash escapes, with the flags for path names, leading periods, leading
// directories and case folding.

#include "support/string_helpers.h"

#include <cctype>
#include <cstring>

namespace {

struct pattern_match {
  const char *name_start;
  int flags;

  bool has(int flag) const { return (flags & flag) != 0; }

  unsigned char fold(char c) const
  {
    auto u = static_cast<unsigned char>(c);
    return has(file_pattern_casefold) ? static_cast<unsigned char>(std::tolower(u)) : u;
  }

  // A "." here may be matched only by a "." in the pattern.
  bool period_blocked(const char *n) const
  {
    return has(file_pattern_period) && *n == '.' &&
           (n == name_start || (has(file_pattern_pathname) && n[-1] == '/'));
  }

  bool slash_blocked(const char *n) const { return has(file_pattern_pathname) && *n == '/'; }

  bool match(const char *p, const char *n) const;
  bool match_star(const char *p, const char *n) const;
  const char *match_set(const char *p, const char *n) const;
};

// P is just past the "["; the result is past the closing "]" when the set
// holds *N (after negation), else null.
const char *pattern_match::match_set(const char *p, const char *n) const
{
  if (*n == '\0' || slash_blocked(n) || period_blocked(n))
    return nullptr;
  bool negated = *p == '!' || *p == '^';
  if (negated)
    p++;
  unsigned char wanted = fold(*n);
  bool found = false;
  char c = *p++;
  for (;;) {
    if (c == '\0')
      return nullptr; // a set without "]" matches nothing
    char first = c;
    if (c == '\\' && !has(file_pattern_noescape)) {
      if (*p == '\0')
        return nullptr;
      first = *p++;
    }
    char last = first;
    c = *p++;
    if (c == '-' && *p != ']') {
      last = *p++;
      if (last == '\\' && !has(file_pattern_noescape))
        last = *p++;
      if (last == '\0')
        return nullptr;
      c = *p++;
    }
    if (has(file_pattern_pathname) && (first == '/' || last == '/'))
      return nullptr;
    if (fold(first) <= wanted && wanted <= fold(last))
      found = true;
    if (c == ']')
      break;
  }
  return found != negated ? p : nullptr;
}

// P is just past a "*".
bool pattern_match::match_star(const char *p, const char *n) const
{
  if (period_blocked(n))
    return false;
  char c = *p++;
  for (; c == '?' || c == '*'; c = *p++) {
    if (c == '?') {
      if (*n == '\0' || slash_blocked(n))
        return false;
      n++;
    }
  }
  if (c == '\0') {
    // A "*" at the end stops at a "/" in path names unless leading
    // directories may follow.
    if (has(file_pattern_pathname) && !has(file_pattern_leading_dir))
      return std::strchr(n, '/') == nullptr;
    return true;
  }

  // The rest of the pattern may start only at a character it can match; in
  // path names a "*" never runs past the next "/", which only a "/" in the
  // pattern can match.
  const char *rest = p - 1;
  char next = (c == '\\' && !has(file_pattern_noescape)) ? *p : c;
  const char *limit = has(file_pattern_pathname) ? std::strchr(n, '/') : nullptr;
  if (limit == nullptr)
    limit = n + std::strlen(n);
  bool any_start = c == '[';
  for (; n < limit; n++)
    if ((any_start || fold(*n) == fold(next)) && match(rest, n))
      return true;
  if (*limit == '/' && c == '/')
    return match(rest, limit);
  return false;
}

bool pattern_match::match(const char *p, const char *n) const
{
  for (char c; (c = *p++) != '\0'; n++) {
    switch (c) {
    case '?':
      if (*n == '\0' || slash_blocked(n) || period_blocked(n))
        return false;
      break;
    case '*':
      return match_star(p, n);
    case '[':
      p = match_set(p, n);
      if (p == nullptr)
        return false;
      break;
    case '\\':
      if (!has(file_pattern_noescape)) {
        c = *p++;
        if (c == '\0')
          return false; // nothing left to escape
      }
      [[fallthrough]];
    default:
      if (*n == '\0' || fold(c) != fold(*n))
        return false;
      break;
    }
  }
  return *n == '\0' || (has(file_pattern_leading_dir) && *n == '/');
}

} // namespace

int match_file_pattern(const char *pattern, const char *name, int flags)
{
  pattern_match matcher{name, flags};
  return matcher.match(pattern, name) ? 0 : 1;
}
