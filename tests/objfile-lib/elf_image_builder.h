// A small builder of ELF32 images for the object-file library's tests:
// sections with their bytes, symbol and string tables, program headers and
// either byte order.  The image is a string; tests patch its bytes to make
// the malformed files the reader must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class elf_image_builder {
public:
  struct section {
    std::string name{};
    std::uint32_t type = 1;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 1;
    std::uint32_t entsize = 0;
    std::string data{};
    // For SHT_NOBITS, or a size that does not match the bytes.
    bool size_set = false;
    std::uint32_t size = 0;
    // Filled by build().
    std::uint32_t offset = 0;
  };

  struct segment {
    std::uint32_t type = 1;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::uint32_t filesz = 0;
    std::uint32_t memsz = 0;
    std::uint32_t align = 0x1000;
  };

  bool big_endian = false;
  std::uint8_t elf_class = 1;
  std::uint16_t type = 1;
  std::uint16_t machine = 3;
  std::uint32_t entry = 0;
  std::uint32_t header_flags = 0;
  std::vector<section> sections;
  std::vector<segment> segments;
  // Where build() put the tables and what it wrote into the header.
  std::uint32_t shoff = 0;
  std::uint32_t phoff = 0;
  std::uint32_t shstrndx = 0;

  // Returns the section's index (index 0 is the null header).
  unsigned add(section s)
  {
    sections.push_back(std::move(s));
    return static_cast<unsigned>(sections.size());
  }

  // String table bytes with the empty string first.
  struct strings {
    std::string bytes = std::string(1, '\0');
    std::uint32_t add(const std::string &text)
    {
      auto at = static_cast<std::uint32_t>(bytes.size());
      bytes += text;
      bytes += '\0';
      return at;
    }
  };

  std::string u16(std::uint32_t value) const
  {
    std::string out(2, '\0');
    put16(out, 0, value);
    return out;
  }
  std::string u32(std::uint32_t value) const
  {
    std::string out(4, '\0');
    put32(out, 0, value);
    return out;
  }
  std::string symbol(std::uint32_t name, std::uint32_t value, std::uint32_t size, unsigned bind,
                     unsigned sym_type, std::uint16_t shndx, std::uint8_t other = 0) const
  {
    std::string out = u32(name) + u32(value) + u32(size);
    out += static_cast<char>((bind << 4) | (sym_type & 0xf));
    out += static_cast<char>(other);
    out += u16(shndx);
    return out;
  }

  void put16(std::string &image, std::size_t at, std::uint32_t value) const
  {
    for (int i = 0; i < 2; i++)
      image[at + (big_endian ? 1 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
  void put32(std::string &image, std::size_t at, std::uint32_t value) const
  {
    for (int i = 0; i < 4; i++)
      image[at + (big_endian ? 3 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  }

  // Offset in the image of section header INDEX.
  std::size_t header_at(unsigned index) const { return shoff + 40 * std::size_t{index}; }

  // Lays out: ELF header, program headers, section bytes, a ".shstrtab"
  // added last, then the section headers.
  std::string build()
  {
    strings names;
    std::vector<std::uint32_t> name_at;
    for (const section &s : sections)
      name_at.push_back(names.add(s.name));
    std::uint32_t shstrtab_name = names.add(".shstrtab");
    std::string image(52, '\0');
    phoff = segments.empty() ? 0 : 52;
    image.resize(52 + 32 * segments.size());
    for (section &s : sections) {
      while (image.size() % 4 != 0)
        image += '\0';
      s.offset = static_cast<std::uint32_t>(image.size());
      if (s.type != 8)
        image += s.data;
    }
    std::uint32_t shstrtab_offset = static_cast<std::uint32_t>(image.size());
    image += names.bytes;
    while (image.size() % 4 != 0)
      image += '\0';
    shoff = static_cast<std::uint32_t>(image.size());
    unsigned count = static_cast<unsigned>(sections.size()) + 2;
    shstrndx = count - 1;
    image.resize(image.size() + 40 * std::size_t{count});
    bool extended = count >= 0xff00;
    // Header 0 carries the counts that do not fit.
    if (extended) {
      put32(image, header_at(0) + 20, count);
      put32(image, header_at(0) + 24, shstrndx);
    }
    for (unsigned i = 0; i < sections.size(); i++) {
      const section &s = sections[i];
      std::size_t at = header_at(i + 1);
      std::uint32_t size = s.size_set ? s.size : static_cast<std::uint32_t>(s.data.size());
      std::uint32_t fields[10] = {name_at[i], s.type, s.flags, s.addr, s.offset,
                                  size, s.link, s.info, s.addralign, s.entsize};
      for (int f = 0; f < 10; f++)
        put32(image, at + 4 * f, fields[f]);
    }
    std::uint32_t own[10] = {shstrtab_name, 3, 0, 0, shstrtab_offset,
                             static_cast<std::uint32_t>(names.bytes.size()), 0, 0, 1, 0};
    for (int f = 0; f < 10; f++)
      put32(image, header_at(shstrndx) + 4 * f, own[f]);
    for (std::size_t i = 0; i < segments.size(); i++) {
      const segment &p = segments[i];
      std::uint32_t fields[8] = {p.type, p.offset, p.vaddr, p.paddr,
                                 p.filesz, p.memsz, p.flags, p.align};
      for (int f = 0; f < 8; f++)
        put32(image, 52 + 32 * i + 4 * f, fields[f]);
    }
    image[0] = 0x7f;
    image[1] = 'E';
    image[2] = 'L';
    image[3] = 'F';
    image[4] = static_cast<char>(elf_class);
    image[5] = big_endian ? 2 : 1;
    image[6] = 1;
    put16(image, 16, type);
    put16(image, 18, machine);
    put32(image, 20, 1);
    put32(image, 24, entry);
    put32(image, 28, phoff);
    put32(image, 32, shoff);
    put32(image, 36, header_flags);
    put16(image, 40, 52);
    put16(image, 42, 32);
    put16(image, 44, static_cast<std::uint32_t>(segments.size()));
    put16(image, 46, 40);
    put16(image, 48, extended ? 0 : count);
    put16(image, 50, extended ? 0xffff : shstrndx);
    return image;
  }
};
