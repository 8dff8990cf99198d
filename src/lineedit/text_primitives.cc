// The primitives every editing command rests on: inserting and removing
// text with its undo record, replacing the line, inserting a typed key
// (assembling a multibyte character first), the mark, the numeric
// argument's reset, overwrite mode, and searching the line for a character.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

// One-character insertions in a row share an undo record up to this size.
constexpr int merged_insert_limit = 20;
// Copies of a key inserted as one string.
constexpr int insert_chunk = 1024;

// The bytes of a multibyte character typed so far, and the count its first
// byte came with.
std::string pending_bytes;
int pending_count = 1;

// A single copy goes straight to tq_put_text, where a one-byte character can join the previous
// undo record. Larger counts are cut into chunks to bound the temporary string: 2500 copies go in
// as 1024, 1024 and 452. A count of 0 or less inserts nothing.
void insert_copies(const std::string &character, int count)
{
  if (count == 1) {
    tq_put_text(character.data(), static_cast<int>(character.size()));
    return;
  }
  while (count > 0) {
    int copies = count > insert_chunk ? insert_chunk : count;
    std::string text;
    text.reserve(character.size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; i++)
      text += character;
    tq_put_text(text.data(), static_cast<int>(text.size()));
    count -= copies;
  }
}

// Whether the pending bytes start with a complete character (its length),
// an incomplete one (0) or an invalid sequence (-1).
int pending_character_length()
{
  // The state starts fresh on each call because the pending bytes are decoded again from the first
  // one.
  std::mbstate_t state{};
  wchar_t wc;
  std::size_t got = std::mbrtowc(&wc, pending_bytes.data(), pending_bytes.size(), &state);
  if (got == static_cast<std::size_t>(-2))
    return 0;
  if (got == static_cast<std::size_t>(-1))
    return -1;
  // mbrtowc returns 0 for a null character, which still takes up one byte that the caller has to
  // remove.
  return got == 0 ? 1 : static_cast<int>(got);
}

}  // namespace

int tq_put_text(const char *text)
{
  return text ? tq_put_text(text, static_cast<int>(std::strlen(text))) : 0;
}

// Inserts at the cursor, moves the cursor past the new text and returns the bytes inserted. The
// text must not lie inside tq_edit_buffer, because the tail is shifted before the text is copied.
int tq_put_text(const char *text, int length)
{
  if (!text || length <= 0)
    return 0;
  tq_grow_edit_buffer(tq_line_end + length);
  std::memmove(tq_edit_buffer + tq_cursor + length, tq_edit_buffer + tq_cursor,
               static_cast<std::size_t>(tq_line_end - tq_cursor));
  std::memcpy(tq_edit_buffer + tq_cursor, text, static_cast<std::size_t>(length));
  if (!tq_doing_undo) {
    undo_entry *last = tq_undo_head;
    // A one-byte insertion that starts where the last record ends extends that record. Typing 25
    // letters from position 0 gives the records 0 to 20 and 20 to 25, undone in two steps. Nothing
    // is recorded during an undo, or the undo would add to the list it is consuming.
    if (length == 1 && last && last->kind == UNDO_INSERT && last->end == tq_cursor &&
        last->end - last->start < merged_insert_limit)
      last->end++;
    else
      tq_push_undo(UNDO_INSERT, tq_cursor, tq_cursor + length, std::string());
  }
  tq_cursor += length;
  tq_line_end += length;
  tq_edit_buffer[tq_line_end] = '\0';
  return length;
}

// Removes the bytes from the lower position up to, but not including, the higher one, after
// clamping both to the line. On "hello", 4 and 1 leave "ho" and return 3. The cursor is not
// adjusted; callers place it themselves.
int tq_remove_text(int from, int to)
{
  if (from > to)
    std::swap(from, to);
  from = std::max(from, 0);
  to = std::min(to, tq_line_end);
  if (from >= to)
    return 0;
  // The text is saved for undo before the move below overwrites it.
  if (!tq_doing_undo)
    tq_push_undo(UNDO_DELETE, from, to, tq_text_between(from, to));
  std::memmove(tq_edit_buffer + from, tq_edit_buffer + to,
               static_cast<std::size_t>(tq_line_end - to));
  tq_line_end -= to - from;
  tq_edit_buffer[tq_line_end] = '\0';
  return to - from;
}

void tq_clamp_cursor(int with_mark)
{
  tq_cursor = std::min(std::max(tq_cursor, 0), tq_line_end);
  if (with_mark)
    tq_region_mark = std::min(std::max(tq_region_mark, 0), tq_line_end);
}

// The end position is inclusive: 2 and 4 replace three bytes. The group makes removal and
// insertion one undo step, and the cursor ends after the new text. A null text only removes.
void tq_swap_in_text(const char *text, int start, int end)
{
  tq_open_undo_group();
  tq_remove_text(start, end + 1);
  tq_cursor = start;
  tq_put_text(text);
  tq_close_undo_group();
}

