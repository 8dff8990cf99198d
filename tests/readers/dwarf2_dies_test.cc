// DIEs and their attributes: every unit of every fixture read in full and
// printed as llvm-dwarfdump -v prints it (offsets, depths, tags, forms,
// values and the names of the name tables), then diffed against the tool;
// the DIE dump; the primitive readers; and the bounds, references and
// siblings of damaged input.

#include "readers/dwarf2_test_support.h"

#include "arch/arch.h"
#include "core/ui_file.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace {

using namespace dwarf2_bytes;

// The names llvm-dwarfdump gives to the language and inlining codes of the
// fixtures, and the register names of its location texts.
const std::map<std::uint32_t, std::string> oracle_language_names = {
    {0x0001, "DW_LANG_C89"}, {0x000c, "DW_LANG_C99"}, {0x8001, "DW_LANG_Mips_Assembler"}};
const std::map<std::uint32_t, std::string> oracle_inline_names = {
    {1, "DW_INL_inlined"}, {3, "DW_INL_declared_inlined"}};

// The width counts only the digits after "0x" and is a minimum: hex(0x1234, 8) gives "0x00001234",
// while a width of 0 pads nothing and gives "0x1234". The offsets must be padded as the tool pads
// them, because the two texts are compared character by character.
std::string hex(std::uint64_t value, int width)
{
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(value));
  return text;
}

