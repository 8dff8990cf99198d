// A libFuzzer target for the i386 decoder: the first input byte picks the
// machine, syntax and options, the rest is decoded instruction after
// instruction.  Every answer must be -1 or a length from 1 to 20 that
// stays inside the buffer, and outside 64-bit mode the other syntax must
// end the instruction at the same byte.  Not part of the build or of CI.
//
// Build (from the repository root; the libraries with clang and coverage):
//   CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz -DWYR_TESTS=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz --target wyr_disasm wyr_core wyr_support
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     bench/fuzz_disasm.cc -Wl,--start-group build-fuzz/src/*/libwyr_*.a \
//     -Wl,--end-group -lncurses -o build-fuzz/fuzz_disasm
// Seed it with the corpus objects' code, then run:
//   mkdir -p build-fuzz/corpus && for f in build-disasm/tests/fixtures/disasm_*.o; do \
//     llvm-objcopy -O binary --only-section=.text $f build-fuzz/corpus/$(basename $f).bin; done
//   build-fuzz/fuzz_disasm -max_len=256 build-fuzz/corpus

#include "disasm/disasm.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// The text is thrown away; formatting it is what is exercised.
void discard(ui_file *, const char *format, ...)
{
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  static const unsigned long machines[] = {disasm_mach_i386, disasm_mach_i8086,
                                           disasm_mach_x86_64, disasm_mach_i386_intel};
  static const char *const options[] = {nullptr, "suffix", "intel", "addr16,data16"};
  disasm_info_record info;
  info.print_function = discard;
  info.machine = machines[data[0] & 3];
  info.disassembler_options = options[(data[0] >> 2) & 3];
  info.buffer = data + 1;
  info.buffer_length = size - 1;
  info.buffer_vma = 0x1000;
  const bool mode_64 = info.machine == disasm_mach_x86_64;
  for (std::size_t offset = 0; offset < size - 1;) {
    int length = i386_disasm_by_options(0x1000 + offset, info);
    if (length < 1 || length > 20 || offset + length > size - 1)
      std::abort();
    if (!mode_64 && i386_disasm_att(0x1000 + offset, info) != i386_disasm_intel(0x1000 + offset, info))
      std::abort();
    offset += length;
  }
  if (size == 1 && i386_disasm_by_options(0x1000, info) != -1)
    std::abort();
  return 0;
}
