// What the object-file fuzz targets share: the input put in a memfd and
// opened read-only through kaz_fdopenr, so that nothing touches the disk
// and closing the file writes nothing back, and reading every section with
// relocations relocated, as the debugger reads debugging sections.
#pragma once

#include "objfile-lib/kaz.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// The input as an open kaz_file named NAME of vector TARGET (null: any),
// or null.  The file owns the descriptor; the caller closes the file.
inline kaz_file *open_fuzz_input(const std::uint8_t *data, std::size_t size, const char *name,
                                 const char *target = nullptr)
{
  int writable = memfd_create(name, 0);
  if (writable < 0)
    return nullptr;
  bool written = write(writable, data, size) == static_cast<ssize_t>(size);
  std::string self = "/proc/self/fd/" + std::to_string(writable);
  int descriptor = written ? open(self.c_str(), O_RDONLY) : -1;
  close(writable);
  if (descriptor < 0)
    return nullptr;
  kaz_file *file = kaz_fdopenr(name, target, descriptor);
  if (file == nullptr)
    close(descriptor);
  return file;
}

inline void close_fuzz_input(kaz_file *file)
{
  if (!kaz_close_file(file))
    kaz_close_file_only(file);
}

// Sections up to CAP bytes, every section placed at 0.
inline void read_relocated_sections(kaz_file *file, std::size_t cap)
{
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    s->output_section_of = s;
    s->offset_in_output = 0;
  }
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_RELOC) != 0 && s->stored_size <= cap)
      std::free(kaz_simple_get_relocated_section_contents(file, s, nullptr));
}
