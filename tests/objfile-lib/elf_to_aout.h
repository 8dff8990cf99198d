// A test-only writer of OMAGIC a.out objects from i386 ELF relocatable
// objects, for the a.out linker's fixtures: nothing builds a.out objects
// here, but the assembler builds ELF ones.  It reads the ELF file itself
// (headers, .text, .data, .bss, .symtab, .rel.text, .rel.data and the
// stabs) and writes through the a.out test writer:
//   - text at 0, data after it, bss after the data;
//   - a pc-relative field becomes the ELF field minus its own offset, and
//     a field against a section gains that section's a.out address;
//   - relocations against globals stay external, against their symbol;
//   - the stabs become symbol-table entries after the symbols.
// Only what the fixtures use is handled; anything else gives an empty
// image.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aout_image_builder.h"

namespace elf_to_aout {

inline std::uint32_t u32(const std::string &b, std::size_t at)
{
  if (at + 4 > b.size())
    return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline std::uint32_t u16(const std::string &b, std::size_t at)
{
  if (at + 2 > b.size())
    return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

struct elf_section {
  std::string name;
  std::uint32_t type, offset, size, link, info;
};

// The a.out image of ELF, or empty when ELF holds what the writer does not
// handle.
inline std::string convert(const std::string &elf)
{
  if (elf.size() < 52 || elf.compare(0, 4, "\x7f" "ELF") != 0 || elf[4] != 1)
    return "";
  std::uint32_t shoff = u32(elf, 32);
  std::uint32_t shnum = u16(elf, 48), shstrndx = u16(elf, 50);
  std::vector<elf_section> sections(shnum);
  for (std::uint32_t i = 0; i < shnum; i++) {
    std::size_t at = shoff + i * 40;
    sections[i] = {"", u32(elf, at + 4), u32(elf, at + 16), u32(elf, at + 20), u32(elf, at + 24),
                   u32(elf, at + 28)};
    sections[i].name = std::to_string(u32(elf, at));
  }
  if (shstrndx >= shnum)
    return "";
  for (auto &s : sections)
    s.name = std::string(elf.c_str() + sections[shstrndx].offset + std::stoul(s.name));
  auto find = [&](const std::string &name) -> int {
    for (std::uint32_t i = 0; i < shnum; i++)
      if (sections[i].name == name)
        return static_cast<int>(i);
    return -1;
  };
  auto bytes_of = [&](int index) {
    return index < 0 ? std::string() : elf.substr(sections[index].offset, sections[index].size);
  };
  int text = find(".text"), data = find(".data"), bss = find(".bss"), symtab = find(".symtab");
  if (symtab < 0)
    return "";

  aout_image_builder b;
  b.text = bytes_of(text);
  b.data = bytes_of(data);
  b.bss = bss < 0 ? 0 : sections[bss].size;
  // Each ELF section's a.out code and address.
  std::map<int, std::pair<std::uint8_t, std::uint32_t>> placed;
  placed[text] = {N_TEXT, 0};
  placed[data] = {N_DATA, static_cast<std::uint32_t>(b.text.size())};
  placed[bss] = {N_BSS, static_cast<std::uint32_t>(b.text.size() + b.data.size())};

  struct elf_symbol {
    std::string name;
    std::uint32_t value, size;
    unsigned bind, type, shndx;
  };
  std::vector<elf_symbol> symbols;
  const elf_section &st = sections[symtab];
  const std::string strings = bytes_of(static_cast<int>(st.link));
  for (std::uint32_t at = st.offset; at + 16 <= st.offset + st.size; at += 16) {
    unsigned char info = static_cast<unsigned char>(elf[at + 12]);
    symbols.push_back({std::string(strings.c_str() + u32(elf, at)), u32(elf, at + 4),
                       u32(elf, at + 8), unsigned{info} >> 4, unsigned{info} & 15u, u16(elf, at + 14)});
  }
  // ELF symbol index to a.out index, for the symbols that are written.
  std::map<std::size_t, std::uint32_t> index_of;
  for (std::size_t i = 1; i < symbols.size(); i++) {
    const elf_symbol &s = symbols[i];
    if (s.type == 3 || s.type == 4)  // section and file symbols
      continue;
    aout_image_builder::symbol out{.name = s.name};
    std::uint8_t ext = s.bind != 0 ? N_EXT : 0;
    if (s.shndx == 0) {
      out.type = N_UNDF | N_EXT;
    } else if (s.shndx == 0xfff2) {
      out.type = N_UNDF | N_EXT;
      out.value = s.size;
    } else if (s.shndx == 0xfff1) {
      out.type = N_ABS | ext;
      out.value = s.value;
    } else if (placed.count(static_cast<int>(s.shndx)) != 0) {
      out.type = placed[static_cast<int>(s.shndx)].first | ext;
      out.value = placed[static_cast<int>(s.shndx)].second + s.value;
    } else {
      return "";
    }
    index_of[i] = static_cast<std::uint32_t>(b.symbols.size());
    b.symbols.push_back(out);
  }

  // One relocation of the ELF section RELOCS into the a.out entry list.
  auto convert_relocs = [&](int target, std::string *contents,
                            std::vector<std::string> *out) -> bool {
    int relocs = -1;
    for (std::uint32_t i = 0; i < shnum; i++)
      if (sections[i].type == 9 && static_cast<int>(sections[i].info) == target)
        relocs = static_cast<int>(i);
    if (relocs < 0)
      return true;
    std::uint32_t place_address = placed[target].second;
    const elf_section &r = sections[relocs];
    for (std::uint32_t at = r.offset; at + 8 <= r.offset + r.size; at += 8) {
      std::uint32_t offset = u32(elf, at), info = u32(elf, at + 4);
      unsigned type = info & 0xff;
      std::size_t symbol = info >> 8;
      if (symbol >= symbols.size() || (type != 1 && type != 2 && type != 4))
        return false;
      bool pc_relative = type != 1;
      std::uint32_t field = u32(*contents, offset);
      const elf_symbol &s = symbols[symbol];
      bool external = s.shndx == 0 || s.shndx == 0xfff2 || (s.bind != 0 && s.type != 3);
      std::uint32_t index;
      if (external) {
        index = index_of.at(symbol);
        if (pc_relative)
          field -= offset;
      } else {
        if (placed.count(static_cast<int>(s.shndx)) == 0)
          return false;
        auto [code, address] = placed[static_cast<int>(s.shndx)];
        index = code;
        field += address + (s.type == 3 ? 0 : s.value);
        if (pc_relative)
          field -= offset + place_address;
      }
      aout_image_builder::put32(*contents, offset, field);
      out->push_back(aout_image_builder::std_reloc(offset, index, pc_relative, 2, external));
    }
    return true;
  };
  if (!convert_relocs(text, &b.text, &b.text_relocs) ||
      !convert_relocs(data, &b.data, &b.data_relocs))
    return "";

  // The stabs, their values moved by the relocations against them.
  int stab = find(".stab"), stabstr = find(".stabstr");
  if (stab >= 0 && stabstr >= 0) {
    std::string entries = bytes_of(stab);
    for (std::uint32_t i = 0; i < shnum; i++) {
      if (sections[i].type != 9 || static_cast<int>(sections[i].info) != stab)
        continue;
      for (std::uint32_t at = sections[i].offset; at + 8 <= sections[i].offset + sections[i].size;
           at += 8) {
        std::uint32_t offset = u32(elf, at);
        std::size_t symbol = u32(elf, at + 4) >> 8;
        if (symbol >= symbols.size() || placed.count(static_cast<int>(symbols[symbol].shndx)) == 0)
          return "";
        const elf_symbol &s = symbols[symbol];
        std::uint32_t moved = placed[static_cast<int>(s.shndx)].second + (s.type == 3 ? 0 : s.value);
        aout_image_builder::put32(entries, offset, u32(entries, offset) + moved);
      }
    }
    std::string names = bytes_of(stabstr);
    for (std::size_t at = 0; at + 12 <= entries.size(); at += 12) {
      unsigned type = static_cast<unsigned char>(entries[at + 4]);
      if (type == 0)  // the unit's header entry
        continue;
      std::uint32_t strx = u32(entries, at);
      b.symbols.push_back({.name = strx < names.size() ? std::string(names.c_str() + strx) : "",
                           .type = static_cast<std::uint8_t>(type),
                           .other = static_cast<std::uint8_t>(entries[at + 5]),
                           .desc = static_cast<std::uint16_t>(u16(entries, at + 6)),
                           .value = u32(entries, at + 8)});
    }
  }
  return b.build();
}

} // namespace elf_to_aout
