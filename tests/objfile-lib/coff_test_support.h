// Helpers shared by the COFF tests: images from the test writer opened
// from the scratch directory, the objects clang writes for the i386 COFF
// target, and a small object with the usual parts (sections, a file
// symbol, a function with its block symbols and line numbers).
#pragma once

#include <string>

#include "coff_image_builder.h"
#include "objfile-lib/coff.h"
#include "symbol_test_support.h"

namespace coff_test {

using symbol_test::open_image;

// A source whose object has data, bss, a common, an undefined symbol with
// a relocation against it, a static function and a global one.
inline const char clang_source[] = R"(
int counter = 3;
int zeroed[4];
static int hidden = 7;
extern int elsewhere;
int *pointer = &elsewhere;
static int helper(int x) { return x + hidden; }
int use(int v) { return helper(v) + counter + zeroed[1]; }
)";

// A clang object for the i386 COFF target, or empty when clang cannot
// write one.
inline std::string clang_object(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "c", source,
                         "clang --target=i386-pc-windows-msvc -c -g0 -fno-addrsig -o %o %s");
}

// An object with ".text" at 0x1000 (0x100 bytes of code, lines), ".data"
// and ".bss", a file symbol "x.c", and function f at 0x1010 with its
// ".bf" and ".ef" block symbols; f's lines are 0x1010 (line 1 of the
// function), 0x1014 (2) and 0x1020 (5), with the ".bf" line base 10.
struct small_object {
  coff_image_builder builder;
  std::uint32_t file_index = 0;
  std::uint32_t f_index = 0;
  std::uint32_t bf_index = 0;

  small_object()
  {
    builder.add({.name = ".text", .paddr = 0x1000, .vaddr = 0x1000, .flags = 0x20,
                 .data = std::string(0x100, '\x90')});
    builder.add({.name = ".data", .paddr = 0x2000, .vaddr = 0x2000, .flags = 0x40,
                 .data = std::string(16, '\0')});
    builder.add({.name = ".bss", .paddr = 0x3000, .vaddr = 0x3000, .flags = 0x80,
                 .no_contents = true, .size = 32});
    file_index = builder.add({.name = ".file", .scnum = -2, .sclass = coff_class_file,
                              .aux = {coff_image_builder::aux_file("x.c")}});
    f_index = builder.add({.name = "f", .value = 0x1010, .scnum = 1, .type = 0x20,
                           .sclass = coff_class_external,
                           .aux = {coff_image_builder::aux_function(0, 0x20, 0, 0)}});
    bf_index = builder.add({.name = ".bf", .value = 0x1010, .scnum = 1,
                            .sclass = coff_class_function,
                            .aux = {coff_image_builder::aux_block(10, 0)}});
    builder.add({.name = ".ef", .value = 0x1030, .scnum = 1, .sclass = coff_class_function,
                 .aux = {coff_image_builder::aux_block(15, 0)}});
    builder.sections[0].lines = {{f_index, 0}, {0x1014, 2}, {0x1020, 5}};
  }
};

} // namespace coff_test
