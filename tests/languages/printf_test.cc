// printf formats each conversion from a value of exactly the type it names:
// the output of each row equals the host's snprintf called with that type.

#include "languages/c_family_fixture.h"

#include "core/top/top.h"

#include <climits>
#include <cstdio>
#include <cstdint>

namespace {

using printf_test = c_family_fixture;

// Template deduction passes the argument with the type the call site gives it, so a row picks the
// conversion's type by its literal or cast. The buffer holds 127 characters and a NUL; snprintf
// cuts longer output, so rows have to stay short.
template <typename Argument> std::string host(const char *format, Argument argument)
{
  char text[128];
  std::snprintf(text, sizeof text, format, argument);
  return text;
}

TEST_F(printf_test, conversions_format_as_the_host_does_with_their_own_types)
{
  struct conversion_case {
    const char *line;
    std::string expected;
  };
  // Where the width of long matters, the expected side uses int: the rows treat %ld and %lu as
  // four bytes, while the host's long may be eight. So 4294967295 under %ld is -1, and -1 under
  // %lu is 4294967295. Narrow conversions keep the low bits: 70000 & 0xffff is 4464 for %hd, 300 &
  // 0xff is 44 for %hhu.
  const std::vector<conversion_case> cases = {
      {"printf \"%5d|\", 42", host("%5d|", 42)},
      {"printf \"%ld\", 4294967295", host("%d", -1)},
      {"printf \"%lu\", -1", host("%u", 4294967295u)},
      {"printf \"%lld\", 1ll << 40", host("%lld", 1ll << 40)},
      {"printf \"%llx\", -1ll", host("%llx", ~0ull)},
      {"printf \"%hd\", 70000", host("%hd", static_cast<short>(70000 & 0xffff))},
      {"printf \"%hhu\", 300", host("%hhu", static_cast<unsigned char>(300 & 0xff))},
      {"printf \"%-6x|\", 255", host("%-6x|", 255u)},
      {"printf \"%#o\", 8", host("%#o", 8u)},
      {"printf \"%c\", 65", host("%c", 65)},
      {"printf \"%8.3f\", 2.5", host("%8.3f", 2.5)},
      {"printf \"%E\", 1.5", host("%E", 1.5)},
      {"printf \"%Lf\", 1.5", host("%f", 1.5)},
      {"printf \"%g\", 0.0001", host("%g", 0.0001)},
      {"printf \"%p\", 16", "0x10"},
      {"printf \"100%%\\n\"", "100%\n"},
      {"printf \"%d%%\", 5", "5%"},
      {"printf \"tail %\"", "tail %"},
      {"printf \"%d and %d\\n\", 1, 2", "1 and 2\n"},
  };
  for (const conversion_case &c : cases) {
    std::string out;
    // The capture runs inside the error catcher, so a refused command leaves out empty and shows
    // its message in error, and the loop goes on to the next row.
    const std::string error = error_of([&] { out = output_of([&] { dispatch_command_line(c.line, 0); }); });
    EXPECT_EQ(error, "(no error)") << c.line;
    EXPECT_EQ(out, c.expected) << c.line;
  }
}

TEST_F(printf_test, formats_that_name_no_known_type_are_refused)
{
  struct refused_case {
    const char *line;
    const char *message;
  };
  // The fifth row has the right number of values but no comma before the 5, so it is refused for
  // syntax and not for the count.
  const std::vector<refused_case> cases = {
      {"printf", "Argument required (format-control string and values to print)."},
      {"printf 5", "Bad format string, missing '\"'."},
      {"printf \"abc", "Bad format string, non-terminated '\"'."},
      {"printf \"%d\\n\"", "Wrong number of arguments for specified format-string"},
      {"printf \"%d\\n\" 5", "Invalid argument syntax"},
      {"printf \"%n\", 1", "Format specifier `n' not supported in printf"},
      {"printf \"%*d\", 1, 2", "`*' not supported for precision or width in printf"},
      {"printf \"%ls\", 1", "Format specifier `ls' not supported in printf"},
      {"printf \"%lc\", 1", "Format specifier `lc' not supported in printf"},
      {"printf \"%k\", 1", "Format specifier `k' not supported in printf"},
      {"printf \"\\q\"", "Unrecognized escape character \\q in format string."},
  };
  for (const refused_case &c : cases)
    EXPECT_EQ(error_of([&] { dispatch_command_line(c.line, 0); }), c.message) << c.line;
}

}  // namespace
