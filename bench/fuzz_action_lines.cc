// A libFuzzer target for tracepoint action lines over the trace fixture:
// each line of the input is checked as a line typed after "actions" for a
// tracepoint at sum or at use (the first byte's low bit choosing), and the
// lines kept are then encoded into collection items, as a trace run's
// start does.  Errors and warnings are expected; crashes, leaks, hangs and
// an item past its size are not.  Not part of the build or of CI;
// bench/fuzz_bounded.sh builds and runs it.

#include "fuzz_command_lines.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "remote/tracepoint.h"
#include "remote/tracepoint_actions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

tracepoint_record *at_sum = nullptr;
tracepoint_record *at_use = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  load_fuzz_fixture("trace");
  run_quietly("trace sum");
  at_sum = find_tracepoint(last_tracepoint_number);
  run_quietly("trace use");
  at_use = find_tracepoint(last_tracepoint_number);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (at_sum == nullptr || at_use == nullptr || size == 0)
    return 0;
  tracepoint_record *t = (data[0] & 1) != 0 ? at_use : at_sum;
  t->actions.clear();
  std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.find('\0') != std::string::npos)
      continue;
    guarded_call(
        [&] {
          if (check_action_line(line.c_str(), t) != action_rejected)
            t->actions.push_back(line);
          return 0;
        },
        nullptr, RETURN_MASK_ALL);
  }
  guarded_call(
      [&] {
        encoded_actions items = encode_tracepoint_actions(t);
        for (const auto *set : {&items.hit_items, &items.stepping_items})
          for (const std::string &item : *set)
            if (item.size() > 184 + 2 * 184 + 10 || item.empty())
              std::abort();
        return 0;
      },
      nullptr, RETURN_MASK_ALL);
  return 0;
}
