// A small writer of i386 a.out images for the object-file library's tests:
// the exec header, text and data, both relocation tables (standard 8-byte
// or extended 12-byte entries), the symbol table and the string table.  It
// knows the layout of the format and nothing of the library.  The image
// is a string; tests patch its bytes for the damaged files the reader
// must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class aout_image_builder {
public:
  struct symbol {
    std::string name{};
    std::uint8_t type = 0;
    std::uint8_t other = 0;
    std::uint16_t desc = 0;
    std::uint32_t value = 0;
    // Written as the string index instead of the name's when set.
    bool strx_set = false;
    std::uint32_t strx = 0;
  };

  std::uint16_t magic = 0x107;
  std::uint8_t machine = 100;
  std::uint8_t flags = 0;
  std::string text{};
  std::string data{};
  std::uint32_t bss = 0;
  std::uint32_t entry = 0;
  // Raw relocation entries (see std_reloc and ext_reloc).
  std::vector<std::string> text_relocs;
  std::vector<std::string> data_relocs;
  std::vector<symbol> symbols;
  // An equal name shares its string, the first one's.
  bool share_strings = true;
  bool string_table = true;
  // Written instead of the real sizes when set.
  bool symbols_size_set = false;
  std::uint32_t symbols_size = 0;
  bool string_size_set = false;
  std::uint32_t string_size = 0;
  // Bytes between the symbol table and the string table.
  std::string symbols_padding{};

  // Filled by build().
  std::uint32_t symbols_at = 0;
  std::uint32_t strings_at = 0;

  static std::string u16(std::uint32_t value)
  {
    std::string out(2, '\0');
    out[0] = static_cast<char>(value & 0xff);
    out[1] = static_cast<char>((value >> 8) & 0xff);
    return out;
  }
  static std::string u32(std::uint32_t value) { return u16(value & 0xffff) + u16(value >> 16); }
  static void put32(std::string &image, std::size_t at, std::uint32_t value)
  {
    image.replace(at, 4, u32(value));
  }
  static std::string index24(std::uint32_t index)
  {
    std::string out(3, '\0');
    out[0] = static_cast<char>(index & 0xff);
    out[1] = static_cast<char>((index >> 8) & 0xff);
    out[2] = static_cast<char>((index >> 16) & 0xff);
    return out;
  }

  // A standard entry: length is log2 of the field's bytes.
  static std::string std_reloc(std::uint32_t address, std::uint32_t index, bool pcrel,
                               unsigned length, bool external, bool baserel = false,
                               bool jmptable = false, bool relative = false)
  {
    unsigned bits = (pcrel ? 0x01 : 0) | ((length & 3) << 1) | (external ? 0x08 : 0) |
                    (baserel ? 0x10 : 0) | (jmptable ? 0x20 : 0) | (relative ? 0x40 : 0);
    return u32(address) + index24(index) + std::string(1, static_cast<char>(bits));
  }
  // A standard entry from its raw flags byte.
  static std::string std_reloc_raw(std::uint32_t address, std::uint32_t index, std::uint8_t bits)
  {
    return u32(address) + index24(index) + std::string(1, static_cast<char>(bits));
  }
  static std::string ext_reloc(std::uint32_t address, std::uint32_t index, bool external,
                               unsigned type, std::int32_t addend)
  {
    unsigned bits = (external ? 0x01 : 0) | (type << 3);
    return u32(address) + index24(index) + std::string(1, static_cast<char>(bits)) +
           u32(static_cast<std::uint32_t>(addend));
  }

  // Adds NAME to the string table (sharing an equal one) and returns its
  // index; the table's size word comes first.
  std::uint32_t add_string(const std::string &name)
  {
    if (share_strings)
      for (std::size_t i = 0; i < names_.size(); i++)
        if (names_[i] == name)
          return offsets_[i];
    auto at = static_cast<std::uint32_t>(strings_.size() + 4);
    names_.push_back(name);
    offsets_.push_back(at);
    strings_ += name;
    strings_ += '\0';
    return at;
  }

  // Call once: the names join the strings added so far.
  std::string build()
  {
    std::string table;
    for (const symbol &s : symbols) {
      std::uint32_t strx = s.strx_set ? s.strx : s.name.empty() ? 0 : add_string(s.name);
      table += u32(strx) + std::string(1, static_cast<char>(s.type)) +
               std::string(1, static_cast<char>(s.other)) + u16(s.desc) + u32(s.value);
    }
    std::string trel;
    for (const std::string &r : text_relocs)
      trel += r;
    std::string drel;
    for (const std::string &r : data_relocs)
      drel += r;

    std::uint32_t info = magic | (std::uint32_t{machine} << 16) | (std::uint32_t{flags} << 24);
    std::string image = u32(info) + u32(static_cast<std::uint32_t>(text.size())) +
                        u32(static_cast<std::uint32_t>(data.size())) + u32(bss) +
                        u32(symbols_size_set ? symbols_size
                                             : static_cast<std::uint32_t>(table.size())) +
                        u32(entry) + u32(static_cast<std::uint32_t>(trel.size())) +
                        u32(static_cast<std::uint32_t>(drel.size()));
    image += text + data + trel + drel;
    symbols_at = static_cast<std::uint32_t>(image.size());
    image += table + symbols_padding;
    strings_at = static_cast<std::uint32_t>(image.size());
    if (string_table)
      image += u32(string_size_set ? string_size : static_cast<std::uint32_t>(strings_.size() + 4)) +
               strings_;
    return image;
  }

private:
  std::string strings_;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> offsets_;
};
