// libFuzzer target for the thread commands' argument parsers: any text
// after "thread apply", "thread" and "thread apply all" must end with
// warnings, an error or the command's run, never a crash or a loop.  Texts
// with numbers of five digits or more are passed over: a range is walked
// number by number, with a warning for each, as it must be.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"

#include <cctype>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, text.find_first_of(std::string("\0\n", 2)));
  int digits = 0;
  for (char c : text) {
    digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
    if (digits > 4)
      return 0;
  }
  for (const char *command : {"thread apply ", "thread ", "thread apply all "}) {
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
