// kaz_ar VECTOR OUT MEMBER...: writes the archive OUT of the MEMBER files
// with a symbol map, through the object-file library's archive writer for
// VECTOR.  An a.out archive is written in the traditional form, names cut
// to their field and no extended-name table.  Exits 0 on success, 1 with
// the library's error otherwise.

#include "objfile-lib/kaz.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
  if (argc < 3) {
    std::fputs("usage: kaz_ar VECTOR OUT MEMBER...\n", stderr);
    return 2;
  }
  const char *vector = argv[1];
  kaz_file *archive = kaz_openw(argv[2], vector);
  if (archive == nullptr || !kaz_assign_format(archive, kaz_format_archive)) {
    kaz_print_error(argv[2]);
    return 1;
  }
  archive->has_map = true;
  if (std::strcmp(vector, "a.out-i386") == 0)
    archive->file_flags |= FILE_TRADITIONAL;
  std::vector<kaz_file *> members;
  for (int i = 3; i < argc; i++) {
    kaz_file *member = kaz_open_for_reading(argv[i], vector);
    if (member == nullptr) {
      kaz_print_error(argv[i]);
      return 1;
    }
    if (!members.empty())
      members.back()->next_cached_member = member;
    members.push_back(member);
  }
  kaz_set_archive_members(archive, members.empty() ? nullptr : members.front());
  bool written = kaz_close_file(archive);
  if (!written)
    kaz_print_error(argv[2]);
  for (kaz_file *member : members)
    kaz_close_file(member);
  return written ? 0 : 1;
}
