// Relocates every debugging section of generated i386 objects of 10,000
// and 100,000 functions (clang -m32 -gdwarf-2 -c), as the debugger reads
// them, beside "llvm-readelf -r" on the same file in the same run (its
// output thrown away), so the times and their scaling can be compared.
//
//   reloc_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "objfile-lib/kaz.h"
#include "peer_timing.h"
#include "symtab/symfile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int rounds = 5;

// An object of COUNT functions, each with a parameter, a local and a use
// of a global, so that .debug_info and .debug_line carry relocations.
bool make_object(const std::string &directory, unsigned count, const std::string &object)
{
  std::string source = directory + "/reloc_bench.c";
  std::FILE *out = std::fopen(source.c_str(), "w");
  if (out == nullptr)
    return false;
  std::fputs("int shared_value;\n", out);
  for (unsigned i = 0; i < count; ++i)
    std::fprintf(out, "int function_%u(int x) { int y = x + %u; return y + shared_value; }\n", i,
                 i);
  std::fclose(out);
  std::string command = "clang -m32 -O0 -gdwarf-2 -c -o " + object + " " + source;
  bool built = std::system(command.c_str()) == 0;
  std::remove(source.c_str());
  return built;
}

// Our side: open, recognise and read every debugging section that has
// relocations as the debugger's readers do; the relocations applied, or -1.
long relocate_debugging_sections(const std::string &path)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return -1;
  long relocations = -1;
  if (kaz_recognize_format(file, kaz_format_object)) {
    relocations = 0;
    for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
      constexpr std::uint32_t wanted = SECTION_RELOC | SECTION_DEBUG_INFO;
      if ((s->section_flags & wanted) != wanted)
        continue;
      unsigned char *bytes = read_debug_section_relocated(file, s, nullptr);
      if (bytes == nullptr) {
        relocations = -1;
        break;
      }
      std::free(bytes);
      relocations += s->reloc_total;
    }
  }
  kaz_close_file(file);
  return relocations;
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  long relocations = -1;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::string object = directory + "/reloc_bench." + std::to_string(count) + ".o";
  if (!make_object(directory, count, object))
    return result;
  result.ours = peer_timing::best_of(rounds, [&] {
    auto start = peer_timing::clock_type::now();
    result.relocations = relocate_debugging_sections(object);
    return result.relocations >= 0 ? peer_timing::seconds_since(start) : -1;
  });
  result.theirs = peer_timing::best_of(
      rounds, [&] { return peer_timing::time_tool({"llvm-readelf", "-r", object}, "/dev/null"); });
  std::remove(object.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u functions: kaz %.4f s (%ld debugging relocations), llvm-readelf -r %.4f s\n",
                count, m.ours, m.relocations, m.theirs);
    return true;
  };
  return peer_timing::report_tenfold(argc, argv, 10000u, "functions", "llvm-readelf", measure, describe);
}
