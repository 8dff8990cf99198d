// The DWARF 2 unit scan: one psymtab per unit with the partial symbols of
// its file-level names, checked against llvm-dwarfdump's view of the
// fixtures; the unit-header checks; damaged copies of a real program; and
// the read-in's announcements.

#include "readers/dwarf2_oracle.h"
#include "readers/dwarf2_test_support.h"

#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/symtab.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <tuple>

namespace {

using namespace dwarf2_bytes;

// A comparable copy of the parts of a partial symbol under test. The reader's symbols and the rows
// made from llvm-dwarfdump's tree both take this form, so whole lists can be compared at once.
struct psym_row {
  std::string name;
  int name_space;
  int aclass;
  core_addr address;
  // The order takes in the same four fields as the equality below. Rows that compare unequal thus
  // have one fixed order, and sorting two equal collections gives equal vectors.
  bool operator<(const psym_row &o) const
  {
    return std::tie(name, name_space, aclass, address) <
           std::tie(o.name, o.name_space, o.aclass, o.address);
  }
  bool operator==(const psym_row &o) const
  {
    return std::tie(name, name_space, aclass, address) ==
           std::tie(o.name, o.name_space, o.aclass, o.address);
  }
};

// The test framework uses this to print rows when a comparison fails. The stream is set back to
// decimal because the caller goes on writing to it.
std::ostream &operator<<(std::ostream &os, const psym_row &r)
{
  return os << r.name << " ns" << r.name_space << " class" << r.aclass << " @0x" << std::hex
            << r.address << std::dec;
}

// The address is copied whatever the symbol's class is, so the expected rows need a value there
// too; they carry 0 for types and enumerators. Sorting removes the order in which the reader found
// the symbols.
std::vector<psym_row> rows_of(const std::vector<const psymbol *> &symbols)
{
  std::vector<psym_row> rows;
  for (const psymbol *p : symbols)
    rows.push_back({p->name, p->name_space, p->aclass, p->value.address});
  std::sort(rows.begin(), rows.end());
  return rows;
}

// What the partial symbols of a C unit are, read off llvm-dwarfdump's
// tree: file-level functions and variables, type names, the tags of
// defined aggregates and the enumerators of file-level enumerations.
void expected_psymbols(const std::vector<oracle_die> &dies, std::vector<psym_row> *globals,
                       std::vector<psym_row> *statics)
{
  for (std::size_t i = 0; i < dies.size(); i++) {
    const oracle_die &d = dies[i];
    bool external = d.has("DW_AT_external");
    // Enumerators are handled before the checks on depth and name below. Those of an unnamed
    // enumeration are therefore still expected, although the enumeration itself gives no row.
    if (d.depth == 2 && d.tag == "DW_TAG_enumerator") {
      // The DIEs are a flat list in tree order, so the nearest earlier one at depth 1 is the
      // ancestor. The search stops there whatever its tag is, and the enumerator counts only if
      // that DIE is an enumeration.
      for (std::size_t j = i; j-- > 0;)
        if (dies[j].depth == 1) {
          if (dies[j].tag == "DW_TAG_enumeration_type")
            statics->push_back({d.name(), var_namespace, loc_const, 0});
          break;
        }
      continue;
    }
    // Unnamed DIEs and bare declarations are passed over, as they define nothing that could be
    // looked up by name. Deeper DIEs are locals or members and do not belong to the file level.
    if (d.depth != 1 || d.name().empty() || d.has("DW_AT_declaration"))
      continue;
    if (d.tag == "DW_TAG_subprogram" && d.has("DW_AT_low_pc")) {
      (external ? globals : statics)
          ->push_back({d.name(), var_namespace, loc_block, d.number("DW_AT_low_pc")});
    } else if (d.tag == "DW_TAG_variable" && d.has("DW_AT_location")) {
      (external ? globals : statics)
          ->push_back({d.name(), var_namespace, loc_static, d.number("DW_AT_location")});
    } else if (d.tag == "DW_TAG_typedef" || d.tag == "DW_TAG_base_type") {
      // Types have no linkage, so their names go to the static list without a look at the external
      // flag.
      statics->push_back({d.name(), var_namespace, loc_typedef, 0});
    } else if (d.tag == "DW_TAG_structure_type" || d.tag == "DW_TAG_enumeration_type") {
      // In tree order a DIE's first child follows it directly, so a next DIE of depth 2 means that
      // there are children. A structure or enumeration without any is not expected among the
      // symbols.
      bool children = i + 1 < dies.size() && dies[i + 1].depth == 2;
      if (children)
        statics->push_back({d.name(), struct_namespace, loc_typedef, 0});
    }
  }
  // rows_of sorts its result as well, and the callers compare vector with vector, so both sides
  // need the same order.
  std::sort(globals->begin(), globals->end());
  std::sort(statics->begin(), statics->end());
}

// A set drops duplicates as well as addresses and classes. It suits checks of which names exist,
// while the full rows are compared elsewhere.
std::set<std::string> names_of(const std::vector<psym_row> &rows)
{
  std::set<std::string> names;
  for (const psym_row &r : rows)
    names.insert(r.name);
  return names;
}

std::string read_file(const std::string &path)
{
  // The bytes are patched at file offsets and written out again, so they must be read without any
  // translation of line ends. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An offset of -1 means that the section was not found. The callers check for a positive offset
// before they use it as a position in the file's bytes.
struct section_place {
  long offset;
  std::uint32_t size;
};

// Where NAME's contents lie in the file at PATH.
section_place place_of(const std::string &path, const char *name)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  section_place place{-1, 0};
  // The format has to be recognized before the sections can be asked for. If either step fails,
  // place keeps its "not found" value, and the file is still closed below.
  if (file != nullptr && kaz_recognize_format(file, kaz_format_object))
    if (kaz_section *s = kaz_find_section(file, name))
      place = {s->contents_pos, s->stored_size};
  if (file != nullptr)
    kaz_close_file(file);
  return place;
}

class dwarf2_units_test : public dwarf2_test {};

TEST_F(dwarf2_units_test, each_build_of_prog_indexes_its_unit_as_llvm_dwarfdump_shows_it)
{
  for (const char *fixture : {"dwarf2_prog", "dwarf2_prog_gcc", "dwarf2_prog_c99"}) {
    SCOPED_TRACE(fixture);
    std::string path = dwarf2_fixture(fixture);
    objfile *file = load_ok(path);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->psymtabs, nullptr);
    // The program has one unit, so a second table in the list would mean that the scan split it or
    // ran on past its end.
    EXPECT_EQ(file->psymtabs->next, nullptr);
    psymtab *p = psymtab_named(file, "prog.c");
    ASSERT_NE(p, nullptr);

    std::vector<oracle_die> dies = oracle_dies(path);
    ASSERT_FALSE(dies.empty());
    // The first DIE of the oracle's tree is the unit itself, and its address range must become
    // that of the partial table.
    EXPECT_EQ(p->textlow, dies[0].number("DW_AT_low_pc"));
    EXPECT_EQ(p->texthigh, dies[0].number("DW_AT_high_pc"));
    EXPECT_EQ(p->read_symtab, dwarf2_expand_partial_symtab);
    EXPECT_FALSE(p->readin);

    std::vector<psym_row> globals, statics;
    expected_psymbols(dies, &globals, &statics);
    EXPECT_EQ(rows_of(psymbols_of(p, true)), globals);
    EXPECT_EQ(rows_of(psymbols_of(p, false)), statics);

    // This list is written by hand. The comparison above would also pass if the oracle and the
    // reader both came up empty, and the names rule that out.
    EXPECT_EQ(names_of(globals), (std::set<std::string>{"add", "main", "counter", "grid", "head"}));
    std::set<std::string> static_names = names_of(statics);
    for (const char *name : {"hidden", "myint", "RED", "GREEN", "BLUE", "NEG", "POS", "color",
                             "flags", "node", "sgn"})
      EXPECT_EQ(static_names.count(name), 1u) << name;
    destroy_all_objfiles();
  }
}

