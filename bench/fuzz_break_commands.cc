// A libFuzzer target for the breakpoint commands over the prog fixture with
// no program running: each line of the input is run as one of break,
// tbreak, hbreak, condition, ignore, enable, disable, delete, clear, catch,
// tcatch, until or advance, the first byte of the line choosing which, the
// rest of the line its text.  Every breakpoint is deleted after each input.
// Errors are expected; crashes, leaks and hangs are not.  Not part of the
// build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  // The program whose symbols the locations name; see bench/fuzz_bounded.sh.
  if (const char *program = std::getenv("WYR_FUZZ_SYMBOLS_PROGRAM"))
    run_quietly(std::string("file ") + program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  run_command_lines(data, size, commands);
  while (breakpoint_list != nullptr)
    destroy_breakpoint(breakpoint_list);
  return 0;
}
