// A small writer of i386 COFF images for the object-file library's tests:
// sections with their bytes, relocations and line numbers, a symbol table
// with raw auxiliary entries, and the string table after it.  It knows the
// layout of the format and nothing of the library.  The image is a string;
// tests patch its bytes for the damaged files the reader must refuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class coff_image_builder {
public:
  struct reloc {
    std::uint32_t vaddr = 0;
    std::uint32_t symndx = 0;
    std::uint16_t type = 0;
  };

  struct line {
    // A symbol index when lnno is 0.
    std::uint32_t addr = 0;
    std::uint16_t lnno = 0;
  };

  struct section {
    std::string name{};
    std::uint32_t paddr = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t flags = 0;
    std::string data{};
    // Contents not in the file (.bss): the size alone, position 0.
    bool no_contents = false;
    std::uint32_t size = 0;
    std::vector<reloc> relocs{};
    std::vector<line> lines{};
    // Written into the header instead of the real counts when set.
    bool counts_set = false;
    std::uint32_t nreloc = 0;
    std::uint32_t nlnno = 0;
    // Filled by build().
    std::uint32_t scnptr = 0;
    std::uint32_t relptr = 0;
    std::uint32_t lnnoptr = 0;
    std::uint32_t header_at = 0;
  };

  struct symbol {
    std::string name{};
    std::uint32_t value = 0;
    std::int16_t scnum = 0;
    std::uint16_t type = 0;
    std::uint8_t sclass = 0;
    // Raw 18-byte auxiliary entries.
    std::vector<std::string> aux{};
    // Written as the auxiliary count instead of aux.size() when set.
    bool numaux_set = false;
    std::uint8_t numaux = 0;
  };

  std::uint16_t magic = 0x14c;
  std::uint16_t flags = 0;
  std::uint32_t timestamp = 0;
  // The optional header's bytes (its size is written into the header).
  std::string optional{};
  std::vector<section> sections;
  std::vector<symbol> symbols;
  bool string_table = true;
  // Written as the string table's size word instead of its size when set.
  bool string_size_set = false;
  std::uint32_t string_size = 0;
  // The table ends right after its last name's last character.
  bool drop_last_string_nul = false;

  // Filled by build().
  std::uint32_t symptr = 0;
  std::uint32_t strtab_at = 0;

  // Returns the section's number (from 1).
  int add(section s)
  {
    sections.push_back(std::move(s));
    return static_cast<int>(sections.size());
  }

  // Returns the raw index of the symbol's entry.
  std::uint32_t add(symbol s)
  {
    std::uint32_t index = 0;
    for (const symbol &earlier : symbols)
      index += 1 + static_cast<std::uint32_t>(earlier.aux.size());
    symbols.push_back(std::move(s));
    return index;
  }

  static std::string u16(std::uint32_t value)
  {
    std::string out(2, '\0');
    out[0] = static_cast<char>(value & 0xff);
    out[1] = static_cast<char>((value >> 8) & 0xff);
    return out;
  }
  static std::string u32(std::uint32_t value)
  {
    return u16(value & 0xffff) + u16(value >> 16);
  }
  static void put16(std::string &image, std::size_t at, std::uint32_t value)
  {
    image.replace(at, 2, u16(value));
  }
  static void put32(std::string &image, std::size_t at, std::uint32_t value)
  {
    image.replace(at, 4, u32(value));
  }

  // Auxiliary entries in their three layouts.
  static std::string aux_file(const std::string &name_bytes)
  {
    std::string out = name_bytes.substr(0, 14);
    out.resize(18, '\0');
    return out;
  }
  static std::string aux_file_offset(std::uint32_t offset)
  {
    std::string out = u32(0) + u32(offset);
    out.resize(18, '\0');
    return out;
  }
  static std::string aux_section(std::uint32_t length, std::uint16_t nreloc, std::uint16_t nlnno)
  {
    std::string out = u32(length) + u16(nreloc) + u16(nlnno);
    out.resize(18, '\0');
    return out;
  }
  // A function's: tag, size, line-number position, end index.
  static std::string aux_function(std::uint32_t tagndx, std::uint32_t fsize,
                                  std::uint32_t lnnoptr, std::uint32_t endndx)
  {
    std::string out = u32(tagndx) + u32(fsize) + u32(lnnoptr) + u32(endndx) + u16(0);
    return out;
  }
  // A block's (.bf, .ef): tag, line, size, line position, end index.
  static std::string aux_block(std::uint16_t lnno, std::uint32_t endndx)
  {
    return u32(0) + u16(lnno) + u16(0) + u32(0) + u32(endndx) + u16(0);
  }

  // Call once: the names that do not fit their fields join the strings
  // added so far.
  std::string build()
  {
    std::string image(20, '\0');
    image += optional;
    std::uint32_t headers_at = static_cast<std::uint32_t>(image.size());
    image.append(40 * sections.size(), '\0');
    for (section &s : sections) {
      if (!s.no_contents && !s.data.empty()) {
        s.scnptr = static_cast<std::uint32_t>(image.size());
        image += s.data;
      }
      if (!s.relocs.empty()) {
        s.relptr = static_cast<std::uint32_t>(image.size());
        for (const reloc &r : s.relocs)
          image += u32(r.vaddr) + u32(r.symndx) + u16(r.type);
      }
      if (!s.lines.empty()) {
        s.lnnoptr = static_cast<std::uint32_t>(image.size());
        for (const line &l : s.lines)
          image += u32(l.addr) + u16(l.lnno);
      }
    }
    std::uint32_t entries = 0;
    if (!symbols.empty()) {
      symptr = static_cast<std::uint32_t>(image.size());
      for (const symbol &sym : symbols) {
        image += name_field(sym.name);
        image += u32(sym.value) + u16(static_cast<std::uint16_t>(sym.scnum)) + u16(sym.type);
        image += static_cast<char>(sym.sclass);
        image += static_cast<char>(sym.numaux_set ? sym.numaux : sym.aux.size());
        entries += 1;
        for (const std::string &aux : sym.aux) {
          std::string entry = aux;
          entry.resize(18, '\0');
          image += entry;
          entries += 1;
        }
      }
    }
    strtab_at = static_cast<std::uint32_t>(image.size());
    if (string_table) {
      std::string bytes = strings_;
      if (drop_last_string_nul && !bytes.empty())
        bytes.pop_back();
      std::uint32_t size = string_size_set ? string_size
                                           : static_cast<std::uint32_t>(bytes.size() + 4);
      image += u32(size) + bytes;
    }

    put16(image, 0, magic);
    put16(image, 2, static_cast<std::uint32_t>(sections.size()));
    put32(image, 4, timestamp);
    put32(image, 8, symptr);
    put32(image, 12, entries);
    put16(image, 16, static_cast<std::uint32_t>(optional.size()));
    put16(image, 18, flags);
    for (std::size_t i = 0; i < sections.size(); i++) {
      section &s = sections[i];
      std::size_t at = headers_at + 40 * i;
      s.header_at = static_cast<std::uint32_t>(at);
      std::string name = s.name.substr(0, 8);
      name.resize(8, '\0');
      image.replace(at, 8, name);
      std::uint32_t size = s.no_contents || s.data.empty() ? s.size
                                                           : static_cast<std::uint32_t>(s.data.size());
      put32(image, at + 8, s.paddr);
      put32(image, at + 12, s.vaddr);
      put32(image, at + 16, size);
      put32(image, at + 20, s.scnptr);
      put32(image, at + 24, s.relptr);
      put32(image, at + 28, s.lnnoptr);
      put16(image, at + 32, s.counts_set ? s.nreloc : static_cast<std::uint32_t>(s.relocs.size()));
      put16(image, at + 34, s.counts_set ? s.nlnno : static_cast<std::uint32_t>(s.lines.size()));
      put32(image, at + 36, s.flags);
    }
    return image;
  }

  // The offset NAME got in the string table (after build()).
  std::uint32_t string_offset(const std::string &name) const
  {
    std::size_t at = strings_.find(name + std::string(1, '\0'));
    return static_cast<std::uint32_t>(at + 4);
  }

  // Adds NAME to the string table and returns its offset.
  std::uint32_t add_string(const std::string &name)
  {
    auto at = static_cast<std::uint32_t>(strings_.size() + 4);
    strings_ += name;
    strings_ += '\0';
    return at;
  }

private:
  std::string strings_;

  std::string name_field(const std::string &name)
  {
    if (name.size() <= 8) {
      std::string out = name;
      out.resize(8, '\0');
      return out;
    }
    return u32(0) + u32(add_string(name));
  }
};
