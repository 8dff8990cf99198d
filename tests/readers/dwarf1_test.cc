// The DWARF 1 reader: the hand-written program d1 (its partial symbols,
// functions, variables, types and line rows against llvm-nm and the bytes
// llvm-objdump shows of its sections), the writer that reproduces those
// sections, DWARF 2 winning over DWARF 1, and crafted units for the type
// readers, the DIE walk and damaged input, each followed by a load that
// still works.

#include "readers/dwarf1.h"
#include "readers/dwarf1_writer.h"
#include "readers/dwarf2_test_support.h"

#include "symtab/buildsym.h"

#include <filesystem>
#include <map>
#include "common/test_regex.h"
#include <sstream>

namespace {

using namespace dwarf1;

// The bytes of SECTION of FILE as llvm-objdump -s shows them.
std::string objdump_bytes(const std::string &file, const std::string &section)
{
  // Returns the section's bytes in file order, or an empty string when no output line looks like a
  // data row, so callers check the size before they index into it.
  std::string bytes;
  // A data row is one space, the address, then one to four groups of hex digits, each ending in a
  // single space. The text column follows two spaces, and no group can begin with a space, so its
  // characters are not taken for data even when they look like hex digits.
  std::regex row(R"(^ [0-9a-f]{4,} ((?:[0-9a-f]{2,8} ){1,4}))");
  for (const std::string &line : output_lines("llvm-objdump -s -j " + section + " " + file)) {
    std::smatch m;
    if (!std::regex_search(line, m, row))
      continue;
    std::istringstream words(m[1].str());
    // Digits are taken two at a time in the order shown: the word "0c000000" gives the bytes 0c 00
    // 00 00. No swapping is done here; le32 interprets the order.
    for (std::string word; words >> word;)
      for (std::size_t i = 0; i + 1 < word.size(); i += 2)
        bytes += static_cast<char>(std::stoul(word.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Reads a little-endian 32-bit word without a bounds check, so at + 4 must not exceed the size of
// the string.
std::uint32_t le32(const std::string &bytes, std::size_t at)
{
  // The step through unsigned char prevents sign extension. A plain char holding 0xfc may be
  // negative and would widen to 0xfffffffc, spilling ones over the bytes it is combined with.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Fixture that builds DWARF 1 images in memory with the writer, loads them through the DWARF 2
// fixture's helpers, and looks up the resulting symbols and warnings.
class dwarf1_test : public dwarf2_test {
protected:
  std::string d1 = dwarf2_fixture("dwarf1_d1");

  // A unit "t.c" over [0x1000, 0x1100) whose children CHILDREN writes.
  static std::string unit_image(const std::function<void(writer &)> &children,
                                const std::string &producer = "")
  {
    // No at_stmt_list is written, so nothing in this unit points at the line table added at the
    // end. Tests that need the table followed use unit_with_line_length or d1.
    writer w;
    w.begin(tag_compile_unit);
    // The sibling reference has to be reserved before the children exist. The returned position is
    // kept so that patch can fill it in once the end of the unit is known.
    std::size_t sibling = w.sibling();
    w.string(at_name, "t.c");
    w.data4(at_language, lang_c89);
    w.addr(at_low_pc, 0x1000);
    w.addr(at_high_pc, 0x1100);
    if (!producer.empty())
      w.string(at_producer, producer);
    w.end();
    children(w);
    // The null entry closes the list of children. It has to be written before the patch, because
    // the unit's sibling is the offset just after it.
    w.null_entry();
    w.patch(sibling, w.here());
    w.line_table(0x1000, {{1, 0, 0}});
    return w.elf();
  }
  // TYPE writes the type attribute, so the same helper serves fundamental, modified and
  // user-defined types. The default address lies outside the unit's code range.
  static void variable(writer &w, const std::string &name,
                       const std::function<void(writer &)> &type, std::uint32_t address = 0x2000)
  {
    w.begin(tag_global_variable);
    w.string(at_name, name);
    type(w);
    // The atom list also carries negative operands such as -4, so the address is passed as a
    // signed value with the same 32 bits.
    w.block2(at_location, location({{op_addr, static_cast<std::int32_t>(address)}}));
    w.end();
  }

  // Returns the expanded "t.c" of the object file at the head of the list, or null when none was
  // loaded. A failed load is recorded without stopping the test, so callers assert that the result
  // is not null before using it.
  symtab *load_and_expand(const std::string &image, const std::string &name = "crafted")
  {
    EXPECT_EQ(load_image(image, name), "");
    if (object_files == nullptr)
      return nullptr;
    return expand(object_files, "t.c");
  }

  // Searches the first two blocks of the symtab in turn, so file-scope statics are found as well
  // as globals. The enumerator E1 of d1, static among the partial symbols, is looked up this way
  // too. A hit does not tell which of the two blocks held the name.
  static symbol *global_named(const symtab *st, const std::string &name,
                              int name_space = var_namespace)
  {
    for (int i = 0; i < 2; i++)
      if (symbol *s = symbol_in(st->blockvector->blocks[i], name, name_space))
        return s;
    return nullptr;
  }

  // The pattern has to match a whole warning, not a part of it; patterns that leave out the "DIE @
  // ..." prefix therefore start with ".*".
  bool warned_matching(const std::string &pattern)
  {
    std::regex re(pattern);
    for (const std::string &w : warnings())
      if (std::regex_match(w, re))
        return true;
    return false;
  }
};

TEST_F(dwarf1_test, d1_indexes_its_unit_with_its_partial_symbols)
{
  auto nm = nm_values(d1);
  objfile *file = load_ok(d1);
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "d1.c");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->next, nullptr);
  EXPECT_EQ(p->textlow, nm["f"]);
  // The unit ends where main does, and main is 10 bytes long.
  EXPECT_EQ(p->texthigh, nm["main"] + 10);
  // Keying by name makes the comparison independent of the order in which the partial symbols are
  // stored.
  std::map<std::string, std::pair<int, core_addr>> globals, statics;
  for (const psymbol *s : psymbols_of(p, true))
    globals[s->name] = {s->aclass, s->value.address};
  for (const psymbol *s : psymbols_of(p, false))
    statics[s->name] = {s->aclass, s->value.address};
  // Functions carry their address already at this stage, while variables are indexed with address
  // 0. Their real addresses appear after the full read-in, which the next test checks against nm.
  EXPECT_EQ(globals, (std::map<std::string, std::pair<int, core_addr>>{
                         {"main", {loc_block, nm["main"]}},
                         {"g", {loc_static, 0}},
                         {"s1", {loc_static, 0}},
                         {"arr", {loc_static, 0}}}));
  // Enumerators are indexed by name with value 0 as well: E1 shows 0 here but 1 once the unit is
  // expanded.
  EXPECT_EQ(statics, (std::map<std::string, std::pair<int, core_addr>>{
                         {"f", {loc_block, nm["f"]}},
                         {"s", {loc_typedef, 0}},
                         {"e", {loc_typedef, 0}},
                         {"E0", {loc_const, 0}},
                         {"E1", {loc_const, 0}}}));
}

TEST_F(dwarf1_test, d1_reads_in_its_functions_variables_types_and_lines)
{
  auto nm = nm_values(d1);
  objfile *file = load_ok(d1);
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "d1.c");
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->debugformat, "DWARF 1");
  EXPECT_EQ(st->language, language_c);
  // The unit's at_comp_dir is "host:/src/d1"; the part up to the colon is dropped.
  EXPECT_STREQ(st->dirname, "/src/d1");

  block *f = function_block(st, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, nm["f"]);
  // The two functions are adjacent: f is 18 bytes long and main starts right behind it.
  EXPECT_EQ(f->end, nm["main"]);
  symbol *local = symbol_in(f, "local");
  ASSERT_NE(local, nullptr);
  // The location is basereg 5, const -4, add, which becomes a register plus an offset. The offset
  // is held in an unsigned address field, hence the cast back to a signed 32-bit value before
  // comparing.
  EXPECT_EQ(local->aclass, loc_basereg);
  EXPECT_EQ(local->aux_value.basereg, 5);
  EXPECT_EQ(static_cast<std::int32_t>(local->value.address), -4);
  ASSERT_NE(function_block(st, "main"), nullptr);

  symbol *g = global_named(st, "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->aclass, loc_static);
  EXPECT_EQ(g->value.address, nm["g"]);
  EXPECT_EQ(type_code(g->type), TYPE_CODE_INT);

  symbol *s1 = global_named(st, "s1");
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->value.address, nm["s1"]);
  type *s = s1->type;
  ASSERT_EQ(type_code(s), TYPE_CODE_STRUCT);
  EXPECT_STREQ(s->core->tagname, "s");
  EXPECT_EQ(s->length, 12u);
  ASSERT_EQ(type_nfields(s), 3);
  EXPECT_STREQ(type_field_at(s, 0).name, "a");
  EXPECT_EQ(type_field_at(s, 0).bitpos, 0);
  EXPECT_STREQ(type_field_at(s, 1).name, "p");
  // Member offsets are given in bytes and stored in bits: offset 4 becomes 32.
  EXPECT_EQ(type_field_at(s, 1).bitpos, 32);
  type *p = type_field_at(s, 1).field_type;
  EXPECT_EQ(type_code(p), TYPE_CODE_PTR);
  EXPECT_EQ(p->length, 4u);
  EXPECT_EQ(type_code(type_target(p)), TYPE_CODE_INT);
  EXPECT_EQ(type_target(p)->length, 1u);
  EXPECT_STREQ(type_field_at(s, 2).name, "f");
  // The field lies in the 4-byte unit at offset 8, with at_bit_offset 29 counted from the most
  // significant bit and a size of 3. On this little-endian target that gives 64 + 32 - 29 - 3 =
  // 64.
  EXPECT_EQ(type_field_at(s, 2).bitpos, 64);
  EXPECT_EQ(type_field_at(s, 2).bitsize, 3u);
  ASSERT_NE(global_named(st, "s", struct_namespace), nullptr);

  symbol *arr = global_named(st, "arr");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->value.address, nm["arr"]);
  ASSERT_EQ(type_code(arr->type), TYPE_CODE_ARRAY);
  // Four elements, 0 to 3, of 4 bytes each.
  EXPECT_EQ(arr->type->length, 16u);
  // Starting from -1 shows whether the bounds were really set, since 0 is a valid result.
  std::int64_t low = -1, high = -1;
  ASSERT_GE(discrete_bounds(type_field_at(arr->type, 0).field_type, &low, &high), 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 3);

  symbol *e1 = global_named(st, "E1");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->aclass, loc_const);
  EXPECT_EQ(e1->value.ivalue, 1);
  type *e = e1->type;
  ASSERT_EQ(type_code(e), TYPE_CODE_ENUM);
  ASSERT_EQ(type_nfields(e), 2);
  // The element list in the section names E1 before E0; the reader reverses it, so the fields come
  // out in ascending order.
  EXPECT_STREQ(type_field_at(e, 0).name, "E0");
  EXPECT_STREQ(type_field_at(e, 1).name, "E1");
  EXPECT_TRUE(type_unsigned(e));

