// The undo list of the line: every change is recorded so that it can be
// taken back a step at a time, a group of changes as one step.  A list
// belongs to its line; a recalled history entry keeps its list while the
// user walks the history, so entries are plain nodes freed here only.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

undo_entry *tq_undo_head = nullptr;
int tq_doing_undo = 0;

namespace {

int group_level = 0;

// Applies one entry and unlinks it; returns how the group count changes.
int apply_entry(undo_entry *entry)
{
  int waiting = 0;
  tq_doing_undo = 1;
  tq_set_state(STATE_APPLYING_UNDO);
  if (entry->kind == UNDO_DELETE || entry->kind == UNDO_INSERT) {
    if (entry->start == -1)
      entry->start = tq_cursor;
    else if (entry->start == -2)
      entry->start = tq_line_end;
    if (entry->end == -1)
      entry->end = tq_cursor;
    else if (entry->end == -2)
      entry->end = tq_line_end;
  }
  switch (entry->kind) {
  case UNDO_DELETE:
    tq_cursor = std::min(std::max(entry->start, 0), tq_line_end);
    tq_put_text(entry->text.c_str(), static_cast<int>(entry->text.size()));
    break;
  case UNDO_INSERT:
    tq_remove_text(entry->start, entry->end);
    tq_cursor = std::min(std::max(entry->start, 0), tq_line_end);
    break;
  case UNDO_END:
    waiting = 1;
    break;
  case UNDO_BEGIN:
    waiting = -1;
    break;
  }
  tq_doing_undo = 0;
  tq_clear_state(STATE_APPLYING_UNDO);
  tq_undo_head = entry->next;
  delete entry;
  return waiting;
}

}  // namespace

void tq_push_undo(int kind, int start, int end, std::string text)
{
  tq_undo_head = new undo_entry{tq_undo_head, start, end, std::move(text), kind};
}

void tq_free_undo_list(undo_entry *head)
{
  while (head) {
    undo_entry *next = head->next;
    delete head;
    head = next;
  }
}

void tq_drop_undo_list()
{
  tq_free_undo_list(tq_undo_head);
  tq_undo_head = nullptr;
}

int tq_open_undo_group()
{
  tq_push_undo(UNDO_BEGIN, 0, 0, std::string());
  group_level++;
  return 0;
}

int tq_close_undo_group()
{
  tq_push_undo(UNDO_END, 0, 0, std::string());
  if (group_level > 0)
    group_level--;
  return 0;
}

void tq_record_change(int start, int end)
{
  if (start > end)
    std::swap(start, end);
  if (start == end)
    return;
  tq_open_undo_group();
  tq_push_undo(UNDO_DELETE, start, end, tq_text_between(start, end));
  tq_push_undo(UNDO_INSERT, start, end, std::string());
  tq_close_undo_group();
}

int tq_adjust_last_undo(int kind, int start, int end)
{
  for (undo_entry *entry = tq_undo_head; entry; entry = entry->next)
    if (entry->kind == kind) {
      entry->start = start;
      entry->end = end;
      return 0;
    }
  return 1;
}

int tq_undo_step()
{
  if (!tq_undo_head)
    return 0;
  int waiting = 0;
  do {
    int change = apply_entry(tq_undo_head);
    if (change < 0 && waiting == 0)
      tq_bell();
    else
      waiting += change;
  } while (waiting > 0 && tq_undo_head);
  return 1;
}

void tq_undo_all()
{
  while (tq_undo_head)
    tq_undo_step();
}

int tq_cmd_undo(int count, int /*key*/)
{
  for (int i = 0; i < count; i++)
    if (!tq_undo_step()) {
      tq_bell();
      break;
    }
  return 0;
}

int tq_cmd_revert_line(int /*count*/, int /*key*/)
{
  if (!tq_undo_head) {
    tq_bell();
    return 0;
  }
  tq_undo_all();
  return 0;
}