TEST_F(dwarf2_units_test, two_units_give_two_psymtabs_each_with_its_own_symbols)
{
  std::string path = dwarf2_fixture("dwarf2_two_units");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  psymtab *main_unit = psymtab_named(file, "two_units_main.c");
  psymtab *util_unit = psymtab_named(file, "two_units_util.c");
  ASSERT_NE(main_unit, nullptr);
  ASSERT_NE(util_unit, nullptr);
  EXPECT_EQ(names_of(rows_of(psymbols_of(main_unit, true))),
            (std::set<std::string>{"main", "total"}));
  EXPECT_EQ(names_of(rows_of(psymbols_of(util_unit, true))), (std::set<std::string>{"scale"}));
  std::set<std::string> util_statics = names_of(rows_of(psymbols_of(util_unit, false)));
  EXPECT_EQ(util_statics.count("factors"), 1u);
  EXPECT_EQ(util_statics.count("pair"), 1u);
  // The main unit's code must end where the other's begins or earlier. Overlapping ranges would
  // let one address belong to both units.
  EXPECT_LE(main_unit->texthigh, util_unit->textlow);
}

TEST_F(dwarf2_units_test, an_out_of_line_copy_is_named_by_its_abstract_origin)
{
  std::string path = dwarf2_fixture("dwarf2_inline_o2");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "inline_o2.c");
  ASSERT_NE(p, nullptr);
  std::vector<oracle_die> dies = oracle_dies(path);
  std::map<std::string, core_addr> copies;
  for (const oracle_die &d : dies)
    if (d.depth == 1 && d.tag == "DW_TAG_subprogram" && d.has("DW_AT_abstract_origin") &&
        d.has("DW_AT_low_pc")) {
      // The attribute's text holds the name of the origin in double quotes after its offset. The
      // first step cuts up to and including the opening quote, the second cuts from the closing
      // one on.
      const std::string &origin = d.at("DW_AT_abstract_origin");
      std::string name = origin.substr(origin.find('"') + 1);
      copies[name.substr(0, name.find('"'))] = d.number("DW_AT_low_pc");
    }
  // Without this check an optimizer that left no out-of-line copy would give an empty map, and the
  // loop below would pass without having compared anything.
  ASSERT_EQ(copies.count("twice"), 1u);
  for (auto [name, address] : copies) {
    SCOPED_TRACE(name);
    bool found = false;
    // Name, class and address must all match in one row. A symbol with the right name but another
    // function's address does not count.
    for (const psym_row &r : rows_of(psymbols_of(p, false)))
      found |= r.name == name && r.aclass == loc_block && r.address == address;
    EXPECT_TRUE(found);
  }
}

