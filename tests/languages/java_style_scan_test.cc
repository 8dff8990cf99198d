// The literal scanner the Java and Pascal lexers share: where numbers end
// and whether they float, strings with their escapes decoded, quoted
// characters and quoted names, and each caller's own error texts.

#include "languages/c_family_fixture.h"

#include "languages/java_style_scan.h"

#include <string>
#include <vector>

namespace {

// Runs the number, string and quote scanners over tables of text and compares the part taken, the
// decoded value and the error raised. Numbers need no fixture; strings and quotes go through
// error_of, which returns the error's text, or "(no error)" when the call finishes. The two
// message sets differ only in the final full stop, so a comparison shows whose texts the scanner
// raised.
constexpr java_style_messages plain_messages = {
    "Unterminated string in expression", "Empty character constant",
    "Invalid character constant", "Unmatched single quote"};
constexpr java_style_messages period_messages = {
    "Unterminated string in expression.", "Empty character constant.",
    "Invalid character constant.", "Unmatched single quote."};

struct number_case {
  const char *text;
  int radix;
  const char *token;  // the part the scanner takes
  bool is_float;
};

// A second point ends a number but letters do not: "1.2.3" gives "1.2", while "1.5q " gives "1.5q"
// with the letter included.
constexpr number_case number_cases[] = {
    {"17+1", 10, "17", false},
    {"1.5*2", 10, "1.5", true},
    {".5)", 10, ".5", true},
    {"1.2.3", 10, "1.2", true},
    {"1e10 ", 10, "1e10", true},
    {"1e-5-1", 10, "1e-5", true},
    {"1E+5", 10, "1E+5", true},
    {"1e5e6", 10, "1e5e6", true},    // letters run on; the conversion refuses it
    {"2-3", 10, "2", false},         // no exponent: the minus is an operator
    {"1e5-1", 16, "1e5", false},     // in hexadecimal, e is a digit
    {"0x1e-1", 10, "0x1e", false},   // and so after 0x
    {"0t1e5", 16, "0t1e5", true},    // 0t turns hexadecimal off again
    {"0D1E-2", 16, "0D1E-2", true},
    {"1.5q ", 10, "1.5q", true},
    {"10L,", 10, "10L", false},
    {"0", 10, "0", false},
    {"1.", 10, "1.", true},
};

TEST(java_style_scan, numbers_end_where_their_letters_digits_point_and_exponent_end)
{
  for (const number_case &row : number_cases) {
    scanned_number number = scan_java_style_number(row.text, row.radix);
    EXPECT_EQ(std::string(row.text, static_cast<std::size_t>(number.length)), row.token)
        << row.text;
    EXPECT_EQ(number.is_float, row.is_float) << row.text;
  }
}

class java_style_scan_test : public c_family_fixture {};

struct string_case {
  const char *text;
  const char *decoded;  // or the error
  // Not compared in rows that expect an error, hence their 0.
  int consumed;         // characters taken, quotes included
};

// Lengths count source characters, not decoded ones: quote, a, backslash, n, b, quote is 6
// characters taken for 3 decoded.
const string_case string_cases[] = {
    {"\"abc\" + 1", "abc", 5},
    {"\"\"", "", 2},
    {"\"a\\nb\"", "a\nb", 6},
    {"\"\\\"q\\\"\"", "\"q\"", 7},
    {"\"\\101\"", "A", 6},
    {"\"it's\"", "it's", 6},
    {"\"abc", "Unterminated string in expression.", 0},
    {"\"abc\\", "Unterminated string in expression.", 0},
    {"\"", "Unterminated string in expression.", 0},
};

TEST_F(java_style_scan_test, strings_decode_their_escapes_up_to_the_closing_quote)
{
  // Old contents are there on purpose, and every row reuses the buffer: a scanner that appended
  // would give "oldabc" in the first row.
  std::vector<char> buffer = {'o', 'l', 'd'};
  for (const string_case &row : string_cases) {
    const char *end = nullptr;
    std::string error = error_of([&] { end = scan_java_style_string(row.text, buffer, period_messages); });
    // An error leaves end null, so the row must stop before the subtraction below. An unexpected
    // error still fails here, as its text differs from the decoded string.
    if (error != "(no error)") {
      EXPECT_EQ(error, row.decoded) << row.text;
      continue;
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.decoded) << row.text;
    EXPECT_EQ(end - row.text, row.consumed) << row.text;
  }
}

struct quote_case {
  const char *text;
  const char *expected;  // "char N" or "name TEXT", then the length taken; or the error
};

// Without a closing quote the length decides the error: "'a" is an invalid character constant,
// "'ab" an unmatched quote.
const quote_case quote_cases[] = {
    {"'a'", "char 97 3"},
    {"'a' + 1", "char 97 3"},
    {"'\\n'", "char 10 4"},
    {"'\\0'", "char 0 4"},
    {"'\\''", "char 39 4"},
    {"'\\101'", "char 65 6"},
    {"'abc'", "name abc 5"},
    {"'foo.c'::x", "name foo.c 7"},
    {"''", "Empty character constant."},
    {"'ab", "Unmatched single quote."},
    {"'a", "Invalid character constant."},
    {"'", "Invalid character constant."},
    {"'\\", "Invalid character constant."},
};

TEST_F(java_style_scan_test, single_quotes_hold_one_character_or_a_quoted_name)
{
  for (const quote_case &row : quote_cases) {
    std::string got;
    std::string error = error_of([&] {
      scanned_quote quote = scan_java_style_quote(row.text, period_messages);
      got = quote.is_character
                ? "char " + std::to_string(quote.value)
                : "name " + std::string(quote.name, static_cast<std::size_t>(quote.name_length));
      got += " " + std::to_string(quote.end - row.text);
    });
    // When the scanner raises, got is still empty, so the error is what gets compared.
    EXPECT_EQ(error == "(no error)" ? got : error, row.expected) << row.text;
  }
}

TEST_F(java_style_scan_test, each_language_raises_its_own_texts)
{
  // The four calls reach the four messages in the order of their members; one unclosed character
  // and two are needed to tell the last two apart.
  std::vector<char> buffer;
  EXPECT_EQ(error_of([&] { scan_java_style_string("\"x", buffer, plain_messages); }),
            "Unterminated string in expression");
  EXPECT_EQ(error_of([&] { scan_java_style_quote("''", plain_messages); }),
            "Empty character constant");
  EXPECT_EQ(error_of([&] { scan_java_style_quote("'x", plain_messages); }),
            "Invalid character constant");
  EXPECT_EQ(error_of([&] { scan_java_style_quote("'xy", plain_messages); }),
            "Unmatched single quote");
}

}  // namespace
