// Fetching an older line by its contents: the incremental search, which
// searches as each key of the string is typed and shows the match in
// place; the prompted search, which reads the whole string first; and the
// prefix search for entries that begin with the text before the cursor.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- State kept between searches ----------------------------------------

std::string last_incremental_string;
std::string last_prompted_string;
// Index of the last entry a prompted search found, or the history position when a new string was
// typed. An empty reply and the search-again commands continue from here.
int prompted_position = 0;
std::string prefix_string;
// Zero means the cursor stood at the start of the line, and the prefix search then falls back to
// plain history movement.
int prefix_length = 0;
int prefix_position = 0;
// Text of the last entry accepted by the prefix search, so that a run of equal entries counts as
// one step.
std::optional<std::string> last_prefix_line;

// A negative result means that no key could be read: the incremental search then keeps what it has
// found, while the prompted search cancels.
int read_key()
{
  tq_set_state(STATE_READING_MORE);
  int key = tq_next_key();
  tq_clear_state(STATE_READING_MORE);
  return key;
}

// The key indexes the slots directly, so callers must have turned away negative keys first.
bool bound_to(int key, bindable_command_fn command)
{
  const keymap_slot &slot = tq_current_keymap->slots[key];
  return slot.kind == SLOT_COMMAND && slot.command == command;
}

// The line the editor shows and edits, with its undo list, kept while a
// search reads its string and put back when it finds nothing.
struct kept_line {
  // The text is copied but the undo list is held as a bare pointer. The list must stay alive until
  // it is put back or show_entry disposes of it.
  kept_line()
      : text(tq_text_between(0, tq_line_end)), undo(tq_undo_head), point(tq_cursor),
        mark(tq_region_mark)
  {
  }
  void put_back() const
  {
    tq_set_line_text(text.c_str(), 0);
    tq_undo_head = undo;
    tq_cursor = std::min(point, tq_line_end);
    tq_region_mark = std::min(mark, tq_line_end);
  }
  std::string text;
  undo_entry *undo;
  int point;
  int mark;
};

// Entry INDEX becomes the line edited, POINT in it and the mark at its
// end.  The line it replaces is dropped (its undo list with it, unless an
// entry owns that); a line typed and held aside is dropped too.
void show_entry(int index, const kept_line &replaced, int point)
{
  history_line *entry = history_entries()[index].get();
  bool owned = false;
  for (const auto &line : history_entries())
    if (replaced.undo && line->data == replaced.undo)
      owned = true;
  if (!owned)
    tq_free_undo_list(replaced.undo);
  // Cleared before the text is replaced, because the old list may just have been freed or may
  // belong to an entry.
  tq_undo_head = nullptr;
  tq_forget_typed_line();
  tq_set_line_text(entry->text.c_str(), 0);
  // The entry's undo list goes with it only when the history cursor is
  // there too; elsewhere the line starts a list of its own, so that no
  // list has two owners.
  if (history_position() == index)
    tq_undo_head = static_cast<undo_entry *>(entry->data);
  tq_cursor = std::min(point, tq_line_end);
  tq_region_mark = tq_line_end;
}

// ---- The incremental search ---------------------------------------------

enum class isearch_action { none, again, reverse, rubout, abort, yank_word, yank_line, add };

// Bindings are looked up in the current keymap before the fixed control keys, so a rebound search
// key works here too. The result assumes a backward search; run() swaps again and reverse when
// searching forward.
isearch_action action_of(int key)
{
  if (bound_to(key, tq_cmd_reverse_search_history))
    return isearch_action::again;  // adjusted for the direction below
  if (bound_to(key, tq_cmd_forward_search_history))
    return isearch_action::reverse;
  if (bound_to(key, tq_cmd_backward_delete_char))
    return isearch_action::rubout;
  if (key == tq_control('g'))
    return isearch_action::abort;
  if (key == tq_control('w'))
    return isearch_action::yank_word;
  if (key == tq_control('y'))
    return isearch_action::yank_line;
  return isearch_action::none;
}

