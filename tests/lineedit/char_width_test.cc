// Screen widths: of character codes at the edges of every interval of the
// description, of bytes as the line shows them, and of multibyte text.

#include "lineedit/display.h"
#include "lineedit/variables.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

namespace {

// The characters of no width, as the description lists them.
const char zero_width_text[] =
    "0300-034E 0360-0362 0483-0486 0488-0489 0591-05A1 05A3-05B9 05BB-05BD 05BF 05C1-05C2 05C4 "
    "064B-0655 0670 06D6-06E4 06E7-06E8 06EA-06ED 070F 0711 0730-074A 07A6-07B0 0901-0902 093C "
    "0941-0948 094D 0951-0954 0962-0963 0981 09BC 09C1-09C4 09CD 09E2-09E3 0A02 0A3C 0A41-0A42 "
    "0A47-0A48 0A4B-0A4D 0A70-0A71 0A81-0A82 0ABC 0AC1-0AC5 0AC7-0AC8 0ACD 0B01 0B3C 0B3F "
    "0B41-0B43 0B4D 0B56 0B82 0BC0 0BCD 0C3E-0C40 0C46-0C48 0C4A-0C4D 0C55-0C56 0CBF 0CC6 "
    "0CCC-0CCD 0D41-0D43 0D4D 0DCA 0DD2-0DD4 0DD6 0E31 0E34-0E3A 0E47-0E4E 0EB1 0EB4-0EB9 "
    "0EBB-0EBC 0EC8-0ECD 0F18-0F19 0F35 0F37 0F39 0F71-0F7E 0F80-0F84 0F86-0F87 0F90-0F97 "
    "0F99-0FBC 0FC6 102D-1030 1032 1036-1037 1039 1058-1059 1160-11FF 17B7-17BD 17C6 17C9-17D3 "
    "180B-180E 18A9 200B-200F 202A-202E 206A-206F 20D0-20E3 302A-302F 3099-309A FB1E FE20-FE23 "
    "FEFF";

// Both ends belong to the interval; a single code has first equal to last.
struct interval {
  unsigned first;
  unsigned last;
};

// Splits the list at blanks and reads each word as hexadecimal. "0300-034E" gives 0x300 and 0x34E.
// In "0670" no dash is found, so substr takes the whole word and last repeats first.
std::vector<interval> zero_width_intervals()
{
  std::vector<interval> intervals;
  std::istringstream words(zero_width_text);
  for (std::string word; words >> word;) {
    std::size_t dash = word.find('-');
    unsigned first = static_cast<unsigned>(std::stoul(word.substr(0, dash), nullptr, 16));
    unsigned last = dash == std::string::npos
                        ? first
                        : static_cast<unsigned>(std::stoul(word.substr(dash + 1), nullptr, 16));
    intervals.push_back({first, last});
  }
  return intervals;
}

TEST(char_width, the_edges_of_every_interval_of_no_width)
{
  std::vector<interval> intervals = zero_width_intervals();
  // Guards the list itself: its string literals are joined by the compiler, so a blank lost at the
  // end of one would fuse two entries and lower the count.
  ASSERT_EQ(intervals.size(), 99u);
  // A neighbour of one interval may fall in another, where width 0 is right; the lambda lets the
  // loop skip such codes.
  auto inside_any = [&](unsigned code) {
    for (const interval &i : intervals)
      if (code >= i.first && code <= i.last)
        return true;
    return false;
  };
  for (const interval &i : intervals) {
    EXPECT_EQ(tq_char_width(i.first), 0) << std::hex << i.first;
    EXPECT_EQ(tq_char_width(i.last), 0) << std::hex << i.last;
    // Next to an interval lies a character of one or two columns.
    if (!inside_any(i.first - 1)) {
      // At least 1 and not exactly 1, because a neighbour may be wide: 0x115F, just before 0x1160,
      // takes two columns. The bound also rules out the -1 of control codes.
      EXPECT_GE(tq_char_width(i.first - 1), 1) << std::hex << i.first - 1;
    }
    if (!inside_any(i.last + 1)) {
      EXPECT_GE(tq_char_width(i.last + 1), 1) << std::hex << i.last + 1;
    }
  }
}

TEST(char_width, wide_and_control_codes)
{
  struct width_case {
    unsigned code;
    int width;
  };
  // Most codes come in pairs on both sides of a change of width, such as 0xABFF with 1 and 0xAC00
  // with 2. Inside the wide range from 0x2E80, the codes 0x300A, 0x300B, 0x301A, 0x301B and 0x303F
  // are exceptions of one column.
  const width_case cases[] = {
      {0x0000, 0},  {0x0001, -1}, {0x001F, -1}, {0x0020, 1},  {0x007E, 1},  {0x007F, -1},
      {0x0085, -1}, {0x009F, -1}, {0x00A0, 1},  {0x00E9, 1},  {0x0301, 0},  {0x10FF, 1},
      {0x1100, 2},  {0x115F, 2},  {0x1160, 0},  {0x2E7F, 1},  {0x2E80, 2},  {0x3001, 2},
      {0x300A, 1},  {0x300B, 1},  {0x300C, 2},  {0x301A, 1},  {0x301B, 1},  {0x303F, 1},
      {0xA4CF, 2},  {0xA4D0, 1},  {0xABFF, 1},  {0xAC00, 2},  {0xD7A3, 2},  {0xD7A4, 1},
      {0xF8FF, 1},  {0xF900, 2},  {0xFAFF, 2},  {0xFB00, 1},  {0xFE2F, 1},  {0xFE30, 2},
      {0xFE6F, 2},  {0xFE70, 1},  {0xFEFF, 0},  {0xFF00, 2},  {0xFF5F, 2},  {0xFF60, 1},
      {0xFFDF, 1},  {0xFFE0, 2},  {0xFFE6, 2},  {0xFFE7, 1},
  };
  for (const width_case &c : cases)
    EXPECT_EQ(tq_char_width(c.code), c.width) << std::hex << c.code;

  const unsigned text[] = {'a', 0x3001, 0x0301, 'b', 0};
  // The widths add up as 1 + 2 + 0 + 1; the first two characters alone give 3.
  EXPECT_EQ(tq_string_width(text, 4), 4);
  EXPECT_EQ(tq_string_width(text, 2), 3);
  const unsigned with_control[] = {'a', 0x07, 'b'};
  // One control code makes the whole result -1; its width is not summed, which would give 1 - 1 +
  // 1 = 1.
  EXPECT_EQ(tq_string_width(with_control, 3), -1);
  EXPECT_EQ(tq_string_width(text, 0), 0);
}

TEST(char_width, columns_of_a_byte_as_the_line_shows_it)
{
  struct columns_case {
    int ch;
    int column;
    int output_meta;
    int columns;
  };
  // A tab reaches to the next multiple of eight, so it takes 3 columns from column 5 and a full 8
  // from column 8. Control codes and 0x7f take two. Bytes from 0x80 up take four, or one when
  // tq_output_meta is set.
  const columns_case cases[] = {
      {'a', 0, 0, 1},    {'~', 9, 0, 1},   {'\t', 0, 0, 8},  {'\t', 5, 0, 3},
      {'\t', 7, 0, 1},   {'\t', 8, 0, 8},  {0x01, 0, 0, 2},  {0x1f, 3, 0, 2},
      {0x7f, 0, 0, 2},   {0xe9, 0, 0, 4},  {0xe9, 0, 1, 1},  {0x80, 2, 0, 4},
      {0xff, 2, 1, 1},
  };
  for (const columns_case &c : cases) {
    tq_output_meta = c.output_meta;
    EXPECT_EQ(tq_char_columns(c.ch, c.column), c.columns) << c.ch << " at " << c.column;
  }
  // The setting is global and the last row leaves it at 1, so it is put back to 0 for tests that
  // run later.
  tq_output_meta = 0;
}

TEST(char_width, columns_of_multibyte_text)
{
  // Without a UTF-8 locale the bytes would not combine into characters, so the test stops here if
  // it can't be set.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // a, e with acute, the wide U+3001, a combining acute, b.
  const char text[] = "a\xc3\xa9\xe3\x80\x81\xcc\x81" "b";
  // The characters start at bytes 0, 1, 3, 6 and 8, and their widths 1 + 1 + 2 + 0 + 1 make 5. The
  // ranges below use these byte offsets, not character counts.
  EXPECT_EQ(tq_column_width(text, 0, 9), 5);
  EXPECT_EQ(tq_column_width(text, 1, 3), 1) << "one two-byte character";
  EXPECT_EQ(tq_column_width(text, 3, 6), 2) << "the wide character";
  EXPECT_EQ(tq_column_width(text, 6, 8), 0) << "the combining mark";
  EXPECT_EQ(tq_column_width(text, 2, 3), 1) << "a start inside a character counts its overshoot";
  EXPECT_EQ(tq_column_width("a\xff" "b", 0, 3), 3) << "a byte of no character is one column";
  EXPECT_EQ(tq_column_width(text, 3, 3), 0);
  // The locale belongs to the whole process, so this both sets up the last check and keeps UTF-8
  // from reaching later tests.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(tq_column_width(text, 0, 9), 9) << "in the C locale every byte is a column";
}

}  // namespace
