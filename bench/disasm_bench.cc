// Decodes and formats every instruction of the .text of the object files
// named on the command line (by default the disassembler corpus of the
// build tree) into a memory stream, as the disassembly output will, and
// reports instructions per second; then times llvm-objdump on the same
// files and section with its output discarded.  The .text is read through
// llvm-objcopy until the object-file library can serve it.
//
//   disasm_bench [--x86-64] [FILE...]
//
// --x86-64 decodes in 64-bit mode, for 64-bit objects.

#include "core/pager.h"
#include "core/ui_file.h"
#include "disasm/disasm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const default_corpus[] = {
  "disasm_code_O2.o", "disasm_code_Os.o", "disasm_code_sse2.o", "disasm_simple_O2.o",
  "disasm_one_byte.o", "disasm_two_byte.o", "disasm_x87.o", "disasm_sse2.o",
};

std::vector<std::uint8_t> read_text(const std::string &object)
{
  std::vector<std::uint8_t> bytes;
  const std::string command = "llvm-objcopy -O binary --only-section=.text '" + object + "' -";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  pclose(pipe);
  return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes the whole section once; answers the number of instructions.
long decode_section(disasm_info_record &info, const std::vector<std::uint8_t> &text)
{
  long count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count) {
    stream_rewind(info.stream);
    int length = i386_disasm_att(offset, info);
    offset += length > 0 ? length : 1;
  }
  return count;
}

long objdump_lines(const std::string &files)
{
  const std::string command = "llvm-objdump -d --no-show-raw-insn -j .text " + files;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return 0;
  long lines = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    // "   addr:      \tmnemonic...": an address, a colon, then a tab.
    const char *colon = std::strchr(line, ':');
    if (line[0] == ' ' && colon && std::strchr(colon, '\t'))
      ++lines;
  }
  pclose(pipe);
  return lines;
}

}  // namespace

int main(int argc, char **argv)
{
  bool x86_64 = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--x86-64") == 0)
      x86_64 = true;
    else
      files.push_back(argv[i]);
  }
  if (files.empty())
    for (const char *name : default_corpus)
      files.push_back(std::string(WYR_FIXTURE_DIR) + "/" + name);

  std::vector<std::vector<std::uint8_t>> sections;
  std::string quoted;
  for (const std::string &file : files) {
    sections.push_back(read_text(file));
    if (sections.back().empty()) {
      std::fprintf(stderr, "%s: no .text (is llvm-objcopy installed?)\n", file.c_str());
      return 1;
    }
    quoted += "'" + file + "' ";
  }

  ui_file *stream = new_memory_stream();
  disasm_info_record info;
  info.print_function = print_raw_to;
  info.stream = stream;
  info.machine = x86_64 ? disasm_mach_x86_64 : disasm_mach_i386;

  // Repeat whole passes until a second has gone by.
  long instructions = 0;
  int passes = 0;
  const auto start = std::chrono::steady_clock::now();
  do {
    for (const auto &text : sections) {
      info.buffer = text.data();
      info.buffer_length = text.size();
      info.buffer_vma = 0;
      instructions += decode_section(info, text);
    }
    ++passes;
  } while (seconds_since(start) < 1.0);
  const double ours = seconds_since(start);
  delete_stream(stream);
  std::printf("wyr:          %ld instructions in %d passes, %.3f s, %.0f instructions/s\n",
              instructions, passes, ours, instructions / ours);

  const long lines = objdump_lines(quoted);
  const int runs = 20;
  const std::string timed = "llvm-objdump -d --no-show-raw-insn -j .text " + quoted + ">/dev/null";
  const auto objdump_start = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run)
    if (std::system(timed.c_str()) != 0) {
      std::fprintf(stderr, "llvm-objdump failed\n");
      return 1;
    }
  const double theirs = seconds_since(objdump_start);
  std::printf("llvm-objdump: %ld instructions in %d runs, %.3f s, %.0f instructions/s\n",
              lines * runs, runs, theirs, lines * runs / theirs);
  return 0;
}
