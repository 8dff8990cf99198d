// libFuzzer target for the printf format parser and the display commands'
// number lists: any text as a printf line (without arguments that reach
// the program) and as the arguments of undisplay and disable display must
// end in output or an error, never a crash or a hang.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "values/printf_format.h"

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
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string line = text.substr(0, text.find('\0'));
  guarded_call(
      [&] {
        const char *cursor = line.c_str();
        parse_printf_format(&cursor);
        return 0;
      },
      "", RETURN_MASK_ALL);
  for (const char *command : {"printf ", "display 1\ndisable display ", "undisplay "}) {
    const std::string full = std::string(command) + line.substr(0, line.find('\n'));
    std::string::size_type start = 0;
    while (start <= full.size()) {
      const std::string::size_type end = full.find('\n', start);
      const std::string one = full.substr(start, end == std::string::npos ? end : end - start);
      guarded_call(
          [&] {
            dispatch_command_line(one.c_str(), 0);
            return 0;
          },
          "", RETURN_MASK_ALL);
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  return 0;
}