std::string upper(std::string text)
{
  // toupper takes an int that must fit an unsigned char, so each character is cast first; a
  // negative char would be undefined behaviour.
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Maps the DWARF number to the register number of current_wyrarch before asking for the name, as
// the two numberings may differ. The name is put in upper case for the comparison, and a register
// without a name shows as "?".
std::string register_text(unsigned dwarf_register)
{
  int regnum = wyrarch_dwarf2_reg_to_regnum(current_wyrarch, static_cast<int>(dwarf_register));
  const char *name = wyrarch_register_name(current_wyrarch, regnum);
  return upper(name != nullptr ? name : "?");
}

// A location expression in the tool's words.
std::string expression_text(const attr_block *blk, const unit_header &header)
{
  std::string out;
  // Each turn of the loop reads one operator and must also consume its operands, or the next turn
  // would take operand bytes for operators. Operators without a branch below are printed by name
  // alone and count as having no operands, so an operator that carries some needs its own branch
  // before a fixture may use it.
  dwarf2_cursor c = cursor_over(blk->data, blk->data + blk->size);
  while (c.remaining() > 0) {
    if (!out.empty())
      out += ", ";
    unsigned op = get_u8(nullptr, c);
    out += op_name_of(op);
    char signed_text[32];
    if (op == DW_OP_addr) {
      out += " " + hex(read_address(dwarf2_objfile->obkaz, c, header), 0);
    } else if (op == DW_OP_plus_uconst || op == DW_OP_constu) {
      out += " " + hex(get_uleb128(c), 0);
    } else if (op == DW_OP_fbreg) {
      // The frame offset is set off by a space and always signed: the bytes 0x91 0x7c give
      // "DW_OP_fbreg -4". The breg operators below join the offset directly to the register name
      // instead.
      std::snprintf(signed_text, sizeof signed_text, " %+d", get_sleb128(c));
      out += signed_text;
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      std::snprintf(signed_text, sizeof signed_text, "%+d", get_sleb128(c));
      out += " " + register_text(op - DW_OP_breg0) + signed_text;
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      out += " " + register_text(op - DW_OP_reg0);
    }
  }
  return out;
}

// DW_AT_decl_file as the tool resolves it: the file table entry with its
// directory, relative ones under the compilation directory.
std::string file_text(std::uint32_t number, const line_program_header *lh, const char *comp_dir)
{
  // File numbers start at 1, so 0 names no file and the size of the table is still a valid number.
  // A unit without a line program header ends here too.
  if (lh == nullptr || number == 0 || number > lh->file_names.size())
    return "\"?\"";
  const line_file_entry &entry = lh->file_names[number - 1];
  std::string name = entry.name;
  if (name[0] == '/')
    return "\"" + name + "\"";
  // Directory 0 is the compilation directory and the others are numbered from 1, hence the minus
  // one. With comp_dir "/work", a directory "inc" and a name "b.h", the result is "/work/inc/b.h"
  // in quotes.
  std::string dir = entry.dir_index == 0 ? comp_dir : lh->include_directories[entry.dir_index - 1];
  if (dir[0] != '/')
    dir = std::string(comp_dir) + "/" + dir;
  return "\"" + dir + "/" + name + "\"";
}

// The form decides first: strings, addresses, references and blocks return from the switch
// whatever attribute they belong to. Only what is left, constants and flags among them, is then
// looked at by attribute name, and a value without a special name ends up as a decimal number.
std::string value_text(const die_attribute &attr, const unit_header &header,
                       const line_program_header *lh, const char *comp_dir)
{
  switch (attr.form) {
  case DW_FORM_string:
    return "\"" + std::string(attr.u.str != nullptr ? attr.u.str : "") + "\"";
  case DW_FORM_strp: {
    // The attribute keeps a pointer and not the offset that was read, so the offset is recovered
    // as the distance from the start of the string section. This holds only while the string
    // points into that section's contents. A null string is shown as offset 0 with empty text.
    auto offset = static_cast<std::uint32_t>(
        attr.u.str != nullptr ? reinterpret_cast<const unsigned char *>(attr.u.str) -
                                    dwarf2_sections.str.contents
                              : 0);
    return ".debug_str[" + hex(offset, 8) + "] = \"" + (attr.u.str ? attr.u.str : "") + "\"";
  }
  case DW_FORM_addr:
    return hex(attr.u.addr, 8);
  case DW_FORM_ref1:
  case DW_FORM_ref2:
  case DW_FORM_ref4:
  case DW_FORM_ref8:
  case DW_FORM_ref_udata:
    // The first number is relative to the unit and the second to the section. In a unit at 0x40, a
    // reference of 0x0b reads "cu + 0x000b => {0x0000004b}".
    return "cu + " + hex(attr.u.unsnd, 4) + " => {" + hex(die_ref_offset(&attr), 8) + "}";
  case DW_FORM_block1:
  case DW_FORM_block2:
  case DW_FORM_block4:
  case DW_FORM_block:
    return expression_text(attr.u.blk, header);
  default:
    break;
  }
  // The count check comes first because at() throws for a missing key. A code that the map lacks
  // falls through and is printed as a number, so a new fixture with another language shows up as a
  // difference in the text, not as an exception.
  if (attr.name == DW_AT_language && oracle_language_names.count(attr.u.unsnd))
    return oracle_language_names.at(attr.u.unsnd);
  if (attr.name == 0x20 /* DW_AT_inline */ && oracle_inline_names.count(attr.u.unsnd))
    return oracle_inline_names.at(attr.u.unsnd);
  if (attr.name == DW_AT_encoding)
    return encoding_name_of(attr.u.unsnd);
  if (attr.name == 0x3a /* DW_AT_decl_file */ || attr.name == 0x58 /* DW_AT_call_file */)
    return file_text(attr.u.unsnd, lh, comp_dir);
  // Only DW_FORM_sdata is read through the signed member, so -5 in that form prints as "-5"; the
  // other forms that get here print from the unsigned one.
  return attr.form == DW_FORM_sdata ? std::to_string(attr.u.snd) : std::to_string(attr.u.unsnd);
}

// The tool's unit line and DIE lines, in the shape both sides are brought
// to: depth, offset, tag, abbreviation and children mark; attributes by
// name, form and value text.
void print_unit(const unit_header &header, std::ostream &out)
{
  // The int{} makes the address size print as a number even if the field is a character type. The
  // version and address size are in decimal here, and oracle_text converts the tool's hexadecimal
  // ones to match.
  out << "unit " << hex(header.offset, 8) << " length " << hex(header.length, 8) << " version "
      << header.version << " abbr " << hex(header.abbrev_offset, 4) << " addr_size "
      << int{header.addr_size} << "\n";
  const die_record *unit = header.dies;
  const char *comp_dir = die_string(unit, DW_AT_comp_dir);
  std::uint32_t stmt_list;
  line_program_header *lh = nullptr;
  // stmt_list has no initial value and is read only when attribute_number reports success. Without
  // a statement list lh stays null, and file_text then answers "?" for every file number.
  if (attribute_number(die_attribute_of(unit, DW_AT_stmt_list), &stmt_list))
    lh = read_line_program_header(stmt_list, dwarf2_objfile->obkaz, header);
  // The DIEs form one flat list, so the nesting is rebuilt while walking it: a DIE with children
  // raises the depth for what follows, and a record with abbreviation 0 lowers it. A unit with a
  // single child prints d0 for the unit, d1 for the child and d1 for the closing NULL, after which
  // the depth is 0 again.
  int depth = 0;
  for (const die_record *die = header.dies; die != nullptr; die = die->next) {
    if (die->abbrev == 0) {
      // The NULL belongs to the list of children it closes, so it is printed before the depth goes
      // down.
      out << "d" << depth << " " << hex(die->offset, 8) << " NULL\n";
      depth--;
      continue;
    }
    out << "d" << depth << " " << hex(die->offset, 8) << " " << tag_name_of(die->tag) << " ["
        << die->abbrev << "]" << (die->has_children ? " *" : "") << "\n";
    for (std::uint32_t i = 0; i < die->num_attrs; i++) {
      const die_attribute &attr = die->attrs[i];
      out << "  " << attr_name_of(attr.name) << " [" << form_name_of(attr.form) << "] "
          << value_text(attr, header, lh, comp_dir ? comp_dir : "") << "\n";
    }
    if (die->has_children)
      depth++;
  }
  // The header can go only now, since value_text looks up file names in it for any DIE of the
  // unit.
  release_line_header(lh);
}

// The tool's -v output in the same shape.
std::string oracle_text(const std::string &path)
{
  std::ostringstream out;
  // Three kinds of line are kept: unit headers, DIE lines that begin with an offset, and attribute
  // lines. Whatever else the tool prints is dropped, and the kept lines are rewritten exactly as
  // print_unit writes them, so a change of format in one function needs the same change in the
  // other.
  for (const std::string &line : output_lines("llvm-dwarfdump -v --debug-info " + path)) {
    if (line.find(": Compile Unit: ") != std::string::npos) {
      auto field = [&](const std::string &key) {
        // The 3 is the length of " = ". The value runs to the next comma or space: from "version =
        // 0x0004, " the key "version" yields "0x0004", which stoul in base 16 turns into 4.
        std::size_t at = line.find(key + " = ") + key.size() + 3;
        return line.substr(at, line.find_first_of(", ", at) - at);
      };
      out << "unit " << line.substr(0, 10) << " length " << field("length") << " version "
          << std::stoul(field("version"), nullptr, 16) << " abbr " << field("abbr_offset")
          << " addr_size " << std::stoul(field("addr_size"), nullptr, 16) << "\n";
      continue;
    }
    // A DIE line starts in the first column with a ten-character offset such as "0x0000000b", so
    // its colon is at index 10. Attribute lines are indented and fail the first check.
    if (line.rfind("0x", 0) == 0 && line.size() > 12 && line[10] == ':') {
      std::size_t tag_at = line.find_first_not_of(' ', 11);
      // The tag of a DIE at depth 0 starts in column 12 and each level adds two spaces, so a tag
      // in column 16 is at depth 2.
      int depth = static_cast<int>(tag_at - 12) / 2;
      std::string rest = line.substr(tag_at);
      if (rest == "NULL") {
        out << "d" << depth << " " << line.substr(0, 10) << " NULL\n";
        continue;
      }
      // The words are the tag, the bracketed abbreviation code and, for a DIE with children, "*".
      // For a DIE without children the third read fails and leaves mark empty.
      std::istringstream words(rest);
      std::string tag, abbrev, mark;
      words >> tag >> abbrev >> mark;
      out << "d" << depth << " " << line.substr(0, 10) << " " << tag << " " << abbrev
          << (mark == "*" ? " *" : "") << "\n";
      continue;
    }
    std::size_t name_at = line.find_first_not_of(' ');
    if (name_at == std::string::npos || line.compare(name_at, 6, "DW_AT_") != 0)
      continue;
    std::size_t tab = line.find('\t');
    std::string head = line.substr(name_at, tab - name_at);
    // The value stands in parentheses after the tab. Starting at tab + 2 skips the opening one,
    // and the length leaves out the closing one: in a line of 7 characters with the tab at 3, one
    // character is kept, at index 5.
    std::string value = line.substr(tab + 2, line.size() - tab - 3);
    // Brings each kind of value to the form value_text gives. String section values lose their
    // leading space; references are cut after the brace, which drops anything the tool adds about
    // the target; a list offset such as "0x00000010:" becomes "16". A lone number goes through
    // stoll in base 0, so "0x07" becomes "7", but addresses stay in hexadecimal because value_text
    // prints them so. Quoted text and names match no branch and stay as they are.
    if (value.rfind(" .debug_str", 0) == 0)
      value = value.substr(1);
    else if (value.rfind("cu + ", 0) == 0)
      value = value.substr(0, value.find('}') + 1);
    else if (value.size() >= 11 && value.rfind("0x", 0) == 0 && value[10] == ':')
      value = std::to_string(std::stoul(value.substr(0, 10), nullptr, 16));  // a list offset
    else if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) ||
                                value[0] == '-') &&
             value.find_first_of(" ,") == std::string::npos &&
             head.find("DW_FORM_addr") == std::string::npos)
      value = std::to_string(std::stoll(value, nullptr, 0));
    out << "  " << head << " " << value << "\n";
  }
  return out.str();
}