// A configured set replaces the default pair of ESC and control-J rather than adding to it. run()
// asks this after action_of(), so a terminator that also has a search action continues the search.
bool is_terminator(int key)
{
  if (tq_isearch_terminators.empty())
    return key == ESC || key == tq_control('j');
  return tq_isearch_terminators.find(static_cast<char>(key)) != std::string::npos;
}

void show_search_prompt(const std::string &text, bool reverse)
{
  tq_show_message(reverse ? "(reverse-i-search)`%s': " : "(i-search)`%s': ", text.c_str());
}

// One search from first key to last. Each key changes the string, the direction or the match
// index, and search() then brings line, match and display into step. The vector holds a pointer to
// the object's own member, so an object must not be copied or moved.
struct incremental_search {
  explicit incremental_search(int direction)
      : direction(direction < 0 ? -1 : 1), saved_point(tq_cursor), saved_mark(tq_region_mark)
  {
    tq_set_state(STATE_INCREMENTAL_SEARCH);
    // Done before the pointers are collected, so that edits made to a recalled entry are part of
    // what is searched.
    tq_store_edited_history_line();
    start_index = history_position();
    for (const auto &entry : history_entries())
      lines.push_back(&entry->text);
    // When an older entry is being edited, the typed line is held aside and takes the place after
    // the newest entry; otherwise the edited text itself does. With 50 entries it has index 50,
    // which is also the history position when no entry is recalled.
    const std::string *held = tq_held_typed_line();
    current = held ? *held : tq_text_between(0, tq_line_end);
    lines.push_back(&current);
    last_found = start_index;
    line_index = start_index;
    match = tq_cursor;
    text.reserve(128);
    tq_stash_prompt();
  }

  int run()
  {
    show_search_prompt(text, direction < 0);
    for (;;) {
      int key = read_key();
      if (key < 0)
        return finish();
      isearch_action action = action_of(key);
      if (action == isearch_action::again && direction > 0)
        action = isearch_action::reverse;
      else if (action == isearch_action::reverse && direction > 0)
        action = isearch_action::again;
      if (action == isearch_action::none) {
        if (is_terminator(key)) {
          // An ESC with more input already waiting begins a key sequence, such as an arrow key, so
          // it is left pending for the editor to read whole. A lone ESC is used up.
          if (key == ESC && tq_input_ready_within(0))
            tq_mark_pending_input(key);
          return finish();
        }
        bool multibyte_part = key >= 0x80 && tq_multibyte();
        // Control characters, RUBOUT and, outside multibyte mode, high bytes cannot join the
        // string. They end the search and stay pending, so control-A, for example, then acts on
        // the line found.
        if ((key < 32 || key == RUBOUT || key >= 0x80) && !multibyte_part) {
          tq_mark_pending_input(key);
          return finish();
        }
        action = isearch_action::add;
      }
      switch (action) {
      case isearch_action::again:
        // Asking again before typing anything recalls the string of the last search. With none to
        // recall, the next key is read without searching.
        if (text.empty()) {
          if (last_incremental_string.empty())
            continue;
          text = last_incremental_string;
          show_search_prompt(text, direction < 0);
          break;
        }
        // Moving one place past the current match keeps it from being found again. A backward
        // match at 5 continues from 4; one at 0 becomes -1, which sends search() to an older line.
        if (direction < 0)
          match--;
        else if (match < static_cast<int>(line().size()))
          match++;
        else
          tq_bell();
        break;
      case isearch_action::reverse:
        // The match index stays, so the search that follows finds the same place again; the next
        // repeat is what moves on in the new direction.
        direction = -direction;
        break;
      case isearch_action::rubout:
        if (text.empty())
          tq_bell();
        else
          text.pop_back();
        break;
      case isearch_action::abort:
        return abort();
      case isearch_action::yank_word: {
        // Takes the rest of the word after the match. In "git commit -m" with "com" matched at 4,
        // from is 7 and to stops at 10, which adds "mit". The index can be -1 after a failed
        // backward search, hence the max.
        std::size_t from = static_cast<std::size_t>(std::max(match, 0)) + text.size();
        const std::string &in = line();
        std::size_t to = from;
        while (to < in.size() && tq_is_word_char(static_cast<unsigned char>(in[to])))
          to++;
        if (to == from)
          tq_bell();
        else
          text.append(in, from, to - from);
        break;
      }
      case isearch_action::yank_line: {
        std::size_t from = static_cast<std::size_t>(std::max(match, 0)) + text.size();
        if (from >= line().size())
          tq_bell();
        else
          text.append(line(), from);
        break;
      }
      case isearch_action::add:
        text += tq_read_whole_character(key);
        break;
      case isearch_action::none:
        break;
      }
      search();
    }
  }

