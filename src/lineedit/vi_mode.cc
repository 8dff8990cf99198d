// Vi mode: keys of the insertion keymap insert text, ESC goes to the
// movement keymap where letters are commands, the operators d, c and y
// take a motion, a count may come first, '.' repeats the last change, and
// marks, character searches, bracket matching, case changes, replace mode
// and history searches with '/' and '?' work on the one line.

#include "lineedit/completion.h"
#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>

namespace {

// ---- State ----------------------------------------------------------------

int repeat_key = 'i';
// Kept as a magnitude, with its sign in repeat_sign, because tq_cmd_vi_redo restores them to the
// separate count value and count sign.
int repeat_count = 1;
int repeat_sign = 1;
// The motion the last operator read; push_motion_for_redo feeds it back as if it were typed.
int repeat_motion = 0;
std::string repeat_text;
// True only while tq_cmd_vi_redo runs. Commands then take the stored motion, text or character
// instead of reading keys, and tq_vi_note_for_redo leaves the record alone.
bool repeating = false;
// Tells that a 'c' change or a replace session has left its undo group open, so end_insertion must
// close it.
bool open_change = false;
// The key that began the present insertion; end_insertion chooses what to finish by it.
int entry_key = 0;
// How many characters this replace session has typed over, and so how many may be taken back.
int replaced_count = 0;
// One position for each letter 'a' to 'z', -1 when unset. They start out as 0, a real position, so
// tq_vi_start_line must run before a mark is read.
std::array<int, 26> marks;
// A string, since one character may take several bytes.
std::string find_char;
// 2 and -2 stand for 'f' and 'F', 1 and -1 for 't' and 'T', and 0 for no search yet. Changing the
// sign turns the search round.
int find_direction = 0;
std::string replacement_char;
// Built at the first replace and then kept. tq_current_keymap may point at it, so it must not be
// freed while in use.
std::unique_ptr<keymap_table> overstrike_keymap;

// Small enough that one more digit fits in an int: 1000000 * 10 + 9 is 10000009.
constexpr int largest_count = 1000000;
constexpr const char motion_keys[] = " hl^$0ftFT;,%wbeWBE|";
constexpr const char changing_keys[] = "_*\\AaIiCcDdPpYyRrSsXx~";

bool in_set(int key, const char *set)
{
  // strchr would find the terminating null for key 0, and would cut a key of 256 or more down to
  // some other character, so both are excluded first.
  return key > 0 && key < 256 && std::strchr(set, key);
}

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

bool is_word_char(char ch)
{
  // isalnum is undefined for negative values, which a plain char can hold for bytes from 0x80 up.
  unsigned char c = static_cast<unsigned char>(ch);
  return std::isalnum(c) || c == '_';
}

// Outside the line this gives a null, which is neither a blank nor a word character. Callers may
// therefore look one past the end, but loops that skip non-blanks need their own bound.
char at(int position)
{
  return position >= 0 && position < tq_line_end ? tq_edit_buffer[position] : '\0';
}

int read_key()
{
  tq_set_state(STATE_READING_MORE);
  int key = tq_next_key();
  tq_clear_state(STATE_READING_MORE);
  return key;
}

int fail()
{
  tq_bell();
  return -1;
}

void enter_insertion(int key)
{
  tq_current_keymap = &vi_insert_keymap;
  entry_key = key;
}

// The text of the newest insertion the undo list records.
std::string newest_insertion()
{
  for (undo_entry *entry = tq_undo_head; entry; entry = entry->next)
    if (entry->kind == UNDO_INSERT) {
      // The line may have become shorter since the entry was made. END is clamped from START up,
      // so the range can't turn round.
      int start = std::clamp(entry->start, 0, tq_line_end);
      int end = std::clamp(entry->end, start, tq_line_end);
      return tq_text_between(start, end);
    }
  return std::string();
}

void end_insertion()
{
  if (open_change) {
    tq_close_undo_group();
    open_change = false;
    repeat_text = newest_insertion();
  } else if (entry_key == 'i' && tq_undo_head) {
    // A plain insertion has no undo group of its own to close, so only its text is kept for '.'.
    repeat_text = newest_insertion();
  } else if (entry_key == 'C') {
    // change_to opens a group for 'C' without setting open_change, so the entry key is what shows
    // that one is waiting.
    tq_close_undo_group();
  }
}

void record_change(int key, int count, int sign)
{
  repeat_key = key;
  repeat_count = count;
  repeat_sign = sign;
}

// ---- Counts ---------------------------------------------------------------

// Reads a count inside an operator, FIRST its first digit; the count
// read, or 0 when it grew past the largest with the bell.
int read_operator_count(int first)
{
  tq_stash_prompt();
  tq_set_state(STATE_READING_COUNT);
  int count = tq_digit_value(first & 0x7f);
  int result = count;
  for (;;) {
    // Tested before the next digit is taken, which keeps the arithmetic below within an int.
    if (count > largest_count) {
      result = 0;
      tq_bell();
      break;
    }
    tq_show_message("(arg: %d) ", count * tq_count_sign);
    int key = read_key();
    if (key < 0)
      break;
    const keymap_slot &slot = tq_current_keymap->slots[key];
    if (slot.kind == SLOT_COMMAND && slot.command == tq_cmd_universal_argument) {
      count *= 4;
    } else if (tq_is_digit(key & 0x7f)) {
      count = count * 10 + tq_digit_value(key & 0x7f);
    } else {
      // The key that ends the count is the motion, so it goes back for apply_motion to read. In
      // "d12w" the count grows from 1 to 12 and 'w' is put back.
      tq_mark_pending_input(key);
      result = count;
      break;
    }
    result = count;
  }
  // Each way out of the loop is a break, so the prompt, the state and the message are always
  // restored here.
  tq_unstash_prompt();
  tq_clear_state(STATE_READING_COUNT);
  tq_hide_message();
  return result;
}

// ---- Operators ------------------------------------------------------------

// Reads the motion of operator KEY and leaves its range between the point
// (the start) and the mark; 0, or -1 when there is none.
int apply_motion(int key)
{
  int start = tq_cursor;
  tq_region_mark = tq_cursor;
  int motion = read_key();
  if (motion < 0)
    return -1;
  if (!in_set(motion, motion_keys)) {
    // '0' is itself a motion, to the start of the line, so it can't begin a count.
    if (tq_is_digit(motion & 0x7f) && motion != '0') {
      int count = read_operator_count(motion);
      // The product stays within the largest count, as each factor does.
      long product = static_cast<long>(std::max(tq_count_value, 1)) * count;
      // The counts before and after the operator multiply: "2d3w" deletes six words.
      tq_count_value = static_cast<int>(std::min<long>(product, largest_count));
      tq_count_given = count != 0;
      motion = read_key();
      if (motion < 0)
        return -1;
      if (!in_set(motion, motion_keys) && motion != key)
        return -1;
    }
    // A doubled operator, as in "dd", takes the whole line. KEY arrives in lower case, so it can
    // be compared directly.
    if (motion == key) {
      repeat_motion = motion;
      tq_region_mark = tq_line_end;
      tq_cursor = 0;
      return 0;
    }
    if (!in_set(motion, motion_keys))
      return -1;
  }
  repeat_motion = motion;
  // A blank after the line lets a motion reach one past its last character.
  int end = tq_line_end;
  tq_grow_edit_buffer(tq_line_end + 1);
  tq_edit_buffer[tq_line_end++] = ' ';
  tq_edit_buffer[tq_line_end] = '\0';
  tq_dispatch_key(motion, tq_current_keymap);
  // The added blank is taken off again before anything uses the range, and the point and mark are
  // then brought back inside the real line.
  tq_line_end = end;
  tq_edit_buffer[end] = '\0';
  if (tq_cursor > tq_line_end)
    tq_cursor = tq_line_end;
  tq_region_mark = std::min(tq_region_mark, tq_line_end);
  // A motion that went nowhere counts as a failure, so the operators ring the bell instead of
  // acting.
  if (tq_cursor == start)
    return -1;
  bool word_motion = tq_to_upper(motion) == 'W';
  // A word motion lands on the first character of the next word; this steps back one so that an
  // operator that extends the range does not take it. In "ab cd" from 0, the point goes from 3 to
  // 2, and delete_to extends that to 3 and removes "ab ".
  if (word_motion && tq_cursor > start && tq_cursor < tq_line_end && !is_blank(at(tq_cursor)))
    tq_cursor--;
  // Changing a word keeps the blanks after it. In "ab cd" the point goes back from the blank at 2
  // to 'b' at 1, then forward to 2, so just "ab" is replaced.
  if (key == 'c' && word_motion && tq_cursor > start) {
    while (tq_cursor > tq_region_mark && is_blank(at(tq_cursor)))
      tq_cursor--;
    if (tq_cursor != tq_region_mark && !is_blank(at(tq_cursor)) && tq_cursor < tq_line_end - 1)
      tq_cursor++;
  }
  // After a forward motion the mark is on the left. The swap lets callers work from the point up
  // to the mark whichever way the motion went.
  if (tq_region_mark < tq_cursor)
    std::swap(tq_region_mark, tq_cursor);
  return 0;
}

// For a redo, the motion of the change repeated comes as the next key.
void push_motion_for_redo(int key, int fixed_motion)
{
  if (repeating)
    tq_mark_pending_input(repeat_motion);
  else if (fixed_motion)
    tq_mark_pending_input(fixed_motion);
  (void)key;
}

// UNEXTENDED lists the motions whose end is not part of the range. Others, such as 'e' or 'f',
// include the character they land on, so the mark moves one past it, but not past the line.
void extend_end(const char *unextended)
{
  if (!in_set(repeat_motion, unextended) && tq_region_mark < tq_line_end)
    tq_region_mark++;
}

int delete_to(int key)
{
  // Must come before apply_motion, which reads the key queued here. 'D' is thus carried out as 'd'
  // with the motion '$'.
  push_motion_for_redo(key, key == 'D' ? '$' : 0);
  if (apply_motion(tq_to_lower(key)) != 0)
    return fail();
  // 'w' and 'W' are not listed, because apply_motion has already stepped back one for them.
  extend_end(" l|h^0bB");
  tq_kill_range(tq_cursor, tq_region_mark);
  tq_clamp_cursor(1);
  return 0;
}

int change_to(int count, int key)
{
  int start = tq_cursor;
  push_motion_for_redo(key, key == 'C' ? '$' : 0);
  if (apply_motion(tq_to_lower(key)) != 0)
    return fail();
  // Here 'w' and 'W' are listed: apply_motion has already put the end just past the word.
  extend_end(" l|hwW^0bB");
  if (tq_to_upper(repeat_motion) == 'W' && tq_cursor < start)
    tq_cursor = start;
  // A redo puts in the saved text at once and stays in the present keymap, so its undo group can
  // be closed right here.
  if (repeating) {
    tq_open_undo_group();
    tq_remove_text(tq_cursor, tq_region_mark);
    if (!repeat_text.empty())
      tq_put_text(repeat_text.c_str());
    tq_close_undo_group();
    return 0;
  }
  // Left open while the user types, so one undo takes back both the removal and the new text.
  // end_insertion closes it.
  tq_open_undo_group();
  tq_kill_range(tq_cursor, tq_region_mark);
  tq_clamp_cursor(1);
  if (key == 'c')
    open_change = true;
  record_change(key, count < 0 ? -count : count, count < 0 ? -1 : 1);
  enter_insertion(key);
  return 0;
}

// ---- Words ----------------------------------------------------------------

enum class word_kind { small, blank_delimited };

// In "foo.bar baz" from 0, a small word stops at 3, on the dot, while a blank-delimited one goes
// on to 8.
void forward_word(word_kind kind)
{
  if (kind == word_kind::blank_delimited) {
    while (tq_cursor < tq_line_end && !is_blank(at(tq_cursor)))
      tq_cursor++;
  } else if (is_word_char(at(tq_cursor))) {
    while (tq_cursor < tq_line_end && is_word_char(at(tq_cursor)))
      tq_cursor++;
  } else {
    while (tq_cursor < tq_line_end && !is_word_char(at(tq_cursor)) && !is_blank(at(tq_cursor)))
      tq_cursor++;
  }
  while (tq_cursor < tq_line_end && is_blank(at(tq_cursor)))
    tq_cursor++;
}

void backward_word(word_kind kind)
{
  while (tq_cursor > 0 && is_blank(at(tq_cursor - 1)))
    tq_cursor--;
  // There were only blanks before the point, so there is no word to cross.
  if (tq_cursor == 0)
    return;
  if (kind == word_kind::blank_delimited) {
    while (tq_cursor > 0 && !is_blank(at(tq_cursor - 1)))
      tq_cursor--;
  } else if (is_word_char(at(tq_cursor - 1))) {
    while (tq_cursor > 0 && is_word_char(at(tq_cursor - 1)))
      tq_cursor--;
  } else {
    while (tq_cursor > 0 && !is_word_char(at(tq_cursor - 1)) && !is_blank(at(tq_cursor - 1)))
      tq_cursor--;
  }
}

void end_of_word(word_kind kind)
{
  // Steps off the present character first, or a repeated 'e' would stay at the end of the same
  // word.
  if (tq_cursor < tq_line_end - 1 && !is_blank(at(tq_cursor)))
    tq_cursor++;
  while (tq_cursor < tq_line_end - 1 && is_blank(at(tq_cursor)))
    tq_cursor++;
  auto same = [kind](char a, char b) {
    if (is_blank(b))
      return false;
    return kind == word_kind::blank_delimited || is_word_char(a) == is_word_char(b);
  };
  // Stops on the last character of the word, not after it. In "foo.bar" the first 'e' goes from 0
  // to 2 and the next to 3, as the dot is a word by itself.
  while (tq_cursor < tq_line_end - 1 && same(at(tq_cursor), at(tq_cursor + 1)))
    tq_cursor++;
}

int move_words(int count, bool forward, word_kind kind)
{
  // A negative count is the same motion the other way.
  if (count < 0) {
    count = -count;
    forward = !forward;
  }
  // Moving forward from the last character fails. Under an operator, the blank apply_motion adds
  // makes the line one longer, so "dw" still works there.
  if (forward ? tq_cursor >= tq_line_end - 1 : tq_cursor == 0)
    return fail();
  for (int i = 0; i < count; i++)
    forward ? forward_word(kind) : backward_word(kind);
  return 0;
}

int end_words(int count, word_kind kind)
{
  if (count < 0)
    return fail();
  for (int i = 0; i < count; i++)
    end_of_word(kind);
  return 0;
}

// ---- Brackets -------------------------------------------------------------

int bracket_type(char ch)
{
  // The number names the pair and its sign the side, so a bracket's partner is its negative and a
  // positive type is searched to the right.
  switch (ch) {
  case '(': return 1;
  case ')': return -1;
  case '[': return 2;
  case ']': return -2;
  case '{': return 3;
  case '}': return -3;
  default: return 0;
  }
}

}  // namespace

