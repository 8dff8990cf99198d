// Writes a 16 MiB memory image as Intel hex through the object-file
// library and reads it back, then times llvm-objcopy converting the same
// image from binary to ihex and back, in the same run.
//
//   memimg_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default /tmp) and are removed afterwards.

#include "objfile-lib/kaz.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The section gets the whole image's size first, then one write at offset 0 fills it. The result
// is true only if both that write and the close succeed.
bool write_ihex(const std::string &path, const std::string &image)
{
  kaz_file *file = kaz_openw(path.c_str(), "ihex");
  if (file == nullptr || !kaz_assign_format(file, kaz_format_object))
    return false;
  kaz_section *section = kaz_make_new_section(file, ".data");
  section->section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;
  kaz_store_section_size(file, section, static_cast<std::uint32_t>(image.size()));
  bool ok = kaz_write_section_contents(file, section, image.data(), 0, image.size());
  // The close comes first in the condition so that it runs even when the write has failed.
  return kaz_close_file(file) && ok;
}

// The image read back from PATH, placed by address.
std::string read_ihex(const std::string &path)
{
  std::string image;
  kaz_file *file = kaz_open_for_reading(path.c_str(), "ihex");
  if (file == nullptr || !kaz_recognize_format(file, kaz_format_object))
    return image;
  // The image grows to the highest section end seen so far, so sections may come in any order and
  // gaps read as zero bytes. A section of 4 bytes at address 0x10 gives 20 bytes, the first 16
  // zero. The data pointer is taken after the resize, which may move the buffer.
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    if (image.size() < s->section_vma + s->stored_size)
      image.resize(s->section_vma + s->stored_size);
    kaz_read_section_contents(file, s, image.data() + s->section_vma, 0, s->stored_size);
  }
  kaz_close_file(file);
  return image;
}

// The time includes starting the shell and the tool. A nonzero status gives -1, which is printed
// as it stands.
double timed_command(const std::string &command)
{
  auto start = clock_type::now();
  int status = std::system(command.c_str());
  double elapsed = seconds_since(start);
  return status == 0 ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
  std::string directory = argc > 1 ? argv[1] : "/tmp";
  std::string image(16u << 20, '\0');
  // The fixed seed gives the same bytes in every run. The product wraps modulo 2^32, and bits 16
  // to 23 are kept because the lowest bits repeat after short periods. The first step gives
  // 3554416254, so the first byte is 0xdc.
  std::uint32_t seed = 12345;
  for (char &c : image) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  std::string raw = directory + "/memimg_bench.bin";
  std::string ours = directory + "/memimg_bench.ours.hex";
  std::string theirs = directory + "/memimg_bench.theirs.hex";
  std::string back = directory + "/memimg_bench.back.bin";
  if (std::FILE *out = std::fopen(raw.c_str(), "wb")) {
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);
  }

  auto start = clock_type::now();
  bool written = write_ihex(ours, image);
  double write_time = seconds_since(start);
  start = clock_type::now();
  // The comparison falls inside the timed span. A failed open returns an empty string, which
  // counts as wrong bytes.
  bool same = read_ihex(ours) == image;
  double read_time = seconds_since(start);

  double their_write = timed_command("llvm-objcopy -I binary -O ihex " + raw + " " + theirs);
  // This reads the hex file that the command before it wrote.
  double their_read = timed_command("llvm-objcopy -I ihex -O binary " + theirs + " " + back);

  std::printf("write ihex 16 MiB: kaz %.3f s%s, llvm-objcopy %.3f s\n", write_time,
              written ? "" : " (failed)", their_write);
  std::printf("read ihex 16 MiB:  kaz %.3f s%s, llvm-objcopy %.3f s\n", read_time,
              same ? "" : " (wrong bytes)", their_read);
  for (const std::string &path : {raw, ours, theirs, back})
    std::remove(path.c_str());
  return written && same ? 0 : 1;
}
