// Writes a generated i386 COFF program for the COFF reader's benchmark:
// COUNT functions in 20 files, each function with an argument, a local in
// a block of its own and three line rows, and each file a structure, with
// the tests' COFF writer.
//
//   write_big_coff OUT COUNT

#include "coff_image_builder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using b = coff_image_builder;

// Packs one symbol auxiliary entry: 4 + 2 + 2 + 4 + 4 + 2 = 18 bytes, the fixed size of a COFF
// symbol table entry. Callers set only the fields their symbol needs and leave the rest zero.
std::string aux_entry(std::uint32_t tagndx, std::uint16_t lnno, std::uint16_t size,
                      std::uint32_t word3 = 0, std::uint32_t word4 = 0)
{
  return b::u32(tagndx) + b::u16(lnno) + b::u16(size) + b::u32(word3) + b::u32(word4) + b::u16(0);
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::fputs("usage: write_big_coff OUT COUNT\n", stderr);
    return 2;
  }
  long count = std::strtol(argv[2], nullptr, 10);
  constexpr int units = 20;
  constexpr std::uint32_t function_size = 16;
  // Integer division rounds COUNT down to a multiple of 20: 1010 gives 50 functions a file and
  // 1000 in all. A COUNT below 20 leaves the files with no functions.
  long per_unit = count / units;
  count = per_unit * units;

  coff_image_builder w;
  w.flags = 0x0103;
  std::string text;
  // The explicit length 16 must equal function_size, since every address below is the function
  // number times function_size.
  for (long i = 0; i < count; i++)
    text += std::string("\x55\x89\xe5\x50\x8b\x45\x08\x89\x45\xfc\x8b\x45\xfc\xc9\xc3\x90", 16);
  w.add({.name = ".text", .flags = 0x20, .data = text});
  w.add({.name = ".data", .paddr = 0x10000000, .vaddr = 0x10000000, .flags = 0x40,
         .data = std::string(4 * units, '\0')});
  // File offset of the line rows, taken to follow .text's bytes: a 20-byte file header, two
  // 40-byte section headers, then the code. 1000 functions give 20 + 80 + 16000 = 16100. Another
  // section would change the 2 * 40.
  const std::uint32_t lines_at = 20 + 2 * 40 + static_cast<std::uint32_t>(text.size());

  // Indexes are counted here: the writer's own count walks every symbol.
  std::uint32_t next = 0;
  // Returns the symbol's table index, which runs ahead of its position in w.symbols because each
  // auxiliary entry takes an index too. The first .file has one, so it takes 0 and 1 and the next
  // symbol gets 2.
  auto add = [&](coff_image_builder::symbol s) {
    std::uint32_t index = next;
    next += 1 + static_cast<std::uint32_t>(s.aux.size());
    w.symbols.push_back(std::move(s));
    return index;
  };
  std::vector<std::size_t> file_entries;
  long function = 0;
  for (int u = 0; u < units; u++) {
    file_entries.push_back(w.symbols.size());
    add({.name = ".file", .scnum = -2, .sclass = 103,
         .aux = {b::aux_file("unit" + std::to_string(u) + ".c")}});
    std::string tag = "s" + std::to_string(u);
    // The position serves to patch the entry later; tag_index is what other entries refer to.
    std::size_t tag_at = w.symbols.size();
    std::uint32_t tag_index = add({.name = tag, .scnum = -2, .type = 8, .sclass = 10,
                                   .aux = {aux_entry(0, 0, 12)}});
    add({.name = "a", .value = 0, .scnum = -1, .type = 4, .sclass = 8});
    add({.name = "b", .value = 4, .scnum = -1, .type = 2, .sclass = 8});
    add({.name = "next", .value = 8, .scnum = -1, .type = 0x18, .sclass = 8,
         .aux = {aux_entry(tag_index, 0, 12)}});
    // Index just past .eos and its auxiliary entry. In the first file .eos is at 8, so end is 10.
    std::uint32_t end = add({.name = ".eos", .value = 12, .scnum = -2, .sclass = 102,
                             .aux = {aux_entry(tag_index, 0, 12)}}) + 2;
    // The tag's entry is rewritten because the end of the structure is known only once its members
    // are added.
    w.symbols[tag_at].aux[0] = aux_entry(0, 0, 12, 0, end);
    std::uint32_t unit_start = static_cast<std::uint32_t>(function * function_size);
    for (long i = 0; i < per_unit; i++, function++) {
      std::uint32_t address = static_cast<std::uint32_t>(function * function_size);
      // Each function owns four rows of 6 bytes, the ones pushed at the end of this loop, so
      // function 2 starts 48 bytes after lines_at.
      std::uint32_t lines = lines_at + static_cast<std::uint32_t>(function) * 4 * 6;
      std::string name = "f" + std::to_string(u) + "_" + std::to_string(i);
      std::uint32_t fn = add({.name = name, .value = address, .scnum = 1, .type = 0x24,
                              .sclass = 2, .aux = {b::aux_function(0, function_size, lines, 0)}});
      add({.name = ".bf", .value = address, .scnum = 1, .sclass = 101,
           .aux = {aux_entry(0, static_cast<std::uint16_t>(1 + 3 * i), 0)}});
      add({.name = "x", .value = 8, .scnum = -1, .type = 4, .sclass = 9});
      add({.name = ".bb", .value = address + 3, .scnum = 1, .sclass = 100,
           .aux = {aux_entry(0, 2, 0)}});
      // The offset -4 as an unsigned 32-bit value. Standing between .bb and .eb puts y in the
      // inner block, while x belongs to the whole function.
      add({.name = "y", .value = 0xfffffffc, .scnum = -1, .type = 4, .sclass = 1});
      add({.name = ".eb", .value = address + 13, .scnum = 1, .sclass = 100,
           .aux = {aux_entry(0, 3, 0)}});
      add({.name = ".ef", .value = address + 15, .scnum = 1, .sclass = 101,
           .aux = {aux_entry(0, 4, 0)}});
      w.sections[0].lines.push_back({fn, 0});
      w.sections[0].lines.push_back({address, 1});
      w.sections[0].lines.push_back({address + 3, 2});
      w.sections[0].lines.push_back({address + 10, 3});
    }
    add({.name = ".text", .value = unit_start, .scnum = 1, .sclass = 3,
         .aux = {b::aux_section(static_cast<std::uint32_t>(per_unit * function_size), 0,
                                static_cast<std::uint16_t>(per_unit * 4))}});
    add({.name = "head" + std::to_string(u), .value = 0x10000000u + 4u * static_cast<std::uint32_t>(u), .scnum = 2,
         .type = 0x18, .sclass = 3, .aux = {aux_entry(tag_index, 0, 12)}});
  }
  // Each file entry names the next one, the last the entry after all.
  std::uint32_t index = 0;
  // Maps positions in w.symbols to table indexes, as file_entries holds positions. Afterwards
  // index is the total number of entries.
  std::vector<std::uint32_t> indexes;
  for (const coff_image_builder::symbol &s : w.symbols) {
    indexes.push_back(index);
    index += 1 + static_cast<std::uint32_t>(s.aux.size());
  }
  // With COUNT 20 each file takes 26 entries, so the first .file gets 26 and the last 520.
  for (std::size_t f = 0; f < file_entries.size(); f++)
    w.symbols[file_entries[f]].value =
        f + 1 < file_entries.size() ? indexes[file_entries[f + 1]] : index;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << w.build();
  // A failed open leaves the stream failed, the write then does nothing, and the exit status is 1.
  return out ? 0 : 1;
}