// The replacement itself is not recorded for undo. Cursor and mark keep their positions unless the
// new line is shorter: a cursor at 10 moves to 4 when the text has 4 bytes.
void tq_set_line_text(const char *text, int clear_undo)
{
  int length = text ? static_cast<int>(std::strlen(text)) : 0;
  tq_grow_edit_buffer(length);
  if (length)
    std::memcpy(tq_edit_buffer, text, static_cast<std::size_t>(length));
  tq_line_end = length;
  tq_edit_buffer[length] = '\0';
  if (clear_undo)
    tq_drop_undo_list();
  tq_clamp_cursor(1);
}

// Returns 1 while a multibyte character is still incomplete and 0 otherwise. The count that came
// with the first byte serves the whole character: in UTF-8, a two-byte character begun with count
// 3 is inserted three times once its second byte arrives.
int tq_put_key(int count, int key)
{
  if (count <= 0)
    return 0;
  if (!tq_multibyte()) {
    if (count == 1 && tq_typeahead_count() > 0)
      tq_insert_typeahead(key);
    else
      insert_copies(std::string(1, static_cast<char>(key)), count);
    return 0;
  }
  if (pending_bytes.empty())
    pending_count = count;
  pending_bytes.push_back(static_cast<char>(key));
  while (!pending_bytes.empty()) {
    int length = pending_character_length();
    if (length == 0)
      return 1;
    // An invalid sequence gives up only its first byte, which is inserted as it is, and the loop
    // decodes the rest again. A lead byte followed by "a" thus inserts both.
    if (length < 0)
      length = 1;
    std::string character = pending_bytes.substr(0, static_cast<std::size_t>(length));
    pending_bytes.erase(0, static_cast<std::size_t>(length));
    if (character[0] != '\0')
      insert_copies(character, pending_count);
  }
  return 0;
}

int tq_set_mark_at(int position)
{
  if (position > tq_line_end)
    return -1;
  tq_region_mark = position;
  return 0;
}

void tq_reset_count()
{
  tq_count_value = 1;
  tq_count_sign = 1;
  // Tells a typed argument of 1 from none at all, a difference tq_rubout_chars acts on.
  tq_count_given = 0;
}

void tq_drop_count()
{
  tq_bell();
  tq_hide_message();
  tq_reset_count();
}

void tq_set_typing_mode(int mode)
{
  tq_typing_mode = mode;
}

// Each copy is its own undo group, so a count of 3 takes three undo steps. At the end of the line
// there is nothing to replace and the copies are appended: "abc" with the cursor at 1 and three x
// becomes "axxx".
int tq_overwrite_key(int count, int key)
{
  std::string character = tq_read_whole_character(key);
  for (int i = 0; i < count; i++) {
    tq_open_undo_group();
    if (tq_cursor < tq_line_end)
      tq_remove_text(tq_cursor, tq_char_forward(tq_cursor));
    tq_put_text(character.data(), static_cast<int>(character.size()));
    tq_close_undo_group();
  }
  return 0;
}

int tq_rubout_chars(int count, int /*key*/)
{
  // Any explicit argument, even 1, goes through tq_kill_range; a plain rubout only removes the
  // text.
  if (count > 1 || tq_count_given) {
    int from = tq_cursor;
    tq_cursor = tq_char_backward(tq_cursor, count);
    return tq_kill_range(from, tq_cursor);
  }
  int from = tq_char_backward(tq_cursor);
  unsigned char deleted = static_cast<unsigned char>(tq_edit_buffer[from]);
  bool at_end = tq_cursor == tq_line_end;
  // Only a single printable ASCII byte is sure to fill exactly one column; tabs and multibyte
  // characters are left to the normal redisplay.
  bool one_column = tq_cursor - from == 1 && deleted >= 32 && deleted < 127;
  tq_remove_text(from, tq_cursor);
  tq_cursor = from;
  if (one_column && at_end && tq_draws_line && tq_cursor_column() > 0 &&
      tq_cursor_column() < tq_screen_width)
    tq_erase_at_end_of_line(1);
  return 0;
}

// Finds the count-th match, searching forward for a positive direction and backward otherwise.
// Directions 1 and -1 stop one character short of the match, others land on it. In "abcabc" from
// 0, the second "c" is at 5, so direction 1 ends at 4 and direction 2 at 5.
int tq_search_char_in_line(int count, int direction, const char *bytes, int length)
{
  int position = tq_cursor;
  while (count-- > 0) {
    bool found = false;
    if (direction > 0) {
      for (int p = tq_char_forward(position); p < tq_line_end; p = tq_char_forward(p)) {
        if (tq_char_matches(tq_edit_buffer, p, tq_line_end, bytes, length)) {
          position = p;
          found = true;
          break;
        }
      }
    } else {
      // Steps back before testing, so the character under the cursor is skipped and position 0 is
      // still tried.
      for (int p = position; p > 0;) {
        p = tq_char_backward(p);
        if (tq_char_matches(tq_edit_buffer, p, tq_line_end, bytes, length)) {
          position = p;
          found = true;
          break;
        }
      }
    }
    // The cursor is written only after the last match, so a search that runs out of matches leaves
    // it in place.
    if (!found) {
      tq_bell();
      return -1;
    }
  }
  if (direction == 1)
    position = tq_char_backward(position);
  else if (direction == -1)
    position = tq_char_forward(position);
  tq_cursor = position;
  return 0;
}
