// The history list: the lines entered, oldest first, numbered from the
// base upwards, with an optional limit on their number and a cursor that
// the line editor walks.

#include "lineedit/lineedit.h"

#include <vector>

// Stores the entered lines in one static list, which the functions here reach through list() and
// lines(). An entry's number is the base plus its index, so dropping old entries raises the base
// instead of renumbering the rest. The cursor runs from 0 to the length, and the length itself
// means past the newest entry, where no entry is returned. Saved states share the vector of
// entries through a shared pointer.
void (*history_release_data_hook)(void *data) = nullptr;

struct history_entry_array {
  std::vector<std::unique_ptr<history_line>> lines;
};

namespace {

struct history_list {
  std::shared_ptr<history_entry_array> entries = std::make_shared<history_entry_array>();
  int position = 0;
  int base = 1;
  bool limited = false;
  int limit = 0;
};

history_list &list()
{
  // Built on the first call, so the list also works for code that runs during static
  // initialization.
  static history_list the_list;
  return the_list;
}

std::vector<std::unique_ptr<history_line>> &lines()
{
  return list().entries->lines;
}

int length()
{
  return static_cast<int>(lines().size());
}

bool in_list(int index)
{
  return index >= 0 && index < length();
}

// Frees the oldest COUNT entries; the others keep their numbers.
void drop_oldest(int count)
{
  auto &all = lines();
  // The hook has to see the data before erase destroys the entries.
  for (int i = 0; i < count; i++)
    if (history_release_data_hook && all[i]->data)
      history_release_data_hook(all[i]->data);
  all.erase(all.begin(), all.begin() + count);
  // With base 1, dropping 3 entries makes the base 4, which is the number the new first entry
  // already had.
  list().base += count;
  if (list().position > length())
    list().position = length();
}

std::unique_ptr<history_line> new_line(const char *text, void *data)
{
  auto line = std::make_unique<history_line>();
  line->text = text ? text : "";
  line->data = data;
  return line;
}

}  // namespace

void history_append_line(const char *text)
{
  history_list &l = list();
  if (l.limited && length() >= l.limit) {
    // A limit of 0 stores nothing at all.
    if (l.limit == 0)
      return;
    // Makes room for the line about to be added: at limit 5 with 5 entries, one goes.
    drop_oldest(length() - l.limit + 1);
  }
  lines().push_back(new_line(text, nullptr));
}

// Ownership of the old entry passes to the caller, and the release hook is not run for its data.
// An index outside the list changes nothing and returns null.
std::unique_ptr<history_line> history_replace_line(int index, const char *text, void *data)
{
  if (!in_list(index))
    return nullptr;
  std::unique_ptr<history_line> old = std::move(lines()[index]);
  lines()[index] = new_line(text, data);
  return old;
}

std::unique_ptr<history_line> history_remove_line(int index)
{
  if (!in_list(index))
    return nullptr;
  std::unique_ptr<history_line> old = std::move(lines()[index]);
  // The base stays, so the entries after the removed one each get a number lower by one.
  lines().erase(lines().begin() + index);
  if (list().position > length())
    list().position = length();
  return old;
}

void history_limit_entries(int count)
{
  if (count < 0)
    count = 0;
  if (length() > count)
    drop_oldest(length() - count);
  list().limited = true;
  list().limit = count;
}

void history_unlimit_entries()
{
  list().limited = false;
}

int history_is_limited()
{
  return list().limited;
}

// Leaves the base as it is, so numbering carries on from there; history_clear_entries also sets it
// back to 1.
void history_clear_all()
{
  for (auto &line : lines())
    if (history_release_data_hook && line->data)
      history_release_data_hook(line->data);
  lines().clear();
  list().position = 0;
}

void history_clear_entries()
{
  history_clear_all();
  list().base = 1;
}

std::span<const std::unique_ptr<history_line>> history_entries()
{
  return lines();
}

history_line *history_entry_by_number(int number)
{
  // With base 4, number 6 is index 2; numbers below the base give a negative index and are
  // refused.
  long index = static_cast<long>(number) - list().base;
  if (index < 0 || index >= length())
    return nullptr;
  return lines()[index].get();
}

int history_base()
{
  return list().base;
}

int history_length()
{
  return length();
}

int history_position()
{
  return list().position;
}

int history_seek_position(int n)
{
  // The length itself is allowed, as the place after the newest entry.
  if (n < 0 || n > length())
    return 0;
  list().position = n;
  return 1;
}

void history_start_using()
{
  list().position = length();
}

history_line *history_entry_at_position()
{
  int position = list().position;
  return in_list(position) ? lines()[position].get() : nullptr;
}

history_line *history_step_back()
{
  if (list().position == 0)
    return nullptr;
  list().position--;
  return history_entry_at_position();
}

history_line *history_step_forward()
{
  if (list().position >= length())
    return nullptr;
  // Stepping off the newest entry still moves the cursor, to the end of the list, and returns
  // null.
  list().position++;
  return history_entry_at_position();
}

long history_total_text_bytes()
{
  long total = 0;
  for (const auto &line : lines())
    total += static_cast<long>(line->text.size());
  return total;
}

std::unique_ptr<history_state_record> history_save_state()
{
  auto record = std::make_unique<history_state_record>();
  // Shares the entries instead of copying them, so later changes to the list show in the record
  // too, until another one is restored.
  record->entries = list().entries;
  record->position = list().position;
  record->flags = list().limited ? 1 : 0;
  return record;
}

void history_restore_state(const history_state_record &record)
{
  if (record.entries)
    list().entries = record.entries;
  // Checked after the entries are put back, so the length is that of the restored list.
  list().position = record.position > length() ? length() : record.position;
  if (record.flags & 1)
    list().limited = true;
}
