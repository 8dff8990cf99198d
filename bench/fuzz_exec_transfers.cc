// A libFuzzer target for memory transfers over the exec-file target: the
// input is a list of records (address, length, kind) that read, write or
// partially read through the memory regions and the target stack, read
// strings, move a section with the section command or define a region,
// over the known-bytes program opened as the executable.  Errors are
// expected; crashes, leaks, hangs and reads beyond a buffer are not.  Not
// part of the build or of CI; bench/fuzz_bounded.sh builds and runs it.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "exec/memory_regions.h"
#include "exec/target.h"
#include "exec/target_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void run_quietly(const std::string &line)
{
  guarded_command_call([](const char *text, int) { dispatch_command_line(text, 0); }, line.c_str(), 0,
                       RETURN_MASK_ALL);
}

const char *const section_names[] = {".text", ".data", ".bss", ".rodata", ".nosuch"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const char *program = std::getenv("WYR_FUZZ_PROGRAM");
  if (program == nullptr)
    return 0;
  // Each input starts from the file as it is, sections unmoved.
  run_quietly(std::string("exec-file ") + program);
  constexpr std::size_t record = 7;
  for (std::size_t at = 0; at + record <= size; at += record) {
    const std::uint8_t *r = data + at;
    // Addresses near the program's sections, the bottom and the top.
    core_addr address = static_cast<core_addr>(r[0] | r[1] << 8 | r[2] << 16 | r[3] << 24);
    if ((r[6] & 0x30) == 0)
      address = 0x08048000u + (address & 0x3fff);
    const int length = (r[4] | (r[5] & 0x0f) << 8) & 0xfff;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 1, 0x5a);
    int error = 0;
    std::string text;
    switch (r[6] & 0x0f) {
    case 0:
      read_target_bytes(address, buffer.data(), length);
      break;
    case 1:
      write_target_bytes(address, buffer.data(), length);
      break;
    case 2:
      read_target_bytes_partial(address, buffer.data(), length, &error);
      break;
    case 3:
      read_string_from_target(address, &text, length, &error);
      break;
    case 4:
      if (length > 0)
        exec_transfer_memory(address, buffer.data(), length, 0, nullptr, &exec_target);
      break;
    case 5: {
      char line[64];
      std::snprintf(line, sizeof line, "section %s %u", section_names[r[5] % 5], address);
      run_quietly(line);
      break;
    }
    case 6: {
      char line[80];
      std::snprintf(line, sizeof line, "mem %u %u %s", address, address + static_cast<core_addr>(length),
                    (r[5] & 0x10) != 0 ? "ro" : "wo");
      run_quietly(line);
      break;
    }
    default:
      guarded_command_call([](const char *, int) {
        unsigned char bytes[8];
        read_memory_checked(0x08048100, bytes, 8);
      }, nullptr, 0, RETURN_MASK_ALL);
      break;
    }
  }
  delete_all_memory_regions();
  return 0;
}