// ---- The read loop's steps --------------------------------------------------

void tq_vi_start_line()
{
  marks.fill(-1);
}

void tq_vi_enter_insertion()
{
  enter_insertion('i');
}

void tq_vi_check_cursor()
{
  // In movement mode the point rests on a character, so from the end of the line it goes back a
  // whole character; an empty line keeps it at 0.
  if (tq_line_end > 0 && tq_cursor >= tq_line_end)
    tq_cursor = tq_char_backward(tq_line_end);
}

void tq_vi_note_for_redo(int key, int count)
{
  // During a redo the replayed key comes from the record, so it must not be noted again.
  if (repeating || !in_set(key, changing_keys))
    return;
  record_change(key, count < 0 ? -count : count, count < 0 ? -1 : 1);
}

void tq_vi_finish_line()
{
  // Runs before the resets, as it may close an undo group and save the typed text. repeat_text is
  // not cleared, so '.' on the next line can insert it again.
  end_insertion();
  repeat_key = 'i';
  repeat_count = 1;
  repeat_sign = 1;
  repeat_motion = 0;
}

// ---- Insertion --------------------------------------------------------------

int tq_cmd_vi_insertion_mode(int /*count*/, int key)
{
  enter_insertion(key);
  return 0;
}

int tq_cmd_vi_insert_beg(int count, int key)
{
  tq_cmd_beginning_of_line(count, key);
  enter_insertion(key);
  return 0;
}

