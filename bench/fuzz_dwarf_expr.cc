// A libFuzzer target for the DWARF expression machine: the first byte of
// an input sizes a frame-base expression taken from the bytes after it,
// the rest is the location expression.  Each runs on a frame whose every
// read succeeds, and through the frame question.  Errors are expected;
// crashes, hangs and reads outside the input are not.  Not part of the
// build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with the
// location expressions of the test fixtures), or by hand as the other
// targets (see bench/fuzz_packet_receiver.cc), with -max_len=512.

#include "arch/arch.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "readers/dwarf_expr.h"
#include "readers/dwarf_location.h"
#include "values/builtin_types.h"
#include "values/values.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct fuzz_frame {
  const unsigned char *frame_base;
  std::size_t frame_base_length;
};

void set_up_once()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  quiet_standard_streams();
  // The i386 vector and the built-in types, as start-up leaves them.
  initialize_everything("wyr");
}

core_addr any_register(void *, int regnum, int *kind, core_addr *save_address)
{
  // Odd registers are saved by the frame, even ones live in registers.
  *kind = regnum % 2 != 0 ? dwarf_register_in_memory : dwarf_register_in_register;
  *save_address = 0x7fff0000u + static_cast<core_addr>(regnum) * 4;
  return 0x1000u * static_cast<core_addr>(regnum) + 0x100;
}

void any_memory(void *, unsigned char *buffer, core_addr address, int length)
{
  for (int i = 0; i < length; i++)
    buffer[i] = static_cast<unsigned char>((address + i) * 37);
}

void input_frame_base(void *baton, const unsigned char **start, std::size_t *length)
{
  auto *frame = static_cast<fuzz_frame *>(baton);
  *start = frame->frame_base;
  *length = frame->frame_base_length;
}

core_addr any_tls(void *, core_addr offset)
{
  return 0x40000000u + offset;
}

template <typename Body> void run_guarded(Body body)
{
  try {
    body();
  } catch (const wyr_exception &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  set_up_once();
  if (size == 0)
    return 0;
  std::size_t base_length = data[0] % 16;
  if (base_length > size - 1)
    base_length = size - 1;
  // Copies of exactly their lengths, so that any read past either shows.
  std::vector<unsigned char> base(data + 1, data + 1 + base_length);
  std::vector<unsigned char> expression(data + 1 + base_length, data + size);

  fuzz_frame frame{base.data(), base.size()};
  run_guarded([&] {
    std::unique_ptr<dwarf_expr_machine> machine = new_dwarf_expr_machine();
    machine->access = {&frame, any_register, any_memory, input_frame_base, any_tls};
    run_dwarf_expression(machine.get(), expression.data(), expression.size());
    if (machine->count > 0)
      dwarf_machine_fetch(machine.get(), 0);
  });
  run_guarded([&] { dwarf_location_needs_frame(expression.data(), expression.size()); });
  return 0;
}
