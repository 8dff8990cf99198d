// Decodes and formats every instruction of the .text of the files named on
// the command line (by default the 32-bit C library, or the disassembler
// corpus of the build tree when no multilib compiler names one) into a
// memory stream, as the disassembly output will, and reports instructions
// per second; then times llvm-objdump on the same files and section with
// its output discarded.  The .text is read through the object-file library.
//
//   disasm_bench [--x86-64] [--intel] [FILE...]
//
// --x86-64 decodes in 64-bit mode, for 64-bit objects; --intel prints Intel
// syntax (llvm-objdump's run stays the same).

#include "core/pager.h"
#include "core/ui_file.h"
#include "disasm/disasm.h"
#include "objfile-lib/kaz.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const default_corpus[] = {
  "disasm_code_O2.o", "disasm_code_Os.o", "disasm_code_sse2.o", "disasm_simple_O2.o",
  "disasm_one_byte.o", "disasm_two_byte.o", "disasm_x87.o", "disasm_sse2.o",
};

// The .text of FILE and its address, read through the object-file library;
// empty when the file or its section cannot be read.
std::vector<std::uint8_t> read_text(const std::string &path, kaz_vma &address)
{
  std::vector<std::uint8_t> bytes;
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (!file)
    return bytes;
  if (kaz_recognize_format(file, kaz_format_object)) {
    if (kaz_section *text = kaz_find_section(file, ".text")) {
      bytes.resize(text->stored_size);
      address = text->section_vma;
      if (!kaz_read_section_contents(file, text, bytes.data(), 0, bytes.size()))
        bytes.clear();
    }
  }
  kaz_close_file(file);
  return bytes;
}

// The 32-bit C library a multilib compiler names, or "".
std::string multilib_c_library()
{
  FILE *pipe = popen("gcc -m32 -print-file-name=libc.so.6 2>/dev/null", "r");
  if (!pipe)
    return "";
  char line[4096] = "";
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string path = read ? line : "";
  while (!path.empty() && path.back() == '\n')
    path.pop_back();
  return path.find('/') != std::string::npos && access(path.c_str(), R_OK) == 0 ? path : "";
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes the whole section once; answers the number of instructions.
long decode_section(disasm_info_record &info, const std::vector<std::uint8_t> &text, bool intel)
{
  long count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count) {
    stream_rewind(info.stream);
    const disasm_vma address = info.buffer_vma + offset;
    int length = intel ? i386_disasm_intel(address, info) : i386_disasm_att(address, info);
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
  bool intel = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--x86-64") == 0)
      x86_64 = true;
    else if (std::strcmp(argv[i], "--intel") == 0)
      intel = true;
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    if (std::string libc = multilib_c_library(); !libc.empty())
      files.push_back(libc);
    else
      for (const char *name : default_corpus)
        files.push_back(std::string(WYR_FIXTURE_DIR) + "/" + name);
  }

  std::vector<std::vector<std::uint8_t>> sections;
  std::vector<kaz_vma> addresses;
  std::string quoted;
  for (const std::string &file : files) {
    kaz_vma address = 0;
    sections.push_back(read_text(file, address));
    addresses.push_back(address);
    if (sections.back().empty()) {
      std::fprintf(stderr, "%s: no readable .text\n", file.c_str());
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
    for (std::size_t i = 0; i < sections.size(); ++i) {
      info.buffer = sections[i].data();
      info.buffer_length = sections[i].size();
      info.buffer_vma = addresses[i];
      instructions += decode_section(info, sections[i], intel);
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
