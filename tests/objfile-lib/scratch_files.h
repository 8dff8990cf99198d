// Scratch files for the object-file library's tests: a temporary directory
// removed with everything in it, small files written into it, and a count
// of the process's descriptors that point into it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class scratch_dir {
public:
  scratch_dir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "kaz-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
      path_ = pattern;
  }
  // Only the process that made the directory removes it: the child of a
  // death test that exits must leave it to the tests still to run.
  ~scratch_dir()
  {
    std::error_code ignored;
    if (!path_.empty() && getpid() == owner_)
      std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  // Writes CONTENTS to NAME (directories made as needed); returns the path.
  std::string write(const std::string &name, const std::string &contents) const
  {
    std::string full = file(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << contents;
    return full;
  }

  // Descriptors of this process open on files inside the directory.
  int open_descriptors() const
  {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
      return -1;
    while (dirent *entry = readdir(fds)) {
      std::string link = std::string("/proc/self/fd/") + entry->d_name;
      char target[PATH_MAX];
      ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0)
        continue;
      target[length] = '\0';
      if (std::string(target).rfind(path_ + "/", 0) == 0)
        ++count;
    }
    closedir(fds);
    return count;
  }

private:
  std::string path_;
  pid_t owner_ = getpid();
};

inline std::string read_whole_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
