// Scaling of the frame walk and of breakpoint creation, since no
// independent tool walks these stacks: a stack image of N frames on the
// test target walked by the i386 vector's frame methods, and N breakpoint
// records at distinct addresses.  Each is timed at 50,000 and 100,000;
// linear work takes about twice as long for twice as many.
//
//   frames_bench [N]     N defaults to 50000 (timed at N and 2N)

#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "exec/breakpoint.h"
#include "exec/frame.h"
#include "exec/test_target.h"
#include "objfile-lib/kaz_arch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr core_addr stack_top = 0x10000000;
constexpr core_addr code = 0x08048100;

double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void store_word(test_target &target, core_addr address, core_addr word)
{
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
  target.set_memory(address, bytes, 4);
}

double walk(test_target &target, int frames)
{
  target.memory.clear();
  // Frame I has its base at stack_top - 16 * (frames - I); the outermost
  // one links to a chain of 0.
  for (int i = 0; i < frames; i++) {
    const core_addr base = stack_top - 16 * static_cast<core_addr>(frames - i);
    store_word(target, base, i + 1 < frames ? base + 16 : 0);
    store_word(target, base + 4, code + static_cast<core_addr>(i % 64) * 16 + 3);
  }
  target.set_register(8, code + 3);
  target.set_register(5, stack_top - 16 * static_cast<core_addr>(frames));
  target.set_register(4, stack_top - 16 * static_cast<core_addr>(frames) - 16);
  invalidate_all_registers();
  discard_frame_chain();
  const auto start = std::chrono::steady_clock::now();
  int walked = 0;
  for (frame_record *f = get_prev_frame(nullptr); f != nullptr; f = get_prev_frame(f))
    walked++;
  const double elapsed = seconds_since(start);
  if (walked != frames)
    std::fprintf(stderr, "walked %d of %d frames\n", walked, frames);
  return elapsed;
}

double create_breakpoints(int count)
{
  while (breakpoint_list != nullptr)
    delete_breakpoint_record(breakpoint_list);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    breakpoint_record *b = new_breakpoint_record({nullptr, nullptr, 0, code + 4 * static_cast<core_addr>(i)},
                                                 bp_breakpoint);
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char **argv)
{
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  initialize_everything(argv[0]);
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
  info.byte_order = 1;
  wyrarch_update_p(info);
  test_target target;
  const double walk_n = walk(target, n);
  const double walk_2n = walk(target, 2 * n);
  std::printf("frame walk: %d frames %.3f s, %d frames %.3f s, ratio %.2f\n", n, walk_n, 2 * n, walk_2n,
              walk_2n / walk_n);
  const double create_n = create_breakpoints(n);
  const double create_2n = create_breakpoints(2 * n);
  std::printf("breakpoint records: %d %.3f s, %d %.3f s, ratio %.2f\n", n, create_n, 2 * n, create_2n,
              create_2n / create_n);
  return 0;
}