TEST_F(dwarf2_units_test, a_dwarf_4_program_is_refused_and_leaves_no_objfile)
{
  std::string path = dwarf2_fixture("dwarf2_prog_d4");
  // The program fails on its first unit header, and the half-made object file has to be taken off
  // the list again, as the next check shows.
  EXPECT_EQ(load(path), "Dwarf Error: wrong version in compilation unit header (is 4, should "
                        "be 2) [in module " + path + "]");
  EXPECT_EQ(object_files, nullptr);
}

// The program's bytes with the bytes at OFFSET replaced.
std::string patched(const std::string &image, long offset, const std::string &bytes)
{
  // As many bytes are replaced as are put in, so the file keeps its size and the other sections
  // stay at the offsets measured before.
  std::string copy = image;
  copy.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  return copy;
}

TEST_F(dwarf2_units_test, damaged_copies_of_prog_are_refused_with_the_header_and_form_errors)
{
  std::string original = dwarf2_fixture("dwarf2_prog");
  std::string image = read_file(original);
  section_place info = place_of(original, ".debug_info");
  section_place abbrev = place_of(original, ".debug_abbrev");
  section_place str = place_of(original, ".debug_str");
  ASSERT_GT(info.offset, 0);
  ASSERT_GT(abbrev.offset, 0);
  ASSERT_GT(str.offset, 0);
  // The unit DIE's first attribute is its producer, a .debug_str string.
  ASSERT_EQ(image.substr(static_cast<std::size_t>(abbrev.offset), 5),
            std::string("\x01\x11\x01\x25\x0e", 5));
  // The unit header takes 11 bytes: 4 for the length, 2 for the version, 4 for the abbreviation
  // offset and 1 for the address size. One byte of abbreviation code follows, so the producer's
  // string offset starts at byte 12. The casts keep bytes above 0x7f from being sign-extended.
  std::uint32_t producer = static_cast<unsigned char>(image[info.offset + 12]) |
                           static_cast<unsigned char>(image[info.offset + 13]) << 8;
  ASSERT_GT(producer, 0u);

  struct damage {
    const char *name;
    std::string image;
    std::string error;
  };
  // Each row damages one place: the header's abbreviation offset at byte 6, its length at byte 0,
  // the producer's string offset at byte 12, and the form of the first attribute, the fifth byte
  // of the abbreviations checked above.
  const damage cases[] = {
      {"bad_offset", patched(image, info.offset + 6, u32(0x12345)),
       "Dwarf Error: bad offset (0x12345) in compilation unit header (offset 0x0 + 6)"},
      {"bad_length", patched(image, info.offset, u32(0x7ffff0)),
       "Dwarf Error: bad length (0x7ffff0) in compilation unit header (offset 0x0 + 0)"},
      {"strp_outside", patched(image, info.offset + 12, u32(str.size + 0x100)),
       "DW_FORM_strp pointing outside of .debug_str section"},
      {"form_0x19", patched(image, abbrev.offset + 4, u8(0x19)),
       "Dwarf Error: Cannot handle DW_FORM_<unknown> in DWARF reader"},
  };
  for (const damage &d : cases) {
    SCOPED_TRACE(d.name);
    std::string path = dir.write(d.name, d.image);
    EXPECT_EQ(load(path), d.error + " [in module " + path + "]");
    EXPECT_EQ(object_files, nullptr);
    destroy_all_objfiles();
  }
}

