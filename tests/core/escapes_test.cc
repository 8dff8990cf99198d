// C escapes: characters printed the way a C literal shows them (with and
// without "sevenbit-strings"), escapes decoded into target characters and
// their errors, and the escaped trace of target traffic.

#include "core/pager.h"

#include "charset_fixture.h"
#include "core/charset.h"
#include "core/ui_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using EscapesTest = charset_fixture;

// The printer takes the quote as an argument but reads the seven-bit setting from a global, so one
// character can print differently under the same arguments. Only the quote in use gets a
// backslash: a double quote inside single quotes prints bare.
TEST_F(EscapesTest, PrintCharEscaped)
{
  struct char_case {
    int c;
    int sevenbit;
    int quote;
    std::string expected;
  };
  // Octal output always has three digits: 0xA9 is 169, or 2*64 + 5*8 + 1, hence \251. The pair 159
  // and 160 marks the upper edge of the range that stays octal even with seven-bit output off. In
  // the last case -0x57 is -87, and adding 256 gives 169 again.
  const std::vector<char_case> cases = {
      {'a', 0, '"', "a"},
      {0xA9, 0, '"', "\xA9"},
      {0xA9, 1, '"', "\\251"},
      {0x85, 0, '"', "\\205"},
      {0x85, 1, '"', "\\205"},
      {11, 0, '"', "\\013"},
      {0, 0, '"', "\\000"},
      {127, 0, '"', "\\177"},
      {159, 0, '"', "\\237"},
      {160, 0, '"', "\xA0"},
      {'\a', 0, '"', "\\a"},
      {'\b', 0, '"', "\\b"},
      {'\t', 0, '"', "\\t"},
      {'\n', 0, '"', "\\n"},
      {'\f', 0, '"', "\\f"},
      {'\r', 0, '"', "\\r"},
      {27, 0, '"', "\\e"},
      {'"', 0, '"', "\\\""},
      {'"', 0, '\'', "\""},
      {'\'', 0, '\'', "\\'"},
      {'\\', 0, '"', "\\\\"},
      {-0x57, 0, '"', "\xA9"}, // a signed char holding 0xA9
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "c=" << c.c << " sevenbit=" << c.sevenbit);
    sevenbit_strings = c.sevenbit;
    // Output accumulates across calls, so without this each comparison would also see the earlier
    // cases.
    clear_captured();
    print_char_escaped(c.c, stream_fputs, print_raw_to, out_stream, c.quote);
    EXPECT_EQ(captured_out(), c.expected);
  }
}

TEST_F(EscapesTest, StringsAndBuffers)
{
  // There is no terminator here; the explicit length of 4 makes the embedded null print as \000
  // instead of ending the text.
  const char bytes[] = {'a', '\0', '"', '\n'};
  print_buffer_escaped_raw(bytes, 4, '"', out_stream);
  stream_fputs("|", out_stream);
  print_string_escaped_raw("x\"y\\", '"', out_stream);
  stream_fputs("|", out_stream);
  print_string_escaped_paged("tab\there", '"', out_stream);
  EXPECT_EQ(captured_out(), "a\\000\\\"\\n|x\\\"y\\\\|tab\\there");
}

// The decoder gets the address of a cursor placed just after the backslash and moves it past what
// it used, so value and distance are both checked.
TEST_F(EscapesTest, DecodeBackslashEscape)
{
  struct decode_case {
    std::string text; // what follows the backslash
    int expected;
    int consumed;
  };
  // At most three octal digits are taken: "1019" gives 64 + 1 = 65 and leaves the 9, while "08"
  // stops at the 8. "777" stays 511, not cut to a byte. Empty text gives 0 without stepping over
  // the terminator, and an escaped newline gives -2. In "^\\101" the nested escape yields A, whose
  // control character is 1, after 1 + 1 + 3 characters.
  const std::vector<decode_case> cases = {
      {"101", 65, 3},
      {"1019", 65, 3},
      {"7", 7, 1},
      {"08", 0, 1},
      {"777", 511, 3},
      {"n", '\n', 1},
      {"t", '\t', 1},
      {"a", '\a', 1},
      {"e", 27, 1},
      {"\\", '\\', 1},
      {"q", 'q', 1},
      {"\"", '"', 1},
      {"", 0, 0},
      {"\n", -2, 1},
      {"^A", 1, 2},
      {"^a", 1, 2},
      {"^[", 27, 2},
      {"^?", 127, 2},
      {"^\\101", 1, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const char *cursor = c.text.c_str();
    EXPECT_EQ(decode_backslash_escape(&cursor), c.expected);
    EXPECT_EQ(cursor - c.text.c_str(), c.consumed);
  }
}

TEST_F(EscapesTest, DecodeErrors)
{
  struct error_case {
    const char *name;
    const char *host;
    const char *target;
    std::string text;
    std::string message;
    int consumed; // where the cursor may be left; -1 when it does not matter
  };
  const std::vector<error_case> cases = {
      {"a caret at the end of the text", "iso-8859-1", "iso-8859-1", "^",
       "There is no control character `\\^' in the `iso-8859-1' character set.", 1},
      {"a caret before a nested line continuation", "iso-8859-1", "iso-8859-1", "^\\\n",
       "There is no control character `\\^\\\n' in the `iso-8859-1' character set.", -1},
      {"a character the target lacks", "iso-8859-1", "ascii", "\xE9",
       "The escape sequence `\xE9' is equivalent to plain `\xE9', which has no equivalent\n"
       "in the `ascii' character set.",
       -1},
      {"a control of a character the target lacks", "iso-8859-1", "ascii", "^\xE9",
       "There is no control character `\\^\xE9' in the `ascii' character set.", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The character sets must be chosen before decoding, since they decide whether 0xE9 has an
    // equivalent and which name the message carries.
    select(c.host, c.target);
    const char *cursor = c.text.c_str();
    // The cursor is captured by reference, so its position can still be examined after the error
    // has been caught.
    EXPECT_EQ(catch_kind([&] { decode_backslash_escape(&cursor); }), RETURN_ERROR);
    EXPECT_EQ(last_error(), c.message);
    if (c.consumed >= 0) {
      EXPECT_EQ(cursor - c.text.c_str(), c.consumed) << "the cursor must stay within the text";
    }
  }
}

TEST_F(EscapesTest, TraceEscaped)
{
  struct trace_call {
    const char *prefix;
    const char *text;
    const char *suffix;
  };
  // One session of traffic; the trace keeps state from call to call.
  const std::vector<trace_call> calls = {
      {"Sending ", "abc\n", ""},
      {"Got ", "x\x01", "|"},
      {"Got ", "y\\", "|"},
      {"Sent ", "z\n", "!"},
      {"R ", "a\r", ""},
      {"R ", "b\t\v\b\f\n", ""},
  };
  // The trace is written to the log stream, so it is pointed at the captured output for the calls
  // and put back before the check.
  ui_file *saved_log = log_stream;
  log_stream = out_stream;
  for (const auto &call : calls)
    print_trace_escaped(call.prefix, call.text, call.suffix);
  log_stream = saved_log;
  // Calls with the same prefix continue an open line, so the two "Got " texts join and their
  // suffix appears once, when the "Sent " prefix closes the line. A carriage return followed by
  // anything but a newline also ends the line, which splits the "R " calls.
  EXPECT_EQ(captured_out(), "Sending abc\\n\n"
                            "Got x\\x01y\\\\|\n"
                            "Sent z\\n!\n"
                            "R a\\r\n"
                            "R b\\t\\v\\b\\f\\n\n");
}

} // namespace