class dwarf2_dies_test : public dwarf2_test {};

TEST_F(dwarf2_dies_test, every_fixture_reads_as_llvm_dwarfdump_shows_it)
{
  for (const char *fixture : {"dwarf2_prog", "dwarf2_prog_gcc", "dwarf2_prog_c99",
                              "dwarf2_two_units", "dwarf2_inline_o2", "dwarf2_discriminator"}) {
    SCOPED_TRACE(fixture);
    std::string path = dwarf2_fixture(fixture);
    objfile *file = load_ok(path);
    ASSERT_NE(file, nullptr);
    std::ostringstream ours;
    // The units are appended to one text in the order of unit_offsets, which therefore has to be
    // the order in which the tool lists them. Comparing the whole text also catches missing or
    // extra units, DIEs and attributes.
    for (std::uint32_t offset : unit_offsets(file))
      with_unit_dies(file, offset, [&](unit_header &header) { print_unit(header, ours); });
    EXPECT_EQ(ours.str(), oracle_text(path));
    destroy_all_objfiles();
  }
}

// One DIE with an attribute of each form, read back through the dump.
TEST_F(dwarf2_dies_test, the_die_dump_shows_every_form)
{
  crafted_unit u;
  // The values written for the DIE below must follow this list in order and size, since nothing in
  // the data itself marks where one attribute ends and the next begins.
  unsigned code = u.b.add_abbrev(
      dw::tag_variable, false,
      {{dw::at_name, dw::form_strp},
       {dw::at_low_pc, dw::form_addr},
       {dw::at_location, dw::form_block1},
       {dw::at_byte_size, dw::form_data1},
       {dw::at_decl_line, dw::form_data2},
       {dw::at_const_value, dw::form_sdata},
       {dw::at_upper_bound, dw::form_udata},
       {dw::at_external, dw::form_flag},
       {dw::at_type, dw::form_ref4},
       {dw::at_comp_dir, dw::form_string},
       {dw::at_count, dw::form_indirect},
       {dw::at_sibling, 0x15 /* ref_udata */}});
  u.open();
  std::uint32_t name = u.b.string("dumped");
  // The block is its length 2 and the bytes 0x91 0x7c. The indirect attribute writes its real
  // form, data1, before the value 9, and the dump shows data1 and not indirect. The reference 0x0b
  // is dumped as the plain constant 11. The last form, 0x15, is one the dump reports by number,
  // 21, in place of a value.
  std::uint32_t at = u.b.die(code, u32(name) + u32(0x1234) + u8(2) + u8(0x91) + u8(0x7c) + u8(7) +
                                       u16(300) + sleb(-5) + uleb(128) + u8(1) + u32(0x0b) +
                                       cstr("") + uleb(dw::form_data1) + u8(9) + uleb(3));
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  with_unit_dies(object_files, 0, [&](unit_header &header) {
    die_record *die = find_die_by_offset(at);
    // A failed ASSERT inside the lambda returns from the lambda alone; the test goes on after
    // with_unit_dies, already marked as failed.
    ASSERT_NE(die, nullptr);
    ui_file *stream = new_memory_stream();
    print_die(die, stream);
    EXPECT_EQ(stream_to_string(stream),
              "Die: DW_TAG_variable (abbrev = 2, offset = " + std::to_string(at) + ")\n"
              "\thas children: FALSE\n"
              "\tattributes:\n"
              "\t\tDW_AT_name (DW_FORM_strp) string: \"dumped\"\n"
              "\t\tDW_AT_low_pc (DW_FORM_addr) address: 0x1234\n"
              "\t\tDW_AT_location (DW_FORM_block1) block: size 2\n"
              "\t\tDW_AT_byte_size (DW_FORM_data1) constant: 7\n"
              "\t\tDW_AT_decl_line (DW_FORM_data2) constant: 300\n"
              "\t\tDW_AT_const_value (DW_FORM_sdata) constant: -5\n"
              "\t\tDW_AT_upper_bound (DW_FORM_udata) constant: 128\n"
              "\t\tDW_AT_external (DW_FORM_flag) flag: TRUE\n"
              "\t\tDW_AT_type (DW_FORM_ref4) constant: 11\n"
              "\t\tDW_AT_comp_dir (DW_FORM_string) string: \"\"\n"
              "\t\tDW_AT_count (DW_FORM_data1) constant: 9\n"
              "\t\tDW_AT_sibling (DW_FORM_ref_udata) unsupported attribute form: 21.\n");
    delete_stream(stream);
    (void)header;
  });
}