  // The rows are those of .line as llvm-objdump shows its bytes.
  std::string line = objdump_bytes(d1, ".line");
  ASSERT_GE(line.size(), 8u);
  // The table starts with two words: its length, which includes these 8 bytes, and the base
  // address that the rows' offsets are added to.
  std::uint32_t base = le32(line, 4);
  std::vector<std::pair<int, core_addr>> expected, got;
  for (std::size_t at = 8; at + 10 <= le32(line, 0); at += 10)
    if (le32(line, at) != 0)
      expected.push_back({static_cast<int>(le32(line, at)), base + le32(line, at + 6)});
  ASSERT_EQ(expected.size(), 7u);
  ASSERT_NE(st->linetable, nullptr);
  for (int i = 0; i < st->linetable->nitems; i++)
    if (st->linetable->item[i].line != 0)
      got.push_back({st->linetable->item[i].line, st->linetable->item[i].pc});
  EXPECT_EQ(got, expected);
}

TEST_F(dwarf1_test, verbose_read_in_counts_the_dies_and_a_second_warns)
{
  objfile *file = load_ok(d1);
  ASSERT_NE(file, nullptr);
  // Turned on after the load, because the captured output is compared as a whole below and should
  // hold the messages of the read-in.
  info_verbose = 1;
  psymtab *p = psymtab_named(file, "d1.c");
  ASSERT_NE(p, nullptr);
  catch_kind([&] { full_symtab_of_psymtab(p); });
  // The 13 are the unit, two functions, one local, three variables, the structure with its three
  // members, the enumeration and the array. The three null entries are not counted.
  EXPECT_EQ(captured_out(), "Reading in symbols for d1.c...13 DIE's, sorting...done.\n");
  // Calls the reader directly on a psymtab that is already read in, which must produce a warning.
  dwarf1_expand_partial_symtab(p);
  EXPECT_TRUE(warned("psymtab for d1.c already read in.  Shouldn't happen."));
}

