// A libFuzzer target for the memory-region commands: each line of the input
// is run as "mem", "enable mem", "disable mem", "delete mem" or "info mem"
// with the rest of the line as its text (the first byte of the line chooses
// the command), then a few reads and writes walk the regions over the
// known-bytes program.  Errors are expected; crashes, leaks and hangs are
// not.  Not part of the build or of CI; bench/fuzz_bounded.sh builds and
// runs it.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "exec/memory_regions.h"
#include "exec/target.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char *const commands[] = {"mem ", "enable mem ", "disable mem ", "delete mem ", "info mem "};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  // The program whose sections the transfers read; see bench/fuzz_bounded.sh.
  if (const char *program = std::getenv("WYR_FUZZ_PROGRAM"))
    run_quietly(std::string("exec-file ") + program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  run_command_lines(data, size, commands);
  unsigned char buffer[64];
  for (core_addr address : {0x0u, 0x08048100u, 0x0804a140u, 0xffffffc0u}) {
    read_target_bytes(address, buffer, sizeof buffer);
    write_target_bytes(address, buffer, sizeof buffer);
  }
  delete_all_memory_regions();
  return 0;
}
