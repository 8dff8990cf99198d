// A libFuzzer target for loading a symbol file: each input is written to a
// scratch file, chooses the architecture as a program file does (the OS ABI
// sniffers and their note reader), and is loaded through the whole
// symbol-file path (recognition, the objfile, its sections and offsets, the
// symbol readers of ELF, COFF and the other formats, minimal symbols, the
// debug-link search); then every
// symbol is dropped again.
// Errors and complaints are expected; crashes, leaks and hangs are not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it
// (seeded with the i386 fixtures), as the comment of bench/fuzz_elf.cc
// shows for one target.

#include "arch/arch.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include "fuzz_scratch_file.h"
#include "quiet_streams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void select_architecture_quietly(const char *path)
{
  kaz_file *file = kaz_open_for_reading(path, nullptr);
  if (!file)
    return;
  try {
    if (kaz_recognize_format(file, kaz_format_object))
      update_wyrarch_from_file(file);
  } catch (const wyr_exception &) {
  }
  kaz_close_file(file);
}

void load_quietly(const char *path)
{
  try {
    load_symbol_file(path, 0, nullptr, 1, 0);
  } catch (const wyr_exception &) {
    // A damaged file is refused with an error: that is the expected end.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  init_allocator();
  initialize_everything((*argv)[0]);
  kaz_error_hook = discard_report;
  // Reports of damage go nowhere; only their handling is under test.
  quiet_standard_streams();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static const std::string path = make_scratch_file("symbols");
  if (!write_scratch_file(path, data, size))
    return 0;
  select_architecture_quietly(path.c_str());
  load_quietly(path.c_str());
  while (object_files != nullptr)
    destroy_objfile(object_files);
  return 0;
}
