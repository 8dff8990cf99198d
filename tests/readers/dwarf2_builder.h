// A test-only builder of DWARF 2 sections: abbreviations, units of DIEs
// with their attribute bytes, strings and line programs, wrapped in an
// i386 ELF executable whose .text the units describe.  Tests write exactly
// the bytes a case needs, including the damaged ones no compiler makes.
#pragma once

#include "objfile-lib/elf_image_builder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dwarf2_bytes {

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
inline std::string u64(std::uint64_t v)
{
  return u32(static_cast<std::uint32_t>(v)) + u32(static_cast<std::uint32_t>(v >> 32));
}
inline std::string uleb(std::uint64_t v)
{
  std::string out;
  do {
    unsigned char byte = v & 0x7f;
    v >>= 7;
    if (v != 0)
      byte |= 0x80;
    out += static_cast<char>(byte);
  } while (v != 0);
  return out;
}
inline std::string sleb(std::int64_t v)
{
  std::string out;
  bool more = true;
  while (more) {
    unsigned char byte = v & 0x7f;
    v >>= 7;
    more = !((v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0));
    if (more)
      byte |= 0x80;
    out += static_cast<char>(byte);
  }
  return out;
}
inline std::string cstr(const std::string &text)
{
  return text + std::string(1, '\0');
}

}  // namespace dwarf2_bytes

// DWARF codes the tests write.
namespace dw {
enum : unsigned {
  tag_array_type = 0x01,
  tag_enumeration_type = 0x04,
  tag_formal_parameter = 0x05,
  tag_lexical_block = 0x0b,
  tag_member = 0x0d,
  tag_pointer_type = 0x0f,
  tag_compile_unit = 0x11,
  tag_structure_type = 0x13,
  tag_typedef = 0x16,
  tag_subrange_type = 0x21,
  tag_base_type = 0x24,
  tag_const_type = 0x26,
  tag_enumerator = 0x28,
  tag_subprogram = 0x2e,
  tag_variable = 0x34,
  tag_namespace = 0x39,
  tag_imported_declaration = 0x08,

  at_sibling = 0x01,
  at_location = 0x02,
  at_name = 0x03,
  at_byte_size = 0x0b,
  at_stmt_list = 0x10,
  at_low_pc = 0x11,
  at_high_pc = 0x12,
  at_language = 0x13,
  at_comp_dir = 0x1b,
  at_macro_info = 0x43,
  at_const_value = 0x1c,
  at_containing_type = 0x1d,
  at_lower_bound = 0x22,
  at_upper_bound = 0x2f,
  at_abstract_origin = 0x31,
  at_count = 0x37,
  at_data_member_location = 0x38,
  at_decl_file = 0x3a,
  at_decl_line = 0x3b,
  at_declaration = 0x3c,
  at_encoding = 0x3e,
  at_external = 0x3f,
  at_frame_base = 0x40,
  at_specification = 0x47,
  at_type = 0x49,
  at_ranges = 0x55,

  form_addr = 0x01,
  form_block2 = 0x03,
  form_block4 = 0x04,
  form_data2 = 0x05,
  form_data4 = 0x06,
  form_string = 0x08,
  form_block = 0x09,
  form_block1 = 0x0a,
  form_data1 = 0x0b,
  form_flag = 0x0c,
  form_sdata = 0x0d,
  form_strp = 0x0e,
  form_udata = 0x0f,
  form_ref_addr = 0x10,
  form_ref4 = 0x13,
  form_indirect = 0x16,

  op_addr = 0x03,
  op_plus_uconst = 0x23,
  op_reg5 = 0x55,
  op_breg5 = 0x75,
  op_fbreg = 0x91,

  lang_c89 = 0x0001,
};
}  // namespace dw

class dwarf2_builder {
public:
  std::string abbrev;
  std::string info;
  std::string str = std::string(1, '\0');
  std::string line;
  std::string ranges;
  std::string macinfo;
  // Where .text lies; unit ranges and functions are chosen inside it.
  std::uint32_t text_address = 0x1000;
  std::uint32_t text_size = 0x100;
  bool with_abbrev = true;

  // Appends one abbreviation; the code is the next number.
  unsigned add_abbrev(unsigned tag, bool children,
                      std::initializer_list<std::pair<unsigned, unsigned>> attrs)
  {
    using namespace dwarf2_bytes;
    unsigned code = ++abbrev_count;
    abbrev += uleb(code) + uleb(tag) + u8(children ? 1 : 0);
    for (auto [name, form] : attrs)
      abbrev += uleb(name) + uleb(form);
    abbrev += uleb(0) + uleb(0);
    return code;
  }
  void end_abbrevs() { abbrev += dwarf2_bytes::uleb(0); }

