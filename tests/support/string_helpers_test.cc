// String, path and argument-vector helpers: word splitting with quotes and
// backslashes, vector copies, base names, concatenation, wildcard matching
// (checked against the C library's fnmatch where the two agree), CPU time
// and the exit hook.

#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Checks helpers that split text into words, copy and free argument vectors, take base names, join
// strings, match wildcards, report CPU time and exit through a hook. Most tests walk a small table
// of inputs and expected results, naming the row in failure messages. This function turns an
// argument vector into a list of strings that is easy to compare; it reads up to the closing null
// pointer, so the vector itself must not be null. The tests own what the splitting, copying and
// joining helpers allocate, and free it themselves.
std::vector<std::string> words_of(char **vector)
{
  std::vector<std::string> words;
  for (char **w = vector; *w != nullptr; w++)
    words.push_back(*w);
  return words;
}

TEST(split_into_args, splits_words_with_quotes_and_backslashes)
{
  struct split_case {
    const char *text;
    std::vector<std::string> words;
  };
  // Quotes join with the text they touch, so x"y z"w is the single word "xy zw". Text without any
  // word still gives one empty word, not an empty vector, and an unclosed quote runs to the end of
  // the text.
  const split_case cases[] = {
      {"a 'b c' \"d e\" f\\ g", {"a", "b c", "d e", "f g"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"'a\\'b'", {"a'b"}}, // a backslash escapes inside single quotes too
      {"\"it's\"", {"it's"}},
      {"'say \"hi\"'", {"say \"hi\""}},
      {"'it''s'", {"its"}},
      {"x\"y z\"w", {"xy zw"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"", {""}},
      {" \t ", {""}},
      {"''", {""}},
      {"a ''", {"a", ""}},
      {"a\\", {"a"}}, // nothing left to escape
      {"\\\\", {"\\"}},
      {"'open ended", {"open ended"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}},
  };
  for (const split_case &c : cases) {
    SCOPED_TRACE(c.text);
    char **vector = split_into_args(c.text);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(words_of(vector), c.words);
    // words_of has already copied the texts, so nothing still refers to the vector here.
    free_arg_vector(vector);
  }
  EXPECT_EQ(split_into_args(nullptr), nullptr);
}

TEST(arg_vectors, copies_are_deep_and_null_stays_null)
{
  char **original = split_into_args("one two three");
  char **copy = copy_arg_vector(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(words_of(copy), words_of(original));
  // Compares addresses, not texts: each string must be a block of its own, so that both vectors
  // can be freed below.
  for (int i = 0; original[i] != nullptr; i++)
    EXPECT_NE(copy[i], original[i]);
  free_arg_vector(original);
  free_arg_vector(copy);
  EXPECT_EQ(copy_arg_vector(nullptr), nullptr);
  free_arg_vector(nullptr);
}

TEST(path_base_name, is_the_text_after_the_last_slash)
{
  struct base_case {
    const char *path;
    const char *base;
  };
  const base_case cases[] = {
      {"/usr/lib/libc.a", "libc.a"}, {"dir/", ""}, {"name", "name"}, {"/", ""}, {"", ""}, {"a//b", "b"},
  };
  for (const base_case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(path_base_name(c.path), c.base);
    // The result must point into the path that was passed in. For "dir/" that is 4 characters on,
    // at the terminating zero.
    EXPECT_EQ(path_base_name(c.path), c.path + std::strlen(c.path) - std::strlen(c.base));
    // Compares pointers, so this call too gives back a place inside the argument, and there is
    // nothing to free.
    EXPECT_EQ(path_base_name_dup(c.path), path_base_name(c.path));
  }
}

TEST(concatenation, joins_texts_in_order)
{
  // Joining nothing is allowed, though the sentinel check frowns on it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wsentinel"
#endif
  // The list of parts ends at the first null pointer, so here there are none. The result is still
  // an allocated empty string, which has to be freed.
  char *none = join_strings(nullptr);
  EXPECT_EQ(concat_total_length(nullptr), 0u);
#pragma GCC diagnostic pop
  EXPECT_STREQ(none, "");
  std::free(none);

  char *joined = join_strings("ab", "", "cde", nullptr);
  EXPECT_STREQ(joined, "abcde");
  // The old text may be one of the parts: it is freed only afterwards.
  joined = join_strings_free_old(joined, joined, "/", joined, nullptr);
  EXPECT_STREQ(joined, "abcde/abcde");
  // The call above already freed the first text, so only the new one is left to free.
  std::free(joined);

  // The total leaves out the terminating zero, so a buffer for these parts needs 6 bytes.
  EXPECT_EQ(concat_total_length("ab", "", "cde", nullptr), 5u);
  char buffer[16];
  EXPECT_EQ(concat_into_buffer(buffer, "x", "yz", nullptr), buffer);
  EXPECT_STREQ(buffer, "xyz");

  char static_buffer[16];
  // concat_into_static writes wherever this pointer leads, so it must be set before the call. It
  // is cleared again below because the array is local to this test.
  concat_static_buffer = static_buffer;
  EXPECT_EQ(concat_into_static("12", "3", nullptr), static_buffer);
  EXPECT_STREQ(static_buffer, "123");
  concat_static_buffer = nullptr;

  char *copy = strdup_or_die("copied");
  EXPECT_STREQ(copy, "copied");
  std::free(copy);
}

// The test below passes these same values to the C library's fnmatch, so they must equal its own
// flags.
constexpr int P = file_pattern_pathname;
constexpr int E = file_pattern_noescape;
constexpr int D = file_pattern_period;
constexpr int L = file_pattern_leading_dir;
constexpr int C = file_pattern_casefold;

TEST(match_file_pattern, matches_like_shell_wildcards)
{
  struct pattern_case {
    const char *pattern;
    const char *name;
    int flags;
    bool matches;
    // Rows that leave this out are also checked against fnmatch. False marks the patterns where
    // the two may differ.
    bool same_as_c_library = true;
  };
  // A traced pair: with P, "a*" fails on "ab/c" because the star stops at the slash and "/c" is
  // left over. Adding L accepts that rest, since it starts with a slash.
  const pattern_case cases[] = {
      {"*.c", "main.c", 0, true},
      {"*.c", "main.h", 0, false},
      {"*.c", ".hidden.c", D, false},
      {"*.c", ".hidden.c", 0, true},
      {"?x", ".x", D, false},
      {"[.]x", ".x", D, false},
      {".*", ".x", D, true},
      {"a?c", "abc", 0, true},
      {"a?c", "ac", 0, false},
      {"a?c", "a/c", P, false},
      {"a*", "a/b/c", 0, true},
      // In path names a "*" stops at "/", at the end of the pattern too.
      {"a*", "ab/c", P, false},
      {"a*c", "ab/c", P, false},
      {"a*/c", "ab/c", P, true},
      {"*/*", "dir/.hidden", P | D, false},
      {"*/.*", "dir/.hidden", P | D, true},
      {"a*", "ab/c", P | L, true},
      {"ab", "ab/c", L, true},
      {"ab", "ab/c", 0, false},
      {"a**?b", "axyb", 0, true},
      {"*??", "a", 0, false},
      {"*", "", 0, true},
      {"?", "", 0, false},
      {"[abc]", "b", 0, true},
      {"[a-c]x", "bx", 0, true},
      {"[!a-c]", "b", 0, false},
      {"[^a-c]", "d", 0, true},
      {"[]a]", "]", 0, true},
      {"[a-]", "-", 0, true},
      {"[\\]]", "]", 0, true},
      {"[!/]", "/", P, false},
      {"[a/]", "a", P, false, false}, // a set naming "/" never matches in path names
      {"[ab", "[ab", 0, false, false}, // a set without "]" matches nothing
      {"[ab", "a", 0, false},
      {"\\*", "*", 0, true},
      {"\\*", "x", 0, false},
      {"\\*", "*", E, false},
      {"\\*", "\\x", E, true},
      {"\\x", "\\x", E, true},
      {"a\\", "a", 0, false},  // a backslash with nothing to escape
      {"a\\", "a\\", 0, false},
      {"[a\\", "a", 0, false},
      {"ABC", "abc", C, true},
      {"[A-C]*", "beta", C, true},
      {"abc", "ABC", 0, false},
      {"*.[ch]", "x.h", 0, true},
      {"*[0-9]", "file7", 0, true},
  };
  for (const pattern_case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name + " flags " + std::to_string(c.flags));
    // The result is 0 for a match and 1 for none, as with a shell command.
    EXPECT_EQ(match_file_pattern(c.pattern, c.name, c.flags), c.matches ? 0 : 1);
    if (c.same_as_c_library) {
      EXPECT_EQ(fnmatch(c.pattern, c.name, c.flags) == 0, c.matches) << "the C library disagrees";
    }
  }
}

TEST(process_cpu_time_us, is_user_plus_system_time_in_microseconds)
{
  // Volatile forces each addition to be carried out, so the loop really uses CPU time and the
  // first reading comes out above zero.
  volatile unsigned long sink = 0;
  for (unsigned long i = 0; i < 20000000; i++)
    sink = sink + i;
  long before = process_cpu_time_us();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // Seconds are scaled before the microseconds are added: 1 s and 200000 us of user time with
  // 50000 us of system time make 1250000.
  long direct = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
                usage.ru_stime.tv_usec;
  long after = process_cpu_time_us();
  EXPECT_GT(before, 0);
  // CPU time never runs backward, so a reading in the same unit taken between two calls must lie
  // between their results.
  EXPECT_LE(before, direct);
  EXPECT_LE(direct, after);
}

TEST(exit_with_cleanup_death, runs_the_hook_then_exits_with_the_status)
{
  // The statement runs in a child process, whose exit status and error output are checked. The
  // hook is set only in that child, so the second check below runs without it.
  EXPECT_EXIT(
      {
        exit_cleanup_hook = [] { std::fputs("cleaned up\n", stderr); };
        exit_with_cleanup(3);
      },
      ::testing::ExitedWithCode(3), "cleaned up");
  EXPECT_EXIT(exit_with_cleanup(4), ::testing::ExitedWithCode(4), "");
}

} // namespace
