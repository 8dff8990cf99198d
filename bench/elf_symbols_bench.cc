// Reads the static symbols of generated i386 executables of 10,000 and
// 100,000 functions and prints "value letter name" lines into memory,
// beside llvm-nm -p on the same file in the same run (its output thrown
// away), so the times and their scaling can be compared.
//
//   elf_symbols_bench [DIRECTORY]
//
// The files go to DIRECTORY (by default a new directory under /tmp) and are
// removed afterwards.
// Each side's time is the best of a few runs.

#include "objfile-lib/kaz.h"
#include "peer_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using peer_timing::clock_type;
using peer_timing::read_whole;
using peer_timing::seconds_since;
constexpr int rounds = 5;

// An executable of COUNT functions, every fourth one local, so that both
// 'T' and 't' lines are printed.
bool make_program(const std::string &directory, unsigned count, const std::string &program)
{
  std::string source = directory + "/elf_symbols_bench.S";
  std::FILE *out = std::fopen(source.c_str(), "w");
  if (out == nullptr)
    return false;
  std::fputs("\t.text\n\t.globl _start\n_start:\n\tret\n", out);
  for (unsigned i = 0; i < count; ++i) {
    if (i % 4 != 0)
      std::fprintf(out, "\t.globl function_%u\n", i);
    std::fprintf(out, "\t.type function_%u,@function\nfunction_%u:\n\tret\n"
                      "\t.size function_%u,1\n", i, i, i);
  }
  std::fclose(out);
  std::string command = "clang -m32 -fuse-ld=lld -nostdlib -static -o " + program + " " + source;
  bool built = std::system(command.c_str()) == 0;
  std::remove(source.c_str());
  return built;
}

// Our side: open, recognise, read the static symbols and print them.
std::string list_symbols(const std::string &path)
{
  std::string listing;
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return listing;
  if (kaz_recognize_format(file, kaz_format_object)) {
    const kaz_target_vector *vector = file->file_vector;
    long space = vector->symtab_space(file);
    if (space > 0) {
      std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *));
      long count = vector->read_symtab(file, symbols.data());
      listing.reserve(static_cast<std::size_t>(count > 0 ? count : 0) * 32);
      char line[32];
      for (long i = 0; i < count; ++i) {
        kaz_symbol_info info{};
        vector->symbol_details(file, symbols[static_cast<std::size_t>(i)], &info);
        if (kaz_class_is_undefined(info.class_letter))
          std::snprintf(line, sizeof line, "%8s %c ", "", info.class_letter);
        else
          std::snprintf(line, sizeof line, "%08x %c ", info.value, info.class_letter);
        listing += line;
        listing += info.name;
        listing += '\n';
      }
    }
  }
  kaz_close_file(file);
  return listing;
}

// Runs llvm-nm -p on PATH with its output to OUTPUT; the time, or -1.
double time_llvm_nm(const std::string &path, const char *output)
{
  return peer_timing::time_tool({"llvm-nm", "-p", path}, output);
}

struct measurement {
  double ours = -1;
  double theirs = -1;
  std::size_t lines = 0;
  bool same = false;
};

measurement measure(const std::string &directory, unsigned count)
{
  measurement result;
  std::string program = directory + "/elf_symbols_bench." + std::to_string(count);
  if (!make_program(directory, count, program))
    return result;
  std::string listing;
  for (int i = 0; i < rounds; ++i) {
    auto start = clock_type::now();
    listing = list_symbols(program);
    double elapsed = seconds_since(start);
    result.ours = i == 0 ? elapsed : std::min(result.ours, elapsed);
    double theirs = time_llvm_nm(program, "/dev/null");
    result.theirs = i == 0 ? theirs : std::min(result.theirs, theirs);
  }
  result.lines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
  // The comparison run is untimed: its output goes to a file.
  std::string reference = program + ".nm";
  if (time_llvm_nm(program, reference.c_str()) >= 0)
    result.same = read_whole(reference) == listing;
  std::remove(reference.c_str());
  std::remove(program.c_str());
  return result;
}

} // namespace

int main(int argc, char **argv)
{
  auto describe = [](unsigned count, const measurement &m) {
    std::printf("%6u functions: kaz %.4f s (%zu lines%s), llvm-nm -p %.4f s\n", count, m.ours,
                m.lines, m.same ? ", same as llvm-nm" : ", DIFFERS from llvm-nm", m.theirs);
    return m.lines > 0;
  };
  return peer_timing::report_tenfold(argc, argv, 10000u, "functions", "llvm-nm", measure, describe);
}