  // The two shapes most crafted units need: a function with its code
  // range, and an external variable at an address.
  unsigned add_function_abbrev()
  {
    return add_abbrev(dw::tag_subprogram, false,
                      {{dw::at_name, dw::form_string},
                       {dw::at_external, dw::form_flag},
                       {dw::at_low_pc, dw::form_addr},
                       {dw::at_high_pc, dw::form_addr}});
  }
  unsigned add_global_variable_abbrev()
  {
    return add_abbrev(dw::tag_variable, false,
                      {{dw::at_name, dw::form_string},
                       {dw::at_external, dw::form_flag},
                       {dw::at_location, dw::form_block1}});
  }
  std::uint32_t function(unsigned code, const std::string &name, std::uint32_t low,
                         std::uint32_t high)
  {
    using namespace dwarf2_bytes;
    return die(code, cstr(name) + u8(1) + u32(low) + u32(high));
  }
  std::uint32_t global_variable(unsigned code, const std::string &name, std::uint32_t address)
  {
    using namespace dwarf2_bytes;
    return die(code, cstr(name) + u8(1) + u8(5) + u8(dw::op_addr) + u32(address));
  }

  // Starts a unit header; end_unit fills in its length.
  std::uint32_t begin_unit(unsigned version = 2, unsigned addr_size = 4,
                           std::uint32_t abbrev_offset = 0)
  {
    using namespace dwarf2_bytes;
    unit_start = static_cast<std::uint32_t>(info.size());
    info += u32(0) + u16(version) + u32(abbrev_offset) + u8(addr_size);
    return unit_start;
  }
  void end_unit()
  {
    std::uint32_t length = static_cast<std::uint32_t>(info.size()) - unit_start - 4;
    info.replace(unit_start, 4, dwarf2_bytes::u32(length));
  }
  // Offset of the next byte from the start of the current unit.
  std::uint32_t here() const { return static_cast<std::uint32_t>(info.size()) - unit_start; }

  // One DIE: its abbreviation code and the attribute bytes in order.
  std::uint32_t die(unsigned code, const std::string &attribute_bytes = "")
  {
    std::uint32_t at = here();
    info += dwarf2_bytes::uleb(code) + attribute_bytes;
    return at;
  }
  void end_children() { info += dwarf2_bytes::uleb(0); }

  std::uint32_t string(const std::string &text)
  {
    auto at = static_cast<std::uint32_t>(str.size());
    str += dwarf2_bytes::cstr(text);
    return at;
  }

  // A reference patched once its target is known: ref4 placeholders.
  std::size_t ref4_placeholder()
  {
    std::size_t at = info.size();
    info += dwarf2_bytes::u32(0);
    return at;
  }
  void patch_ref4(std::size_t at, std::uint32_t unit_offset)
  {
    info.replace(at, 4, dwarf2_bytes::u32(unit_offset));
  }

  // The sections in an executable ELF image.
  std::string elf() const
  {
    elf_image_builder image;
    image.type = 2;
    image.entry = text_address;
    elf_image_builder::section text;
    text.name = ".text";
    text.flags = 0x6;  // alloc, exec
    text.addr = text_address;
    text.data = std::string(text_size, '\x90');
    image.add(text);
    auto debug = [&](const char *name, const std::string &bytes) {
      if (bytes.empty())
        return;
      elf_image_builder::section s;
      s.name = name;
      s.data = bytes;
      image.add(s);
    };
    debug(".debug_info", info);
    if (with_abbrev)
      debug(".debug_abbrev", abbrev);
    debug(".debug_str", str.size() > 1 ? str : std::string());
    debug(".debug_line", line);
    debug(".debug_ranges", ranges);
    debug(".debug_macinfo", macinfo);
    return image.build();
  }

private:
  unsigned abbrev_count = 0;
  std::uint32_t unit_start = 0;
};

