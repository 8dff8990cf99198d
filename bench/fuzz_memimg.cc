// A libFuzzer target for the memory-image scanners: each input is written
// to a scratch file and opened as "srec", "symbolsrec", "ihex" and
// "tekhex"; whatever is recognised has every section read (capped, since a
// few bytes can declare gigabytes) and its symbols loaded.  Failures are
// expected; crashes, leaks and hangs are not.  Not part of the build or of
// CI; bench/fuzz_bounded.sh builds and runs it.
//
// Build (from the repository root; the libraries with clang and coverage):
//   CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz -DWYR_TESTS=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz --target wyr_objfile-lib wyr_core wyr_support
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     bench/fuzz_memimg.cc -Wl,--start-group build-fuzz/src/*/libwyr_*.a \
//     -Wl,--end-group -lncurses -o build-fuzz/fuzz_memimg
// Run it bounded, for example:
//   build-fuzz/fuzz_memimg -max_len=4096 -max_total_time=300 -timeout=10

#include "objfile-lib/kaz.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Large enough for any section a 4 KiB input spells out byte by byte,
// small enough that a forged size or range costs nothing.
constexpr std::size_t section_read_cap = 1u << 16;
constexpr long symbol_table_cap = 1l << 24;

void discard(const char *, ...) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static const std::string path = "/tmp/fuzz_memimg." + std::to_string(getpid());
  kaz_install_report_hook(discard);
  if (std::FILE *out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  for (const char *target : {"srec", "symbolsrec", "ihex", "tekhex"}) {
    kaz_file *file = kaz_open_for_reading(path.c_str(), target);
    if (file == nullptr)
      continue;
    file->file_format = kaz_format_object;
    const kaz_target_vector *vector = file->file_vector;
    if (vector->format_recognizer[kaz_format_object](file) == vector) {
      std::vector<unsigned char> bytes;
      for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
        bytes.resize(s->stored_size < section_read_cap ? s->stored_size : section_read_cap);
        kaz_read_section_contents(file, s, bytes.data(), 0, bytes.size());
      }
      long space = vector->symtab_space(file);
      if (space > 0 && space <= symbol_table_cap) {
        std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *));
        vector->read_symtab(file, symbols.data());
      }
    }
    kaz_close_file(file);
  }
  return 0;
}
