// What the DWARF fuzz targets share beside loading: the object-file
// library's nearest line asked of the scratch file at addresses over the
// crafted text, through the given lookup.
#pragma once

#include "objfile-lib/kaz.h"

#include <string>

template <typename Lookup> void ask_nearest_lines(const std::string &path, Lookup lookup)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return;
  if (kaz_recognize_format(file, kaz_format_object)) {
    kaz_section *text = kaz_find_section(file, ".text");
    void *slot = nullptr;
    const char *file_name = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    for (kaz_vma offset = 0; text != nullptr && offset < 0x100; offset += 0x11)
      lookup(file, text, offset, &file_name, &function, &line, &slot);
  }
  kaz_close_file(file);
}