// A line program: the header's fields, then opcodes appended one by one.
struct line_program_builder {
  unsigned version = 2;
  unsigned minimum_instruction_length = 1;
  int line_base = -5;
  unsigned line_range = 14;
  unsigned opcode_base = 10;
  std::vector<unsigned> standard_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1};
  std::vector<std::string> directories;
  struct file {
    std::string name;
    unsigned dir;
  };
  std::vector<file> files = {{"a.c", 0}};
  std::string program;

  void set_address(std::uint32_t address)
  {
    using namespace dwarf2_bytes;
    program += u8(0) + uleb(5) + u8(2) + u32(address);
  }
  void end_sequence() { program += std::string(1, '\0') + dwarf2_bytes::uleb(1) + dwarf2_bytes::u8(1); }
  void copy() { program += dwarf2_bytes::u8(1); }
  void advance_pc(unsigned n) { program += dwarf2_bytes::u8(2) + dwarf2_bytes::uleb(n); }
  void advance_line(int n) { program += dwarf2_bytes::u8(3) + dwarf2_bytes::sleb(n); }
  void set_file(unsigned n) { program += dwarf2_bytes::u8(4) + dwarf2_bytes::uleb(n); }
  void special(unsigned opcode) { program += dwarf2_bytes::u8(opcode); }

  std::string bytes() const
  {
    using namespace dwarf2_bytes;
    std::string header = u8(minimum_instruction_length) + u8(1) +
                         u8(static_cast<unsigned>(line_base)) + u8(line_range) + u8(opcode_base);
    for (unsigned i = 1; i < opcode_base; i++)
      header += u8(i - 1 < standard_lengths.size() ? standard_lengths[i - 1] : 0);
    for (const std::string &dir : directories)
      header += cstr(dir);
    header += u8(0);
    for (const file &f : files)
      header += cstr(f.name) + uleb(f.dir) + uleb(0) + uleb(0);
    header += u8(0);
    std::string after_length = u16(version) + u32(static_cast<std::uint32_t>(header.size())) +
                               header + program;
    return u32(static_cast<std::uint32_t>(after_length.size())) + after_length;
  }
};

// A builder holding one C unit over the builder's text, the usual start
// of a crafted file: the unit DIE (name, language, low and high pc, and
// with lines its statement list and compilation directory) whose children
// the test appends.
struct crafted_unit {
  dwarf2_builder b;
  unsigned unit_code = 0;
  bool with_lines = false;
  bool with_macros = false;
  std::string name = "t.c";
  std::string comp_dir = "/work";

  // MACROS (which needs LINES) adds a macro-information offset of 0.
  explicit crafted_unit(bool lines = false, bool macros = false)
      : with_lines(lines), with_macros(lines && macros)
  {
    if (with_macros)
      unit_code = b.add_abbrev(dw::tag_compile_unit, true,
                               {{dw::at_name, dw::form_string},
                                {dw::at_language, dw::form_data1},
                                {dw::at_low_pc, dw::form_addr},
                                {dw::at_high_pc, dw::form_addr},
                                {dw::at_stmt_list, dw::form_data4},
                                {dw::at_comp_dir, dw::form_string},
                                {dw::at_macro_info, dw::form_data4}});
    else if (with_lines)
      unit_code = b.add_abbrev(dw::tag_compile_unit, true,
                               {{dw::at_name, dw::form_string},
                                {dw::at_language, dw::form_data1},
                                {dw::at_low_pc, dw::form_addr},
                                {dw::at_high_pc, dw::form_addr},
                                {dw::at_stmt_list, dw::form_data4},
                                {dw::at_comp_dir, dw::form_string}});
    else
      unit_code = b.add_abbrev(dw::tag_compile_unit, true,
                               {{dw::at_name, dw::form_string},
                                {dw::at_language, dw::form_data1},
                                {dw::at_low_pc, dw::form_addr},
                                {dw::at_high_pc, dw::form_addr}});
  }

  // Call after the abbreviations: opens the unit and its DIE.
  void open()
  {
    using namespace dwarf2_bytes;
    b.end_abbrevs();
    b.begin_unit();
    std::string attrs = cstr(name) + u8(dw::lang_c89) + u32(b.text_address) +
                        u32(b.text_address + b.text_size);
    if (with_lines)
      attrs += u32(0) + cstr(comp_dir);
    if (with_macros)
      attrs += u32(0);
    b.die(unit_code, attrs);
  }
  void close()
  {
    b.end_children();
    b.end_unit();
  }
  // After close: another unit like this one (same ranges, line table and
  // directory), named UNIT_NAME, its macro information at MACRO_OFFSET.
  void add_macro_unit(const std::string &unit_name, std::uint32_t macro_offset)
  {
    using namespace dwarf2_bytes;
    b.begin_unit();
    b.die(unit_code, cstr(unit_name) + u8(dw::lang_c89) + u32(b.text_address) +
                         u32(b.text_address + b.text_size) + u32(0) + cstr(comp_dir) +
                         u32(macro_offset));
    close();
  }
};
