// A libFuzzer target for the DWARF 1 reader and both DWARF line lookups of
// the object-file library: each input is split into .debug and .line (an
// 8-byte header of two little-endian sizes, then the sections; what the
// first size leaves goes to .line), wrapped in an i386 executable and
// loaded; every psymtab is read in, and the DWARF 1 lookup is asked about
// addresses over its text.  Errors and complaints are expected; crashes,
// leaks, hangs and sanitizer reports are not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it,
// seeded with the sections of the DWARF 1 fixture.

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include "readers/dwarf1_writer.h"
#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

std::uint32_t size_at(const std::uint8_t *data)
{
  return data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  start_quiet_debugger((*argv)[0], discard_report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 8)
    return 0;
  dwarf1::writer w;
  std::size_t debug_size = std::min<std::size_t>(size_at(data), size - 8);
  w.debug.assign(reinterpret_cast<const char *>(data) + 8, debug_size);
  w.line.assign(reinterpret_cast<const char *>(data) + 8 + debug_size, size - 8 - debug_size);
  static const std::string path = make_scratch_file("dwarf1");
  std::string image = w.elf();
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path);
  ask_nearest_lines(path, [](kaz_file *file, kaz_section *text, kaz_vma offset,
                             const char **file_name, const char **function, unsigned *line,
                             void **slot) {
    _kaz_dwarf1_find_nearest_line(file, text, nullptr, offset, file_name, function, line, slot);
  });
  return 0;
}
