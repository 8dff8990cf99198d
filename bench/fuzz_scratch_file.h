// What the fuzz targets that load whole files share: a scratch file made
// once per process that each input is written to, and a report function
// that keeps the object-file library quiet.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline void discard_report(const char *, ...) {}

// A new empty file /tmp/wyr-fuzz-NAME-XXXXXX; the process aborts when none
// can be made.
inline std::string make_scratch_file(const char *name)
{
  std::string pattern = std::string("/tmp/wyr-fuzz-") + name + "-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    std::abort();
  close(fd);
  return pattern;
}

// Replaces the file's contents; false when it cannot be written.
inline bool write_scratch_file(const std::string &path, const void *data, std::size_t size)
{
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}
