// A libFuzzer target for the DWARF 2 reader and the object-file library's
// DWARF 2 line lookup: each input is split into
// .debug_info, .debug_abbrev, .debug_line and .debug_str (a 16-byte header
// of four little-endian sizes, then the sections one after another; what
// the sizes leave over goes to .debug_str), wrapped in an i386 executable
// and loaded; then every psymtab is read in, and the lookup is asked about
// addresses over its text.  Errors and complaints are
// expected; crashes, leaks, hangs and sanitizer reports are not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it,
// seeded with the sections of the DWARF 2 fixtures.

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include "readers/dwarf2_builder.h"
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

std::string program_with(const std::string sections[4])
{
  dwarf2_builder b;
  b.info = sections[0];
  b.abbrev = sections[1];
  b.line = sections[2];
  b.str = sections[3];
  return b.elf();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  start_quiet_debugger((*argv)[0], discard_report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 16)
    return 0;
  std::string sections[4];
  std::size_t at = 16;
  for (int i = 0; i < 4; i++) {
    std::size_t wanted = i < 3 ? size_at(data + 4 * i) : size;
    std::size_t taken = std::min(wanted, size - at);
    sections[i].assign(reinterpret_cast<const char *>(data) + at, taken);
    at += taken;
  }
  static const std::string path = make_scratch_file("dwarf2");
  std::string image = program_with(sections);
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path);
  ask_nearest_lines(path, [](kaz_file *file, kaz_section *text, kaz_vma offset,
                             const char **file_name, const char **function, unsigned *line,
                             void **slot) {
    kaz_dwarf2_nearest_line(file, text, nullptr, offset, file_name, function, line, 0, slot);
  });
  return 0;
}
