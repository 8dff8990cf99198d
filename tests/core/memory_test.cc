// Checked allocation, counted copies, whole-buffer reads, name comparisons,
// the format cells, address parsing, file names and the CRC-32.

#include "core/memory.h"

#include "core/errors.h"
#include "core/capture_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(CheckedAllocation, ZeroSizesGiveNull)
{
  EXPECT_EQ(alloc_or_die(0), nullptr);
  EXPECT_EQ(calloc_or_die(0, 8), nullptr);
  // A zero in either factor gives null, so null from these functions means an empty request;
  // exhaustion is raised as an error instead.
  EXPECT_EQ(calloc_or_die(8, 0), nullptr);
  // Shrinking to 0 frees the block (the leak checker would see it kept).
  void *block = alloc_or_die(32);
  EXPECT_EQ(realloc_or_die(block, 0), nullptr);
  EXPECT_EQ(realloc_or_die(nullptr, 0), nullptr);
}

TEST(CheckedAllocation, ReallocOfNullAllocatesAndKeepsContents)
{
  // With a null block realloc acts as a plain allocation. The four bytes copied include the
  // terminator, so the text can still be compared as a string after the block has grown and
  // perhaps moved.
  char *block = static_cast<char *>(realloc_or_die(nullptr, 4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char *>(realloc_or_die(block, 4096));
  EXPECT_STREQ(block, "abc");
  free_if_set(block);
  free_if_set(nullptr);
  // 16 elements of 4 bytes make the 64 zero bytes checked below.
  auto *zeros = static_cast<unsigned char *>(calloc_or_die(16, 4));
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(zeros[i], 0) << i;
  std::free(zeros);
}

using CheckedAllocationFailure = capture_fixture;

TEST_F(CheckedAllocationFailure, ExhaustionIsAnInternalError)
{
  struct exhaustion_case {
    const char *what;
    void *(*attempt)();
    const char *message;
  };
  // The product of SIZE_MAX / 2 and 4 does not fit in size_t, so it has to be refused before it
  // wraps round, and the message names no size. The other message spells out SIZE_MAX / 2 in
  // decimal, which ties it to a 64-bit size_t.
  std::vector<exhaustion_case> cases = {
      {"calloc product overflows", [] { return calloc_or_die(SIZE_MAX / 2, 4); },
       "virtual memory exhausted."},
  };
  // The address sanitizer's allocator stops the process on a request this
  // large instead of failing it.
  if (!running_under_address_sanitizer())
    cases.push_back({"huge malloc", [] { return alloc_or_die(SIZE_MAX / 2); },
                     "virtual memory exhausted: can't allocate 9223372036854775807 bytes."});
  for (const auto &c : cases) {
    // Both messages begin alike, so text left from the previous case could satisfy this one's
    // search.
    clear_captured();
    int kind = catch_kind([&] { c.attempt(); });
    EXPECT_EQ(kind, RETURN_ERROR) << c.what;
    EXPECT_NE(captured_err().find(c.message), std::string::npos) << c.what << ": " << captured_err();
    EXPECT_NE(captured_err().find("internal-error: "), std::string::npos) << c.what;
  }
}

TEST(FormatAlloc, FormatsIntoFreshText)
{
  char *text = nullptr;
  // The result is the length without the terminator, four for "x-42"; the text belongs to the
  // caller.
  EXPECT_EQ(format_alloc(&text, "%s-%d", "x", 42), 4);
  EXPECT_STREQ(text, "x-42");
  std::free(text);
  EXPECT_EQ(format_string("%05u|%s", 7u, ""), "00007|");
}

TEST(CountedCopies, CopyExactlyCountBytes)
{
  char *copy = copy_counted_string("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  std::free(copy);
  // A count of 0 still gives an allocated empty string, unlike an allocation of size 0, which
  // gives null.
  copy = copy_counted_string("", 0);
  EXPECT_STREQ(copy, "");
  std::free(copy);
  copy = domain_copy_string(nullptr, "whole text");
  EXPECT_STREQ(copy, "whole text");
  std::free(copy);
}

TEST(ReadAllBytes, StopsAtEndOfFileOrCount)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "0123456789", 10), 10);
  char buffer[16] = {};
  // Reading stops once the count is reached and leaves the other six bytes in the pipe.
  EXPECT_EQ(read_all_bytes(fds[0], buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // The write end must be closed before asking for 16 bytes: with only six left, the read would
  // otherwise wait for more instead of seeing the end of the file.
  close(fds[1]);
  EXPECT_EQ(read_all_bytes(fds[0], buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(read_all_bytes(fds[0], buffer, sizeof buffer), 0);
  close(fds[0]);
  // A read from the closed descriptor fails, and the failure comes back as a negative result,
  // distinct from the 0 at end of file.
  EXPECT_LT(read_all_bytes(fds[0], buffer, sizeof buffer), 0);
}

// The texts are heap copies so that a walk past a terminator is caught.
struct name_pair {
  const char *name;
  const char *other;
};

TEST(NamesMatchIgnoringSpaces, Table)
{
  struct match_case {
    const char *name;
    const char *pattern;
    int expected;
  };
  // 0 means a match. The rule is one-sided: a name may carry a parameter list the pattern lacks,
  // so "foo(int)" matches "foo", but not the other way round. An empty pattern matches only a name
  // with nothing before its parenthesis: "(int)" does, "foo" does not.
  const std::vector<match_case> cases = {
      {"foo", "foo", 0},
      {"foo(int)", "foo", 0},
      {"foo", "foo(int)", 1},
      {"foo(int, char)", "foo ( int,char )", 0},
      {"a b c", "abc", 0},
      {"foo ", "foo ", 0},
      {"foo  \t", "foo \t ", 0},
      {"foobar", "foo", 1},
      {"foo", "foobar", 1},
      {"foo::bar(int)", "foo::bar", 0},
      {"foo", "", 1},
      {"", "", 0},
      {"(int)", "", 0},
  };
  for (const auto &c : cases) {
    char *name = strdup(c.name);
    char *pattern = strdup(c.pattern);
    EXPECT_EQ(names_match_ignoring_spaces(name, pattern), c.expected)
        << "\"" << c.name << "\" against \"" << c.pattern << "\"";
    std::free(name);
    std::free(pattern);
  }
}

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size.
int sign(int value)
{
  return (value > 0) - (value < 0);
}

TEST(CompareNamesIgnoringSpaces, OrdersParameterListsAfterTheEnd)
{
  struct order_case {
    const char *name;
    const char *other;
    int expected_sign;
  };
  // Unlike the match above, a parameter list counts here: "foo" sorts before "foo(int)", and that
  // before "fooa" and other longer names, in whichever order the two are passed.
  const std::vector<order_case> cases = {
      {"foo", "foo", 0},
      {"f o o", "foo", 0},
      {"foo ", "foo ", 0},
      {"foo", "foo(int)", -1},
      {"foo(int)", "foo", 1},
      {"foo(int)", "fooa", -1},
      {"fooa", "foo(int)", 1},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"foo", "foobar", -1},
  };
  for (const auto &c : cases) {
    char *name = strdup(c.name);
    char *other = strdup(c.other);
    EXPECT_EQ(sign(compare_names_ignoring_spaces(name, other)), c.expected_sign)
        << "\"" << c.name << "\" vs \"" << c.other << "\"";
    std::free(name);
    std::free(other);
  }
}

// Sorted tables need an order that agrees with itself both ways round,
// also for names with bytes above 127 and names that are prefixes of others.
TEST(CompareNamesIgnoringSpaces, IsAntisymmetric)
{
  // The bytes 0xe9 are negative where char is signed, so comparing them signed in one place and
  // unsigned in another would break the symmetry. Each name also meets itself, where only a result
  // of 0 equals its own negation.
  const std::vector<std::string> names = {"", "a", "ab", "a(int)", "a b", "\xe9t\xe9", "a\xe9",
                                          "(", "zz", "a(", "A"};
  for (const auto &x : names)
    for (const auto &y : names)
      EXPECT_EQ(sign(compare_names_ignoring_spaces(x.c_str(), y.c_str())),
                -sign(compare_names_ignoring_spaces(y.c_str(), x.c_str())))
          << "\"" << x << "\" vs \"" << y << "\"";
}

TEST(TextTests, EqualityAndPrefix)
{
  // These give 1 for yes, the opposite of strcmp's convention. The empty text is a prefix of a
  // non-null text, while a null on either side gives 0.
  EXPECT_EQ(strings_equal("abc", "abc"), 1);
  EXPECT_EQ(strings_equal("abc", "abd"), 0);
  EXPECT_EQ(is_prefix_of("ab", "abc"), 1);
  EXPECT_EQ(is_prefix_of("", "abc"), 1);
  EXPECT_EQ(is_prefix_of("abcd", "abc"), 0);
  EXPECT_EQ(is_prefix_of(nullptr, "abc"), 0);
  EXPECT_EQ(is_prefix_of("a", nullptr), 0);
}

TEST(FormatCells, SeventeenthCallReusesTheFirstCell)
{
  std::vector<char *> cells;
  // The results live in a ring of 16 static cells. Calls 0 to 15 get distinct cells and call 16
  // gets the cell of call 0, so a result has to be used or copied before 16 further calls.
  for (int i = 0; i < 17; i++)
    cells.push_back(decimal_unsigned(static_cast<core_addr>(i)));
  EXPECT_EQ(cells[16], cells[0]);
  EXPECT_EQ(std::set<char *>(cells.begin(), cells.begin() + 16).size(), 16u);
}

// A formatter that builds on another one must still take a single cell,
// or its result would not survive the promised 15 further calls.
TEST(FormatCells, EachFormatterTakesOneCell)
{
  char *padded = hex_padded_0x(0x1234);
  char *shortened = hex_short_0x(0xbeef);
  // Two hex calls and these 14 make 16, which just fills the ring. Had either hex formatter taken
  // a second cell, the last call would have overwritten the padded text.
  for (int i = 0; i < 14; i++)
    decimal_signed(-i);
  EXPECT_STREQ(padded, "0x00001234");
  EXPECT_STREQ(shortened, "0xbeef");
}

TEST(FormatCells, DecimalEdgeValues)
{
  struct decimal_case {
    std::uint64_t value;
    const char *prefix;
    const char *expected;
  };
  // The values sit around powers of ten, where inner zeros are easily lost: 1000000001 has to keep
  // its eight. The last one is the largest 64-bit value, with 20 digits.
  const std::vector<decimal_case> cases = {
      {0, "", "0"},
      {999999999, "", "999999999"},
      {1000000000, "", "1000000000"},
      {1000000001, "+", "+1000000001"},
      {1000000000000000000ull, "", "1000000000000000000"},
      {18446744073709551615ull, "", "18446744073709551615"},
  };
  for (const auto &c : cases) {
    char cell[format_cell_size];
    EXPECT_STREQ(format_decimal_u64(cell, c.prefix, c.value), c.expected) << c.expected;
  }
  EXPECT_STREQ(decimal_signed(-5), "-5");
  // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so it cannot be had by
  // plain signed negation.
  EXPECT_STREQ(decimal_signed(INT64_MIN), "-9223372036854775808");
  EXPECT_STREQ(decimal_signed(INT64_MAX), "9223372036854775807");
  EXPECT_STREQ(decimal_unsigned(0xffffffffu), "4294967295");
}

TEST(FormatCells, LongPrefixIsTruncatedToTheCell)
{
  // Eight spare bytes filled with 'X' make a write past the cell visible. The text may take
  // format_cell_size - 1 characters plus its terminator, so the byte right after the cell must
  // still be 'X'.
  char cell[format_cell_size + 8];
  std::memset(cell, 'X', sizeof cell);
  format_decimal_u64(cell, "a prefix much longer than the cell: ", 12345);
  EXPECT_EQ(std::strlen(cell), static_cast<std::size_t>(format_cell_size - 1));
  EXPECT_EQ(cell[format_cell_size], 'X');
}

TEST(FormatCells, HexForms)
{
  struct hex_case {
    std::uint64_t value;
    int size;
    const char *padded;
    const char *shortened;
  };
  // The size is in bytes, two digits each, and higher bits are dropped: 0x12345 in 2 bytes gives
  // "2345", and 0x100000000 in 4 bytes gives all zeros, shortened to a single "0". A size of 3 is
  // treated like 8.
  const std::vector<hex_case> cases = {
      {0x12345, 2, "2345", "2345"},
      {0xf, 2, "000f", "f"},
      {0x1f, 4, "0000001f", "1f"},
      {0x100000000ull, 4, "00000000", "0"},
      {0x100000000ull, 8, "0000000100000000", "100000000"},
      {0xabc, 8, "0000000000000abc", "abc"},
      {0xdeadbeef00000001ull, 8, "deadbeef00000001", "deadbeef00000001"},
      {0x100000000ull, 3, "0000000100000000", "100000000"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(hex_padded(c.value, c.size), c.padded) << c.padded;
    EXPECT_STREQ(hex_short(c.value, c.size), c.shortened) << c.shortened;
  }
}

TEST(FormatCells, AddressesUseTheArchitectureWidth)
{
  // Eight digits mean 32-bit addresses. The sample value has seven, so the padded form gains one
  // zero.
  EXPECT_EQ(address_hex_digits(), 8);
  EXPECT_STREQ(address_hex_padded(0x8048000), "08048000");
  EXPECT_STREQ(address_hex_short(0x8048000), "8048000");
}

TEST(ParseAddressText, ValidTexts)
{
  struct parse_case {
    const char *text;
    core_addr expected;
  };
  // Hex needs a 0x or 0X prefix; anything else is read as decimal. Having no digits is accepted
  // and gives 0, both for the empty text and for a bare "0x".
  const std::vector<parse_case> cases = {
      {"0x1F", 31}, {"0X1f", 31}, {"0x", 0},          {"", 0},
      {"0", 0},     {"1234", 1234}, {"0xDeadBeef", 0xdeadbeef}, {"4294967295", 0xffffffff},
  };
  for (const auto &c : cases)
    EXPECT_EQ(parse_address_text(c.text), c.expected) << c.text;
}

using ParseAddressFailure = capture_fixture;

TEST_F(ParseAddressFailure, MalformedTextIsAnInternalError)
{
  struct bad_case {
    const char *text;
    const char *message;
  };
  // The prefix decides which message is raised: "12a" is bad decimal although its digits would do
  // for hex. Signs and inner spaces are refused too.
  const std::vector<bad_case> cases = {
      {"12a", "invalid decimal"}, {"0x1g", "invalid hex"}, {"-1", "invalid decimal"},
      {"0x 1", "invalid hex"},
  };
  for (const auto &c : cases) {
    clear_captured();
    EXPECT_EQ(catch_kind([&] { parse_address_text(c.text); }), RETURN_ERROR) << c.text;
    EXPECT_NE(captured_err().find(std::string("internal-error: ") + c.message), std::string::npos)
        << c.text << ": " << captured_err();
  }
}

class FileNames : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/wyr-file-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FileNames, DirectoryPartIsResolvedAndBaseKept)
{
  // The expected directory is made canonical as well, since the temporary directory may itself be
  // reached through a symbolic link.
  std::string real_dir = std::filesystem::canonical(dir / "real").string();
  EXPECT_EQ(absolute_file_name((dir / "link" / "source.c").c_str()), real_dir + "/source.c");
  EXPECT_EQ(absolute_file_name((dir / "link" / ".." / "real" / "x.h").c_str()), real_dir + "/x.h");
  // Here the last component is resolved too, whereas absolute_file_name resolves only the
  // directory part and keeps the base name, which need not exist.
  EXPECT_EQ(resolved_path_copy((dir / "link").c_str()), real_dir);
}

TEST(FileNamesPlain, NamesWithoutResolvableDirectory)
{
  // A name without a slash comes back as it is, with no working directory put in front, and
  // backslashes do not count as separators. "/etc" has the root as its directory and must not gain
  // a second slash; a directory that cannot be resolved leaves the name unchanged.
  EXPECT_EQ(absolute_file_name("plain.c"), "plain.c");
  EXPECT_EQ(absolute_file_name("dir\\with\\backslashes.c"), "dir\\with\\backslashes.c");
  EXPECT_EQ(absolute_file_name("/etc"), "/etc");
  EXPECT_EQ(absolute_file_name("/no-such-dir-for-wyr/x.c"), "/no-such-dir-for-wyr/x.c");
  EXPECT_EQ(resolved_path_copy("/no-such-dir-for-wyr"), "/no-such-dir-for-wyr");
}

TEST(Crc32, KnownValuesAndContinuation)
{
  const char digits[] = "123456789";
  EXPECT_EQ(crc32_update(0, digits, 9), 0xCBF43926u);
  // A running CRC is continued by passing the previous result as the start value, with no
  // adjustment by the caller: four digits and then five give the same value as all nine. The
  // length leaves out the array's terminator.
  EXPECT_EQ(crc32_update(crc32_update(0, digits, 4), digits + 4, 5), 0xCBF43926u);
  // No bytes leave the start value as it was, whereas four zero bytes do change it.
  EXPECT_EQ(crc32_update(0, digits, 0), 0u);
  const unsigned char zeros[4] = {};
  EXPECT_EQ(crc32_update(0, zeros, 4), 0x2144DF1Cu);
}

} // namespace