  const std::string &line() const { return *lines[static_cast<std::size_t>(line_index)]; }

  // Where the string occurs in the line searched from the match index in
  // the search direction, or -1 (before the line) or the line's length + 1
  // (after it) when it does not.
  int occurrence() const
  {
    std::string_view in(line());
    int limit = static_cast<int>(in.size()) - static_cast<int>(text.size());
    if (direction < 0) {
      // A match cannot start beyond limit: a line of 10 with a string of 3 gives 7. A line shorter
      // than the string makes limit negative and so counts as a miss.
      int from = std::min(match, limit);
      if (from < 0)
        return -1;
      // strstr rejects most lines faster than a backward scan would; lines
      // hold no NUL.
      if (!text.empty() && !std::strstr(line().c_str(), text.c_str()))
        return -1;
      return static_cast<int>(in.rfind(text, static_cast<std::size_t>(from)));
    }
    // A forward miss is reported as limit + 1, one past the last place where the string could
    // start, which search() tests for.
    if (match > limit)
      return limit + 1;
    std::size_t at = in.find(text, static_cast<std::size_t>(std::max(match, 0)));
    return at == std::string_view::npos ? limit + 1 : static_cast<int>(at);
  }

  void search()
  {
    for (;;) {
      int limit = static_cast<int>(line().size()) - static_cast<int>(text.size());
      match = occurrence();
      if (match >= 0 && match <= limit)
        break;
      int next = line_index;
      // Passes over lines equal to the one last shown, so that repeats in the history need no
      // extra key presses, and lines too short to hold the string.
      do
        next += direction;
      while (next >= 0 && next < static_cast<int>(lines.size()) &&
             ((found_text && *lines[static_cast<std::size_t>(next)] == *found_text) ||
              lines[static_cast<std::size_t>(next)]->size() < text.size()));
      // Both ends of the list stop the search without wrapping. The last line found stays on
      // display and becomes the line searched again after the next key.
      if (next < 0 || next >= static_cast<int>(lines.size())) {
        tq_bell();
        line_index = last_found;
        match = std::min(match, static_cast<int>(line().size()));
        show_search_prompt(text, direction < 0);
        return;
      }
      line_index = next;
      // A new line is entered from the side the search comes from. Going backward through a line
      // of 12 with a string of 4, the first place tried is 8; the size test above keeps this from
      // going negative.
      match = direction < 0 ? static_cast<int>(line().size() - text.size()) : 0;
    }
    found_text = line();
    tq_set_line_text(line().c_str(), 0);
    tq_cursor = match;
    last_found = line_index;
    show_search_prompt(text, direction < 0);
  }

  int abort()
  {
    tq_set_line_text(lines[static_cast<std::size_t>(start_index)]->c_str(), 0);
    tq_cursor = std::min(saved_point, tq_line_end);
    tq_region_mark = std::min(saved_mark, tq_line_end);
    end_display();
    return 0;
  }

  int finish()
  {
    // The starting line goes back first, so that the history commands below set out from it and
    // not from the match on display. They then move by the difference: from 50 to 47 is three
    // steps back.
    tq_set_line_text(lines[static_cast<std::size_t>(start_index)]->c_str(), 0);
    end_display();
    if (!text.empty())
      last_incremental_string = text;
    int difference = last_found - start_index;
    if (difference > 0)
      tq_cmd_next_history(difference, 0);
    else if (difference < 0)
      tq_cmd_previous_history(-difference, 0);
    // A negative index means the last backward search failed. The cursor then returns to its old
    // place if the line never changed, or goes to the end of the line found.
    if (match >= 0)
      tq_cursor = std::min(match, tq_line_end);
    else
      tq_cursor = last_found == start_index ? std::min(saved_point, tq_line_end) : tq_line_end;
    tq_region_mark = std::min(saved_mark, tq_line_end);
    return 0;
  }

