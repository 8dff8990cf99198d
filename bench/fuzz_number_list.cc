// libFuzzer target for the breakpoint-number parsers: any text as a list of
// numbers and ranges, and as one number, must end with numbers or an error,
// never a crash or a loop.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "exec/breakpoint.h"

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
        number_list_parser parser(line.c_str());
        // A range yields at most one number per step; cap the steps so
        // that "1-2000000000" is not walked to its end.
        for (int steps = 0; !parser.finished() && steps < 100000; steps++)
          parser.next();
        return 0;
      },
      "", RETURN_MASK_ALL);
  const char *cursor = line.c_str();
  while (*cursor != '\0') {
    const char *before = cursor;
    parse_number(&cursor);
    if (cursor == before)
      cursor++;
  }
  return 0;
}
