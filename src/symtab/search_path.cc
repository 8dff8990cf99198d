// Opening a file along a search path (the program search of the symbol-file
// and exec-file commands, the source path of listings): the first regular
// file found opens, and its absolute name is handed back.

#include "symtab/symtab.h"

#include "core/file_names.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif

static bool is_dir_separator(char c)
{
  return c == '/' || c == '\\';
}

// A failed stat other than a missing file counts as a regular file, so that
// the open reports the real error.
static bool looks_like_regular_file(const std::string &name)
{
  struct stat st;
  if (stat(name.c_str(), &st) != 0)
    return errno != ENOENT;
  return S_ISREG(st.st_mode);
}

static std::string current_directory()
{
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

int open_on_search_path(const char *path, int try_current_first, const char *name, int mode,
                        int permissions, std::string *full_name)
{
  if (full_name)
    full_name->clear();
  if (!name || !*name)
    return -1;
  mode |= O_BINARY;
  std::string search = path ? path : ".";
  std::string file = name;
  std::string found;
  int fd = -1;

  bool absolute = is_dir_separator(file[0]) || (file.size() >= 2 && file[1] == ':');
  if (try_current_first || absolute) {
    if (looks_like_regular_file(file)) {
      fd = open(file.c_str(), mode, permissions);
      if (fd >= 0)
        found = file;
    }
    if (fd < 0 && file.find_first_of("/\\") != std::string::npos)
      return -1;
  }

  if (fd < 0) {
    while (file.size() >= 2 && file[0] == '.' && is_dir_separator(file[1]))
      file.erase(0, 2);
    std::size_t start = 0;
    while (fd < 0 && start <= search.size()) {
      std::size_t end = search.find(':', start);
      if (end == std::string::npos)
        end = search.size();
      std::string dir = search.substr(start, end - start);
      start = end + 1;
      if (dir == "$cwd")
        dir = current_directory();
      while (!dir.empty() && is_dir_separator(dir.back()))
        dir.pop_back();
      std::string candidate = dir + "/" + file;
      if (looks_like_regular_file(candidate)) {
        fd = open(candidate.c_str(), mode, permissions);
        if (fd >= 0)
          found = candidate;
      }
    }
  }

  if (fd >= 0 && full_name) {
    if (!is_dir_separator(found[0]) && !(found.size() >= 2 && found[1] == ':')) {
      std::string cwd = current_directory();
      if (cwd.empty() || !is_dir_separator(cwd.back()))
        cwd += "/";
      found = cwd + found;
    }
    *full_name = absolute_file_name(found.c_str());
  }
  return fd;
}
