// Commands that move the cursor: by bytes, characters and words, to the
// ends of the line, to a character searched for, between point and mark;
// and the commands that draw the screen again.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

#include <climits>

namespace {

// The last position forward motion may reach: vi mode stops on the last
// character.
int motion_end()
{
  // An empty line gives 0 in either mode. For "abc" vi mode gives 2, not 3; stepping back by a
  // character rather than a byte keeps the result off the middle of a multibyte one.
  if (tq_edit_mode == VI_MODE && tq_line_end > 0)
    return tq_char_backward(tq_line_end);
  return tq_line_end;
}

// Reads the character to search for: one key, or a whole multibyte
// character.
std::string read_search_character()
{
  int key = tq_next_key();
  // A failed read becomes an empty string, which search_for_character turns into -1 before any
  // search.
  if (key < 0)
    return std::string();
  return tq_read_whole_character(key);
}

int search_for_character(int count, int forward)
{
  tq_set_state(STATE_READING_MORE);
  std::string character = read_search_character();
  // Cleared before the result is tested, so the early return below does not leave the state set.
  tq_clear_state(STATE_READING_MORE);
  if (character.empty())
    return -1;
  // A negative count reverses the direction: forward with 3 gives 2, forward with -3 gives -2,
  // backward with -3 gives 2. The search then gets the count without its sign.
  int direction = (count < 0) == forward ? -2 : 2;
  return tq_search_char_in_line(count < 0 ? -count : count, direction, character.data(),
                                static_cast<int>(character.size()));
}

}  // namespace

int tq_cmd_forward_byte(int count, int key)
{
  if (count < 0)
    return tq_cmd_backward_byte(-count, key);
  int end = motion_end();
  // Added as long so that a large count does not overflow where long is wider than int; the value
  // is narrowed only once it is known to be within the end.
  long target = static_cast<long>(tq_cursor) + count;
  if (target > end) {
    tq_cursor = end;
    tq_bell();
  } else {
    tq_cursor = static_cast<int>(target);
  }
  return 0;
}

int tq_cmd_backward_byte(int count, int key)
{
  if (count < 0)
    return tq_cmd_forward_byte(-count, key);
  // Compared before subtracting, so the cursor cannot go below 0: from 2 with count 5 it stops at
  // 0 and rings.
  if (tq_cursor < count) {
    tq_cursor = 0;
    tq_bell();
  } else {
    tq_cursor -= count;
  }
  return 0;
}

int tq_cmd_forward_char(int count, int key)
{
  if (!tq_multibyte())
    return tq_cmd_forward_byte(count, key);
  if (count < 0)
    return tq_cmd_backward_char(-count, key);
  int target = std::min(tq_char_forward(tq_cursor, count), motion_end());
  if (target == tq_cursor)
    tq_bell();
  // In vi mode the cursor may already be past motion_end. On "abc" at 3 the target is 2, and the
  // maximum keeps a forward command from moving back.
  tq_cursor = std::max(target, tq_cursor);
  return 0;
}

int tq_cmd_backward_char(int count, int key)
{
  if (!tq_multibyte())
    return tq_cmd_backward_byte(count, key);
  if (count < 0)
    return tq_cmd_forward_char(-count, key);
  int target = tq_cursor;
  int moved = 0;
  // Steps one character at a time because their lengths differ; running out of text rings but
  // keeps the distance covered.
  while (moved < count && target > 0) {
    target = tq_char_backward(target);
    moved++;
  }
  if (moved < count)
    tq_bell();
  tq_cursor = target;
  return 0;
}

int tq_cmd_beginning_of_line(int /*count*/, int /*key*/)
{
  tq_cursor = 0;
  return 0;
}

int tq_cmd_end_of_line(int /*count*/, int /*key*/)
{
  tq_cursor = tq_line_end;
  return 0;
}

// Each round skips non-word bytes, then word bytes, so it ends just after a word: in "foo bar"
// from 3 it goes to 7. The kill commands take the cursor left here as the end of their range.
int tq_cmd_forward_word(int count, int key)
{
  if (count < 0)
    return tq_cmd_backward_word(-count, key);
  while (count-- > 0) {
    if (tq_cursor == tq_line_end)
      return 0;
    while (tq_cursor < tq_line_end &&
           !tq_is_word_char(static_cast<unsigned char>(tq_edit_buffer[tq_cursor])))
      tq_cursor++;
    while (tq_cursor < tq_line_end &&
           tq_is_word_char(static_cast<unsigned char>(tq_edit_buffer[tq_cursor])))
      tq_cursor++;
  }
  return 0;
}

int tq_cmd_backward_word(int count, int key)
{
  if (count < 0)
    return tq_cmd_forward_word(-count, key);
  while (count-- > 0) {
    if (tq_cursor == 0)
      return 0;
    // Tests the byte before the cursor, so the move ends on a word's first byte: in "foo bar" from
    // 7 it stops at 4.
    while (tq_cursor > 0 &&
           !tq_is_word_char(static_cast<unsigned char>(tq_edit_buffer[tq_cursor - 1])))
      tq_cursor--;
    while (tq_cursor > 0 &&
           tq_is_word_char(static_cast<unsigned char>(tq_edit_buffer[tq_cursor - 1])))
      tq_cursor--;
  }
  return 0;
}

int tq_cmd_character_search(int count, int /*key*/)
{
  return search_for_character(count, 1);
}

int tq_cmd_character_search_backward(int count, int /*key*/)
{
  return search_for_character(count, 0);
}

int tq_cmd_set_mark(int count, int /*key*/)
{
  // An explicit argument is itself the position to mark.
  return tq_set_mark_at(tq_count_given ? count : tq_cursor);
}

int tq_cmd_exchange_point_and_mark(int /*count*/, int /*key*/)
{
  // Text may have shrunk since the mark was set; a mark past the end becomes -1, meaning none, so
  // the swap cannot carry the cursor beyond the line.
  if (tq_region_mark > tq_line_end)
    tq_region_mark = -1;
  if (tq_region_mark == -1) {
    tq_bell();
    return -1;
  }
  std::swap(tq_cursor, tq_region_mark);
  return 0;
}

int tq_cmd_arrow_key_prefix(int count, int key)
{
  tq_set_state(STATE_READING_MORE);
  // Upper-casing lets 'a' to 'd' work like 'A' to 'D'.
  int next = tq_to_upper(tq_next_key());
  tq_clear_state(STATE_READING_MORE);
  switch (next) {
  case 'A': return tq_cmd_previous_history(count, next);
  case 'B': return tq_cmd_next_history(count, next);
  case 'C': return tq_cmd_forward_char(count, next);
  case 'D': return tq_cmd_backward_char(count, next);
  default:
    (void)key;
    tq_bell();
    return 0;
  }
}

int tq_cmd_clear_screen(int count, int key)
{
  if (tq_count_given)
    return tq_cmd_redraw_current_line(count, key);
  if (tq_term.clear_screen)
    tq_send_capability(tq_term.clear_screen);
  else
    tq_newline_out();
  tq_redraw_all();
  tq_set_display_fixed();
  return 0;
}

int tq_cmd_redraw_current_line(int /*count*/, int /*key*/)
{
  if (!tq_draws_line)
    return 0;
  // Goes to the first row and column before erasing, because the line may cover several rows.
  tq_cursor_to_row(0);
  tq_carriage_return();
  tq_erase_to_line_end(0);
  tq_redraw_all();
  tq_set_display_fixed();
  return 0;
}