TEST_F(dwarf2_dies_test, leb128_numbers)
{
  struct leb_case {
    std::string bytes;
    bool is_signed;
    // Signed 64 bits hold both the negative results and 0xffffffff, so one field serves both
    // readers.
    std::int64_t value;
  };
  // Each byte gives its low seven bits, lowest group first. In e5 8e 26 the groups are 0x65, 0x0e
  // and 0x26: 101 + 14 * 128 + 38 * 16384 = 624485. For signed numbers bit 6 of the last byte is
  // the sign, so 7f is -1 when signed and 127 when not. Five bytes carry 35 bits, of which 32 are
  // kept.
  const leb_case cases[] = {
      {"\x7f", true, -1},
      {"\x7f", false, 127},
      {std::string("\x80\x01", 2), false, 128},
      {std::string("\x80\x7f", 2), true, -128},
      {"\xe5\x8e\x26", false, 624485},
      {"\xc0\xbb\x78", true, -123456},
      // Bits from position 32 on are dropped.
      {std::string("\xff\xff\xff\xff\x7f", 5), false, 0xffffffff},
      {std::string("\x80\x80\x80\x80\x80\x01", 6), false, 0},
  };
  for (const leb_case &c : cases) {
    dwarf2_cursor cursor = cursor_over(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                       reinterpret_cast<const unsigned char *>(c.bytes.data()) +
                                           c.bytes.size());
    std::int64_t value = c.is_signed ? std::int64_t{get_sleb128(cursor)}
                                     : std::int64_t{get_uleb128(cursor)};
    EXPECT_EQ(value, c.value) << c.bytes.size() << " bytes";
    EXPECT_FALSE(cursor.overrun);
    // The cursor must pass the whole number, including bytes whose bits are dropped; otherwise the
    // next attribute would be read from the middle of this one.
    EXPECT_EQ(cursor.remaining(), 0u);
  }
  // A number whose last byte is missing reads nothing.
  const unsigned char unended[] = {0x80, 0x80};
  // Both bytes have the continuation bit set, so the number asks for a third byte just where the
  // cursor ends.
  dwarf2_cursor cursor = cursor_over(unended, unended + 2);
  EXPECT_EQ(get_uleb128(cursor), 0u);
  EXPECT_TRUE(cursor.overrun);
}

