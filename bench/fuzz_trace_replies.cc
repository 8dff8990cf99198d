// A libFuzzer target for the replies of the trace packets: the input is
// read as the target's reply to a trace-frame request and to any other
// trace packet.  Each must give its numbers or a clear error; crashes,
// hangs and reads outside the reply are not expected.  Not part of the
// build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "quiet_streams.h"

#include "core/errors.h"
#include "remote/trace_runs.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static bool quiet = (quiet_standard_streams(), true);
  (void)quiet;
  const std::string reply(reinterpret_cast<const char *>(data), size);
  guarded_call(
      [&] {
        trace_frame_reply frame = parse_trace_frame_reply(reply.c_str());
        (void)frame;
        return 0;
      },
      nullptr, RETURN_MASK_ALL);
  if (!reply.empty() && reply[0] == 'E')
    guarded_call(
        [&] {
          report_trace_error_reply(reply);
          return 0;
        },
        nullptr, RETURN_MASK_ALL);
  return 0;
}