int tq_cmd_vi_append_mode(int /*count*/, int key)
{
  // Moves by a whole character and may go past the last one, which lets text be added at the end.
  if (tq_cursor < tq_line_end)
    tq_cursor = tq_char_forward(tq_cursor);
  enter_insertion(key);
  return 0;
}

int tq_cmd_vi_append_eol(int count, int key)
{
  tq_cmd_end_of_line(count, key);
  enter_insertion(key);
  return 0;
}

int tq_cmd_vi_movement_mode(int /*count*/, int /*key*/)
{
  // While inserting, the point is after the last typed character; movement mode puts it on that
  // character.
  if (tq_cursor > 0)
    tq_cursor = tq_char_backward(tq_cursor);
  tq_current_keymap = &vi_move_keymap;
  end_insertion();
  return 0;
}

int tq_cmd_vi_eof_maybe(int count, int key)
{
  return tq_cmd_accept_line(count, key);
}

// ---- Counts and redo --------------------------------------------------------

int tq_cmd_vi_arg_digit(int count, int key)
{
  // '0' goes to the start of the line only when no count has begun; in "10w" it is the second
  // digit.
  if (key == '0' && count == 1 && !tq_count_given)
    return tq_cmd_beginning_of_line(1, key);
  return tq_cmd_digit_argument(count, key);
}