  void end_display()
  {
    tq_unstash_prompt();
    tq_hide_message();
    tq_clear_state(STATE_INCREMENTAL_SEARCH);
  }

  int direction;
  int saved_point;
  int saved_mark;
  int start_index = 0;
  std::vector<const std::string *> lines;
  std::string current;
  std::string text;
  int line_index = 0;
  int match = 0;
  int last_found = 0;
  std::optional<std::string> found_text;
};

// ---- The prompted search ------------------------------------------------

// Reads the search string after PROMPT_CHAR; none when it was cancelled.
std::optional<std::string> read_search_string(int prompt_char, const kept_line &kept)
{
  std::string prompt = tq_search_prompt(prompt_char);
  // The search string is typed into the edit buffer itself, so it starts with an undo list of its
  // own; the kept line's list is still held in kept.
  tq_undo_head = nullptr;
  tq_set_line_text("", 0);
  tq_cursor = 0;
  tq_set_state(STATE_PROMPTED_SEARCH);
  tq_show_message("%s", prompt.c_str());
  auto cancel = [&kept](bool bell) -> std::optional<std::string> {
    tq_drop_undo_list();
    kept.put_back();
    tq_unstash_prompt();
    tq_hide_message();
    tq_clear_state(STATE_PROMPTED_SEARCH);
    if (bell)
      tq_bell();
    return std::nullopt;
  };
  for (;;) {
    int key = read_key();
    if (key < 0)
      return cancel(false);
    if (key == 0 || key == '\n' || key == '\r')
      break;
    if (key == tq_control('u'))
      tq_cmd_unix_line_discard(1, key);
    else if (key == tq_control('w'))
      tq_cmd_unix_word_rubout(1, key);
    else if (key == RUBOUT || key == tq_control('h')) {
      // Rubbing out with nothing left to erase cancels the search, without the bell that control-G
      // and control-C ring.
      if (tq_line_end == 0)
        return cancel(false);
      tq_cmd_backward_delete_char(1, key);
    } else if (key == tq_control('g') || key == tq_control('c'))
      return cancel(true);
    else
      tq_put_text(tq_read_whole_character(key).c_str());
    tq_show_message("%s", prompt.c_str());
  }
  std::string typed = tq_text_between(0, tq_line_end);
  // The string's undo list must be dropped before the kept line returns, or the kept line's own
  // list would be dropped instead.
  tq_drop_undo_list();
  kept.put_back();
  tq_unstash_prompt();
  tq_hide_message();
  tq_clear_state(STATE_PROMPTED_SEARCH);
  return typed;
}

// Searches for TEXT from the prompted-search position in DIRECTION.
int search_again_for(const std::string &text, int direction, const kept_line &kept)
{
  int found = tq_search_history_from(text.c_str(), direction, prompted_position + direction);
  // A miss leaves the position alone, so a later search in either direction still starts from the
  // last hit.
  if (found < 0) {
    kept.put_back();
    tq_cursor = 0;
    tq_bell();
    return -1;
  }
  prompted_position = found;
  // The history cursor must move before show_entry, which hands over the entry's undo list only
  // when the two agree.
  if (tq_edit_mode == VI_MODE)
    history_seek_position(found);
  show_entry(found, kept, 0);
  return 0;
}

// ---- The prefix search --------------------------------------------------