// The form an indirect attribute names is the one it reports; an empty
// inline string is no name; a declaration's attributes answer for the
// definition that names it.
TEST_F(dwarf2_dies_test, indirect_forms_empty_names_and_specifications)
{
  crafted_unit u;
  unsigned typed_decl = u.b.add_abbrev(dw::tag_variable, false,
                                       {{dw::at_name, dw::form_indirect},
                                        {dw::at_type, dw::form_ref4},
                                        {dw::at_declaration, dw::form_flag},
                                        {dw::at_external, dw::form_flag}});
  unsigned definition = u.b.add_abbrev(dw::tag_variable, false,
                                       {{dw::at_specification, dw::form_ref4},
                                        {dw::at_location, dw::form_block1}});
  unsigned unnamed = u.b.add_abbrev(dw::tag_variable, false,
                                    {{dw::at_name, dw::form_string},
                                     {dw::at_location, dw::form_block1}});
  unsigned base = u.b.add_abbrev(dw::tag_base_type, false,
                                 {{dw::at_name, dw::form_string},
                                  {dw::at_encoding, dw::form_data1},
                                  {dw::at_byte_size, dw::form_data1}});
  u.open();
  // The declaration refers forward to the type, whose offset is known only once it is written. A
  // placeholder keeps the four bytes free until patch_ref4 fills them in.
  std::size_t type_ref = 0;
  // Only the indirect form and its string are written here. The type reference and the two flags
  // are appended next, in the abbreviation's order, and together they complete this one DIE.
  std::uint32_t decl = u.b.die(typed_decl, uleb(dw::form_string) + cstr("shared"));
  type_ref = u.b.ref4_placeholder();
  u.b.info += u8(1) + u8(1);
  // The block length 5 is the operator byte and a four-byte address.
  std::uint32_t def = u.b.die(definition, u32(decl) + u8(5) + u8(dw::op_addr) + u32(0x1020));
  u.b.die(unnamed, cstr("") + u8(5) + u8(dw::op_addr) + u32(0x1030));
  std::uint32_t int_type = u.b.die(base, cstr("int") + u8(5) + u8(4));
  u.b.patch_ref4(type_ref, int_type);
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();

  psymtab *p = psymtab_named(object_files, "t.c");
  ASSERT_NE(p, nullptr);
  // The definition takes the declaration's name and external flag; the
  // unnamed variable gives nothing.
  std::vector<const psymbol *> globals = psymbols_of(p, true);
  ASSERT_EQ(globals.size(), 1u);
  EXPECT_STREQ(globals[0]->name, "shared");
  EXPECT_EQ(globals[0]->value.address, 0x1020u);
  EXPECT_EQ(psymbols_of(p, false).size(), 1u);  // "int"

  with_unit_dies(object_files, 0, [&](unit_header &) {
    die_record *declaration = find_die_by_offset(decl);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->attrs[0].form, DW_FORM_string);
    die_record *defining = find_die_by_offset(def);
    ASSERT_NE(defining, nullptr);
    // The definition has no type of its own, so this answer comes through its specification. The
    // declaration flag behaves differently: the definition does not count as a mere declaration,
    // although the DIE it names carries that flag.
    die_attribute *type = die_attribute_of(defining, DW_AT_type);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(die_ref_offset(type), int_type);
    EXPECT_FALSE(die_is_decl_only(defining));
    EXPECT_TRUE(die_is_decl_only(declaration));
    // No DIE starts at this offset, and the lookup answers null instead of a neighbour.
    EXPECT_EQ(find_die_by_offset(0x7fff), nullptr);
  });
}