int tq_cmd_vi_redo(int count, int /*key*/)
{
  // A count typed before '.' is used in place of the recorded one.
  if (!tq_count_given) {
    count = repeat_count;
    tq_count_value = repeat_count;
    tq_count_sign = repeat_sign;
  }
  repeating = true;
  int result = 0;
  // Dispatching 'i' would only enter insertion, so the saved text is put in directly. With no
  // saved text the key is dispatched after all.
  if (repeat_key == 'i' && !repeat_text.empty()) {
    // One insertion of every copy: the line grows once, not COUNT times.
    std::string copies;
    copies.reserve(repeat_text.size() * static_cast<std::size_t>(std::max(count, 1)));
    for (int i = 0; i < std::max(count, 1); i++)
      copies += repeat_text;
    tq_open_undo_group();
    tq_put_text(copies.c_str(), static_cast<int>(copies.size()));
    tq_close_undo_group();
    // Leaves the point on the last character inserted, as ESC does after typing.
    if (tq_cursor > 0)
      tq_cursor = tq_char_backward(tq_cursor);
  } else {
    result = tq_dispatch_key(repeat_key, tq_current_keymap);
  }
  repeating = false;
  return result;
}

int tq_cmd_vi_undo(int count, int key)
{
  return tq_cmd_undo(count, key);
}

