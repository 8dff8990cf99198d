// A small i386 COFF executable with full COFF debugging symbols, written
// with the tests' COFF writer: the code of
//
//   1  int add(int a, int b)
//   2  {
//   3    int sum;
//   4    sum = a + b;
//   5    return sum;
//   6  }
//   8  int main(void)
//   9  {
//  10    return add(1, 2);
//  11  }
//
// as clang -m32 -O0 compiles it (add at 0, main at 0x20), with its line
// rows; a typedef, a structure with bit-fields, an enumeration, a list
// node that points at its own kind, a static, and after the section
// symbols the globals "grid" (int [2][3]), "fl" (struct flags), "counter"
// and "head", whose values sit in ".data" at 0x100.
#pragma once

#include "coff_image_builder.h"

#include <cstdint>
#include <string>

namespace coff_program {

// Storage classes and type words as the writer spells them.
enum : std::uint8_t {
  c_auto = 1,
  c_ext = 2,
  c_stat = 3,
  c_mos = 8,
  c_arg = 9,
  c_strtag = 10,
  c_tpdef = 13,
  c_entag = 15,
  c_moe = 16,
  c_field = 18,
  c_block = 100,
  c_fcn = 101,
  c_eos = 102,
  c_file = 103,
};
enum : std::uint16_t {
  t_int = 4,
  t_struct = 8,
  t_enum = 10,
  t_uint = 14,
  t_function_int = 0x24,
  t_pointer_struct = 0x18,
  t_int_2d_array = 0xf4,
};

using b = coff_image_builder;

// A symbol's auxiliary entry: tag index, line, size, then either the line
// position and end index or four array dimensions.
inline std::string aux_entry(std::uint32_t tagndx, std::uint16_t lnno, std::uint16_t size,
                             std::uint32_t word3 = 0, std::uint32_t word4 = 0)
{
  return b::u32(tagndx) + b::u16(lnno) + b::u16(size) + b::u32(word3) + b::u32(word4) + b::u16(0);
}
inline std::string aux_dimensions(std::uint16_t size, std::uint16_t d0, std::uint16_t d1)
{
  return b::u32(0) + b::u16(0) + b::u16(size) + b::u16(d0) + b::u16(d1) + b::u32(0) + b::u16(0);
}

inline std::string program_text()
{
  std::string text(
      "\x55\x89\xe5\x50\x8b\x45\x0c\x8b\x45\x08\x8b\x45\x08\x03\x45\x0c\x89\x45\xfc\x8b\x45\xfc"
      "\x83\xc4\x04\x5d\xc3\x90\x90\x90\x90\x90"
      "\x55\x89\xe5\x83\xec\x18\xc7\x45\xfc\x00\x00\x00\x00\xc7\x04\x24\x01\x00\x00\x00\xc7\x44"
      "\x24\x04\x02\x00\x00\x00\xe8\xbf\xff\xff\xff\x83\xc4\x18\x5d\xc3",
      0x46);
  return text;
}

inline std::string program_data()
{
  std::string data;
  for (std::uint32_t v : {1u, 2u, 3u, 4u, 5u, 6u})
    data += b::u32(v);
  // fl: a = 5 in bits 0-2, b = 17 in bits 3-7, c = -2.
  data += b::u32(5u | (17u << 3)) + b::u32(0xfffffffeu);
  // counter = 7, hidden = 2, head = 0.
  data += b::u32(7) + b::u32(2) + b::u32(0);
  return data;
}

constexpr std::uint32_t text_size = 0x46;
constexpr std::uint32_t data_address = 0x100;
// The line entries follow the headers and the code.
constexpr std::uint32_t lines_position = 20 + 2 * 40 + text_size;

// The indexes of the entries the tests look at.
struct layout {
  std::uint32_t add = 0, add_bf = 0, add_ef = 0, main = 0, flags_tag = 0, color_tag = 0,
                node_tag = 0, first_global = 0, grid = 0;
};

// The program's writer, for the tests to change before they build it.
inline coff_image_builder program(layout *where = nullptr)
{
  layout l;
  coff_image_builder w;
  w.flags = 0x0103;
  w.add({.name = ".text", .paddr = 0, .vaddr = 0, .flags = 0x20, .data = program_text()});
  w.add({.name = ".data", .paddr = data_address, .vaddr = data_address, .flags = 0x40,
         .data = program_data()});
  std::uint32_t add_lines = lines_position;
  std::uint32_t main_lines = lines_position + 4 * 6;

  // The file entry's value names the first entry after the file's own.
  std::uint32_t file_entry = w.add({.name = ".file", .scnum = -2, .sclass = c_file,
                                    .aux = {b::aux_file("prog.c")}});
  l.add = w.add({.name = "add", .value = 0, .scnum = 1, .type = t_function_int, .sclass = c_ext,
                 .aux = {b::aux_function(0, 0x1b, add_lines, 0)}});
  l.add_bf = w.add({.name = ".bf", .value = 0, .scnum = 1, .sclass = c_fcn,
                    .aux = {aux_entry(0, 1, 0)}});
  w.add({.name = "a", .value = 8, .scnum = -1, .type = t_int, .sclass = c_arg});
  w.add({.name = "b", .value = 12, .scnum = -1, .type = t_int, .sclass = c_arg});
  w.add({.name = "sum", .value = 0xfffffffc, .scnum = -1, .type = t_int, .sclass = c_auto});
  l.add_ef = w.add({.name = ".ef", .value = 0x1b, .scnum = 1, .sclass = c_fcn,
                    .aux = {aux_entry(0, 6, 0)}});
  l.main = w.add({.name = "main", .value = 0x20, .scnum = 1, .type = t_function_int,
                  .sclass = c_ext, .aux = {b::aux_function(0, 0x26, main_lines, 0)}});
  w.add({.name = ".bf", .value = 0x20, .scnum = 1, .sclass = c_fcn, .aux = {aux_entry(0, 8, 0)}});
  w.add({.name = ".ef", .value = 0x46, .scnum = 1, .sclass = c_fcn, .aux = {aux_entry(0, 3, 0)}});
  w.add({.name = "myint", .scnum = -2, .type = t_int, .sclass = c_tpdef});

  l.flags_tag = w.add({.name = "flags", .scnum = -2, .type = t_struct, .sclass = c_strtag,
                       .aux = {aux_entry(0, 0, 8, 0, 0)}});
  w.add({.name = "a", .value = 0, .scnum = -1, .type = t_uint, .sclass = c_field,
         .aux = {aux_entry(0, 0, 3)}});
  w.add({.name = "b", .value = 3, .scnum = -1, .type = t_uint, .sclass = c_field,
         .aux = {aux_entry(0, 0, 5)}});
  w.add({.name = "c", .value = 4, .scnum = -1, .type = t_int, .sclass = c_mos});
  std::uint32_t flags_end = w.add({.name = ".eos", .value = 8, .scnum = -2, .sclass = c_eos,
                                   .aux = {aux_entry(l.flags_tag, 0, 8)}}) + 2;
  w.symbols[w.symbols.size() - 5].aux[0] = aux_entry(0, 0, 8, 0, flags_end);

  l.color_tag = w.add({.name = "color", .scnum = -2, .type = t_enum, .sclass = c_entag,
                       .aux = {aux_entry(0, 0, 4)}});
  w.add({.name = "RED", .value = 0, .scnum = -1, .sclass = c_moe});
  w.add({.name = "GREEN", .value = 5, .scnum = -1, .sclass = c_moe});
  w.add({.name = "BLUE", .value = 6, .scnum = -1, .sclass = c_moe});
  std::uint32_t color_end = w.add({.name = ".eos", .value = 4, .scnum = -2, .sclass = c_eos,
                                   .aux = {aux_entry(l.color_tag, 0, 4)}}) + 2;
  w.symbols[w.symbols.size() - 5].aux[0] = aux_entry(0, 0, 4, 0, color_end);

  l.node_tag = w.add({.name = "node", .scnum = -2, .type = t_struct, .sclass = c_strtag,
                      .aux = {aux_entry(0, 0, 8)}});
  w.add({.name = "next", .value = 0, .scnum = -1, .type = t_pointer_struct, .sclass = c_mos,
         .aux = {aux_entry(l.node_tag, 0, 8)}});
  w.add({.name = "value", .value = 4, .scnum = -1, .type = t_int, .sclass = c_mos});
  std::uint32_t node_end = w.add({.name = ".eos", .value = 8, .scnum = -2, .sclass = c_eos,
                                  .aux = {aux_entry(l.node_tag, 0, 8)}}) + 2;
  w.symbols[w.symbols.size() - 4].aux[0] = aux_entry(0, 0, 8, 0, node_end);

  w.add({.name = "hidden", .value = data_address + 0x24, .scnum = 2, .type = t_int,
         .sclass = c_stat});
  w.add({.name = ".text", .value = 0, .scnum = 1, .sclass = c_stat,
         .aux = {b::aux_section(text_size, 0, 7)}});
  w.add({.name = ".data", .value = data_address, .scnum = 2, .sclass = c_stat,
         .aux = {b::aux_section(0x2c, 0, 0)}});

  l.first_global = l.grid =
      w.add({.name = "grid", .value = data_address, .scnum = 2, .type = t_int_2d_array,
             .sclass = c_ext, .aux = {aux_dimensions(24, 2, 3)}});
  w.add({.name = "fl", .value = data_address + 0x18, .scnum = 2, .type = t_struct, .sclass = c_ext,
         .aux = {aux_entry(l.flags_tag, 0, 8)}});
  w.add({.name = "counter", .value = data_address + 0x20, .scnum = 2, .type = t_int,
         .sclass = c_ext});
  w.add({.name = "head", .value = data_address + 0x28, .scnum = 2, .type = t_pointer_struct,
         .sclass = c_ext, .aux = {aux_entry(l.node_tag, 0, 8)}});
  w.symbols[0].value = l.first_global;
  (void)file_entry;

  w.sections[0].lines = {{l.add, 0}, {0x0, 2}, {0xa, 4}, {0x13, 5},
                         {l.main, 0}, {0x20, 2}, {0x2d, 3}};
  if (where != nullptr)
    *where = l;
  return w;
}

}  // namespace coff_program
