// A libFuzzer target for the memory-region commands: each line of the input
// is run as "mem", "enable mem", "disable mem", "delete mem" or "info mem"
// with the rest of the line as its text (the first byte of the line chooses
// the command), then a few reads and writes walk the regions over the
// known-bytes program.  Errors are expected; crashes, leaks and hangs are
// not.  Not part of the build or of CI; bench/fuzz_bounded.sh builds and
// runs it.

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

// Runs LINE under a catcher that stops every error and quit.
void run_quietly(const std::string &line)
{
  guarded_command_call([](const char *text, int) { dispatch_command_line(text, 0); }, line.c_str(), 0,
                       RETURN_MASK_ALL);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  out_stream = new_memory_stream();
  err_stream = new_memory_stream();
  // The program whose sections the transfers read; see bench/fuzz_bounded.sh.
  if (const char *program = std::getenv("WYR_FUZZ_PROGRAM"))
    run_quietly(std::string("exec-file ") + program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.find('\0') != std::string::npos)
      continue;
    run_quietly(commands[static_cast<unsigned char>(line[0]) % 5] + line.substr(1));
  }
  unsigned char buffer[64];
  for (core_addr address : {0x0u, 0x08048100u, 0x0804a140u, 0xffffffc0u}) {
    read_target_bytes(address, buffer, sizeof buffer);
    write_target_bytes(address, buffer, sizeof buffer);
  }
  delete_all_memory_regions();
  stream_rewind(out_stream);
  stream_rewind(err_stream);
  return 0;
}
