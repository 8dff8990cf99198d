// The kill ring: the last ten texts killed, the newest last, and the kill
// and yank commands.  Kills in direct succession join into one text: the
// read loop clears tq_kill_in_progress after any command that did not
// raise it, so each kill raises it anew.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

#include <climits>
#include <vector>

namespace {

constexpr std::size_t maximum_kills = 10;

struct kill_ring {
  std::vector<std::string> texts;
  // The text the next yank inserts: the last killed or yanked.
  std::size_t current = 0;
};
kill_ring ring;

void raise_kill_flag()
{
  tq_kill_in_progress = tq_kill_in_progress < INT_MAX ? tq_kill_in_progress + 1 : 1;
}

// A kill right after another one joins its text (in vi mode it replaces
// it); any other kill takes a new slot, dropping the oldest of ten.
void add_to_ring(std::string text, bool append)
{
  bool joins = tq_kill_in_progress && !ring.texts.empty();
  if (!joins) {
    if (ring.texts.size() == maximum_kills)
      ring.texts.erase(ring.texts.begin());
    ring.texts.emplace_back();
  }
  std::string &slot = ring.texts.back();
  if (joins && tq_edit_mode == KELVO_MODE)
    slot = append ? slot + text : text + slot;
  else
    slot = std::move(text);
  ring.current = ring.texts.size() - 1;
}

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

// Kill commands other than the region's leave the mark at the point.
int mark_at_point()
{
  if (tq_edit_mode == KELVO_MODE)
    tq_region_mark = tq_cursor;
  return 0;
}

// The words COUNT words away in DIRECTION (1 forward, -1 back), copied to
// the ring without deleting; point and mark stay.
int copy_words(int count, int direction)
{
  int old_point = tq_cursor;
  int old_mark = tq_region_mark;
  if (direction > 0)
    tq_cmd_forward_word(count, 0);
  else
    tq_cmd_backward_word(count, 0);
  tq_region_mark = tq_cursor;
  if (direction > 0)
    tq_cmd_backward_word(count, 0);
  else
    tq_cmd_forward_word(count, 0);
  int result = tq_region_kill(0);
  tq_region_mark = old_mark;
  tq_cursor = old_point;
  return result;
}

}  // namespace

int tq_kill_range(int from, int to)
{
  if (from != to) {
    std::string text = tq_text_between(from, to);
    tq_remove_text(from, to);
    add_to_ring(std::move(text), from < to);
  }
  raise_kill_flag();
  return 0;
}

int tq_region_kill(int delete_text)
{
  if (tq_cursor != tq_region_mark) {
    std::string text = tq_text_between(tq_cursor, tq_region_mark);
    if (delete_text)
      tq_remove_text(tq_cursor, tq_region_mark);
    add_to_ring(std::move(text), tq_cursor < tq_region_mark);
  }
  raise_kill_flag();
  return 0;
}

const std::string *tq_current_kill()
{
  return ring.texts.empty() ? nullptr : &ring.texts[ring.current];
}

int tq_cmd_kill_word(int count, int key)
{
  if (count < 0)
    return tq_cmd_backward_kill_word(-count, key);
  int start = tq_cursor;
  tq_cmd_forward_word(count, key);
  tq_kill_range(start, tq_cursor);
  tq_cursor = start;
  return mark_at_point();
}

int tq_cmd_backward_kill_word(int count, int key)
{
  if (count < 0)
    return tq_cmd_kill_word(-count, key);
  int start = tq_cursor;
  tq_cmd_backward_word(count, key);
  tq_kill_range(start, tq_cursor);
  return mark_at_point();
}

int tq_cmd_kill_line(int count, int key)
{
  if (count < 0)
    return tq_cmd_backward_kill_line(1, key);
  int start = tq_cursor;
  tq_kill_range(start, tq_line_end);
  tq_cursor = start;
  return mark_at_point();
}

int tq_cmd_backward_kill_line(int count, int key)
{
  if (count < 0)
    return tq_cmd_kill_line(1, key);
  return tq_cmd_unix_line_discard(1, key);
}

int tq_cmd_kill_whole_line(int /*count*/, int /*key*/)
{
  tq_open_undo_group();
  tq_cursor = 0;
  tq_kill_range(0, tq_line_end);
  tq_region_mark = 0;
  tq_close_undo_group();
  return 0;
}

int tq_cmd_unix_word_rubout(int count, int /*key*/)
{
  if (tq_cursor == 0) {
    tq_bell();
    return 0;
  }
  int start = tq_cursor;
  for (int i = 0; i < std::max(count, 1); i++) {
    while (tq_cursor > 0 && is_blank(tq_edit_buffer[tq_cursor - 1]))
      tq_cursor--;
    while (tq_cursor > 0 && !is_blank(tq_edit_buffer[tq_cursor - 1]))
      tq_cursor--;
  }
  tq_kill_range(start, tq_cursor);
  return mark_at_point();
}

int tq_cmd_unix_line_discard(int /*count*/, int /*key*/)
{
  if (tq_cursor == 0) {
    tq_bell();
    return 0;
  }
  tq_kill_range(tq_cursor, 0);
  tq_cursor = 0;
  return mark_at_point();
}

int tq_cmd_kill_region(int /*count*/, int /*key*/)
{
  tq_clamp_cursor(1);
  int start = std::min(tq_cursor, tq_region_mark);
  int result = tq_region_kill(1);
  tq_cursor = start;
  tq_clamp_cursor(1);
  return result;
}

int tq_cmd_copy_region_as_kill(int /*count*/, int /*key*/)
{
  tq_clamp_cursor(1);
  return tq_region_kill(0);
}

int tq_cmd_copy_forward_word(int count, int /*key*/)
{
  return count < 0 ? copy_words(-count, -1) : copy_words(count, 1);
}

int tq_cmd_copy_backward_word(int count, int /*key*/)
{
  return count < 0 ? copy_words(-count, 1) : copy_words(count, -1);
}

int tq_cmd_yank(int /*count*/, int /*key*/)
{
  const std::string *text = tq_current_kill();
  if (!text) {
    tq_abandon_keys();
    return -1;
  }
  tq_set_mark_at(tq_cursor);
  tq_put_text(text->c_str(), static_cast<int>(text->size()));
  return 0;
}

int tq_cmd_yank_pop(int count, int key)
{
  const std::string *text = tq_current_kill();
  bool after_yank = tq_previous_command == tq_cmd_yank || tq_previous_command == tq_cmd_yank_pop;
  int length = text ? static_cast<int>(text->size()) : 0;
  if (!after_yank || !text || tq_cursor < length ||
      tq_text_between(tq_cursor - length, tq_cursor) != *text) {
    tq_abandon_keys();
    return -1;
  }
  tq_remove_text(tq_cursor - length, tq_cursor);
  tq_cursor -= length;
  ring.current = ring.current == 0 ? ring.texts.size() - 1 : ring.current - 1;
  return tq_cmd_yank(count, key);
}