// Attribute values that would run past the unit's end stop the file with
// a DWARF error, however the length that leads there is written.
TEST_F(dwarf2_dies_test, data_past_the_unit_is_an_error)
{
  struct overrun_case {
    const char *name;
    unsigned form;
    std::string bytes;
  };
  // The blocks announce more bytes than the unit has left, the largest with a 32-bit length of
  // 0x7fffffff; the others break off inside the value, before a NUL, the remaining bytes of a
  // data4 or the last LEB128 byte.
  const overrun_case cases[] = {
      {"block1_length", dw::form_block1, u8(200)},
      {"block2_length", dw::form_block2, u16(0x4000)},
      {"block4_length", dw::form_block4, u32(0x7fffffff)},
      {"block_uleb_length", dw::form_block, uleb(0x100000)},
      {"unended_string", dw::form_string, "no NUL in this unit"},
      {"cut_data4", dw::form_data4, u8(1)},
      {"unended_uleb", dw::form_udata, u8(0x80)},
  };
  for (const overrun_case &c : cases) {
    SCOPED_TRACE(c.name);
    crafted_unit u;
    unsigned code = u.b.add_abbrev(dw::tag_variable, false, {{dw::at_name, c.form}});
    u.open();
    std::uint32_t at = u.b.die(code, c.bytes);
    u.b.end_unit();  // no closing 0: the value is the unit's last byte
    // The error text names the module, so the image is written to a path the test knows and can
    // put into the expected message.
    std::string path = dir.write(c.name, u.b.elf());
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%x", at);
    EXPECT_EQ(load(path), std::string("Dwarf Error: DIE at offset ") + offset +
                              " runs past the end of its compilation unit [in module " + path +
                              "]");
    // The failed load must leave no object file behind, which is also why the loop needs no
    // cleanup between cases.
    EXPECT_EQ(object_files, nullptr);
  }
}

