// The regex engine against the C library's regcomp/regexec on a generated
// 10 MB C-like text, searched line by line: apropos-style patterns (words,
// case ignored) through the POSIX-style interface, and source-search-style
// patterns (anchored names, bracket lists, intervals, alternation) through
// the static interface under the grep preset.  Each pattern is compiled
// once; both engines must count the same matching lines.

#include "support/regex.h"

#include <regex.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds lines until their sizes reach the requested total. The fixed seed gives the same text on
// each run with a given build, so timings and match counts can be compared between runs.
std::vector<std::string> c_like_lines(std::size_t bytes)
{
  static const char *const words[] = {
    "frame", "symbol", "breakpoint", "value", "type", "target", "buffer", "count", "index",
    "next", "print", "read", "write", "line", "name", "list", "entry", "table", "state", "info",
  };
  static const char *const types[] = {"int", "char *", "struct frame_info *", "unsigned long",
                                      "static int", "const char *", "void"};
  std::mt19937 random(42);
  // The result runs from 0 to n - 1, both included, so the literals 20 and 7 passed below must
  // equal the lengths of the two arrays and change with them.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto word = [&] { return std::string(words[pick(20)]); };
  auto name = [&] {
    std::string text = word();
    // Adds zero to two further words, giving names such as "frame" or "frame_info_table".
    for (int parts = pick(3); parts > 0; parts--) {
      text += '_';
      text += word();
    }
    return text;
  };
  std::vector<std::string> lines;
  std::size_t total = 0;
  while (total < bytes) {
    std::string line;
    // Cases 0 to 6 each take one draw in ten; the default takes 7, 8 and 9, so assignments make up
    // about three lines in ten.
    switch (pick(10)) {
    case 0:
      line = std::string(types[pick(7)]) + " " + name() + " (" + types[pick(7)] + " " + word() + ")";
      break;
    case 1:
      line = "#define " + name() + "_MAX " + std::to_string(pick(100000));
      break;
    case 2:
      line = "  /* " + word() + " the " + word() + " of the " + name() + ".  */";
      break;
    case 3:
      line = "  if (" + name() + " == " + std::to_string(pick(1000)) + ")";
      break;
    case 4:
      line = "  while (" + word() + "->" + name() + " != NULL)";
      break;
    case 5:
      line = "{";
      break;
    case 6:
      line = "}";
      break;
    default:
      line = std::string(pick(3) * 2 + 2, ' ') + name() + " = " + name() + " (" + word() + ", 0x"
        + std::to_string(pick(0xffff)) + ");";
      break;
    }
    // The extra 1 stands for the newline, which the stored line does not hold. The size must be
    // read before the move on the next line empties the string.
    total += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

using bench_clock = std::chrono::steady_clock;

double elapsed_ms(bench_clock::time_point since)
{
  return std::chrono::duration<double, std::milli>(bench_clock::now() - since).count();
}

struct row {
  const char *kind;
  std::string pattern;
  double ours_ms;
  double theirs_ms;
  long ours_count;
  long theirs_count;
};

// Both engines get the same flags and lines. Compiling and freeing stay outside the timed loops,
// so the times cover matching only.
row apropos_style(const std::vector<std::string> &lines, const std::string &pattern)
{
  row result{"apropos", pattern, 0, 0, 0, 0};
  regex_pattern ours;
  if (posix_regex_compile(ours, pattern.c_str(), REG_ICASE | REG_NOSUB) != 0)
    return result;
  auto start = bench_clock::now();
  // Zero means a match, so the comparison adds 1 per matching line, however often the pattern
  // occurs in it.
  for (const std::string &line : lines)
    result.ours_count += posix_regex_execute(ours, line.c_str(), 0, nullptr, 0) == 0;
  result.ours_ms = elapsed_ms(start);
  posix_regex_free(ours);

  regex_t theirs;
  if (regcomp(&theirs, pattern.c_str(), REG_ICASE | REG_NOSUB) != 0)
    return result;
  start = bench_clock::now();
  for (const std::string &line : lines)
    result.theirs_count += regexec(&theirs, line.c_str(), 0, nullptr, 0) == 0;
  result.theirs_ms = elapsed_ms(start);
  regfree(&theirs);
  return result;
}

// The grep preset and POSIX basic read these patterns alike.
row source_search_style(const std::vector<std::string> &lines, const std::string &pattern)
{
  row result{"search", pattern, 0, 0, 0, 0};
  // The syntax is a global setting that the compile reads. It is put back before the error is
  // looked at, so a failed compile leaves it restored too.
  regex_syntax_bits previous = regex_select_syntax(SYN_GREP);
  const char *error = regex_compile_static(pattern.c_str());
  regex_select_syntax(previous);
  if (error)
    return result;
  auto start = bench_clock::now();
  // The call takes no pattern: it uses the one last compiled, so no other static compile may come
  // between. Its result is added as is, so the count relies on 1 for a match and 0 for none.
  for (const std::string &line : lines)
    result.ours_count += regex_exec_static(line.c_str());
  result.ours_ms = elapsed_ms(start);

  regex_t theirs;
  if (regcomp(&theirs, pattern.c_str(), REG_NOSUB) != 0)
    return result;
  start = bench_clock::now();
  for (const std::string &line : lines)
    result.theirs_count += regexec(&theirs, line.c_str(), 0, nullptr, 0) == 0;
  result.theirs_ms = elapsed_ms(start);
  regfree(&theirs);
  return result;
}

}  // namespace

int main()
{
  std::vector<std::string> lines = c_like_lines(10 << 20);
  std::printf("%zu lines\n", lines.size());
  std::vector<row> rows;
  // "Frame" and "WRITE" match only because case is ignored, while "symbol table" and "dont-repeat"
  // never occur in the text and time a search that always fails.
  for (const char *pattern : {"breakpoint", "Frame", "symbol table", "WRITE", "dont-repeat"})
    rows.push_back(apropos_style(lines, pattern));
  // In this syntax a bare parenthesis or brace is literal and the backslashed one is an operator.
  // The pattern starting with x accepts "0x123)" but not "0x1234)", where a digit follows the
  // third.
  for (const char *pattern : {"^static", "^[a-z_]*_info (", "[0-9]\\{4,5\\}", "if\\|while",
                              "^[[:space:]]*#define [A-Za-z_]*_MAX", "frame_[a-z]*_entry",
                              "x[0-9a-f]\\{3\\}[^0-9]", "\\(read\\|write\\)_line"})
    rows.push_back(source_search_style(lines, pattern));

  bool agree = true;
  double ours_total = 0;
  double theirs_total = 0;
  std::printf("%-8s %-40s %10s %10s %7s %9s\n", "kind", "pattern", "ours ms", "libc ms", "ratio",
              "matches");
  for (const row &r : rows) {
    // A zero libc time prints a ratio of 0.0 instead of dividing by it.
    std::printf("%-8s %-40s %10.1f %10.1f %7.2f %9ld%s\n", r.kind, r.pattern.c_str(), r.ours_ms,
                r.theirs_ms, r.theirs_ms > 0 ? r.ours_ms / r.theirs_ms : 0.0, r.ours_count,
                r.ours_count == r.theirs_count ? "" : "  DIFFERENT");
    // One differing row keeps this false to the end, yet the remaining rows are still printed.
    agree = agree && r.ours_count == r.theirs_count;
    ours_total += r.ours_ms;
    theirs_total += r.theirs_ms;
  }
  // This is the ratio of the sums, so slow patterns weigh more: rows of 10/5 and 1/1 ms give 11/6,
  // or 1.83, not the mean 1.5.
  std::printf("total: ours %.1f ms, libc %.1f ms, ratio %.2f\n", ours_total, theirs_total,
              ours_total / theirs_total);
  return agree ? 0 : 1;
}
