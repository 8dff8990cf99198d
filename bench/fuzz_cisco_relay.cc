// A libFuzzer target for what a router sends the "cisco" target: with the
// first byte even, the input up to its first newline is the line the user
// typed and the rest the router's console output, relayed character by
// character; with it odd, the rest is the address fields of an "N" stop
// reply.  Nothing may crash, read past the typed line or loop.  Not part
// of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "remote/cisco.h"

#include <algorithm>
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
  if (size == 0)
    return 0;
  const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    std::size_t newline = input.find('\n');
    std::string typed = newline == std::string::npos ? "" : input.substr(0, newline + 1);
    std::string router = newline == std::string::npos ? input : input.substr(newline + 1);
    cisco_relay relay;
    if (!typed.empty())
      relay_typed_line(relay, typed.data(),
                       static_cast<int>(std::min<std::size_t>(typed.size(), relay_line_limit)));
    ui_file *shown = new_memory_stream();
    for (char c : router)
      if (relay_router_char(relay, static_cast<unsigned char>(c), shown) ==
          relay_result::enter_debug)
        relay = cisco_relay{};
    delete_stream(shown);
  } else {
    core_addr addresses[3];
    parse_relocation_fields(input.c_str(), addresses);
    // Without a symbol file the reply is dropped with a warning.
    guarded_call(
        [&] {
          cisco_relocation_reply("N05" + input, false);
          return 0;
        },
        "", RETURN_MASK_ALL);
  }
  return 0;
}