// ---- Operators --------------------------------------------------------------

int tq_cmd_vi_delete_to(int /*count*/, int key)
{
  return delete_to(key);
}

int tq_cmd_vi_change_to(int count, int key)
{
  return change_to(count, key);
}

int tq_cmd_vi_yank_to(int /*count*/, int key)
{
  int point = tq_cursor;
  push_motion_for_redo(key, key == 'Y' ? '$' : 0);
  if (apply_motion(tq_to_lower(key)) != 0) {
    // The motion may have moved the point before failing, and a yank must leave it where it was.
    tq_cursor = point;
    return fail();
  }
  extend_end(" l|h^0%bB");
  // Yanking kills the range and at once undoes the kill, which brings the line back. The group
  // makes the kill a single step for tq_undo_step.
  tq_open_undo_group();
  tq_kill_range(tq_cursor, tq_region_mark);
  tq_close_undo_group();
  tq_undo_step();
  tq_cursor = std::min(point, tq_line_end);
  return 0;
}

int tq_cmd_vi_subst(int count, int key)
{
  // 's' is 'c' with the motion ' ', and 'S' is "cc". In a redo, change_to queues the recorded
  // motion itself, and a second key here would be left over as input.
  if (!repeating)
    tq_mark_pending_input(key == 'S' ? 'c' : ' ');
  return change_to(count, 'c');
}

int tq_cmd_vi_delete(int count, int /*key*/)
{
  if (tq_line_end == 0)
    return fail();
  // COUNT is in characters and END in bytes; a count past the end of the line takes what is there.
  int end = std::min(tq_char_forward(tq_cursor, std::max(count, 1)), tq_line_end);
  tq_kill_range(tq_cursor, end);
  if (tq_line_end > 0 && tq_cursor >= tq_line_end)
    tq_cursor = tq_char_backward(tq_line_end);
  return 0;
}

int tq_cmd_vi_put(int count, int key)
{
  // 'p' puts the text after the character under the point; other keys put it before.
  if (key == 'p' && tq_cursor < tq_line_end)
    tq_cursor = tq_char_forward(tq_cursor);
  tq_cmd_yank(count, key);
  if (tq_cursor > 0)
    tq_cursor = tq_char_backward(tq_cursor);
  return 0;
}