TEST_F(dwarf2_units_test, a_program_without_abbreviations_is_no_dwarf_2_program)
{
  crafted_unit u;
  u.open();
  u.close();
  // The unit itself is sound; just the abbreviation section is left out. The load then succeeds
  // without symbols, so this counts as a program without DWARF 2 and not as a damaged one.
  u.b.with_abbrev = false;
  EXPECT_EQ(load_image(u.b.elf()), "");
  ASSERT_NE(object_files, nullptr);
  EXPECT_EQ(object_files->psymtabs, nullptr);
}

// Unit headers of every shape the scan distinguishes.
TEST_F(dwarf2_units_test, unit_headers_are_checked_in_order)
{
  crafted_unit sample;
  sample.open();
  sample.close();
  const std::uint32_t abbrev_size = static_cast<std::uint32_t>(sample.b.abbrev.size());
  // The length field does not count its own 4 bytes. The value is needed for the row that cuts the
  // unit short, where the message repeats the length the header states.
  const std::uint32_t length = static_cast<std::uint32_t>(sample.b.info.size()) - 4;
  char hex[2][16];
  std::snprintf(hex[0], sizeof hex[0], "%x", abbrev_size);
  std::snprintf(hex[1], sizeof hex[1], "%x", length);

  struct header_case {
    const char *name;
    std::size_t at;
    std::string bytes;  // empty: cut the unit off at AT
    std::string error;
  };
  // The edges are chosen closely. An abbreviation offset equal to the section's size is already
  // outside it, and a length of 3 cannot hold the 7 header bytes that follow the length field. In
  // the last row the length stays as it was and the section ends after 7 bytes.
  const header_case cases[] = {
      {"version_3", 4, u16(3),
       "Dwarf Error: wrong version in compilation unit header (is 3, should be 2)"},
      {"abbrev_offset_at_end", 6, u32(abbrev_size),
       std::string("Dwarf Error: bad offset (0x") + hex[0] +
           ") in compilation unit header (offset 0x0 + 6)"},
      {"length_past_the_section", 0, u32(0x1000),
       "Dwarf Error: bad length (0x1000) in compilation unit header (offset 0x0 + 0)"},
      {"length_shorter_than_the_header", 0, u32(3),
       "Dwarf Error: bad length (0x3) in compilation unit header (offset 0x0 + 0)"},
      {"address_size_3", 10, u8(3),
       "Dwarf Error: bad address size (3) in compilation unit header (offset 0x0 + 10)"},
      {"header_cut_short", 7, "",
       std::string("Dwarf Error: bad length (0x") + hex[1] +
           ") in compilation unit header (offset 0x0 + 0)"},
  };
  for (const header_case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the sound unit, so the damage of one row does not add
    // to that of the next.
    dwarf2_builder b = sample.b;
    if (c.bytes.empty())
      b.info.resize(c.at);
    else
      b.info.replace(c.at, c.bytes.size(), c.bytes);
    std::string path = dir.write(c.name, b.elf());
    EXPECT_EQ(load(path), c.error + " [in module " + path + "]");
    EXPECT_EQ(object_files, nullptr);
  }
}

// An abbreviation table cut off inside an entry stops the file.
TEST_F(dwarf2_units_test, abbreviations_past_their_section_are_an_error)
{
  crafted_unit u;
  u.b.add_abbrev(dw::tag_variable, false, {{dw::at_name, dw::form_string}});
  u.open();
  u.close();
  // The cut falls inside the last entry. No DIE of the unit uses that entry, and the load must
  // fail all the same, because the table is read as a whole.
  u.b.abbrev.resize(u.b.abbrev.size() - 4);  // the variable's attribute list
  std::string path = dir.write("abbrevs", u.b.elf());
  EXPECT_EQ(load(path), "Dwarf Error: abbreviation table at offset 0x0 runs past the end of "
                        ".debug_abbrev [in module " + path + "]");
  EXPECT_EQ(object_files, nullptr);
}

