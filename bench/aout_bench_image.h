// The OMAGIC i386 a.out objects the a.out benchmarks and fuzz seeds are
// built from: header, text, text relocations, symbol table and strings.
#pragma once

#include <cstdint>
#include <string>

namespace aout_bench {

inline void put32(std::string &bytes, std::uint32_t value)
{
  for (int i = 0; i < 4; i++)
    bytes += static_cast<char>(value >> (8 * i));
}

// A symbol entry whose name NAMES gets (appended, the string index counted
// after the table's size word).
inline void add_symbol(std::string &symbols, std::string &names, const std::string &name,
                       std::uint8_t type, std::uint32_t value)
{
  put32(symbols, static_cast<std::uint32_t>(names.size() + 4));
  names += name;
  names += '\0';
  symbols += static_cast<char>(type);
  symbols += std::string(3, '\0');
  put32(symbols, value);
}

// An external pc-relative 4-byte standard relocation at ADDRESS.
inline void add_call_reloc(std::string &relocs, std::uint32_t address, unsigned symbol)
{
  put32(relocs, address);
  relocs += static_cast<char>(symbol & 0xff);
  relocs += static_cast<char>(symbol >> 8 & 0xff);
  relocs += static_cast<char>(symbol >> 16 & 0xff);
  relocs += static_cast<char>(0x01 | 2 << 1 | 0x08);
}

inline std::string omagic_object(const std::string &text, const std::string &text_relocs,
                                 const std::string &symbols, const std::string &names)
{
  std::string image;
  put32(image, 0x107 | 100u << 16);
  put32(image, static_cast<std::uint32_t>(text.size()));
  put32(image, 0);
  put32(image, 0);
  put32(image, static_cast<std::uint32_t>(symbols.size()));
  put32(image, 0);
  put32(image, static_cast<std::uint32_t>(text_relocs.size()));
  put32(image, 0);
  std::string strings;
  put32(strings, static_cast<std::uint32_t>(names.size() + 4));
  return image + text + text_relocs + symbols + strings + names;
}

} // namespace aout_bench