int tq_cmd_vi_change_char(int count, int /*key*/)
{
  if (!repeating) {
    int key = read_key();
    // Leaving here keeps the earlier replacement character, so a cancelled command doesn't change
    // it.
    if (key < 0 || key == ESC || key == tq_control('c'))
      return -1;
    replacement_char = tq_read_whole_character(key);
  }
  if (replacement_char.empty())
    return -1;
  // Inserting the new character moves the point past it, so the loop needs no step of its own, and
  // it stops quietly at the end of the line.
  for (int i = 0; i < std::max(count, 1) && tq_cursor < tq_line_end; i++) {
    tq_open_undo_group();
    tq_remove_text(tq_cursor, tq_char_forward(tq_cursor));
    tq_put_text(replacement_char.c_str());
    tq_close_undo_group();
  }
  if (tq_cursor > 0)
    tq_cursor = tq_char_backward(tq_cursor);
  return 0;
}

int tq_cmd_vi_change_case(int count, int /*key*/)
{
  for (int i = 0; i < std::max(count, 1) && tq_cursor < tq_line_end; i++) {
    int next = tq_char_forward(tq_cursor);
    std::string ch = tq_text_between(tq_cursor, next);
    std::string changed;
    if (tq_multibyte() && static_cast<unsigned char>(ch[0]) >= 0x80) {
      wchar_t wc = 0;
      std::mbstate_t state{};
      // The bytes must decode to exactly one character; otherwise CHANGED stays empty and the text
      // is left as it is.
      if (std::mbrtowc(&wc, ch.data(), ch.size(), &state) == ch.size()) {
        wchar_t other = std::iswupper(static_cast<wint_t>(wc))   ? std::towlower(wc)
                        : std::iswlower(static_cast<wint_t>(wc)) ? std::towupper(wc)
                                                                 : wc;
        if (other != wc) {
          char buffer[16];
          state = std::mbstate_t{};
          std::size_t length = std::wcrtomb(buffer, other, &state);
          if (length != static_cast<std::size_t>(-1))
            changed.assign(buffer, length);
        }
      }
    } else {
      int c = static_cast<unsigned char>(ch[0]);
      if (tq_is_upper(c))
        changed = std::string(1, static_cast<char>(tq_to_lower(c)));
      else if (tq_is_lower(c))
        changed = std::string(1, static_cast<char>(tq_to_upper(c)));
    }
    // Nothing to change, so the point is moved by hand; below, the insertion moves it.
    if (changed.empty()) {
      tq_cursor = next;
      continue;
    }
    tq_open_undo_group();
    tq_remove_text(tq_cursor, next);
    tq_put_text(changed.c_str());
    tq_close_undo_group();
  }
  tq_vi_check_cursor();
  return 0;
}

// ---- Motions ----------------------------------------------------------------

int tq_cmd_vi_next_word(int count, int key)
{
  return move_words(count, true, tq_is_upper(key) ? word_kind::blank_delimited : word_kind::small);
}

int tq_cmd_vi_prev_word(int count, int key)
{
  return move_words(count, false, tq_is_upper(key) ? word_kind::blank_delimited : word_kind::small);
}

// Takes the kind of word from the command rather than from the key, so it works the same on
// whatever key it is bound to. The five commands like it do the same.
int tq_cmd_vi_fword(int count, int /*key*/)
{
  return move_words(count, true, word_kind::small);
}

int tq_cmd_vi_fWord(int count, int /*key*/)
{
  return move_words(count, true, word_kind::blank_delimited);
}

int tq_cmd_vi_bword(int count, int /*key*/)
{
  return move_words(count, false, word_kind::small);
}

int tq_cmd_vi_bWord(int count, int /*key*/)
{
  return move_words(count, false, word_kind::blank_delimited);
}

int tq_cmd_vi_end_word(int count, int key)
{
  return end_words(count, tq_is_upper(key) ? word_kind::blank_delimited : word_kind::small);
}

int tq_cmd_vi_eword(int count, int /*key*/)
{
  return end_words(count, word_kind::small);
}

int tq_cmd_vi_eWord(int count, int /*key*/)
{
  return end_words(count, word_kind::blank_delimited);
}

int tq_cmd_vi_first_print(int count, int key)
{
  return tq_cmd_vi_back_to_indent(count, key);
}

