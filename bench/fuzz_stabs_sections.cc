// A libFuzzer target for the stabs pass over stab sections: the input is a
// 4-byte little-endian size, then ".stab" of that size and ".stabstr" of
// what remains, wrapped in an i386 ELF object with a code section; the
// file is loaded and every unit read in.  Complaints and errors are
// expected; crashes, leaks, hangs and sanitizer reports are not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it,
// seeded with the stab sections of the stabs fixtures.

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"

#include "objfile-lib/elf_image_builder.h"
#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  start_quiet_debugger((*argv)[0], discard_report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 4)
    return 0;
  std::size_t stab_size = data[0] | data[1] << 8 | data[2] << 16 |
                          static_cast<std::size_t>(data[3]) << 24;
  stab_size = std::min(stab_size, size - 4);
  const char *bytes = reinterpret_cast<const char *>(data) + 4;
  elf_image_builder b;
  b.type = 2;
  b.add({.name = ".text", .type = 1, .flags = 6, .addr = 0x8048000, .data = std::string(0x100, '\x90')});
  b.add({.name = ".data", .type = 1, .flags = 3, .addr = 0x8049000, .data = std::string(0x10, '\0')});
  b.add({.name = ".stab", .type = 1, .data = std::string(bytes, stab_size)});
  b.add({.name = ".stabstr", .type = 3, .data = std::string(bytes + stab_size, size - 4 - stab_size)});
  static const std::string path = make_scratch_file("stabs-sections");
  std::string image = b.build();
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path);
  return 0;
}
