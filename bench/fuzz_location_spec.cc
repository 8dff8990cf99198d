// A libFuzzer target for location specifications, decoded against the C++
// location program (its path beside $WYR_FUZZ_PROGRAM's, as
// bench/fuzz_bounded.sh sets it).  The first byte: bit 0 skips prologues,
// bit 1 decodes through the list command, which also decodes the second
// half after a comma.  The rest is the text, cut at its first NUL.  The
// overload menu reads its answer from an empty standard input.  Errors are
// expected; crashes, hangs, leaks and reads outside the text are not.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "symtab/location_specs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  quiet_standard_streams();
  initialize_everything((*argv)[0]);
  if (std::freopen("/dev/null", "r", stdin) == nullptr)
    return 0;
  load_fuzz_fixture("locations_shapes");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  if (size == 0)
    return 0;
  const int skip_prologue = data[0] & 1;
  const bool through_list = (data[0] & 2) != 0;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();
  guarded_call(
      [&] {
        if (through_list) {
          dispatch_command_line(("list " + text).c_str(), 0);
        } else {
          const char *p = text.c_str();
          resolve_line_spec(&p, skip_prologue, nullptr, 0, nullptr);
        }
        return 1;
      },
      "", RETURN_MASK_ALL);
  return 0;
}