// A DIE that names itself, or two that name each other, as specification:
// the name search gives up after a bounded number of links.
TEST_F(dwarf2_dies_test, reference_rings_end)
{
  for (bool mutual : {false, true}) {
    SCOPED_TRACE(mutual ? "mutual" : "self");
    crafted_unit u;
    unsigned code = u.b.add_abbrev(dw::tag_variable, false,
                                   {{dw::at_specification, dw::form_ref4},
                                    {dw::at_location, dw::form_block1}});
    u.open();
    std::uint32_t first = u.b.here();
    // One byte of abbreviation code, four of reference, one of block length and five of block make
    // 11, so the second DIE starts at first + 11. The first one needs that offset before the
    // second is written. A change to the abbreviation's forms must be carried over here.
    std::uint32_t die_size = 1 + 4 + 1 + 5;
    u.b.die(code, u32(mutual ? first + die_size : first) + u8(5) + u8(dw::op_addr) + u32(0x1010));
    if (mutual)
      u.b.die(code, u32(first) + u8(5) + u8(dw::op_addr) + u32(0x1014));
    u.close();
    ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
    psymtab *p = psymtab_named(object_files, "t.c");
    ASSERT_NE(p, nullptr);
    // Neither DIE has a name and the ring leads to none, so no partial symbol may come of them.
    EXPECT_EQ(p->n_global_syms + p->n_static_syms, 0);
    with_unit_dies(object_files, 0, [&](unit_header &) {
      EXPECT_EQ(die_attribute_of(find_die_by_offset(first), DW_AT_type), nullptr);
    });
    std::string error;
    expand(object_files, "t.c", &error);
    EXPECT_EQ(error, "");
    destroy_all_objfiles();
  }
}

// A sibling that points back (or out of the unit) is ignored with a
// complaint: the scan goes on after the DIE and still ends.  An absolute
// sibling is ignored too, and the scan descends into the children.
TEST_F(dwarf2_dies_test, siblings_only_lead_forward)
{
  struct sibling_case {
    const char *name;
    unsigned form;
    bool backward;
    std::string complaint;
  };
  // Offset 0x0b lies before the function's DIE, so following it would scan the same DIEs again.
  // The absolute form is refused for its form alone, whatever its value.
  const sibling_case cases[] = {
      {"backward", dw::form_ref4, true, "bad DW_AT_sibling 0xb of the DIE at offset 0x"},
      {"absolute", dw::form_ref_addr, false, "ignoring absolute DW_AT_sibling"},
  };
  for (const sibling_case &c : cases) {
    SCOPED_TRACE(c.name);
    crafted_unit u;
    unsigned fn = u.b.add_abbrev(dw::tag_subprogram, true,
                                 {{dw::at_name, dw::form_string},
                                  {dw::at_sibling, c.form},
                                  {dw::at_external, dw::form_flag},
                                  {dw::at_low_pc, dw::form_addr},
                                  {dw::at_high_pc, dw::form_addr}});
    unsigned var = u.b.add_global_variable_abbrev();
    u.open();
    // Both sibling forms take four bytes here, so the same u32 serves either case.
    std::uint32_t fn_at = u.b.die(fn, cstr("f") + u32(c.backward ? 0x0b : 0x7777) + u8(1) +
                                          u32(0x1000) + u32(0x1010));
    // An external variable inside the function counts only when the
    // scan reads the children.
    u.b.global_variable(var, "inner", 0x1040);
    u.b.end_children();
    u.close();
    // Complaints of the previous case must not satisfy the check of this one.
    clear_captured();
    ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
    psymtab *p = psymtab_named(object_files, "t.c");
    ASSERT_NE(p, nullptr);
    // The two are "f" and "inner"; had the scan skipped the function's children, only "f" would be
    // counted.
    EXPECT_EQ(p->n_global_syms, 2);
    std::string expected = c.complaint;
    // The table's text for this case stops at "0x" because the offset is known only after the unit
    // is built, so the hexadecimal digits and " ignored" are added here.
    if (c.backward) {
      char at[16];
      std::snprintf(at, sizeof at, "%x ignored", fn_at);
      expected += at;
    }
    EXPECT_TRUE(warned(expected)) << captured_err();
    destroy_all_objfiles();
  }
}

}  // namespace
