// A libFuzzer target for the breakpoint commands over the prog fixture with
// no program running: each line of the input is run as one of break,
// tbreak, hbreak, condition, ignore, enable, disable, delete, clear, catch,
// tcatch, until or advance, the first byte of the line choosing which, the
// rest of the line its text.  Every breakpoint is deleted after each input.
// Errors are expected; crashes, leaks and hangs are not.  Not part of the
// build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/breakpoint.h"
#include "exec/run_control_breakpoints.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

const char *const commands[] = {"break ", "tbreak ", "hbreak ", "condition ", "ignore ",
                                "enable ", "enable once ", "disable ", "delete ", "clear ",
                                "catch ", "tcatch ", "until ", "advance "};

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
  // The program whose symbols the locations name; see bench/fuzz_bounded.sh.
  if (const char *program = std::getenv("WYR_FUZZ_SYMBOLS_PROGRAM"))
    run_quietly(std::string("file ") + program);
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
    run_quietly(commands[static_cast<unsigned char>(line[0]) % std::size(commands)] + line.substr(1));
  }
  while (breakpoint_list != nullptr)
    destroy_breakpoint(breakpoint_list);
  stream_rewind(out_stream);
  stream_rewind(err_stream);
  return 0;
}
