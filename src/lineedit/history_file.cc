// The history file: one entry per line, read into the list at start-up and
// written from it on quit.

#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdio>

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
  for (const auto &entry : history_entries()) {
    std::fputs(entry->text.c_str(), file);
    std::putc('\n', file);
  }
  int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  if (std::fclose(file) != 0 && !error)
    error = errno ? errno : EIO;
  return error;
}
