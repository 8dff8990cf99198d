// The small i386 programs the ELF writing and printing tests share:
// tn.o, whose main returns 6, the start file that calls main and exits
// with its result, and tn.exe linked from them by ld.lld.
#pragma once

#include <string>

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
  static const std::string path = c_object("tn.o", tn_source);
  return path;
}

inline const std::string &start_object()
{
  static const std::string path =
      elf_test::build("start.o", "s", start_source, "clang -m32 -c -o %o %s");
  return path;
}

inline const std::string &tn_program()
{
  static const std::string path = [] {
    std::string out = elf_test::fixture_dir().file("tn.exe");
    bool ok = false;
    elf_test::run("ld.lld -m elf_i386 -static --no-rosegment -o " + out + " " + start_object() + " "
            + tn_object(),
        &ok);
    return ok ? out : std::string();
  }();
  return path;
}

} // namespace elf_program_fixtures
