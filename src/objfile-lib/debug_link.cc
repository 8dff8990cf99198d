// The separate debug file of an executable: the ".zub_debuglink" section
// names it and gives its CRC, and the search tries the file's own
// directory, its ".debug" subdirectory and a global debug directory.  The
// name comes from the file, so only a plain base name is ever used.

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"
#include "support/crc32.h"
#include "support/string_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

std::uint32_t kaz_crc32(std::uint32_t crc, const void *bytes, std::size_t length)
{
  return crc32_update(crc, bytes, length);
}

// A name that stays inside the directory it is joined to.
static bool plain_base_name(const char *name)
{
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return false;
  for (const char *p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

char *get_debug_link_info(kaz_file *file, std::uint32_t *crc_out)
{
  if (file == nullptr || crc_out == nullptr) {
    kaz_report_assertion("opncls", __LINE__);
    return nullptr;
  }
  kaz_section *section = kaz_find_section(file, ".zub_debuglink");
  if (section == nullptr || section->stored_size == 0)
    return nullptr;

  // A base name longer than NAME_MAX names no file, so nothing past the
  // longest useful record is read, however large the section claims to be.
  constexpr std::size_t longest_record = (NAME_MAX + 4) / 4 * 4 + 4;
  std::size_t size = std::min<std::size_t>(section->stored_size, longest_record);
  auto *contents = static_cast<char *>(alloc_or_die(size));
  if (!kaz_read_section_contents(file, section, contents, 0, size)) {
    std::free(contents);
    return nullptr;
  }
  std::size_t name_length = strnlen(contents, size);
  std::size_t crc_offset = (name_length + 4) & ~std::size_t{3};
  if (name_length == size || crc_offset + 4 > size || !plain_base_name(contents)) {
    std::free(contents);
    return nullptr;
  }
  *crc_out = static_cast<std::uint32_t>(file->file_vector->load32(contents + crc_offset));
  return contents;
}

bool kaz_crc32_of_regular_file(const char *path, std::uint32_t *crc_out)
{
  // Only regular files: opening or reading a FIFO or a device could block
  // or never end, so the open does not wait and anything else is refused.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat status;
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::uint32_t file_crc = 0;
  unsigned char buffer[8192];
  while (ok) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    file_crc = kaz_crc32(file_crc, buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (ok)
    *crc_out = file_crc;
  return ok;
}

bool kaz_debug_file_matches(const char *path, std::uint32_t crc)
{
  std::uint32_t file_crc = 0;
  return kaz_crc32_of_regular_file(path, &file_crc) && file_crc == crc;
}

char *kaz_find_debug_file(kaz_file *file, const char *directory)
{
  if (directory == nullptr)
    directory = ".";
  if (file->file_name == nullptr)
    return nullptr;
  std::uint32_t crc = 0;
  char *link = get_debug_link_info(file, &crc);
  if (link == nullptr)
    return nullptr;
  if (*link == '\0') {
    std::free(link);
    return nullptr;
  }

  std::string dir_part = file->file_name;
  std::size_t cut = dir_part.find_last_of("/\\");
  dir_part.resize(cut == std::string::npos ? 0 : cut + 1);

  std::string global = directory;
  if (!global.empty() && global.back() != '/' && (dir_part.empty() || dir_part[0] != '/'))
    global += '/';

  const std::string candidates[] = {
      dir_part + link,
      dir_part + ".debug/" + link,
      global + dir_part + link,
  };
  std::free(link);
  for (const std::string &candidate : candidates)
    if (kaz_debug_file_matches(candidate.c_str(), crc))
      return strdup_or_die(candidate.c_str());
  return nullptr;
}

char *kaz_follow_debug_link(kaz_file *file, const char *directory)
{
  return kaz_find_debug_file(file, directory);
}
