// Commands that change the line: inserting typed, quoted and TAB
// characters, deleting, changing the case of words, transposing, the
// comment insertion, and accepting the line.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

namespace {

// A newline does not count, so tq_cmd_delete_horizontal_space stops at one.
bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

// The terminal's signal characters are off for its lifetime, so that C-c
// can be typed as a character.
struct signal_characters_off {
  signal_characters_off() { tq_disable_terminal_signals(); }
  ~signal_characters_off() { tq_restore_terminal_signals(); }
};

// With capital, the first character of each word goes to upper case and the rest to lower case.
enum class case_change { upper, lower, capital };

// Lets tq_cmd_forward_word move the cursor to find the range, then rewrites it byte for byte, so
// the line's length and the range's end stay valid. A negative count gives a range before the
// cursor, hence the swap.
int change_case(int count, case_change change)
{
  int start = tq_cursor;
  tq_cmd_forward_word(count, 0);
  int end = tq_cursor;
  if (start > end)
    std::swap(start, end);
  // Recorded before the loop, because the old text is in the buffer only until it is overwritten.
  tq_record_change(start, end);
  // Starts false even when the cursor is inside a word, so capitalising "hello" from position 2
  // gives "heLlo".
  bool in_word = false;
  for (int i = start; i < end; i++) {
    // The cast keeps bytes above 127 from becoming negative arguments.
    int ch = static_cast<unsigned char>(tq_edit_buffer[i]);
    int changed = ch;
    if (change == case_change::upper)
      changed = tq_to_upper(ch);
    else if (change == case_change::lower)
      changed = tq_to_lower(ch);
    else
      changed = in_word ? tq_to_lower(ch) : tq_to_upper(ch);
    in_word = tq_is_word_char(ch);
    tq_edit_buffer[i] = static_cast<char>(changed);
  }
  // After the swap, end is where the cursor began, so a backward change leaves the cursor in place
  // while a forward one leaves it after the last word.
  if (count < 0)
    tq_cursor = end;
  return 0;
}

// The kill of COUNT characters forward, the cursor staying.
int kill_forward(int count)
{
  // FROM is not above TO, so text killed here joins after that of a kill just before it.
  int from = tq_cursor;
  int to = tq_char_forward(tq_cursor, count);
  tq_kill_range(from, to);
  tq_cursor = from;
  return 0;
}

}  // namespace

// The quoted and TAB insertions come through here too, so they also follow overwrite mode.
int tq_cmd_self_insert(int count, int key)
{
  if (tq_typing_mode == OVERWRITE_MODE)
    return tq_overwrite_key(count, key);
  tq_put_key(count, key);
  return 0;
}

int tq_cmd_quoted_insert(int count, int /*key*/)
{
  int key;
  {
    // The inner block ends before the key is inserted, so the signal characters are back on both
    // for the insertion and for the early return at end of input.
    signal_characters_off quiet;
    tq_set_state(STATE_READING_MORE);
    key = tq_next_key();
    tq_clear_state(STATE_READING_MORE);
  }
  if (key < 0)
    return -1;
  return tq_cmd_self_insert(count, key);
}

int tq_cmd_tab_insert(int count, int /*key*/)
{
  return tq_cmd_self_insert(count, '\t');
}

int tq_cmd_accept_line(int /*count*/, int /*key*/)
{
  tq_line_finished = 1;
  // A cursor at the end is kept as -1 rather than as a number, so that it still means the end on a
  // history line of another length.
  if (tq_history_preserve_point)
    tq_history_cursor = tq_cursor == tq_line_end ? -1 : tq_cursor;
  tq_set_state(STATE_LINE_FINISHED);
  if (tq_edit_mode == VI_MODE)
    tq_vi_finish_line();
  // An empty line skips the final display step when tq_wipe_empty_line is set, as does any line
  // while drawing is off.
  if (!(tq_wipe_empty_line && tq_line_end == 0) && tq_draws_line)
    tq_finish_display();
  return 0;
}

// Calling it changes nothing. The 'A'..'Z' rows of the meta and C-x keymaps hold its address, so
// code that wants the lowercase key's binding must recognise this function instead of relying on
// its result.
int tq_cmd_do_lowercase_version(int /*count*/, int /*key*/)
{
  return 0;
}

int tq_cmd_backward_delete_char(int count, int key)
{
  if (count < 0)
    return tq_cmd_delete_char(-count, key);
  if (tq_cursor == 0) {
    tq_bell();
    return -1;
  }
  if (tq_typing_mode == INSERT_MODE)
    return tq_rubout_chars(count, key);
  // Overwrite mode: the characters become as many blank columns.
  int start = tq_cursor;
  // Counts columns, not characters: a control character that tq_char_columns takes as two columns
  // leaves two blanks. The width is asked for at the column where the character starts, since a
  // TAB's width depends on it. A count that is too large stops at the start of the line.
  int columns = 0;
  for (int i = 0; i < count && start > 0; i++) {
    int previous = tq_char_backward(start);
    columns += tq_char_columns(static_cast<unsigned char>(tq_edit_buffer[previous]),
                               tq_column_width(tq_edit_buffer, 0, previous));
    start = previous;
  }
  // Grouped so that one undo takes back both the deletion and the blanks.
  tq_open_undo_group();
  // The higher position goes first, which makes the kill ring put this text before that of a
  // preceding kill. A single deletion without a count is not kept in the ring.
  if (count > 1 || tq_count_given)
    tq_kill_range(tq_cursor, start);
  else
    tq_remove_text(start, tq_cursor);
  tq_cursor = start;
  tq_put_text(std::string(static_cast<std::size_t>(columns), ' ').c_str());
  // Inserting the blanks moves the cursor past them, so it is put back in front.
  tq_cursor = start;
  tq_close_undo_group();
  return 0;
}

