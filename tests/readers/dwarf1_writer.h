// A test-only writer of DWARF 1 ".debug" and ".line" images, byte by byte:
// DIEs with their length, tag and attributes (the form in the low four bits
// of each attribute code), sibling references patched once their target
// is known, and line tables of 10-byte rows.  Little-endian, as i386 is.
#pragma once

#include "objfile-lib/elf_image_builder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dwarf1 {

enum : unsigned {
  tag_padding = 0x00,
  tag_array_type = 0x01,
  tag_class_type = 0x02,
  tag_entry_point = 0x03,
  tag_enumeration_type = 0x04,
  tag_formal_parameter = 0x05,
  tag_global_subroutine = 0x06,
  tag_global_variable = 0x07,
  tag_label = 0x0a,
  tag_lexical_block = 0x0b,
  tag_local_variable = 0x0c,
  tag_member = 0x0d,
  tag_pointer_type = 0x0f,
  tag_compile_unit = 0x11,
  tag_string_type = 0x12,
  tag_structure_type = 0x13,
  tag_subroutine = 0x14,
  tag_subroutine_type = 0x15,
  tag_typedef = 0x16,
  tag_union_type = 0x17,
  tag_inlined_subroutine = 0x1d,

  at_sibling = 0x0012,
  at_location = 0x0023,
  at_name = 0x0038,
  at_fund_type = 0x0055,
  at_mod_fund_type = 0x0063,
  at_user_def_type = 0x0072,
  at_mod_u_d_type = 0x0083,
  at_ordering = 0x0095,
  at_subscr_data = 0x00a3,
  at_byte_size = 0x00b6,
  at_bit_offset = 0x00c5,
  at_bit_size = 0x00d6,
  at_element_list = 0x00f3,
  at_element_list_long = 0x00f4,
  at_stmt_list = 0x0106,
  at_low_pc = 0x0111,
  at_high_pc = 0x0121,
  at_language = 0x0136,
  at_comp_dir = 0x01b8,
  at_producer = 0x0258,
  at_prototyped = 0x0278,

  fund_char = 0x0001,
  fund_integer = 0x0007,
  fund_unsigned_integer = 0x0009,
  fund_long = 0x000a,
  fund_void = 0x0014,

  mod_pointer_to = 0x01,
  mod_reference_to = 0x02,
  mod_const = 0x03,
  mod_volatile = 0x04,

  op_reg = 0x01,
  op_basereg = 0x02,
  op_addr = 0x03,
  op_const = 0x04,
  op_deref2 = 0x05,
  op_deref4 = 0x06,
  op_add = 0x07,

  fmt_ft_c_c = 0x0,
  fmt_et = 0x8,

  lang_c89 = 0x0001,
};

inline std::string u8(unsigned v)
{
  return std::string(1, static_cast<char>(v & 0xff));
}
inline std::string u16(unsigned v)
{
  return u8(v) + u8(v >> 8);
}
inline std::string u32(std::uint32_t v)
{
  return u16(v & 0xffff) + u16(v >> 16);
}
inline std::string cstr(const std::string &text)
{
  return text + std::string(1, '\0');
}

// A location: atoms with their 4-byte operands where they have one.
inline std::string location(std::initializer_list<std::pair<unsigned, std::int32_t>> atoms)
{
  std::string bytes;
  for (auto [op, operand] : atoms) {
    bytes += u8(op);
    if (op >= op_reg && op <= op_const)
      bytes += u32(static_cast<std::uint32_t>(operand));
  }
  return bytes;
}

class writer {
public:
  std::string debug;
  std::string line;

  // Starts a DIE of TAG; its length is written by end().
  std::uint32_t begin(unsigned tag)
  {
    auto at = static_cast<std::uint32_t>(debug.size());
    open.push_back(at);
    debug += u32(0) + u16(tag);
    return at;
  }
  std::uint32_t end()
  {
    std::uint32_t at = open.back();
    open.pop_back();
    debug.replace(at, 4, u32(static_cast<std::uint32_t>(debug.size()) - at));
    return at;
  }
  // A DIE of LENGTH bytes that is only padding.
  void padding(std::uint32_t length)
  {
    debug += u32(length) + std::string(length > 4 ? length - 4 : 0, '\0');
  }
  // The entry of length 4 that closes a chain of siblings.
  void null_entry() { debug += u32(4); }

  void addr(unsigned code, std::uint32_t v) { debug += u16(code) + u32(v); }
  void data2(unsigned code, unsigned v) { debug += u16(code) + u16(v); }
  void data4(unsigned code, std::uint32_t v) { debug += u16(code) + u32(v); }
  void ref(unsigned code, std::uint32_t v) { debug += u16(code) + u32(v); }
  void string(unsigned code, const std::string &text) { debug += u16(code) + cstr(text); }
  void block2(unsigned code, const std::string &bytes)
  {
    debug += u16(code) + u16(static_cast<unsigned>(bytes.size())) + bytes;
  }
  void block4(unsigned code, const std::string &bytes)
  {
    debug += u16(code) + u32(static_cast<std::uint32_t>(bytes.size())) + bytes;
  }
  // A sibling reference patched by patch() once the sibling's offset is
  // known; returns where its value lies.
  std::size_t sibling()
  {
    debug += u16(at_sibling);
    std::size_t at = debug.size();
    debug += u32(0);
    return at;
  }
  void patch(std::size_t at, std::uint32_t value) { debug.replace(at, 4, u32(value)); }
  std::uint32_t here() const { return static_cast<std::uint32_t>(debug.size()); }

  struct row {
    std::uint32_t line;
    std::uint16_t position;
    std::uint32_t offset;
  };
  // One unit's line table; returns its offset in ".line".  LENGTH, when
  // given, is written in place of the true length.
  std::uint32_t line_table(std::uint32_t base, const std::vector<row> &rows,
                           std::int64_t length = -1)
  {
    auto at = static_cast<std::uint32_t>(line.size());
    std::string body = u32(base);
    for (const row &r : rows)
      body += u32(r.line) + u16(r.position) + u32(r.offset);
    auto true_length = static_cast<std::uint32_t>(body.size() + 4);
    line += u32(length < 0 ? true_length : static_cast<std::uint32_t>(length)) + body;
    return at;
  }

  // The sections in an i386 executable over TEXT_SIZE bytes of code at
  // TEXT_ADDRESS.
  std::string elf(std::uint32_t text_address = 0x1000, std::uint32_t text_size = 0x100,
                  bool with_line = true) const
  {
    elf_image_builder image;
    image.type = 2;
    image.entry = text_address;
    elf_image_builder::section text;
    text.name = ".text";
    text.flags = 0x6;
    text.addr = text_address;
    text.data = std::string(text_size, '\x90');
    image.add(text);
    elf_image_builder::section d;
    d.name = ".debug";
    d.data = debug;
    image.add(d);
    if (with_line) {
      elf_image_builder::section l;
      l.name = ".line";
      l.data = line;
      image.add(l);
    }
    return image.build();
  }

private:
  std::vector<std::uint32_t> open;
};

}  // namespace dwarf1
