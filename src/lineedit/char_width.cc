// How many columns characters take on the screen: a byte as the line
// shows it, a stretch of multibyte text, and one character code (zero for
// combining marks, two for the wide East Asian ranges).

#include "lineedit/display.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <cstring>
#include <cwchar>

namespace {

// Measures text in screen columns at two levels. tq_char_width classes a character code, using a
// binary search over intervals of this type and a set of wide ranges, and the string measures add
// up its answers; the byte-level functions work from the value of the byte and the tq_output_meta
// setting. Both ends of an interval belong to it.
struct code_interval {
  unsigned first;
  unsigned last;
};

// The characters that take no column of their own.
const code_interval zero_width[] = {
    {0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05A1},
    {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43},
    {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF},
    {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E}, {0x18A9, 0x18A9},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF},
};

bool in_zero_width(unsigned code)
{
  constexpr std::size_t count = sizeof zero_width / sizeof zero_width[0];
  // Codes outside the whole table, ASCII among them, are settled without a search.
  if (code < zero_width[0].first || code > zero_width[count - 1].last)
    return false;
  std::size_t low = 0;
  std::size_t high = count;
  // The answer, if there is one, lies from low up to but not including high. This relies on the
  // table being sorted and free of overlaps, so a new interval must go in at its place.
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    if (code > zero_width[middle].last)
      low = middle + 1;
    else if (code < zero_width[middle].first)
      high = middle;
    else
      return true;
  }
  return false;
}

bool is_wide(unsigned code)
{
  // Five codes inside this wide block take a single column and are left out.
  if (code >= 0x2E80 && code <= 0xA4CF)
    return code != 0x300A && code != 0x300B && code != 0x301A && code != 0x301B &&
           code != 0x303F;
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0xAC00 && code <= 0xD7A3) ||
         (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE6F) ||
         (code >= 0xFF00 && code <= 0xFF5F) || (code >= 0xFFE0 && code <= 0xFFE6);
}

}  // namespace

int tq_char_width(unsigned code)
{
  if (code == 0)
    return 0;
  // Control characters have no width of their own; -1 lets the caller decide, and tq_column_width
  // counts them as one column.
  if (code < 32 || (code >= 127 && code < 160))
    return -1;
  if (in_zero_width(code))
    return 0;
  return is_wide(code) ? 2 : 1;
}

int tq_string_width(const unsigned *codes, int count)
{
  int width = 0;
  // Stops at COUNT codes or at a zero code, whichever comes first. One control character makes the
  // whole result -1.
  for (int i = 0; i < count && codes[i]; i++) {
    int w = tq_char_width(codes[i]);
    if (w < 0)
      return -1;
    width += w;
  }
  return width;
}

int tq_char_columns(int ch, int column)
{
  if (ch >= 128 && ch <= 255)
    return tq_output_meta ? 1 : 4;
  // A tab reaches the next multiple of 8, so its width depends on the column: from column 3 it
  // takes 5, from column 8 it takes 8.
  if (ch == '\t')
    return ((column | 7) + 1) - column;
  if (ch < 32 || ch == RUBOUT)
    return 2;
  if (ch >= 32 && ch < 127)
    return 1;
  return 2;
}

int tq_column_width(const char *text, int start, int end)
{
  if (!text || end <= start)
    return 0;
  // With single-byte characters each byte counts as one column.
  if (!tq_multibyte())
    return end - start;
  std::mbstate_t state{};
  int length = static_cast<int>(std::strlen(text));
  int position = 0;
  int columns = 0;
  // Whole characters before START; one that starts before it and reaches
  // past it counts its overshoot.
  while (position < start && position < length) {
    int size = tq_char_length(text + position, &state);
    // An undecodable or empty character still moves on by one byte, or the loop would not end.
    if (size <= 0)
      size = 1;
    position += size;
  }
  // With START at 1 inside a three-byte character, the position has reached 3, and 2 is added.
  if (position > start)
    columns += position - start;
  while (position < end && position < length) {
    wchar_t wc;
    std::size_t size = std::mbrtowc(&wc, text + position, length - position, &state);
    if (size == static_cast<std::size_t>(-1) || size == static_cast<std::size_t>(-2)) {
      // After a failed conversion the shift state cannot be relied on, so it is reset and the byte
      // counts as one column.
      state = std::mbstate_t{};
      columns++;
      position++;
      continue;
    }
    if (size == 0)
      break;
    int width = tq_char_width(static_cast<unsigned>(wc));
    columns += width < 0 ? 1 : width;
    position += static_cast<int>(size);
  }
  if (position > end)
    columns += position - end;
  return columns;
}

int tq_write_visible_char(int ch)
{
  int columns = 0;
  if (ch >= 128 && ch <= 255 && !tq_output_meta) {
    tq_output_bytes("M-", 2);
    columns += 2;
    // The remaining seven bits go through the tests below, so the prefixes can combine: 0x81 is
    // written as M-C-A, five columns.
    ch -= 128;
  }
  if (ch == RUBOUT) {
    tq_output_bytes("C-?", 3);
    columns += 3;
  } else if (ch < 32 && ch != '\t') {
    tq_output_bytes("C-", 2);
    // Adding 64 turns a control code into its letter: 1 becomes A.
    tq_output_char(ch + 64);
    columns += 3;
  } else {
    tq_output_char(ch);
    columns++;
  }
  tq_flush_output();
  return columns;
}