// A string of .debug_str that runs off the section's end, and an offset
// past it, are both refused once a DIE names them.
TEST_F(dwarf2_units_test, strp_texts_must_end_inside_the_string_section)
{
  for (bool past_the_end : {false, true}) {
    SCOPED_TRACE(past_the_end ? "past the end" : "no NUL");
    dwarf2_builder b;
    unsigned cu = b.add_abbrev(dw::tag_compile_unit, false, {{dw::at_name, dw::form_strp}});
    b.end_abbrevs();
    // The first NUL makes offset 0 an empty string. The text at offset 1 then runs to the end of
    // the section with no NUL behind it.
    b.str = std::string(1, '\0') + "unended";
    b.begin_unit();
    // Offset 1 lies inside the 8 bytes of the section but its text does not end there, while 0x40
    // lies beyond them. Both are expected to give the same message.
    b.die(cu, u32(past_the_end ? 0x40 : 1));
    b.end_unit();
    std::string path = dir.write("strp", b.elf());
    EXPECT_EQ(load(path),
              "DW_FORM_strp pointing outside of .debug_str section [in module " + path + "]");
    EXPECT_EQ(object_files, nullptr);
  }
}

// An initial length of all ones is followed by an 8-byte length, and the
// unit's offsets are 8 bytes wide.  An initial length of 0 also reads eight
// bytes at the same place; on a little-endian file their low half comes
// first, so the length read is 0, too short for the header.
TEST_F(dwarf2_units_test, sixty_four_bit_lengths_give_eight_byte_offsets)
{
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "0xffffffff" : "0");
    dwarf2_builder b;
    unsigned cu = b.add_abbrev(dw::tag_compile_unit, false,
                               {{dw::at_name, dw::form_strp}, {dw::at_language, dw::form_data1}});
    b.end_abbrevs();
    // The header and the DIE are put together by hand, since both the abbreviation offset and the
    // string reference are 8 bytes wide here. The body has 2 + 8 + 1 + 1 + 8 + 1 = 21 bytes, and
    // that is the length the escaped case states.
    std::string body = u16(2) + u64(0) + u8(4) + uleb(cu) + u64(b.string("wide.c")) +
                       u8(dw::lang_c89);
    if (escape)
      b.info = u32(0xffffffff) + u64(body.size()) + body;
    else
      b.info = u32(0) + u32(static_cast<std::uint32_t>(body.size())) + body;
    std::string path = dir.write(escape ? "escaped" : "zero", b.elf());
    if (escape) {
      ASSERT_EQ(load(path), "") << captured_err();
      ASSERT_NE(object_files, nullptr);
      EXPECT_NE(psymtab_named(object_files, "wide.c"), nullptr);
    } else {
      EXPECT_EQ(load(path), "Dwarf Error: bad length (0x0) in compilation unit header (offset "
                            "0x0 + 0) [in module " + path + "]");
    }
    destroy_all_objfiles();
  }
}

TEST_F(dwarf2_units_test, unit_names_and_languages)
{
  struct unit_case {
    unsigned dwarf_language;
    bool named;
    int language;
  };
  // The first column holds DWARF's language codes. Several versions of C and of C++ fall together,
  // and languages such as Pascal and Modula-2 read as unknown. The last row leaves out the name,
  // so its unit has to be found under an empty one.
  const unit_case cases[] = {
      {0x0001, true, language_c},     {0x000c, true, language_c},
      {0x001d, true, language_c},     {0x0004, true, language_cplus},
      {0x0021, true, language_cplus}, {0x0009, true, language_unknown},
      {0x000a, true, language_unknown}, {0x0002, false, language_c},
  };
  for (const unit_case &c : cases) {
    SCOPED_TRACE(c.dwarf_language);
    dwarf2_builder b;
    // An attribute cannot be left out of a single DIE; its abbreviation has to lack it. The
    // unnamed case therefore needs an abbreviation of its own, and the DIE below writes its values
    // to match.
    unsigned cu = c.named ? b.add_abbrev(dw::tag_compile_unit, true,
                                         {{dw::at_name, dw::form_string},
                                          {dw::at_language, dw::form_data2}})
                          : b.add_abbrev(dw::tag_compile_unit, true,
                                         {{dw::at_language, dw::form_data2}});
    unsigned var = b.add_global_variable_abbrev();
    b.end_abbrevs();
    b.begin_unit();
    b.die(cu, (c.named ? cstr("u.c") : std::string()) + u16(c.dwarf_language));
    b.global_variable(var, "v", 0x1010);
    b.end_children();
    b.end_unit();
    ASSERT_EQ(load_image(b.elf()), "") << captured_err();
    psymtab *p = psymtab_named(object_files, c.named ? "u.c" : "");
    ASSERT_NE(p, nullptr);
    std::vector<const psymbol *> globals = psymbols_of(p, true);
    ASSERT_EQ(globals.size(), 1u);
    EXPECT_EQ(globals[0]->value.address, 0x1010u);
    // A language without a record of its own reads as the unknown one.
    EXPECT_EQ(unit_language, c.language);
    // The lookup can give null for a language that has no record. The unit must then use the
    // record of id 0, so that later code always has one to work with.
    const language_definition *record = language_record_for_id(c.language);
    ASSERT_NE(unit_language_record, nullptr);
    EXPECT_EQ(unit_language_record, record != nullptr ? record : language_record_for_id(0));
    destroy_all_objfiles();
  }
}

