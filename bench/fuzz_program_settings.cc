// libFuzzer target for the argument parsers of the signal and program
// settings commands: any text after "handle", "set environment", "unset
// environment", "show environment", "path" and "tty" must end with the
// command's work or an error, never a crash or a loop.  The debugger's
// questions are answered yes.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"

#include <cstdarg>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  query_override_fn = [](const char *, va_list) { return 1; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find_first_of(std::string("\0\n", 2)));
  for (const char *command : {"handle ", "set environment ", "show environment ", "unset environment ",
                              "path ", "tty ", "info signals "}) {
    const std::string line = command + text;
    guarded_call(
        [&] {
          dispatch_command_line(line.c_str(), 0);
          return 0;
        },
        "", RETURN_MASK_ALL);
  }
  return 0;
}
