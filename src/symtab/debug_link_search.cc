// The separate debug file: the ".zub_debuglink" section names it and holds
// the CRC-32 of its contents; candidates are looked for beside the binary,
// in its ".debug" subdirectory and under the global debug-file directory.
// The link is file input, so only a plain base name is accepted.

#include "symtab/symfile.h"
#include "symtab/symfile_private.h"

#include "cli/completion.h"
#include "cli/settings.h"
#include "objfile-lib/kaz.h"
#include "support/crc32.h"
#include "symtab/objfiles.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Locates the separate file of debugging information that a binary points to. search_debug_link
// copies the link section out, parse_debug_link splits it into a base name and a checksum, and the
// candidate paths are tried in order until one matches that checksum. names_debug_file stops
// earlier: it tests only that the section exists and is not empty. The directory setting is read
// afresh on each search, so changing it affects later searches only.
char *debug_file_directory;

bool crc32_of_file(const char *path, std::uint32_t *crc)
{
  return kaz_crc32_of_regular_file(path, crc);
}

// A name that stays inside the directory it is joined to.
static bool is_plain_file_name(const std::string &name)
{
  if (name.empty() || name == "." || name == "..")
    return false;
  if (name.find_first_of("/\\") != std::string::npos)
    return false;
  // A drive prefix such as "c:x" holds no separator, so the test above lets it through and it has
  // to be refused here.
  if (name.size() >= 2 && name[1] == ':')
    return false;
  return true;
}

bool parse_debug_link(const unsigned char *contents, std::size_t size, bool big_endian,
                      std::string *name, std::uint32_t *crc)
{
  if (!contents || size == 0)
    return false;
  const void *nul = std::memchr(contents, '\0', size);
  if (!nul)
    return false;
  std::size_t length = static_cast<const unsigned char *>(nul) - contents;
  // The checksum starts at the next multiple of 4 after the terminating NUL. For "a.debug" the
  // length is 7 and the offset (7 + 4) & ~3 = 8, so the section needs at least 12 bytes.
  std::size_t crc_offset = (length + 1 + 3) & ~static_cast<std::size_t>(3);
  // The first test must come first: with an offset past the end, the unsigned subtraction would
  // wrap to a huge value and pass.
  if (crc_offset > size || size - crc_offset < 4)
    return false;
  std::string base(reinterpret_cast<const char *>(contents), length);
  if (!is_plain_file_name(base))
    return false;
  // Joining single bytes makes the result independent of the host's byte order and alignment. Both
  // outputs are written only from here on, so a failed parse leaves them untouched.
  const unsigned char *p = contents + crc_offset;
  *crc = big_endian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                       std::uint32_t{p[2]} << 8 | p[3])
                    : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                       std::uint32_t{p[1]} << 8 | p[0]);
  *name = std::move(base);
  return true;
}

namespace {

kaz_section *debug_link_section(kaz_file *file)
{
  kaz_section *section = kaz_find_section(file, ".zub_debuglink");
  return section && section->stored_size != 0 ? section : nullptr;
}

}  // namespace

bool names_debug_file(kaz_file *file)
{
  return debug_link_section(file) != nullptr;
}

// The path returned comes from strdup, so the caller owns it; null covers a missing, unreadable or
// malformed link as well as no matching candidate.
char *search_debug_link(kaz_file *file, const char *file_name)
{
  if (!file || !file_name)
    return nullptr;
  kaz_section *section = debug_link_section(file);
  // The stored size decides how large the buffer below is, so it is checked against the file
  // before anything is allocated.
  if (!section || !kaz_section_contents_fit_file(file, section))
    return nullptr;
  std::vector<unsigned char> contents(section->stored_size);
  if (!kaz_read_section_contents(file, section, contents.data(), 0, contents.size()))
    return nullptr;
  bool big_endian = file->file_vector && file->file_vector->data_order == kaz_byte_order::big;
  std::string base;
  std::uint32_t wanted = 0;
  if (!parse_debug_link(contents.data(), contents.size(), big_endian, &base, &wanted))
    return nullptr;

  std::string name = file_name;
  std::size_t separator = name.find_last_of("/\\");
  // The separator stays on the directory: "/bin/ls" gives "/bin/", and a name without one gives an
  // empty string, making the first candidate relative to the working directory.
  std::string dir = separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
  const std::string candidates[] = {
      dir + base,
      dir + ".debug/" + base,
      std::string(debug_file_directory ? debug_file_directory : "") + "/" + dir + base,
  };
  for (const std::string &candidate : candidates)
    if (kaz_debug_file_matches(candidate.c_str(), wanted))
      return strdup(candidate.c_str());
  return nullptr;
}

char *find_separate_debug_file(objfile *file)
{
  return search_debug_link(file->obkaz, file->name);
}

void register_debug_link_settings()
{
  // A directory set before registration is kept; the default only fills a null.
  if (!debug_file_directory)
    debug_file_directory = strdup("/usr/local/lib/debug");
  command_list_element *set = register_set_command(
      "debug-file-directory", hc_support, var_escaped_string, &debug_file_directory,
      "Set the directory where separate debug symbols are searched for.\n"
      "Separate debug symbols are first searched for in the same\n"
      "directory as the binary, then in the `.debug' subdirectory,\n"
      "and lastly at the path of the directory of the binary with\n"
      "the global debug-file directory prepended\n",
      &command_list_roots.set_list);
  install_command_completer(set, complete_file_name);
  add_show_from_set(set, &command_list_roots.show_list);
}
