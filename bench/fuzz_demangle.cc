// A libFuzzer target for the demanglers: each input is decoded as a name
// under every style with and without parameter lists, and as an operator
// name into a small buffer.  Not part of the build or of CI.
//
// Build (from the repository root; the libraries with clang and coverage):
//   CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz -DWYR_TESTS=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz --target wyr_support wyr_core
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     bench/fuzz_demangle.cc -Wl,--start-group build-fuzz/src/*/libwyr_*.a \
//     -Wl,--end-group -o build-fuzz/fuzz_demangle
// Seed corpus from the test names, then run:
//   mkdir -p build-fuzz/corpus && awk '{ printf "%s", $0 > \
//     sprintf("build-fuzz/corpus/seed%03d", NR) }' bench/fuzz_demangle_seeds.txt
//   build-fuzz/fuzz_demangle -max_len=4096 build-fuzz/corpus

#include "support/demangle.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string name(reinterpret_cast<const char *>(data), size);
  demangle_options saved = active_demangle_style;
  for (std::size_t i = 0; i < demangle_style_count; ++i) {
    active_demangle_style = demangle_style_table[i].style;
    for (demangle_options options : {0, 3})
      std::free(demangle_name(name.c_str(), options));
  }
  active_demangle_style = saved;
  char buffer[32];
  demangle_operator_name(name.c_str(), buffer, sizeof buffer, demangle_ansi);
  return 0;
}
