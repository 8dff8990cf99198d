// Searching the history list for a text: from the history cursor towards
// older or newer entries, for an entry that holds the text anywhere or
// begins with it.  The incremental, prompted and prefix searches of the
// editor and history expansion all search through here.

#include "lineedit/lineedit.h"

#include <cstring>
#include <string_view>

namespace {

// Where TEXT occurs in ENTRY: the last place for a backward search, the
// first for a forward one; -1 when nowhere.  Entries hold no NUL, so the
// C library's strstr may scan them.
int offset_in(const std::string &entry, const char *text, int direction)
{
  const char *found = std::strstr(entry.c_str(), text);
  if (!found)
    return -1;
  if (direction < 0)
    while (const char *later = std::strstr(found + 1, text))
      found = later;
  return static_cast<int>(found - entry.c_str());
}

}  // namespace

int history_search_from(const char *text, int direction, int anchored)
{
  if (!text || !*text || history_length() == 0)
    return -1;
  std::string_view wanted(text);
  auto entries = history_entries();
  int count = static_cast<int>(entries.size());
  int index = history_position();
  if (index >= count) {
    if (direction >= 0)
      return -1;
    index = count - 1;
  }
  for (; index >= 0 && index < count; index += direction < 0 ? -1 : 1) {
    const std::string &entry = entries[index]->text;
    if (entry.size() < wanted.size())
      continue;
    int offset = anchored ? (entry.compare(0, wanted.size(), wanted) == 0 ? 0 : -1)
                          : offset_in(entry, text, direction);
    if (offset >= 0) {
      history_seek_position(index);
      return offset;
    }
  }
  return -1;
}

int history_find_substring(const char *text, int direction)
{
  return history_search_from(text, direction, 0);
}

int history_find_prefix(const char *text, int direction)
{
  return history_search_from(text, direction, 1);
}

int history_find_substring_from(const char *text, int direction, int index)
{
  int saved = history_position();
  if (!history_seek_position(index))
    return -1;
  int found = history_find_substring(text, direction) >= 0 ? history_position() : -1;
  history_seek_position(saved);
  return found;
}
