// Writes the damaged programs the black-box cases load: damaged copies of
// the clang build of prog.c (header fields, a string offset, a form code, a
// missing abbreviation section) and crafted units built with the test-only
// DWARF builder (headers, strings, forms, lengths, reference rings, a
// backward sibling, a self-referent const type, line-program headers).
//
//   dwarf2_crafted_files OUTPUT_DIR PROG

#include "readers/dwarf2_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace dwarf2_bytes;

// Builds the value from the highest byte down, so bytes 78 56 34 12 give 0x12345678. The cast to
// unsigned char keeps bytes of 0x80 and above from sign-extending into the higher bits. The caller
// must make sure that four bytes lie at AT.
std::uint32_t load32(const std::string &image, std::size_t at)
{
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; i--)
    v = (v << 8) | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t load16(const std::string &image, std::size_t at)
{
  return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
}

// Positions count from the start of the image, the name's included, so each can be handed to
// patched() as it is.
struct elf_section {
  std::size_t header;  // where its section header lies
  std::size_t name;    // where its name lies in the section-name table
  std::size_t offset;
  std::uint32_t size;
};

// A section of a little-endian ELF32 image, found by name.
bool find_section(const std::string &image, const char *wanted, elf_section *out)
{
  // ELF32 header fields: the section header table's offset at 0x20, the number of headers at 0x30
  // and the index of the section-name table at 0x32. Each section header takes 40 bytes.
  std::size_t shoff = load32(image, 0x20);
  std::size_t count = load16(image, 0x30);
  std::size_t names = shoff + 40 * std::size_t{load16(image, 0x32)};
  std::size_t names_offset = load32(image, names + 16);
  for (std::size_t i = 0; i < count; i++) {
    std::size_t header = shoff + 40 * i;
    // A header's first word is the name's offset within the name table; adding the table's own
    // offset makes it a position in the image.
    std::size_t name = names_offset + load32(image, header);
    if (std::strcmp(image.c_str() + name, wanted) == 0) {
      *out = {header, name, load32(image, header + 16), load32(image, header + 20)};
      return true;
    }
  }
  // OUT is left untouched when no name matches.
  return false;
}

bool write(const std::string &dir, const std::string &name, const std::string &image)
{
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out << image;
  // A failed open also leaves the stream in a failed state, so this one test covers both opening
  // and writing.
  return static_cast<bool>(out);
}

// Overwrites in place at equal length, so every other offset in the image stays valid. IMAGE is
// taken by value, which leaves the caller's copy intact for the next case.
std::string patched(std::string image, std::size_t at, const std::string &bytes)
{
  image.replace(at, bytes.size(), bytes);
  return image;
}

// A crafted unit named for the cases' output.
struct unit : crafted_unit {
  // The name must be set before open(), which writes it into the unit DIE.
  explicit unit(bool lines = false) : crafted_unit(lines) { name = "crafted.c"; }
  std::string finish()
  {
    close();
    return b.elf();
  }
};

std::string header_damage(std::size_t at, const std::string &bytes)
{
  unit u;
  u.open();
  u.close();
  // Done after close(), which fills in the length and would otherwise overwrite damage at offset
  // 0. The only unit starts at 0, so AT is also an offset into its header: length 0, version 4,
  // abbreviation offset 6, address size 10.
  u.b.info.replace(at, bytes.size(), bytes);
  return u.b.elf();
}

std::string strp_unit(std::uint32_t offset)
{
  dwarf2_builder b;
  unsigned cu = b.add_abbrev(dw::tag_compile_unit, false, {{dw::at_name, dw::form_strp}});
  b.end_abbrevs();
  // Eight bytes in all: offset 1 starts a string that runs to the section's end with no NUL, and
  // 0x40 lies outside the section.
  b.str = std::string(1, '\0') + "unended";
  b.begin_unit();
  b.die(cu, u32(offset));
  b.end_unit();
  return b.elf();
}

// A variable whose name has FORM, with BYTES as its value and nothing after.
std::string unit_ending_in(unsigned form, const std::string &bytes)
{
  unit u;
  unsigned code = u.b.add_abbrev(dw::tag_variable, false, {{dw::at_name, form}});
  u.open();
  u.b.die(code, bytes);
  // Ends the unit without end_children(), since a closing zero byte would follow BYTES.
  u.b.end_unit();
  return u.b.elf();
}

std::string reference_ring(bool mutual)
{
  unit u;
  unsigned code = u.b.add_abbrev(dw::tag_variable, false,
                                 {{dw::at_specification, dw::form_ref4},
                                  {dw::at_type, dw::form_ref4},
                                  {dw::at_location, dw::form_block1}});
  u.open();
  std::uint32_t first = u.b.here();
  // Abbreviation code, two ref4 values, block length and a five-byte block make 15 bytes. The
  // first variable lies at 31 (11 of header, 20 of unit DIE), so in the mutual case the second
  // lies at 46 and each names the other.
  std::uint32_t size = 1 + 4 + 4 + 1 + 5;
  std::uint32_t other = mutual ? first + size : first;
  u.b.die(code, u32(other) + u32(other) + u8(5) + u8(dw::op_addr) + u32(0x1010));
  if (mutual)
    u.b.die(code, u32(first) + u32(first) + u8(5) + u8(dw::op_addr) + u32(0x1014));
  return u.finish();
}

