// Walking the history: the line being typed is held aside while the user
// moves through the entries, an entry edited on the way keeps its edited
// text and undo list until the walk comes back, and the line typed comes
// back at the end of the list.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

// Moves the edited line through the history list. A move first stores the current line into its
// entry if it was edited, then steps the history cursor, then loads the entry found. The undo list
// travels in the entry's data pointer, and typed_line holds the user's own line from the first
// step back until the walk returns to the end.
int tq_history_cursor = -1;

namespace {

struct held_line {
  std::string text;
  undo_entry *undo = nullptr;
};
std::optional<held_line> typed_line;

void remember_cursor()
{
  // Stores a column once, while the value is still -1. A cursor at the end of the line stays -1,
  // so that entries open at their end.
  if (tq_history_cursor == -1 && (tq_cursor || tq_line_end))
    tq_history_cursor = tq_cursor == tq_line_end ? -1 : tq_cursor;
}

void place_cursor_after_move()
{
  tq_cursor = tq_history_preserve_point && tq_history_cursor != -1 ? tq_history_cursor
                                                                   : tq_line_end;
  // A remembered column 12 on an entry of 5 characters lands on 5.
  if (tq_cursor > tq_line_end)
    tq_cursor = tq_line_end;
  if (tq_edit_mode == VI_MODE)
    tq_cursor = 0;
  else
    tq_region_mark = tq_cursor == tq_line_end ? 0 : tq_line_end;
}

}  // namespace

void tq_hold_typed_line()
{
  // Later moves leave the held line alone; otherwise a history entry would overwrite what the user
  // typed.
  if (typed_line)
    return;
  typed_line = held_line{tq_text_between(0, tq_line_end), tq_undo_head};
}

void tq_restore_typed_line()
{
  if (!typed_line) {
    tq_bell();
    return;
  }
  tq_set_line_text(typed_line->text.c_str(), 0);
  tq_undo_head = typed_line->undo;
  tq_cursor = tq_line_end;
  typed_line.reset();
}

const std::string *tq_held_typed_line()
{
  return typed_line ? &typed_line->text : nullptr;
}

void tq_forget_typed_line()
{
  // The list is spared when the current line still uses it, since tq_undo_head would then point to
  // freed entries.
  if (typed_line && typed_line->undo != tq_undo_head)
    tq_free_undo_list(typed_line->undo);
  typed_line.reset();
}

void tq_store_edited_history_line()
{
  history_line *entry = history_entry_at_position();
  // Loading sets the undo head to the entry's data, so equal pointers are taken to mean no edit.
  // At the end of the list there is no entry and nothing is stored.
  if (!entry || entry->data == tq_undo_head)
    return;
  std::string text = tq_text_between(0, tq_line_end);
  tq_free_history_entry(history_replace_line(history_position(), text.c_str(), tq_undo_head));
}

void tq_free_history_entry(std::unique_ptr<history_line> entry)
{
  entry.reset();
}

void tq_history_to_end()
{
  history_start_using();
  tq_forget_typed_line();
}

void tq_load_history_entry(const history_line *entry)
{
  tq_set_line_text(entry->text.c_str(), 0);
  tq_undo_head = static_cast<undo_entry *>(entry->data);
  if (tq_edit_mode == VI_MODE) {
    tq_cursor = 0;
    tq_region_mark = tq_line_end;
  } else {
    tq_cursor = tq_line_end;
    tq_region_mark = 0;
  }
}

int tq_cmd_previous_history(int count, int key)
{
  if (count < 0)
    return tq_cmd_next_history(-count, key);
  if (count == 0)
    return 0;
  remember_cursor();
  // Notes whether this call did the holding, so that a failed move lets go of its own copy and not
  // one from an earlier move.
  bool held_here = !typed_line;
  tq_hold_typed_line();
  tq_store_edited_history_line();
  history_line *found = nullptr;
  for (int i = 0; i < count; i++) {
    history_line *entry = history_step_back();
    // Too large a count stops at the oldest entry: with two entries above, a count of 5 loads the
    // first one.
    if (!entry)
      break;
    found = entry;
  }
  if (!found) {
    // Still on the line typed: its undo list stays the line's own.
    if (held_here)
      typed_line.reset();
    tq_bell();
    return 0;
  }
  tq_load_history_entry(found);
  place_cursor_after_move();
  return 0;
}

int tq_cmd_next_history(int count, int key)
{
  if (count < 0)
    return tq_cmd_previous_history(-count, key);
  if (count == 0)
    return 0;
  tq_store_edited_history_line();
  remember_cursor();
  history_line *found = nullptr;
  for (int i = 0; i < count; i++) {
    found = history_step_forward();
    if (!found)
      break;
  }
  // Walked past the newest entry, so the typed line comes back; if none is held, the bell rings.
  if (!found) {
    tq_restore_typed_line();
    return 0;
  }
  tq_load_history_entry(found);
  place_cursor_after_move();
  return 0;
}

int tq_cmd_beginning_of_history(int /*count*/, int key)
{
  // One step more than needed: from position 7, seven steps reach index 0 and the eighth ends the
  // loop. At position 0 the count is still 1, so the bell rings.
  return tq_cmd_previous_history(history_position() + 1, key);
}

int tq_cmd_end_of_history(int /*count*/, int /*key*/)
{
  // Must come before the cursor moves, because it stores into the entry at the current position.
  tq_store_edited_history_line();
  history_start_using();
  tq_restore_typed_line();
  return 0;
}