int prefix_search(int count, int direction)
{
  if (count == 0)
    return 0;
  bool continuing = tq_previous_command == tq_cmd_history_search_backward ||
                    tq_previous_command == tq_cmd_history_search_forward;
  // A run of prefix searches keeps its first prefix and position. Any other command in between
  // starts afresh from the text before the cursor.
  if (!continuing) {
    prefix_position = history_position();
    last_prefix_line.reset();
    prefix_length = tq_cursor;
    if (prefix_length > 0)
      prefix_string = "^" + tq_text_between(0, prefix_length);
  }
  if (prefix_length == 0)
    return direction < 0 ? tq_cmd_previous_history(count, 0) : tq_cmd_next_history(count, 0);
  tq_store_edited_history_line();
  kept_line kept;
  int found = -1;
  // Repeated texts do not count towards the total. If count is 3 but only entries 9 and 4 match,
  // the loop ends early and entry 4 is shown.
  for (int i = 0; i < count;) {
    int at = tq_search_history_from(prefix_string.c_str(), direction, prefix_position + direction);
    if (at < 0)
      break;
    prefix_position = at;
    const std::string &text = history_entries()[at]->text;
    if (last_prefix_line && *last_prefix_line == text)
      continue;
    last_prefix_line = text;
    found = at;
    i++;
  }
  if (found < 0) {
    kept.put_back();
    tq_bell();
  } else {
    show_entry(found, kept, prefix_length);
  }
  tq_cursor = std::min(prefix_length, tq_line_end);
  tq_region_mark = tq_line_end;
  return 0;
}

}  // namespace

// A leading '^' ties the text to the start of an entry. The history position is put back
// afterwards, so the search itself moves nothing. Callers pass the place next to their last hit,
// so that it is not tested again.
int tq_search_history_from(const char *text, int direction, int position)
{
  int saved = history_position();
  if (!history_seek_position(position))
    return -1;
  tq_set_state(STATE_HISTORY_SEARCH);
  int offset = *text == '^' ? history_find_prefix(text + 1, direction)
                            : history_find_substring(text, direction);
  tq_clear_state(STATE_HISTORY_SEARCH);
  int found = offset >= 0 ? history_position() : -1;
  history_seek_position(saved);
  return found;
}

int tq_prompted_history_search(int direction, int prompt_char)
{
  tq_store_edited_history_line();
  kept_line kept;
  std::optional<std::string> typed = read_search_string(prompt_char, kept);
  // A cancelled prompt gives no value, while an empty reply repeats the last string from the last
  // hit.
  if (!typed)
    return -1;
  if (!typed->empty()) {
    last_prompted_string = *typed;
    prompted_position = history_position();
  } else if (last_prompted_string.empty()) {
    tq_bell();
    return -1;
  }
  return search_again_for(last_prompted_string, direction, kept);
}

int tq_prompted_search_again(int direction)
{
  if (last_prompted_string.empty()) {
    tq_bell();
    return -1;
  }
  tq_store_edited_history_line();
  kept_line kept;
  return search_again_for(last_prompted_string, direction, kept);
}

// Just the sign of count matters: an argument of -1 makes this search forward.
int tq_cmd_reverse_search_history(int count, int /*key*/)
{
  return incremental_search(-count).run();
}

int tq_cmd_forward_search_history(int count, int /*key*/)
{
  return incremental_search(count).run();
}

int tq_cmd_non_incremental_reverse_search_history(int /*count*/, int key)
{
  return tq_prompted_history_search(-1, key == '/' ? '/' : ':');
}

int tq_cmd_non_incremental_forward_search_history(int /*count*/, int key)
{
  return tq_prompted_history_search(1, key == '?' ? '?' : ':');
}

int tq_cmd_non_incremental_reverse_search_history_again(int /*count*/, int /*key*/)
{
  return tq_prompted_search_again(-1);
}

int tq_cmd_non_incremental_forward_search_history_again(int /*count*/, int /*key*/)
{
  return tq_prompted_search_again(1);
}

// A negative count turns the direction round: -2 looks for the second match forward.
int tq_cmd_history_search_backward(int count, int /*key*/)
{
  return prefix_search(count < 0 ? -count : count, count < 0 ? 1 : -1);
}

int tq_cmd_history_search_forward(int count, int /*key*/)
{
  return prefix_search(count < 0 ? -count : count, count < 0 ? -1 : 1);
}