std::string backward_sibling()
{
  unit u;
  unsigned fn = u.b.add_abbrev(dw::tag_subprogram, true,
                               {{dw::at_name, dw::form_string},
                                {dw::at_sibling, dw::form_ref4},
                                {dw::at_low_pc, dw::form_addr},
                                {dw::at_high_pc, dw::form_addr}});
  u.open();
  // Offset 0x0b is the first byte after the 11-byte unit header, so the sibling reference leads
  // back to the unit DIE, this function's parent.
  u.b.die(fn, cstr("f") + u32(0x0b) + u32(0x1000) + u32(0x1010));
  u.b.end_children();
  return u.finish();
}

std::string const_of_itself()
{
  unit u;
  unsigned const_type = u.b.add_abbrev(dw::tag_const_type, false, {{dw::at_type, dw::form_ref4}});
  unsigned var = u.b.add_abbrev(dw::tag_variable, false,
                                {{dw::at_name, dw::form_string},
                                 {dw::at_type, dw::form_ref4},
                                 {dw::at_external, dw::form_flag},
                                 {dw::at_location, dw::form_block1}});
  u.open();
  std::uint32_t self = u.b.here();
  // The type reference holds this DIE's own offset, so following it never reaches a base type; the
  // variable below leads into the loop.
  u.b.die(const_type, u32(self));
  u.b.die(var, cstr("v") + u32(self) + u8(1) + u8(5) + u8(dw::op_addr) + u32(0x1010));
  return u.finish();
}

std::string line_program(void (*damage)(line_program_builder &))
{
  unit u(true);
  u.open();
  line_program_builder lp;
  lp.set_address(0x1000);
  lp.copy();
  lp.end_sequence();
  // Runs after the default program is in place and before bytes() encodes it, so DAMAGE can change
  // header fields or replace the opcodes.
  damage(lp);
  u.b.line = lp.bytes();
  return u.finish();
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR PROG\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string prog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  elf_section info{}, abbrev{}, str{};
  if (!find_section(prog, ".debug_info", &info) || !find_section(prog, ".debug_abbrev", &abbrev) ||
      !find_section(prog, ".debug_str", &str)) {
    std::fprintf(stderr, "%s: no DWARF sections in %s\n", argv[0], argv[2]);
    return 1;
  }
  // The unit DIE's first attribute is a .debug_str string and the first
  // abbreviation's first form is DW_FORM_strp: the damage depends on it.
  if (prog.compare(abbrev.offset, 5, std::string("\x01\x11\x01\x25\x0e", 5)) != 0) {
    std::fprintf(stderr, "%s: unexpected first abbreviation in %s\n", argv[0], argv[2]);
    return 1;
  }

  // Every image is built before the first is written. In PROG's first unit, offset 12 is the first
  // attribute's value, after the 11-byte header and a one-byte abbreviation code; offset 4 of the
  // abbreviations is that attribute's form. The replacement section name has the same length, so
  // only the lookup by name changes.
  const std::pair<const char *, std::string> files[] = {
      {"dwarf2_bad_offset", patched(prog, info.offset + 6, u32(0x12345))},
      {"dwarf2_bad_length", patched(prog, info.offset, u32(0x7ffff0))},
      {"dwarf2_strp_outside", patched(prog, info.offset + 12, u32(str.size + 0x100))},
      {"dwarf2_form_0x19", patched(prog, abbrev.offset + 4, u8(0x19))},
      {"dwarf2_no_abbrev", patched(prog, abbrev.name, ".debug_abbrex")},
      {"dwarf2_version_3", header_damage(4, u16(3))},
      {"dwarf2_address_size_3", header_damage(10, u8(3))},
      {"dwarf2_unit_too_long", header_damage(0, u32(0x10000))},
      {"dwarf2_strp_past_end", strp_unit(0x40)},
      {"dwarf2_strp_without_nul", strp_unit(1)},
      {"dwarf2_block_too_long", unit_ending_in(dw::form_block2, u16(0x4000))},
      {"dwarf2_self_reference", reference_ring(false)},
      {"dwarf2_mutual_reference", reference_ring(true)},
      {"dwarf2_backward_sibling", backward_sibling()},
      {"dwarf2_const_of_itself", const_of_itself()},
      {"dwarf2_line_range_0", line_program([](line_program_builder &lp) { lp.line_range = 0; })},
      {"dwarf2_opcode_base_0", line_program([](line_program_builder &lp) { lp.opcode_base = 0; })},
      {"dwarf2_set_file_99", line_program([](line_program_builder &lp) {
         // The default program has already ended its sequence, so it is rebuilt with the file set
         // before the row is copied. The header lists one file, which leaves 99 outside the table.
         lp.program.clear();
         lp.set_address(0x1000);
         lp.set_file(99);
         lp.copy();
         lp.end_sequence();
       })},
  };
  // Stops at the first failure and leaves the files already written. The output directory must
  // exist, as opening a file does not create it.
  for (const auto &[name, image] : files)
    if (!write(dir, name, image)) {
      std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), name);
      return 1;
    }
  return 0;
}