TEST_F(dwarf1_test, a_program_with_dwarf_2_reads_no_dwarf_1)
{
  objfile *file = load_ok(dwarf2_fixture("dwarf1_with_dwarf2"));
  ASSERT_NE(file, nullptr);
  std::vector<std::string> names;
  for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
    names.push_back(std::filesystem::path(p->filename).filename().string());
  // Comparing the whole list proves both halves: the DWARF 2 unit is there, and no DWARF 1 unit
  // was added beside it.
  EXPECT_EQ(names, std::vector<std::string>{"extra.c"});
}

// The writer makes d1.s's sections byte for byte, given where the linker
// put the code and data.
TEST_F(dwarf1_test, the_writer_reproduces_the_sections_of_d1)
{
  auto nm = nm_values(d1);
  std::uint32_t f = nm["f"], main = nm["main"];
  // Attributes must be written in exactly the order the section has them, since the result is
  // compared as raw bytes. Reordering two calls would leave the meaning alone and still fail the
  // test.
  writer w;
  w.begin(tag_compile_unit);
  std::size_t unit_sibling = w.sibling();
  w.string(at_name, "d1.c");
  w.data4(at_language, lang_c89);
  w.addr(at_low_pc, f);
  w.addr(at_high_pc, main + 10);
  w.data4(at_stmt_list, 0);
  w.string(at_producer, "hand-written DWARF 1");
  w.string(at_comp_dir, "host:/src/d1");
  w.end();
  w.begin(tag_subroutine);
  std::size_t f_sibling = w.sibling();
  w.string(at_name, "f");
  w.data2(at_fund_type, fund_integer);
  w.string(at_prototyped, "");
  w.addr(at_low_pc, f);
  w.addr(at_high_pc, f + 18);
  w.end();
  w.begin(tag_local_variable);
  w.string(at_name, "local");
  w.data2(at_fund_type, fund_integer);
  w.block2(at_location, location({{op_basereg, 5}, {op_const, -4}, {op_add, 0}}));
  w.end();
  w.null_entry();
  w.patch(f_sibling, w.here());
  w.begin(tag_global_subroutine);
  std::size_t main_sibling = w.sibling();
  w.string(at_name, "main");
  w.data2(at_fund_type, fund_integer);
  w.string(at_prototyped, "");
  w.addr(at_low_pc, main);
  w.addr(at_high_pc, main + 10);
  w.end();
  // main has no children, so there is no null entry to write and its sibling is simply the next
  // DIE.
  w.patch(main_sibling, w.here());
  variable(w, "g", [](writer &v) { v.data2(at_fund_type, fund_integer); }, nm["g"]);
  // begin returns the offset of the new DIE, which s1 later uses as the target of its type
  // reference.
  std::uint32_t s_at = w.begin(tag_structure_type);
  std::size_t s_sibling = w.sibling();
  w.string(at_name, "s");
  w.data4(at_byte_size, 12);
  w.end();
  auto member = [&](const std::string &name, const std::function<void()> &type, int offset) {
    w.begin(tag_member);
    w.string(at_name, name);
    type();
    w.block2(at_location, location({{op_const, offset}}));
    w.end();
  };
  member("a", [&] { w.data2(at_fund_type, fund_integer); }, 0);
  // The block holds the modifiers first, one byte each, and then the 2-byte fundamental type they
  // apply to: pointer to char.
  member("p", [&] { w.block2(at_mod_fund_type, u8(mod_pointer_to) + u16(fund_char)); }, 4);
  member("f", [&] {
    w.data2(at_fund_type, fund_unsigned_integer);
    w.data4(at_byte_size, 4);
    w.data2(at_bit_offset, 29);
    w.data4(at_bit_size, 3);
  }, 8);
  w.null_entry();
  w.patch(s_sibling, w.here());
  variable(w, "s1", [&](writer &v) { v.ref(at_user_def_type, s_at); }, nm["s1"]);
  w.begin(tag_enumeration_type);
  w.string(at_name, "e");
  w.data4(at_byte_size, 4);
  w.block2(at_element_list, u32(1) + cstr("E1") + u32(0) + cstr("E0"));
  w.end();
  std::uint32_t array_at = w.begin(tag_array_type);
  // One dimension followed by the element type: a format byte, the index type, the low bound 0 and
  // the high bound 3, then fmt_et and an ordinary type attribute for the elements.
  w.block2(at_subscr_data, u8(fmt_ft_c_c) + u16(fund_integer) + u32(0) + u32(3) + u8(fmt_et) +
                               u16(at_fund_type) + u16(fund_integer));
  w.end();
  variable(w, "arr", [&](writer &v) { v.ref(at_user_def_type, array_at); }, nm["arr"]);
  w.null_entry();
  w.patch(unit_sibling, w.here());
  w.line_table(f, {{9, 0xffff, 0},
                   {10, 0xffff, 6},
                   {11, 0xffff, 13},
                   {12, 0xffff, 16},
                   {15, 0xffff, main - f},
                   {16, 0xffff, main - f + 3},
                   {17, 0xffff, main - f + 8},
                   {0, 0xffff, main - f + 10}});
  EXPECT_EQ(w.debug, objdump_bytes(d1, ".debug"));
  EXPECT_EQ(w.line, objdump_bytes(d1, ".line"));
}

