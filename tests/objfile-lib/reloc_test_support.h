// Helpers of the relocation tests: the small C file both compilers build
// with DWARF 2 and with stabs, the rows of "llvm-readelf -r" for one
// relocation section, a section's raw bytes from llvm-objcopy, and reading
// a section's relocations through the vector.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "elf_test_files.h"
#include "objfile-lib/kaz.h"
#include "scratch_files.h"

namespace reloc_test {

inline const char t_source[] = R"(int a = 1;
int b = 2;
static int helper(int x) { return x + b; }
int main(void) { return helper(a); }
)";

inline bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-readelf") &&
         elf_test::have_tool("llvm-objcopy");
}

// The paths live as long as the test program, as the file records that
// keep them need.
inline const std::string &clang_object()
{
  static const std::string path =
      elf_test::build("t_clang.o", "c", t_source, "clang -m32 -fPIC -gdwarf-2 -c -o %o %s");
  return path;
}

// Empty without gcc.
inline const std::string &gcc_object()
{
  static const std::string path =
      elf_test::have_tool("gcc")
          ? elf_test::build("t_gcc.o", "c", t_source, "gcc -m32 -gdwarf-2 -gstrict-dwarf -c -o %o %s")
          : std::string();
  return path;
}

// Stabs from gcc, or, should gcc no longer write them, from hand-written
// ".stabs" lines of the same shape.
inline std::string build_stabs_object()
{
  if (elf_test::have_tool("gcc")) {
    std::string path = elf_test::build("t_stabs.o", "c", t_source, "gcc -m32 -gstabs -c -o %o %s");
    if (!path.empty())
      return path;
  }
  return elf_test::build("t_stabs_asm.o", "s", R"(
        .stabs "t.c",100,0,2,.Ltext0
        .text
.Ltext0:
        .stabs "int:t1=r1;-2147483648;2147483647;",128,0,0,0
        .type helper, @function
helper:
        .stabs "helper:f1",36,0,0,helper
        .stabn 68,0,3,.LM1-helper
.LM1:
        movl 4(%esp), %eax
        ret
        .globl main
        .type main, @function
main:
        .stabs "main:F1",36,0,0,main
        .stabn 68,0,4,.LM2-main
.LM2:
        xorl %eax, %eax
        ret
        .stabs "",100,0,0,.Letext0
.Letext0:
)",
                         "clang -m32 -c -o %o %s");
}

inline const std::string &stabs_object()
{
  static const std::string path = build_stabs_object();
  return path;
}

struct readelf_reloc {
  unsigned long offset;
  std::string type;
  unsigned long symbol_value;
  std::string symbol_name;
};

// The rows of the relocation section TABLE as llvm-readelf -r prints them.
inline std::vector<readelf_reloc> readelf_relocs(const std::string &path, const std::string &table,
                                                 const std::string &options = "-r")
{
  std::vector<readelf_reloc> rows;
  bool inside = false;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -W " + options + " " + path))) {
    if (line.rfind("Relocation section '", 0) == 0) {
      inside = line.find("'" + table + "'") != std::string::npos;
      continue;
    }
    if (!inside || line.empty() || line.find("Offset") != std::string::npos)
      continue;
    std::vector<std::string> words = elf_test::words_of(line);
    if (words.size() < 3)
      continue;
    readelf_reloc row;
    row.offset = std::strtoul(words[0].c_str(), nullptr, 16);
    row.type = words[2];
    if (words.size() >= 5) {
      row.symbol_value = std::strtoul(words[3].c_str(), nullptr, 16);
      row.symbol_name = words[4];
    } else {
      row.symbol_value = 0;
    }
    rows.push_back(row);
  }
  return rows;
}

// The bytes of section NAME as llvm-objcopy dumps them.
inline std::string dumped_section(const std::string &path, const std::string &name)
{
  std::string out = elf_test::fixture_dir().file("dump.bin");
  std::string scratch = elf_test::fixture_dir().file("dump.o");
  std::remove(out.c_str());
  elf_test::run("llvm-objcopy --dump-section " + name + "=" + out + " " + path + " " + scratch);
  return read_whole_file(out);
}

// A section's relocations through the front end, read against SYMBOLS.
inline std::vector<kaz_reloc *> read_relocs(kaz_file *file, kaz_section *section,
                                            kaz_symbol **symbols, long *count)
{
  std::vector<kaz_reloc *> relocs;
  long space = kaz_reloc_space_needed(file, section);
  if (space < 0) {
    *count = -1;
    return relocs;
  }
  relocs.assign(static_cast<std::size_t>(space) / sizeof(kaz_reloc *), nullptr);
  *count = kaz_read_relocs(file, section, relocs.data(), symbols);
  return relocs;
}

// The name a relocation's symbol prints under.
inline std::string symbol_name_of(const kaz_reloc *relocation)
{
  const kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  return symbol->symbol_name != nullptr ? symbol->symbol_name : "";
}

} // namespace reloc_test
