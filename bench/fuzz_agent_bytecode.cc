// A libFuzzer target for the readers of agent programs: the listing and
// the requirements analysis of the input taken as a program.  Neither may
// raise, read outside the program or hang; the analysis must leave its
// register mask either null with a flaw or sized to cover every register
// the program reads.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh, or by hand as the other
// targets (see bench/fuzz_packet_receiver.cc), with -max_len=512.

#include "quiet_streams.h"

#include "core/ui_file.h"
#include "remote/bytecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static bool quiet = (quiet_standard_streams(), true);
  (void)quiet;
  if (size > 0xffff)
    return 0;
  owned_bytecode_buffer buffer(bytecode_buffer_new(0));
  for (std::size_t i = 0; i < size; i++)
    ax_emit_opcode(buffer.get(), data[i]);

  bytecode_requirements req{};
  ax_analyse_requirements(buffer.get(), &req);
  if ((req.flaw == flaw_none) != (req.reg_mask != nullptr))
    std::abort();
  std::free(req.reg_mask);

  owned_stream listing(new_memory_stream());
  ax_print_listing(listing.get(), buffer.get());
  return 0;
}
