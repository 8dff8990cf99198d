// A libFuzzer target for the format linkers: the first input byte chooses
// the format (0 COFF), the rest is one object that is linked with a start
// object of that format into a program, through the final link and the
// close of the output.  Refusals and reports are expected; crashes, leaks,
// hangs and sanitizer reports are not.  Not part of the build or of CI;
// bench/fuzz_bounded.sh builds and runs it.

#include "fuzz_scratch_file.h"
#include "objfile-lib/coff_image_builder.h"
#include "objfile-lib/coff_link_support.h"

#include <cstdint>
#include <string>

namespace {

// _start calls _main (a DISP32 field holding minus its offset and 4).
std::string coff_start_object()
{
  coff_image_builder b;
  b.add({.name = ".text", .flags = 0x20,
         .data = std::string("\x31\xed\xe8\xf9\xff\xff\xff\x89\xc3\xb8\x01\x00\x00\x00\xcd\x80\xf4",
                             17)});
  b.add({.name = "_start", .value = 0, .scnum = 1, .type = 0x20, .sclass = 2});
  std::uint32_t main_index = b.add({.name = "_main", .scnum = 0, .sclass = 2});
  b.sections[0].relocs = {{3, main_index, 20}};
  return b.build();
}

void link_coff(const std::string &object)
{
  static const std::string start = [] {
    std::string path = make_scratch_file("cstart");
    std::string image = coff_start_object();
    if (!write_scratch_file(path, image.data(), image.size()))
      std::abort();
    return path;
  }();
  static const std::string input = make_scratch_file("coff-object");
  static const std::string output = make_scratch_file("coff-output");
  if (!write_scratch_file(input, object.data(), object.size()))
    return;
  coff_link_test::link l(output);
  if (l.add(start) && l.add(input))
    l.finish("_start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0)
    return 0;
  std::string object(reinterpret_cast<const char *>(data) + 1, size - 1);
  switch (data[0]) {
  case 0:
    link_coff(object);
    break;
  default:
    break;
  }
  return 0;
}
