// The history list kept in memory, with its limit and absolute numbering,
// and the history file: one entry per line.  History expansion is not
// supported here, so every line is taken as typed.

#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdio>
#include <deque>

namespace {

struct history_list {
  std::deque<history_entry> entries;
  int base = 1;
  int limit = -1;  // -1: no limit
};

history_list &history()
{
  static history_list list;
  return list;
}

void drop_beyond_limit()
{
  history_list &list = history();
  if (list.limit < 0)
    return;
  while (list.entries.size() > static_cast<std::size_t>(list.limit)) {
    list.entries.pop_front();
    list.base++;
  }
}

}  // namespace

int history_expand_line(const char * /*line*/, std::string * /*new_text*/)
{
  return 0;
}

void history_append_line(const char *line)
{
  history().entries.push_back(history_entry{line ? line : "", nullptr});
  drop_beyond_limit();
}

void history_limit_entries(int count)
{
  history().limit = count < 0 ? 0 : count;
  drop_beyond_limit();
}

void history_unlimit_entries()
{
  history().limit = -1;
}

const history_entry *history_entry_by_number(int number)
{
  history_list &list = history();
  long index = static_cast<long>(number) - list.base;
  if (index < 0 || index >= static_cast<long>(list.entries.size()))
    return nullptr;
  return &list.entries[index];
}

int history_base()
{
  return history().base;
}

int history_length()
{
  return static_cast<int>(history().entries.size());
}

void history_clear_entries()
{
  history().entries.clear();
  history().base = 1;
}

int history_load_file(const char *file_name)
{
  FILE *file = std::fopen(file_name, "r");
  if (!file)
    return errno;
  std::string line;
  int c;
  while ((c = std::getc(file)) != EOF) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty())
      history_append_line(line.c_str());
    line.clear();
  }
  if (!line.empty())
    history_append_line(line.c_str());
  int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  std::fclose(file);
  return error;
}

int history_save_file(const char *file_name)
{
  FILE *file = std::fopen(file_name, "w");
  if (!file)
    return errno;
  for (const history_entry &entry : history().entries) {
    std::fputs(entry.text.c_str(), file);
    std::putc('\n', file);
  }
  int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  if (std::fclose(file) != 0 && !error)
    error = errno ? errno : EIO;
  return error;
}
