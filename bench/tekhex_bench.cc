// Reads Tektronix hex files of one-byte data records through the
// object-file library: the same number of records placed densely (one
// address after another) and sparsely (one per 8 KiB), in the same run,
// with the time and the heap memory the open file holds per record.  The
// two should stay within a small factor of each other.  The records come
// from the tests' own record builder.
//
//   tekhex_bench [RECORDS] [DIRECTORY]
//
// RECORDS defaults to 40000; the files go to DIRECTORY (by default /tmp)
// and are removed afterwards.

#include "objfile-lib/kaz.h"
#include "tekhex_record_text.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

// RECORDS one-byte data records STRIDE bytes apart, and one section over
// the last of them.
std::string image_text(unsigned records, unsigned stride)
{
  std::string text;
  char body[32];
  for (unsigned i = 0; i < records; ++i) {
    std::snprintf(body, sizeof body, "8%08X%02X", i * stride, i % 251 + 1);
    text += tekhex_text::record('6', body);
  }
  std::snprintf(body, sizeof body, "2.s18%08X8%08X", (records - 1) * stride,
                (records - 1) * stride + 1);
  text += tekhex_text::record('3', body);
  return text + tekhex_text::end_record;
}

struct outcome {
  double seconds = -1;
  std::size_t heap_bytes = 0;
  bool right = false;
};

std::size_t heap_in_use()
{
  return mallinfo2().uordblks;
}

outcome read_image(const std::string &path, unsigned records)
{
  outcome result;
  std::size_t heap_before = heap_in_use();
  auto start = clock_type::now();
  kaz_file *file = kaz_open_for_reading(path.c_str(), "tekhex");
  if (file == nullptr || !kaz_recognize_format(file, kaz_format_object))
    return result;
  unsigned char byte = 0;
  result.right = file->section_list != nullptr
                 && kaz_read_section_contents(file, file->section_list, &byte, 0, 1)
                 && byte == (records - 1) % 251 + 1;
  result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  std::size_t heap_after = heap_in_use();
  result.heap_bytes = heap_after > heap_before ? heap_after - heap_before : 0;
  kaz_close_file(file);
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  unsigned records = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 40000;
  std::string directory = argc > 2 ? argv[2] : "/tmp";
  if (records == 0 || records > 500000) {
    std::fprintf(stderr, "RECORDS runs from 1 to 500000\n");
    return 2;
  }
  bool all_right = true;
  double times[2] = {};
  const struct {
    const char *name;
    unsigned stride;
  } layouts[] = {{"dense", 1}, {"sparse", 8192}};
  for (int i = 0; i < 2; ++i) {
    std::string path = directory + "/tekhex_bench." + layouts[i].name + ".tek";
    std::string text = image_text(records, layouts[i].stride);
    if (std::FILE *out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    outcome o = read_image(path, records);
    std::remove(path.c_str());
    times[i] = o.seconds;
    all_right = all_right && o.right;
    std::printf("%-6s %u records (%zu KB): %.3f s, %zu heap bytes a record%s\n", layouts[i].name,
                records, text.size() / 1024, o.seconds, o.heap_bytes / records,
                o.right ? "" : " (wrong bytes)");
  }
  if (times[0] > 0 && times[1] > 0)
    std::printf("sparse / dense time: %.2f\n", times[1] / times[0]);
  return all_right ? 0 : 1;
}
