// A libFuzzer target for the stab-string parser: each line of the input is
// one entry's string, its first byte choosing the entry's code from the
// debugging codes a unit carries; the entries follow an N_SO in the symbol
// table of an i386 a.out file, which is loaded and read in.  Complaints
// and errors are expected; crashes, leaks, hangs and sanitizer reports are
// not.
// Not part of the build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"

#include "objfile-lib/aout_image_builder.h"
#include "fuzz_dwarf_support.h"
#include "fuzz_scratch_file.h"

#include <cstdint>
#include <string>

namespace {

// N_GSYM, N_FUN, N_STSYM, N_LCSYM, N_RSYM, N_SLINE, N_SO, N_LSYM, N_BINCL,
// N_SOL, N_PSYM, N_EINCL, N_LBRAC, N_EXCL, N_RBRAC, N_BCOMM, N_ECOMM.
constexpr std::uint8_t codes[] = {0x20, 0x24, 0x26, 0x28, 0x40, 0x44, 0x64, 0x80, 0x82,
                                  0x84, 0xa0, 0xa2, 0xc0, 0xc2, 0xe0, 0xe2, 0xe4};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  start_quiet_debugger((*argv)[0], discard_report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  aout_image_builder b;
  b.text = std::string(0x100, '\x90');
  b.data = std::string(0x10, '\0');
  b.bss = 0x10;
  b.symbols.push_back({"f.c", 0x64, 0, 0, 0});
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t at = 0;
  std::uint32_t value = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\n', at);
    if (end == std::string::npos)
      end = input.size();
    if (end > at) {
      std::uint8_t code = codes[static_cast<std::uint8_t>(input[at]) % sizeof codes];
      b.symbols.push_back({input.substr(at + 1, end - at - 1), code, 0,
                           static_cast<std::uint16_t>(value), value});
      value += 4;
    }
    at = end + 1;
  }
  b.symbols.push_back({"main", 0x05, 0, 0, 0});
  b.symbols.push_back({"", 0x64, 0, 0, 0x100});
  static const std::string path = make_scratch_file("stabs-strings");
  std::string image = b.build();
  if (!write_scratch_file(path, image.data(), image.size()))
    return 0;
  load_and_read_in(path);
  return 0;
}
