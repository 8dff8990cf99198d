// A libFuzzer target for the DWARF 2 macro reader: the input is a unit's
// ".debug_macinfo", behind two units over two files (m.c, and a.h in /inc)
// whose macro information both start at offset 0, so the second replays
// what the first logged; the program is loaded and read in.  Complaints are expected; crashes, leaks, hangs and sanitizer
// reports are not.  Not part of the build or of CI; bench/fuzz_bounded.sh
// builds and runs it, seeded with the macro fixture's section.

#include "core/complaints.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"

#include "readers/dwarf2_builder.h"
#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"
#include "quiet_streams.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  kaz_error_hook = discard_report;
  quiet_standard_streams();
  complaint_limit = 1000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  crafted_unit u(true, true);
  u.name = "m.c";
  u.open();
  u.close();
  u.add_macro_unit("n.c", 0);
  line_program_builder lines;
  lines.directories = {"/inc"};
  lines.files = {{"m.c", 0}, {"a.h", 1}};
  u.b.line = lines.bytes();
  u.b.macinfo.assign(reinterpret_cast<const char *>(data), size);
  static const std::string path = make_scratch_file("macinfo");
  std::string image = u.b.elf();
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path);
  return 0;
}
