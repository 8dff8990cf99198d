// kaz_copy [-O VECTOR] [-j SECTION]... [-R SECTION]... [--no-segments]
// [--strip-all] IN OUT: copies the object or core IN to OUT through the
// object-file library, under IN's own vector or VECTOR: its architecture,
// entry address and flags, its sections (only those named by -j when
// there are any, but those named by -R) with their addresses,
// alignments, private data and bytes, and unless --strip-all its symbols
// and relocations.  --no-segments asks a vector that lays out segments to
// build them from the sections; the others ignore it.  Exits 0 on success,
// 1 with the library's error otherwise.

#include "copy_file.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
  kaz_copy_options options;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; at++) {
    if (std::strcmp(argv[at], "-O") == 0 && at + 1 < argc)
      options.vector_name = argv[++at];
    else if (std::strcmp(argv[at], "-R") == 0 && at + 1 < argc)
      options.removed.push_back(argv[++at]);
    else if (std::strcmp(argv[at], "-j") == 0 && at + 1 < argc)
      options.only.push_back(argv[++at]);
    else if (std::strcmp(argv[at], "--strip-all") == 0)
      options.strip_all = true;
    else if (std::strcmp(argv[at], "--no-segments") == 0)
      options.no_segments = true;
    else
      break;
  }
  if (argc - at != 2) {
    std::fputs("usage: kaz_copy [-O VECTOR] [-j SECTION]... [-R SECTION]... [--no-segments]"
               " [--strip-all] IN OUT\n",
               stderr);
    return 2;
  }
  const char *failed = nullptr;
  if (!kaz_copy_file(options, argv[at], argv[at + 1], &failed)) {
    kaz_print_error(failed);
    return 1;
  }
  return 0;
}
