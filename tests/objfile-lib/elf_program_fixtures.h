// The small i386 programs the ELF writing and printing tests share:
// tn.o, whose main returns 6, the start file that calls main and exits
// with its result, and tn.exe linked from them by ld.lld; and the table of
// program headers llvm-readelf lists.
#pragma once

#include <string>
#include <vector>

#include "elf_test_files.h"

namespace elf_program_fixtures {

inline const char tn_source[] = "int a = 1;\nint b = 5;\nstatic int helper(int x) { return x + b; }\n"
                         "int main(void) { return helper(a); }\n";
inline const char start_source[] = "        .text\n        .globl _start\n_start:\n"
                            "        xorl %ebp, %ebp\n        call main\n"
                            "        movl %eax, %ebx\n        movl $1, %eax\n        int $0x80\n";

inline std::string c_object(const std::string &name, const char *source)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-pic -fno-addrsig -c -o %o %s");
}

inline const std::string &tn_object()
{
  static const std::string path = c_object("prog_tn.o", tn_source);
  return path;
}

inline const std::string &start_object()
{
  static const std::string path =
      elf_test::build("prog_start.o", "s", start_source, "clang -m32 -c -o %o %s");
  return path;
}

inline const std::string &tn_program()
{
  static const std::string path = [] {
    std::string out = elf_test::fixture_dir().file("prog_tn.exe");
    bool ok = false;
    elf_test::run("ld.lld -m elf_i386 -static --no-rosegment -o " + out + " " + start_object() + " "
            + tn_object(),
        &ok);
    return ok ? out : std::string();
  }();
  return path;
}

// The rows of "llvm-readelf -l -W"'s program-header table, in words.
inline std::vector<std::vector<std::string>> program_header_rows(const std::string &path)
{
  std::vector<std::vector<std::string>> rows;
  bool in_table = false;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -l -W " + path))) {
    std::vector<std::string> w = elf_test::words_of(line);
    if (!w.empty() && w[0] == "Type") {
      in_table = true;
      continue;
    }
    if (!in_table)
      continue;
    if (w.empty())
      break;
    rows.push_back(w);
  }
  return rows;
}

} // namespace elf_program_fixtures