int tq_cmd_vi_back_to_indent(int count, int key)
{
  tq_cmd_beginning_of_line(count, key);
  while (tq_cursor < tq_line_end && is_blank(at(tq_cursor)))
    tq_cursor++;
  return 0;
}

int tq_cmd_vi_column(int count, int key)
{
  if (count > tq_line_end)
    return tq_cmd_end_of_line(1, key);
  // Columns count from 1, so a count of 3 puts the point at index 2.
  tq_cursor = std::max(count - 1, 0);
  return 0;
}

int tq_cmd_vi_char_search(int count, int key)
{
  if (key == ';' || key == ',') {
    if (find_char.empty() || find_direction == 0)
      return fail();
    // The stored direction is not changed, so ',' pressed twice searches the same way both times.
    int direction = key == ';' ? find_direction : -find_direction;
    return tq_search_char_in_line(std::max(count, 1), direction, find_char.data(),
                                  static_cast<int>(find_char.size()));
  }
  switch (key) {
  case 'f': find_direction = 2; break;
  case 'F': find_direction = -2; break;
  case 't': find_direction = 1; break;
  case 'T': find_direction = -1; break;
  default: return fail();
  }
  if (!repeating) {
    int target = read_key();
    if (target < 0 || target == ESC)
      return -1;
    find_char = tq_read_whole_character(target);
  }
  return tq_search_char_in_line(std::max(count, 1), find_direction, find_char.data(),
                                static_cast<int>(find_char.size()));
}

int tq_cmd_vi_match(int /*count*/, int /*key*/)
{
  int start = tq_cursor;
  int position = tq_cursor;
  // The bracket need not be under the point: the first one to its right is used.
  while (position < tq_line_end && bracket_type(at(position)) == 0)
    position++;
  if (position >= tq_line_end) {
    tq_cursor = start;
    return fail();
  }
  int type = bracket_type(at(position));
  int step = type > 0 ? 1 : -1;
  int depth = 1;
  // Only brackets of the same pair change the depth. In "a(b(c))" from 0, the bracket at 1 starts
  // at depth 1; position 3 makes it 2, 5 makes it 1 and 6 makes it 0, so the point goes to 6.
  for (int i = position + step; i >= 0 && i < tq_line_end; i += step) {
    int here = bracket_type(at(i));
    if (here == type)
      depth++;
    else if (here == -type)
      depth--;
    if (depth == 0) {
      tq_cursor = i;
      return 0;
    }
  }
  tq_cursor = start;
  return fail();
}

int tq_cmd_vi_set_mark(int /*count*/, int /*key*/)
{
  int key = read_key();
  if (key < 'a' || key > 'z')
    return fail();
  marks[static_cast<std::size_t>(key - 'a')] = tq_cursor;
  return 0;
}

int tq_cmd_vi_goto_mark(int /*count*/, int /*key*/)
{
  int key = read_key();
  int position;
  // The backquote goes to the region mark, which operators also set, not to a lettered mark.
  if (key == '`')
    position = tq_region_mark;
  else if (key >= 'a' && key <= 'z')
    position = marks[static_cast<std::size_t>(key - 'a')];
  else
    return fail();
  if (position < 0)
    return fail();
  // A mark may lie past the end of a line that has shrunk since.
  tq_cursor = std::min(position, tq_line_end);
  return 0;
}

// ---- History and completion -------------------------------------------------

int tq_cmd_vi_fetch_history(int count, int key)
{
  if (!tq_count_given)
    return tq_cmd_beginning_of_history(1, key);
  // How far back the entry numbered COUNT lies. With base 1, position 10 and count 4 it is 7
  // entries back; zero or less goes to the oldest entry.
  long back = static_cast<long>(history_base()) + history_position() - count;
  if (back > 0)
    return tq_cmd_previous_history(static_cast<int>(back), key);
  return tq_cmd_beginning_of_history(1, key);
}

int tq_cmd_vi_search(int /*count*/, int key)
{
  if (key == '/')
    return tq_prompted_history_search(-1, '/');
  if (key == '?')
    return tq_prompted_history_search(1, '?');
  return fail();
}

int tq_cmd_vi_search_again(int /*count*/, int key)
{
  if (key == 'n')
    return tq_prompted_search_again(-1);
  if (key == 'N')
    return tq_prompted_search_again(1);
  return fail();
}

