// The working directory: cd changes it and keeps `current_directory` as the
// user named it (through symbolic links), pwd shows it together with the
// process's canonical directory when the two differ.

#include "cli/builtin_commands.h"
#include "cli/cli.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top_level.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool is_separator(char c)
{
  return c == '/' || c == '\\';
}

bool is_drive_root(const std::string &path)
{
  return path.size() == 3 && path[1] == ':' && is_separator(path[2]);
}

bool is_absolute(const std::string &path)
{
  return (!path.empty() && is_separator(path[0])) || (path.size() > 1 && path[1] == ':');
}

// The leading part that cleaning never touches: "/", "X:/", "X:" or none.
std::size_t root_length(const std::string &path)
{
  if (path.size() > 1 && path[1] == ':')
    return path.size() > 2 && is_separator(path[2]) ? 3 : 2;
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

// Removes empty and "." components, and ".." with the component before
// it.  At the root of an absolute path ".." names the root itself and is
// dropped; a relative path keeps the ".." it starts with.
std::string clean_directory_path(const std::string &path)
{
  std::size_t root = root_length(path);
  std::vector<std::string> kept;
  std::size_t real = 0;  // components in KEPT that are not ".."
  std::size_t pos = root;
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !is_separator(path[end]))
      end++;
    std::string component = path.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty() || component == ".")
      continue;
    if (component == "..") {
      if (real > 0) {
        kept.pop_back();
        real--;
        continue;
      }
      if (root == 0)
        kept.push_back(component);
      continue;
    }
    kept.push_back(component);
    real++;
  }
  std::string result = path.substr(0, root);
  for (std::size_t i = 0; i < kept.size(); i++) {
    if (i > 0)
      result += '/';
    result += kept[i];
  }
  return result.empty() ? "." : result;
}

}  // namespace

std::string process_directory()
{
  std::vector<char> buffer(1024);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE)
      report_error("Error finding name of working directory: %s", errno_text(errno));
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string next_working_directory(const std::string &current, const std::string &target)
{
  std::string dir = target;
  if (dir.size() > 1 && is_separator(dir.back()) && !is_drive_root(dir))
    dir.pop_back();
  if (!is_absolute(dir)) {
    std::string base = current;
    if (base.empty() || !is_separator(base.back()))
      base += '/';
    dir = base + dir;
  }
  return clean_directory_path(dir);
}

void pwd_command(const char *args, int /*from_tty*/)
{
  if (args)
    report_error("The \"pwd\" command does not take an argument: %s", args);
  std::string canonical = process_directory();
  if (current_directory == canonical)
    print_paged("Working directory %s.\n", canonical.c_str());
  else
    print_paged("Working directory %s\n (canonically %s).\n", current_directory.c_str(),
                canonical.c_str());
}

void cd_command(const char *dir, int from_tty)
{
  top_level.suppress_command_repeat();
  if (!dir || !*dir)
    error_argument_required("new working directory");
  std::string path = tilde_expand_text(dir);
  if (chdir(path.c_str()) < 0)
    error_with_errno(path.c_str());
  current_directory = next_working_directory(current_directory, path);
  if (loaded_symbols.drop_cached_source_info != nullptr)
    loaded_symbols.drop_cached_source_info();
  if (from_tty)
    pwd_command(nullptr, 1);
}