int tq_cmd_delete_char(int count, int key)
{
  if (count < 0)
    return tq_cmd_backward_delete_char(-count, key);
  if (tq_cursor == tq_line_end) {
    tq_bell();
    return -1;
  }
  // An explicit count, even 1, makes this a kill that can be yanked back; a plain single deletion
  // is only undoable.
  if (count > 1 || tq_count_given)
    return kill_forward(count);
  tq_remove_text(tq_cursor, tq_char_forward(tq_cursor));
  return 0;
}

// The test for a non-empty line sends an empty one to tq_cmd_delete_char, which rings the bell.
int tq_cmd_forward_backward_delete_char(int count, int key)
{
  if (tq_cursor == tq_line_end && tq_line_end > 0)
    return tq_cmd_backward_delete_char(count, key);
  return tq_cmd_delete_char(count, key);
}

int tq_cmd_delete_char_or_list(int count, int key)
{
  if (tq_cursor == tq_line_end && tq_line_end > 0)
    return tq_cmd_possible_completions(count, key);
  return tq_cmd_delete_char(count, key);
}

// Widens both ways from the cursor: with the cursor at 2 in "a  b", start becomes 1 and end 3,
// leaving "ab" with the cursor at 1.
int tq_cmd_delete_horizontal_space(int /*count*/, int /*key*/)
{
  int start = tq_cursor;
  while (start > 0 && is_blank(tq_edit_buffer[start - 1]))
    start--;
  int end = tq_cursor;
  while (end < tq_line_end && is_blank(tq_edit_buffer[end]))
    end++;
  if (start < end)
    tq_remove_text(start, end);
  tq_cursor = start;
  return 0;
}

int tq_cmd_insert_comment(int /*count*/, int key)
{
  std::string comment = tq_comment_begin.empty() ? "#" : tq_comment_begin;
  tq_cursor = 0;
  // The comment text is removed only when a count was given and the line already begins with it;
  // otherwise it is inserted, even in front of an existing one.
  if (tq_count_given && tq_text_between(0, static_cast<int>(comment.size())) == comment)
    tq_remove_text(0, static_cast<int>(comment.size()));
  else
    tq_put_text(comment.c_str());
  // Draws the changed line before it is accepted, so that the screen shows what is handed over.
  tq_redisplay_hook();
  return tq_cmd_accept_line(1, key);
}

int tq_cmd_upcase_word(int count, int /*key*/)
{
  return change_case(count, case_change::upper);
}

int tq_cmd_downcase_word(int count, int /*key*/)
{
  return change_case(count, case_change::lower);
}

int tq_cmd_capitalize_word(int count, int /*key*/)
{
  return change_case(count, case_change::capital);
}

// Finds both words by moving the cursor. In "foo bar" with the cursor at 3 and count 1, the second
// word is 4..7 and the first 0..3, giving "bar foo" with the cursor at 7.
int tq_cmd_transpose_words(int count, int key)
{
  int original = tq_cursor;
  if (count == 0)
    return 0;
  tq_cmd_forward_word(count, key);
  int second_end = tq_cursor;
  tq_cmd_backward_word(1, key);
  int second_start = tq_cursor;
  tq_cmd_backward_word(count, key);
  int first_start = tq_cursor;
  tq_cmd_forward_word(1, key);
  int first_end = tq_cursor;
  // With a single word both searches land on the same start; swapping a word with itself or with
  // an overlapping range is refused and the cursor restored.
  if (first_start == second_start || second_start < first_end) {
    tq_bell();
    tq_cursor = original;
    return -1;
  }
  std::string first = tq_text_between(first_start, first_end);
  std::string second = tq_text_between(second_start, second_end);
  tq_open_undo_group();
  // The later word first, so that the earlier one's position holds.
  tq_remove_text(second_start, second_end);
  tq_cursor = second_start;
  tq_put_text(first.c_str(), static_cast<int>(first.size()));
  tq_remove_text(first_start, first_end);
  tq_cursor = first_start;
  tq_put_text(second.c_str(), static_cast<int>(second.size()));
  // Swapping the words keeps the total length, so this position still marks the end of the later
  // one.
  tq_cursor = second_end;
  tq_close_undo_group();
  return 0;
}

int tq_cmd_transpose_chars(int count, int /*key*/)
{
  if (count == 0)
    return 0;
  if (tq_cursor == 0 || tq_line_end < 2) {
    tq_bell();
    return -1;
  }
  // At the end there is no character to move over, so the last two are swapped whatever the count:
  // "ab" with the cursor at 2 steps back to 1, takes out "a" and puts it after "b".
  if (tq_cursor == tq_line_end) {
    tq_cursor = tq_char_backward(tq_cursor);
    count = 1;
  }
  int previous = tq_char_backward(tq_cursor);
  std::string moved = tq_text_between(previous, tq_cursor);
  tq_open_undo_group();
  tq_remove_text(previous, tq_cursor);
  // Counted from previous in the line already without the moved character; a negative count
  // carries it towards the start.
  tq_cursor = count > 0 ? tq_char_forward(previous, count) : tq_char_backward(previous, -count);
  tq_clamp_cursor(0);
  tq_put_text(moved.c_str(), static_cast<int>(moved.size()));
  tq_close_undo_group();
  return 0;
}
