// Character boundaries of multibyte text in the current locale.  An
// invalid or incomplete sequence counts as one character of one byte; a
// NUL character ends the text.

#include "lineedit/display.h"
#include "lineedit/variables.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The length of the character at TEXT (1 for a bad sequence), 0 at a NUL,
// and its width.
int char_at(const char *text, std::size_t available, std::mbstate_t *state, int *width)
{
  wchar_t wc;
  std::size_t got = std::mbrtowc(&wc, text, available, state);
  // After an invalid sequence the conversion state is unspecified, so it is reset before the next
  // byte is tried; taking one byte keeps the callers' loops advancing.
  if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) {
    *state = std::mbstate_t{};
    *width = 1;
    return 1;
  }
  if (got == 0) {
    *width = 0;
    return 0;
  }
  *width = tq_char_width(static_cast<unsigned>(wc));
  return static_cast<int>(got);
}

}  // namespace

bool tq_multibyte()
{
  // MB_CUR_MAX follows the current locale, so the answer can change with it; tq_byte_oriented
  // forces byte handling regardless.
  return MB_CUR_MAX > 1 && !tq_byte_oriented;
}

int tq_next_char_boundary(const char *text, int start, int count, int nonzero_width)
{
  if (start < 0)
    start = 0;
  if (count <= 0 || !text)
    return start;
  int length = static_cast<int>(std::strlen(text));
  // With single bytes the result stops at the end of the text, and a start already beyond it is
  // returned as it is.
  if (!tq_multibyte())
    return std::min(start + count, std::max(length, start));
  std::mbstate_t state{};
  // Boundaries can only be found by decoding from the beginning, so the cost grows with the
  // distance from there, not with COUNT.
  int position = 0;
  int width = 0;
  // Into the character that START lies in, when it lies inside one.
  while (position < start && position < length) {
    int size = char_at(text + position, static_cast<std::size_t>(length - position), &state, &width);
    if (size == 0)
      break;
    position += size;
  }
  // Leaving a character that START lies inside uses up one step. With a two-byte character at 1
  // and START 2, position is already 3, and a count of 1 ends there.
  if (position > start)
    count--;
  while (count > 0 && position < length) {
    int size = char_at(text + position, static_cast<std::size_t>(length - position), &state, &width);
    if (size == 0)
      break;
    position += size;
    // A zero-width character is passed without using up a step.
    if (nonzero_width && width == 0)
      continue;
    count--;
  }
  // Also passes the zero-width characters that follow, so the result does not split them from
  // their base: for "e", a two-byte combining mark and "x", one step from 0 gives 3. The probe
  // state is kept only when the character is consumed.
  while (nonzero_width && position < length) {
    std::mbstate_t probe = state;
    int size = char_at(text + position, static_cast<std::size_t>(length - position), &probe, &width);
    if (size == 0 || width != 0)
      break;
    state = probe;
    position += size;
  }
  return position;
}

int tq_prev_char_boundary(const char *text, int start, int nonzero_width)
{
  if (!text || start <= 0)
    return 0;
  int length = static_cast<int>(std::strlen(text));
  if (start > length)
    return length;
  if (!tq_multibyte())
    return start - 1;
  std::mbstate_t state{};
  int position = 0;
  int last = 0;
  int width = 0;
  // Decodes from the beginning and remembers where the latest character before START began. With a
  // two-byte character at 1, START 2 and START 3 both give 1.
  while (position < start) {
    wchar_t wc;
    std::size_t got =
        std::mbrtowc(&wc, text + position, static_cast<std::size_t>(length - position), &state);
    if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) {
      state = std::mbstate_t{};
      position++;
      continue;
    }
    if (got == 0)
      break;
    width = tq_char_width(static_cast<unsigned>(wc));
    // Zero-width characters are not remembered, so stepping back over a combining mark lands on
    // its base character.
    if (!nonzero_width || width != 0)
      last = position;
    position += static_cast<int>(got);
  }
  return last;
}

// Gives 0 at a NUL, -1 for an invalid and -2 for an incomplete sequence; the state is reset after
// either failure so that it can be used again.
int tq_char_length(const char *text, std::mbstate_t *state)
{
  std::size_t got = std::mbrlen(text, MB_CUR_MAX, state);
  if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2)) {
    *state = std::mbstate_t{};
    return static_cast<int>(got == static_cast<std::size_t>(-1) ? -1 : -2);
  }
  return static_cast<int>(got);
}

int tq_same_char(const char *text1, int pos1, std::mbstate_t *state1, const char *text2,
                 int pos2, std::mbstate_t *state2)
{
  int length1 = tq_char_length(text1 + pos1, state1);
  int length2 = tq_char_length(text2 + pos2, state2);
  // A NUL or a bad sequence matches nothing, not even identical bytes. Both states have advanced
  // by now, whatever the answer.
  if (length1 <= 0 || length1 != length2)
    return 0;
  return std::memcmp(text1 + pos1, text2 + pos2, static_cast<std::size_t>(length1)) == 0;
}

int tq_bytes_to_boundary(const char *text, int point, std::mbstate_t * /*state*/)
{
  if (!text || point < 0 || point > static_cast<int>(std::strlen(text)))
    return -1;
  if (!tq_multibyte())
    return 0;
  // Steps back to the character before POINT and forward again; landing beyond POINT means it was
  // inside that character. With a two-byte character at 1, point 2 gives 3 - 2 = 1 and point 3
  // gives 0.
  int boundary = point > 0 ? tq_next_char_boundary(text, tq_prev_char_boundary(text, point, 0), 1, 0)
                           : 0;
  return boundary > point ? boundary - point : 0;
}

int tq_char_matches(const char *text, int pos, int end, const char *bytes, int length)
{
  // END is exclusive, and testing it first keeps the comparison from reading beyond it.
  if (pos + length > end)
    return 0;
  return std::memcmp(text + pos, bytes, static_cast<std::size_t>(length)) == 0;
}

int tq_char_forward(int position, int count)
{
  if (!tq_multibyte())
    return std::min(position + count, tq_line_end);
  // The boundary functions measure with strlen, so the terminator must stand at tq_line_end first;
  // the buffer needs room for that byte.
  tq_edit_buffer[tq_line_end] = '\0';
  return std::min(tq_next_char_boundary(tq_edit_buffer, position, count, 1), tq_line_end);
}

int tq_char_backward(int position, int count)
{
  if (!tq_multibyte())
    return std::max(position - count, 0);
  tq_edit_buffer[tq_line_end] = '\0';
  // Each step decodes again from the start of the buffer; at 0 the loop ends, however many steps
  // remain.
  for (int i = 0; i < count && position > 0; i++)
    position = tq_prev_char_boundary(tq_edit_buffer, position, 1);
  return position;
}