// Two units whose abbreviations are one run without a closing 0: the
// second table read stops at its first repeated code.
TEST_F(dwarf2_units_test, units_sharing_one_abbreviation_table)
{
  dwarf2_builder b;
  unsigned cu = b.add_abbrev(dw::tag_compile_unit, true, {{dw::at_name, dw::form_string}});
  unsigned fn = b.add_function_abbrev();
  // The third code repeats the first: a second table starting here
  // would stop after it.
  b.abbrev += uleb(cu) + uleb(dw::tag_variable) + u8(0) + uleb(0) + uleb(0);
  for (const char *name : {"one.c", "two.c"}) {
    b.begin_unit();
    b.die(cu, cstr(name));
    // The letter keeps the two functions apart in name and address: 'o' is 0x6f and 't' is 0x74,
    // so they start at 0x106f and 0x1074. The check below repeats the sum.
    b.die(fn, cstr(std::string("f_") + name[0]) + u8(1) + u32(0x1000 + name[0]) +
                  u32(0x1008 + name[0]));
    b.end_children();
    b.end_unit();
  }
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();
  for (const char *name : {"one.c", "two.c"}) {
    psymtab *p = psymtab_named(object_files, name);
    ASSERT_NE(p, nullptr) << name;
    // Exactly one global symbol shows that the variable abbreviation at the end of the run did not
    // replace the unit's own code and that the function was still read with the right one.
    ASSERT_EQ(psymbols_of(p, true).size(), 1u) << name;
    EXPECT_EQ(psymbols_of(p, true)[0]->value.address, 0x1000u + name[0]);
  }
}

TEST_F(dwarf2_units_test, a_second_read_in_warns_and_changes_nothing)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_prog"));
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "prog.c");
  ASSERT_NE(p, nullptr);
  symtab *st = expand(file, "prog.c");
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(p->readin);
  clear_captured();
  // The reader's function is called directly, so that nothing in between can notice that the table
  // is already read in and skip the call.
  dwarf2_expand_partial_symtab(p);
  EXPECT_EQ(warnings(), std::vector<std::string>{"bug: psymtab for prog.c is already read in."});
  // The full table must be the very same object. Reading the unit again would leave two tables for
  // one file and make pointers to the first one stale.
  EXPECT_EQ(p->symtab, st);
}

TEST_F(dwarf2_units_test, verbose_read_in_announces_the_unit)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf2_prog"));
  ASSERT_NE(file, nullptr);
  info_verbose = 1;
  // The load may have written output of its own. Clearing it lets the next check compare the whole
  // text, start and finish of the message included.
  clear_captured();
  ASSERT_NE(expand(file, "prog.c"), nullptr);
  EXPECT_EQ(captured_out(), "Reading in symbols for prog.c...done.\n");
}

// Loading the main program selects the language of the file that holds
// its main function, and that language is then the one expected: nothing
// announces it as a change.
TEST_F(dwarf2_units_test, the_main_programs_language_becomes_the_expected_one)
{
  // Both the active and the last announced language start as unknown. A load that did nothing
  // would leave them equal too, so the test also checks that the active one has become C.
  select_language_by_id(language_unknown);
  last_announced_language = active_language;
  std::string path = dwarf2_fixture("dwarf2_prog");
  EXPECT_EQ(catch_kind([&] { load_main_symbol_file(path.c_str(), 0); }), 0) << last_error();
  EXPECT_EQ(active_language->id, language_c);
  EXPECT_EQ(last_announced_language, active_language);
}

}  // namespace