int tq_cmd_vi_yank_arg(int count, int key)
{
  if (tq_count_given)
    return tq_cmd_yank_nth_arg(count - 1, key);
  return tq_cmd_yank_nth_arg(HISTORY_LAST_WORD, key);
}

int tq_cmd_vi_complete(int count, int key)
{
  if (tq_cursor < tq_line_end && !is_blank(at(tq_cursor))) {
    // With a blank next, the point is already on the last character of its word, and end_of_word
    // would run on into the next one.
    if (!is_blank(at(tq_cursor + 1)))
      end_of_word(word_kind::blank_delimited);
    // Completion works on the text before the point, so the point goes just past the word.
    tq_cursor = std::min(tq_cursor + 1, tq_line_end);
  }
  int result;
  if (key == '*')
    result = tq_cmd_insert_completions(count, key);
  else if (key == '=')
    result = tq_cmd_possible_completions(count, key);
  else if (key == '\\')
    result = tq_completion_driver(COMPLETE_INSERT);
  else
    result = tq_cmd_complete(count, key);
  // These two put text into the line, so typing goes on in insertion, and '.' is set to repeat
  // them with a count of 1.
  if (key == '*' || key == '\\') {
    record_change(key, 1, 1);
    enter_insertion(key);
  }
  return result;
}

int tq_cmd_vi_tilde_expand(int count, int key)
{
  tq_cmd_tilde_expand(count, key);
  record_change(key, count < 0 ? -count : count, count < 0 ? -1 : 1);
  enter_insertion(key);
  return 0;
}

// ---- Replace mode -----------------------------------------------------------

int tq_cmd_vi_replace(int /*count*/, int /*key*/)
{
  replaced_count = 0;
  if (!overstrike_keymap) {
    overstrike_keymap = keymap_new_empty();
    // Fills the printable keys and those above them first; the exceptions come after, or the loop
    // would overwrite the one for RUBOUT.
    for (int key = 32; key < ANY_OTHER_KEY; key++) {
      overstrike_keymap->slots[key].kind = SLOT_COMMAND;
      overstrike_keymap->slots[key].command = tq_cmd_vi_overstrike;
    }
    overstrike_keymap->slots[ESC].command = tq_cmd_vi_movement_mode;
    overstrike_keymap->slots[RUBOUT].command = tq_cmd_vi_overstrike_delete;
    overstrike_keymap->slots['\r'].command = tq_cmd_accept_line;
    overstrike_keymap->slots['\n'].command = tq_cmd_accept_line;
    // Backspace takes back a character only if the insertion keymap has it deleting one. This is
    // looked at once, when the map is built, so later rebinding has no effect here.
    const keymap_slot &backspace = vi_insert_keymap.slots[tq_control('h')];
    if (backspace.kind == SLOT_COMMAND && backspace.command == tq_cmd_backward_delete_char)
      overstrike_keymap->slots[tq_control('h')].command = tq_cmd_vi_overstrike_delete;
  }
  tq_current_keymap = overstrike_keymap.get();
  entry_key = 'R';
  return 0;
}

int tq_cmd_vi_overstrike(int count, int key)
{
  // The group opens with the first character typed, not with 'R', so leaving at once adds nothing
  // to undo. open_change makes end_insertion close it.
  if (replaced_count == 0 && !open_change) {
    tq_open_undo_group();
    open_change = true;
  }
  if (count > 0) {
    tq_overwrite_key(count, key);
    replaced_count += count;
  }
  return 0;
}

int tq_cmd_vi_overstrike_delete(int count, int /*key*/)
{
  for (int i = 0; i < std::max(count, 1); i++) {
    // Nothing typed over is left, so it can't back up beyond where replacing began.
    if (replaced_count == 0) {
      tq_bell();
      break;
    }
    int point = tq_cursor;
    // Undoing one step, rather than deleting, brings back the character that was typed over.
    tq_undo_step();
    replaced_count--;
    // If the undo left the point where it was, it is moved back by hand.
    if (tq_cursor == point && tq_cursor > 0)
      tq_cursor = tq_char_backward(tq_cursor);
  }
  // Everything has been taken back, so the group is closed and undone; the next character typed
  // opens a new one.
  if (replaced_count == 0 && open_change) {
    tq_close_undo_group();
    tq_undo_step();
    open_change = false;
  }
  return 0;
}