TEST_F(dwarf1_test, modifiers_apply_from_the_last_and_const_is_ignored)
{
  symtab *st = load_and_expand(unit_image([](writer &w) {
    variable(w, "p", [](writer &v) {
      // The modifier nearest the fundamental type applies first: const to int, which is dropped
      // with a complaint, then pointer to the result. The type is therefore a plain pointer to
      // int.
      v.block2(at_mod_fund_type, u8(mod_pointer_to) + u8(mod_const) + u16(fund_integer));
    });
  }));
  ASSERT_NE(st, nullptr);
  symbol *p = global_named(st, "p");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(type_code(p->type), TYPE_CODE_PTR);
  EXPECT_EQ(type_code(type_target(p->type)), TYPE_CODE_INT);
  EXPECT_TRUE(warned_matching(R"(DIE @ 0x[0-9a-f]+ "p", type modifier 'const' ignored)"));
}

TEST_F(dwarf1_test, enumerators_come_in_the_reverse_of_the_list)
{
  symtab *st = load_and_expand(unit_image([](writer &w) {
    w.begin(tag_enumeration_type);
    w.string(at_name, "two");
    w.data4(at_byte_size, 4);
    // Listed as b = 2, a = 1, so the fields must come out as a, then b. An enumerator's value is
    // kept in the field's bitpos, which is why field 0 has bitpos 1 below.
    w.block2(at_element_list, u32(2) + cstr("b") + u32(1) + cstr("a"));
    w.end();
    w.begin(tag_enumeration_type);
    w.string(at_name, "minus");
    w.data4(at_byte_size, 4);
    w.block2(at_element_list, u32(static_cast<std::uint32_t>(-4)) + cstr("m"));
    w.end();
  }));
  ASSERT_NE(st, nullptr);
  symbol *a = global_named(st, "a");
  ASSERT_NE(a, nullptr);
  type *t = a->type;
  ASSERT_EQ(type_nfields(t), 2);
  EXPECT_STREQ(type_field_at(t, 0).name, "a");
  EXPECT_EQ(type_field_at(t, 0).bitpos, 1);
  EXPECT_STREQ(type_field_at(t, 1).name, "b");
  // A 4-byte value is the host's long: signed.
  symbol *m = global_named(st, "m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->value.ivalue, -4);
  // The negative enumerator keeps the type from being marked unsigned, unlike the enumeration e of
  // d1, whose values are 0 and 1.
  EXPECT_FALSE(type_unsigned(m->type));
}

TEST_F(dwarf1_test, user_types_forward_references_stubs_and_late_pointers)
{
  symtab *st = load_and_expand(unit_image([](writer &w) {
    // v refers forward to the structure, q forward to a pointer DIE.
    std::size_t v_type = 0, q_type = 0;
    w.begin(tag_global_variable);
    w.string(at_name, "v");
    // The reference is written by hand because its target does not exist yet: the attribute code,
    // then four zero bytes whose position is remembered for the patch.
    w.debug += u16(at_user_def_type);
    v_type = w.debug.size();
    w.debug += u32(0);
    w.block2(at_location, location({{op_addr, 0x2000}}));
    w.end();
    w.begin(tag_global_variable);
    w.string(at_name, "q");
    w.debug += u16(at_user_def_type);
    q_type = w.debug.size();
    w.debug += u32(0);
    w.block2(at_location, location({{op_addr, 0x2004}}));
    w.end();
    // begin returns the structure's offset, and patch stores it in v's reference, which is already
    // written.
    w.patch(v_type, w.begin(tag_structure_type));
    std::size_t sibling = w.sibling();
    w.string(at_name, "later");
    w.data4(at_byte_size, 4);
    w.end();
    w.begin(tag_member);
    w.string(at_name, "x");
    w.data2(at_fund_type, fund_integer);
    w.block2(at_location, location({{op_const, 0}}));
    w.end();
    w.null_entry();
    w.patch(sibling, w.here());
    w.patch(q_type, w.begin(tag_pointer_type));
    w.data2(at_fund_type, fund_integer);
    w.end();
    // A structure without members is a stub and makes no symbol.
    w.begin(tag_structure_type);
    w.string(at_name, "empty");
    w.data4(at_byte_size, 0);
    w.end();
  }));
  ASSERT_NE(st, nullptr);
  symbol *v = global_named(st, "v");
  symbol *later = global_named(st, "later", struct_namespace);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(later, nullptr);
  // The pointers themselves are compared: the forward reference and the structure's own DIE have
  // to end up sharing one type object, or v would keep an incomplete copy.
  EXPECT_EQ(v->type, later->type);
  EXPECT_EQ(type_code(v->type), TYPE_CODE_STRUCT);
  EXPECT_EQ(type_nfields(v->type), 1);
  symbol *q = global_named(st, "q");
  ASSERT_NE(q, nullptr);
  // q is met before the pointer DIE it refers to, so the type it was given must still turn out as
  // the finished pointer to int.
  EXPECT_EQ(type_code(q->type), TYPE_CODE_PTR);
  EXPECT_EQ(q->type->length, 4u);
  EXPECT_EQ(type_code(type_target(q->type)), TYPE_CODE_INT);
  EXPECT_EQ(global_named(st, "empty", struct_namespace), nullptr);
}

TEST_F(dwarf1_test, subscript_formats_not_handled_give_an_int_array_over_zero)
{
  symtab *st = load_and_expand(unit_image([](writer &w) {
    std::uint32_t array_at = w.begin(tag_array_type);
    // The block describes bounds 0 to 3, but with format 1 they are not decoded. The array falls
    // back to the bounds 0 to 0 checked below.
    w.block2(at_subscr_data, u8(1) + u16(fund_integer) + u32(0) + u32(3));
    w.end();
    variable(w, "a1", [&](writer &v) { v.ref(at_user_def_type, array_at); });
  }));
  ASSERT_NE(st, nullptr);
  symbol *a1 = global_named(st, "a1");
  ASSERT_NE(a1, nullptr);
  ASSERT_EQ(type_code(a1->type), TYPE_CODE_ARRAY);
  std::int64_t low = -1, high = -1;
  discrete_bounds(type_field_at(a1->type, 0).field_type, &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(
      warned_matching(R"(DIE @ 0x[0-9a-f]+ "", array subscript format 0x1 not handled yet)"));
}

TEST_F(dwarf1_test, padding_nested_units_and_a_die_past_the_section)
{
  symtab *st = load_and_expand(unit_image([](writer &w) {
    // Padding must be stepped over without ending the walk; the variable written after it has to
    // be found.
    w.padding(4);
    w.padding(5);
    variable(w, "before", [](writer &v) { v.data2(at_fund_type, fund_integer); });
    // A unit inside the outer one's extent: read as part of it.
    w.begin(tag_compile_unit);
    w.string(at_name, "inner.c");
    w.end();
    variable(w, "inner", [](writer &v) { v.data2(at_fund_type, fund_integer); });
  }));
  ASSERT_NE(st, nullptr);
  EXPECT_NE(global_named(st, "before"), nullptr);
  EXPECT_NE(global_named(st, "inner"), nullptr);
  // The inner unit gets no psymtab of its own, as its variable already belongs to t.c.
  EXPECT_EQ(psymtab_named(object_files, "inner.c"), nullptr);

  // A DIE whose length runs past the unit ends the walk.
  st = load_and_expand(unit_image([](writer &w) {
    variable(w, "kept", [](writer &v) { v.data2(at_fund_type, fund_integer); });
    // The length 0x1000 is the 4096 bytes of the complaint. The next DIE is located through this
    // length, so once it is rejected "lost" cannot be reached, while "kept" was read before it.
    w.debug += u32(0x1000) + u16(tag_global_variable);
    variable(w, "lost", [](writer &v) { v.data2(at_fund_type, fund_integer); });
  }), "past_end");
  ASSERT_NE(st, nullptr);
  EXPECT_NE(global_named(st, "kept"), nullptr);
  EXPECT_EQ(global_named(st, "lost"), nullptr);
  EXPECT_TRUE(warned_matching(R"(DIE @ 0x[0-9a-f]+ "", malformed DIE, bad length \(4096 bytes\))"));
}

TEST_F(dwarf1_test, a_static_local_moves_with_its_objfile)
{
  std::string path = dir.write("relocated", unit_image([](writer &w) {
    w.begin(tag_global_subroutine);
    std::size_t sibling = w.sibling();
    w.string(at_name, "fn");
    w.addr(at_low_pc, 0x1000);
    w.addr(at_high_pc, 0x1010);
    w.end();
    w.begin(tag_local_variable);
    w.string(at_name, "counter");
    w.data2(at_fund_type, fund_integer);
    w.block2(at_location, location({{op_addr, 0x3000}}));
    w.end();
    w.null_entry();
    w.patch(sibling, w.here());
  }));
  core_addr offsets[16];
  // The same offset goes into all the slots, so the result does not depend on which section the
  // variable is assigned to.
  for (core_addr &o : offsets)
    o = 0x10000;
  int kind = catch_kind([&] { load_symbol_file_at(path.c_str(), 0, nullptr, offsets, 16, 1, 0); });
  ASSERT_EQ(kind, 0) << last_error();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  block *fn = function_block(st, "fn");
  ASSERT_NE(fn, nullptr);
  symbol *counter = symbol_in(fn, "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->aclass, loc_static);
  // 0x3000 from the location plus the offset 0x10000. A static inside a function has to be moved
  // just like one at file scope.
  EXPECT_EQ(counter->value.address, 0x13000u);
}

TEST_F(dwarf1_test, the_producer_marks_the_compiler)
{
  const std::pair<const char *, int> cases[] = {
      {"ZUB C 2.7", 2}, {"ZUB C 3.0", 1}, {"ZUB C++ 2.7", 1}, {"other", 0}};
  for (auto [producer, flag] : cases) {
    SCOPED_TRACE(producer);
    // 9 is none of the expected results, so a call that left the flag untouched would fail, even
    // in the case that expects 0.
    compiled_by_jov = 9;
    dwarf1_note_producer(producer);
    EXPECT_EQ(compiled_by_jov, flag);
  }
}

// One row of the table of damaged inputs. The image is a function, so it is built inside the loop,
// where the trace already names the case.
struct damaged_case {
  const char *what;
  std::function<std::string()> image;
  // A complaint that must come, as a pattern; "" for none asked for.
  const char *complaint;
};

// A unit with a statement list whose table claims LENGTH bytes.
std::string unit_with_line_length(std::uint32_t length)
{
  // Unlike unit_image, this unit has an at_stmt_list, so the reader goes on to the table whose
  // length is falsified. The real table is 18 bytes: the 8-byte header and one row.
  writer w;
  w.begin(tag_compile_unit);
  std::size_t sibling = w.sibling();
  w.string(at_name, "t.c");
  w.addr(at_low_pc, 0x1000);
  w.addr(at_high_pc, 0x1100);
  w.data4(at_stmt_list, 0);
  w.end();
  w.null_entry();
  w.patch(sibling, w.here());
  w.line_table(0x1000, {{1, 0, 0}}, length);
  return w.elf();
}

TEST_F(dwarf1_test, damaged_units_are_read_with_complaints_and_the_next_load_works)
{
  // Sets the sections directly, for damage that the writer's begin and end would not produce. The
  // default line table is a bare header: length 8, base 0x1000, no rows.
  auto raw = [](const std::string &debug, const std::string &line = u32(8) + u32(0x1000)) {
    writer w;
    w.debug = debug;
    w.line = line;
    return w.elf();
  };
  // Lengths 0 and 3 are smaller than the length field itself. A walk that advanced by them would
  // stand still or land inside the same DIE, so they have to be refused.
  const std::vector<damaged_case> cases = {
      {"a DIE of length 0", [&] { return raw(u32(0)); }, R"(.*malformed DIE, bad length \(0 bytes\))"},
      {"a DIE of length 3", [&] { return raw(u32(3) + u32(0)); },
       R"(.*malformed DIE, bad length \(3 bytes\))"},
      {"a DIE past the section", [&] { return raw(u32(0x100) + u16(tag_compile_unit)); },
       R"(.*malformed DIE, bad length \(256 bytes\))"},
      {"a block2 past its DIE",
       [] {
         return unit_image([](writer &w) {
           w.begin(tag_global_variable);
           w.string(at_name, "b");
           // The block claims 0x400 bytes, but one byte follows before the DIE ends. The name
           // comes first, so the complaint can still show "b".
           w.debug += u16(at_location) + u16(0x400) + u8(op_addr);
           w.end();
         });
       },
       R"(DIE @ 0x[0-9a-f]+ "b", attribute 0x23 runs past the end of the DIE, skipped remaining attributes)"},
      {"a name without its NUL",
       [] {
         return unit_image([](writer &w) {
           w.begin(tag_global_variable);
           // The string has no terminator within its DIE, so the search for one must stop at the
           // DIE's end and not run on into the next entry.
           w.debug += u16(at_name) + "abc";
           w.end();
         });
       },
       R"(.*attribute 0x38 runs past the end of the DIE.*)"},
      {"a backward sibling",
       [] {
         return unit_image([](writer &w) {
           w.begin(tag_global_subroutine);
           // Offset 8 lies inside the unit's own first DIE, before this one. Following it would
           // lead the walk back over entries it has already passed.
           w.ref(at_sibling, 8);
           w.string(at_name, "back");
           w.addr(at_low_pc, 0x1000);
           w.addr(at_high_pc, 0x1004);
           w.end();
         });
       },
       R"(DIE @ 0x[0-9a-f]+ "back", reference to DIE \(0x8\) outside compilation unit)"},
      {"an outside sibling",
       [] {
         return unit_image([](writer &w) {
           w.begin(tag_global_subroutine);
           // The opposite extreme: a reference far beyond the end of the section.
           w.ref(at_sibling, 0x7fffffff);
           w.string(at_name, "out");
           w.addr(at_low_pc, 0x1000);
           w.addr(at_high_pc, 0x1004);
           w.end();
         });
       },
       R"(DIE @ 0x[0-9a-f]+ "out", reference to DIE \(0x7fffffff\) outside compilation unit)"},
      {"a modifier block of one byte",
       [] {
         return unit_image([](writer &w) {
           // One modifier byte leaves no room for the 2-byte fundamental type that has to close
           // the block.
           variable(w, "m", [](writer &v) { v.block2(at_mod_fund_type, u8(mod_pointer_to)); });
         });
       },
       R"(DIE @ 0x[0-9a-f]+ "m", botched modified type decoding \(mtype 0x63\))"},
      {"70 location atoms",
       [] {
         return unit_image([](writer &w) {
           w.begin(tag_local_variable);
           w.string(at_name, "deep");
           w.data2(at_fund_type, fund_integer);
           std::string atoms;
           // Each atom pushes a constant and none takes one off, so the expression needs 70 stack
           // entries at once, more than the evaluator accepts.
           for (int i = 0; i < 70; i++)
             atoms += location({{op_const, i}});
           w.block2(at_location, atoms);
           w.end();
         });
       },
       R"(DIE @ 0x[0-9a-f]+ "deep", location expression too complex)"},
      {"a .line length of 2^31", [&] { return unit_with_line_length(0x80000000); }, ""},
      {"a .line length past the section", [&] { return unit_with_line_length(0x400); }, ""},
  };
  for (const damaged_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The error text is not checked, as an image may be refused outright or load with complaints.
    // Either outcome is accepted as long as the expected complaint comes.
    std::string error = load_image(c.image(), "damaged");
    if (error.empty() && object_files != nullptr)
      for (psymtab *p = object_files->psymtabs; p != nullptr; p = p->next)
        catch_kind([&] { full_symtab_of_psymtab(p); });
    if (*c.complaint != '\0') {
      EXPECT_TRUE(warned_matching(c.complaint)) << captured_err();
    }
    // The debugger goes on: the next program loads and reads in.
    EXPECT_EQ(load(d1), "");
    EXPECT_NE(expand(object_files, "d1.c"), nullptr);
  }
}

}  // namespace
