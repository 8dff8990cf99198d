// Types from DWARF 2: prog's arrays, bit-fields, enumerations and its
// self-referential structure in each build; crafted DIEs for pointers of
// odd size, cycles, fundamental types, bounds, strings, functions,
// qualifiers and C++ classes with their members, bases, methods and
// virtual-table pointer; and the errors of types that cannot be made.

#include "readers/dwarf2_test_support.h"

#include "core/ui_file.h"
#include "languages/languages.h"

#include <cstdio>

namespace {

using namespace dwarf2_bytes;

// The helpers are static and work on a full symbol table, so a test has to expand the unit before
// calling them. They hand back raw pointers into the reader's data, valid only as long as the
// object file they came from.
class dwarf2_types_test : public dwarf2_test {
protected:
  static block *file_block(const symtab *st, int index) { return st->blockvector->blocks[index]; }

  // The type of NAME, a variable or local of ST.
  static type *type_of(const symtab *st, const std::string &name)
  {
    // Blocks are searched in index order and the first hit wins. A test that looks a type up by
    // name therefore needs that name to be unique in its unit, or a symbol of an earlier block
    // hides the one it means.
    for (int i = 0; i < st->blockvector->nblocks; i++)
      if (symbol *s = symbol_in(st->blockvector->blocks[i], name))
        return s->type;
    // Null means that no block has the name. Callers assert on it before they look at the type, so
    // a lost symbol fails the test instead of crashing it.
    return nullptr;
  }

  // Some fields have no name, and comparing a std::string with a null pointer is undefined, so the
  // null check has to come first. The result is -1 when nothing matches; callers check for that
  // before using it as an index.
  static int field_index(const type *t, const std::string &name)
  {
    for (int i = 0; i < type_nfields(t); i++)
      if (type_field_at(t, i).name != nullptr && name == type_field_at(t, i).name)
        return i;
    return -1;
  }
};

TEST_F(dwarf2_types_test, prog_types_in_every_build)
{
  // One set of expectations serves all three builds, so nothing below may depend on how a
  // particular build lays out its DIEs. SCOPED_TRACE names the build in a failure message.
  for (const char *fixture : {"dwarf2_prog", "dwarf2_prog_gcc", "dwarf2_prog_c99"}) {
    SCOPED_TRACE(fixture);
    objfile *file = load_ok(dwarf2_fixture(fixture));
    ASSERT_NE(file, nullptr);
    symtab *st = expand(file, "prog.c");
    ASSERT_NE(st, nullptr);

    // int grid[2][3]: 2 rows of 3 ints, the first subrange outermost.
    type *grid = type_of(st, "grid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(type_code(grid), TYPE_CODE_ARRAY);
    // The length covers the whole array: 2 rows * 3 ints * 4 bytes = 24. The outer array's element
    // is itself an array, so its target has 3 * 4 = 12 bytes.
    EXPECT_EQ(grid->length, 24u);
    std::int64_t low = 0, high = 0;
    // An array type keeps its index range as the type of field 0, and discrete_bounds reads low
    // and high from that range. Two rows give 0 to 1; the row type below gives 0 to 2 in the same
    // way.
    EXPECT_EQ(discrete_bounds(type_field_at(grid, 0).field_type, &low, &high), 1);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    type *row = type_target(grid);
    ASSERT_EQ(type_code(row), TYPE_CODE_ARRAY);
    EXPECT_EQ(row->length, 12u);
    EXPECT_EQ(discrete_bounds(type_field_at(row, 0).field_type, &low, &high), 1);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2);
    EXPECT_EQ(type_code(type_target(row)), TYPE_CODE_INT);
    EXPECT_STREQ(type_name(type_target(row)), "int");

    // struct flags: bit positions 0, 3 and 32, sizes 3, 5 and 0.
    type *flags = type_of(st, "bits");
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(type_code(flags), TYPE_CODE_STRUCT);
    EXPECT_STREQ(flags->core->tagname, "flags");
    ASSERT_EQ(type_nfields(flags), 3);
    // A size of 0 marks an ordinary member. The two bit-fields take bits 0 to 2 and 3 to 7, and
    // the plain member c starts at byte 4, which is bit 32. Positions are thus in bits for both
    // sorts of member.
    const int positions[] = {0, 3, 32};
    const unsigned sizes[] = {3, 5, 0};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(type_field_at(flags, i).bitpos, positions[i]) << i;
      EXPECT_EQ(type_field_at(flags, i).bitsize, sizes[i]) << i;
    }
    EXPECT_STREQ(type_field_at(flags, 2).name, "c");

    // enum color has no negative enumerator, enum sgn has.
    type *color = type_of(st, "paint");
    type *sgn = type_of(st, "sign");
    ASSERT_NE(color, nullptr);
    ASSERT_NE(sgn, nullptr);
    EXPECT_EQ(type_code(color), TYPE_CODE_ENUM);
    // Signedness is worked out from the values: an enumeration counts as unsigned unless one of
    // its enumerators is negative. The value -1 in sgn is what clears the flag there.
    EXPECT_TRUE(type_unsigned(color));
    EXPECT_FALSE(type_unsigned(sgn));
    ASSERT_EQ(type_nfields(color), 3);
    EXPECT_STREQ(type_field_at(color, 1).name, "GREEN");
    // For an enumeration the bitpos of a field holds the enumerator's value, not a position. GREEN
    // is 5 and the first enumerator of sgn is -1, so the field has to be able to hold negative
    // numbers.
    EXPECT_EQ(type_field_at(color, 1).bitpos, 5);
    EXPECT_EQ(type_field_at(sgn, 0).bitpos, -1);

    // head points at struct node, whose next points back at it.
    type *head = type_of(st, "head");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(type_code(head), TYPE_CODE_PTR);
    EXPECT_EQ(head->length, 4u);
    type *node = type_target(head);
    ASSERT_EQ(type_code(node), TYPE_CODE_STRUCT);
    EXPECT_STREQ(node->core->tagname, "node");
    int next = field_index(node, "next");
    ASSERT_GE(next, 0);
    // Pointer equality is the point here. The structure must already be known under its DIE when
    // its members are read, or following next would build a second node type, and then a third,
    // without end.
    EXPECT_EQ(type_target(type_field_at(node, next).field_type), node);
    int value = field_index(node, "value");
    ASSERT_GE(value, 0);
    type *myint = type_field_at(node, value).field_type;
    // The typedef has to survive as a layer of its own. A reader that resolved it at once would
    // give the right size and code but lose the name myint.
    EXPECT_EQ(type_code(myint), TYPE_CODE_TYPEDEF);
    EXPECT_STREQ(type_name(myint), "myint");
    EXPECT_EQ(type_code(type_target(myint)), TYPE_CODE_INT);
    // The object file goes before the next build is loaded, so a lookup in the next round cannot
    // find this round's prog.c. None of the type pointers taken above is used after this.
    destroy_all_objfiles();
  }
}

// A crafted unit: base types and the test's type DIEs, with one variable
// of each type so that each type is read through its user.
struct type_unit : crafted_unit {
  // These are abbreviation codes, handed out in the order of the add_abbrev calls in the
  // constructor. Adding or moving a call there renumbers the codes after it, and one test below
  // compares such a number in a dumped DIE.
  unsigned base = 0, pointer = 0, sized_pointer = 0, const_type = 0, volatile_type = 0,
           typedef_type = 0, variable = 0;
  // The offset of the int DIE, usable as a form_ref4 value. It stays 0 until open_unit has written
  // that DIE, so types that refer to it have to be added after that call.
  std::uint32_t int_type = 0;

  // The constructor declares abbreviations and writes no DIE. That leaves a test free to add
  // abbreviations of its own before open_unit starts the unit's contents.
  type_unit()
  {
    base = b.add_abbrev(dw::tag_base_type, false,
                        {{dw::at_name, dw::form_string},
                         {dw::at_encoding, dw::form_data1},
                         {dw::at_byte_size, dw::form_data1}});
    pointer = b.add_abbrev(dw::tag_pointer_type, false, {{dw::at_type, dw::form_ref4}});
    sized_pointer = b.add_abbrev(dw::tag_pointer_type, false,
                                 {{dw::at_type, dw::form_ref4}, {dw::at_byte_size, dw::form_data1}});
    const_type = b.add_abbrev(dw::tag_const_type, false, {{dw::at_type, dw::form_ref4}});
    volatile_type = b.add_abbrev(0x35 /* volatile */, false, {{dw::at_type, dw::form_ref4}});
    typedef_type = b.add_abbrev(dw::tag_typedef, false,
                                {{dw::at_name, dw::form_string}, {dw::at_type, dw::form_ref4}});
    variable = b.add_abbrev(dw::tag_variable, false,
                            {{dw::at_name, dw::form_string},
                             {dw::at_type, dw::form_ref4},
                             {dw::at_external, dw::form_flag},
                             {dw::at_location, dw::form_block1}});
  }
  // Opens the unit and writes a 4-byte int, encoding 5 being the signed integer one. Most types in
  // these tests are built on this DIE.
  void open_unit()
  {
    open();
    int_type = b.die(base, cstr("int") + u8(5) + u8(4));
  }
  // Writes a global variable and returns the offset of its DIE. The values must follow the
  // abbreviation's attribute order: name, type, external flag, location.
  std::uint32_t var(const std::string &name, std::uint32_t type_offset, std::uint32_t address)
  {
    // The 5 is the length of the location block: one byte for op_addr and four for the address. A
    // wrong count would make the reader take the following bytes for the next DIE at the wrong
    // place.
    return b.die(variable, cstr(name) + u32(type_offset) + u8(1) + u8(5) + u8(dw::op_addr) +
                               u32(address));
  }
};

TEST_F(dwarf2_types_test, pointer_sizes_qualifiers_and_cycles)
{
  type_unit u;
  u.open_unit();
  dwarf2_builder &b = u.b;
  std::uint32_t plain = b.die(u.pointer, u32(u.int_type));
  std::uint32_t short_pointer = b.die(u.sized_pointer, u32(u.int_type) + u8(2));
  std::uint32_t const_volatile = b.here();
  // The const DIE refers to the volatile DIE right behind it, whose offset is not yet known from a
  // die call. A const DIE takes 5 bytes, one for its code and four for the reference, so the next
  // one starts at const_volatile + 5.
  b.die(u.const_type, u32(const_volatile + 5));
  b.die(u.volatile_type, u32(u.int_type));
  // A const type whose target is itself, and a pointer that is its own
  // target: no reader caches them before their targets are read.
  std::uint32_t self_const = b.here();
  // The DIE names its own offset, taken with here() just before it is written. This and the
  // pointer below are the shortest possible cycles, where the reader meets the same DIE again
  // while still making its type.
  b.die(u.const_type, u32(self_const));
  std::uint32_t self_pointer = b.here();
  b.die(u.pointer, u32(self_pointer));
  // A typedef of a pointer to itself: the typedef is read first and
  // cached, so the pointer is built on it; the typedef then names an
  // error type rather than closing a loop.
  std::uint32_t self_typedef = b.here();
  // The typedef takes 10 bytes: one for the code, five for "link" with its NUL and four for the
  // reference. The pointer DIE therefore starts at self_typedef + 10; a change of the name changes
  // that sum.
  b.die(u.typedef_type, cstr("link") + u32(self_typedef + 10));
  b.die(u.pointer, u32(self_typedef));
  u.var("p", plain, 0x1000);
  u.var("s", short_pointer, 0x1004);
  u.var("cv", const_volatile, 0x1008);
  u.var("loop_const", self_const, 0x100c);
  u.var("loop_pointer", self_pointer, 0x1010);
  u.var("l", self_typedef, 0x1014);
  u.close();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);

  type *p = type_of(st, "p");
  type *s = type_of(st, "s");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p->length, 4u);
  EXPECT_EQ(s->length, 2u);
  EXPECT_EQ(type_code(s), TYPE_CODE_PTR);
  // Both pointers must share one int type object. That shows the odd size was put on the pointer
  // and did not lead to a second copy of its target.
  EXPECT_EQ(type_target(s), type_target(p));
  EXPECT_TRUE(warned("invalid pointer size 2"));
  // The odd size is the odd pointer's own: every other int * keeps 4.
  EXPECT_EQ(pointer_type_to(type_target(p))->length, 4u);

  type *cv = type_of(st, "cv");
  ASSERT_NE(cv, nullptr);
  EXPECT_TRUE(type_const(cv));
  EXPECT_TRUE(type_volatile(cv));
  // A qualified type is a variant that shares its core with the plain type and differs in its
  // flags. Comparing the cores shows that both qualifiers were applied to the int the pointer p
  // also uses, not to a copy.
  EXPECT_EQ(cv->core, type_target(p)->core);

  char text[80];
  // These two DIEs reach themselves without a typedef between, so the complaint must name exactly
  // their own offsets. The message prints offsets in hexadecimal, hence the formatted text.
  for (std::uint32_t offset : {self_const, self_pointer}) {
    std::snprintf(text, sizeof text, "type of the DIE at offset 0x%x refers to itself", offset);
    EXPECT_TRUE(warned(text)) << text;
  }
  type *loop_const = type_of(st, "loop_const");
  ASSERT_NE(loop_const, nullptr);
  // The inner read of the DIE yields an error type and the outer one still applies its qualifier
  // to it. The result is a const error type, so the variable keeps a usable type instead of a null
  // one.
  EXPECT_EQ(type_code(loop_const), TYPE_CODE_ERROR);
  EXPECT_TRUE(type_const(loop_const));
  type *loop_pointer = type_of(st, "loop_pointer");
  ASSERT_NE(loop_pointer, nullptr);
  EXPECT_EQ(type_code(loop_pointer), TYPE_CODE_PTR);
  EXPECT_EQ(type_code(type_target(loop_pointer)), TYPE_CODE_ERROR);

  type *link = type_of(st, "l");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(type_code(link), TYPE_CODE_TYPEDEF);
  EXPECT_EQ(type_code(type_target(link)), TYPE_CODE_ERROR);
}

// Damaged units whose type DIEs form a ring through a typedef, entered at
// each of its members: every chain of target types the reader builds
// ends, and the DIE that would close the ring is complained of.
TEST_F(dwarf2_types_test, rings_of_type_dies_through_a_typedef_end)
{
  // The kinds are the DIEs that refer to one other type. Each ring is a list of them, so a new
  // shape needs only a new row in the table, and a new kind also needs its payload and code below.
  enum die_kind { typedef_die, pointer_die, const_die, array_die, function_die };
  struct ring_case {
    const char *what;
    std::vector<die_kind> ring;  // each DIE's type is the next; the last's is the first
  };
  const ring_case cases[] = {
      {"a typedef of itself", {typedef_die}},
      {"a typedef of a pointer to it", {typedef_die, pointer_die}},
      {"a pointer to a typedef of it", {pointer_die, typedef_die}},
      {"a typedef of its const variant", {typedef_die, const_die}},
      {"a const typedef of itself", {const_die, typedef_die}},
      {"a typedef of an array of it", {typedef_die, array_die}},
      {"an array of a typedef of it", {array_die, typedef_die}},
      {"a typedef of a function returning it", {typedef_die, function_die}},
      {"a pointer to a const typedef of it", {pointer_die, const_die, typedef_die}},
  };
  type_unit u;
  unsigned array = u.b.add_abbrev(dw::tag_array_type, false, {{dw::at_type, dw::form_ref4}});
  unsigned function = u.b.add_abbrev(0x15 /* subroutine */, false, {{dw::at_type, dw::form_ref4}});
  // A typedef carries a name before its reference and the other kinds carry the reference alone.
  // With the code byte a typedef DIE thus takes 1 + 5 + 4 = 10 bytes and any other 1 + 4 = 5.
  auto payload = [&](die_kind kind, std::uint32_t target) {
    return kind == typedef_die ? cstr("ring") + u32(target) : u32(target);
  };
  auto code_of = [&](die_kind kind) {
    switch (kind) {
    case typedef_die:
      return u.typedef_type;
    case pointer_die:
      return u.pointer;
    case const_die:
      return u.const_type;
    case array_die:
      return array;
    case function_die:
      return function;
    }
    // The enumerators all return above. This line gives the function a value on the path the
    // language still allows, and the suffix keeps the deduced return type the same unsigned as in
    // the other returns.
    return 0u;
  };
  u.open_unit();
  dwarf2_builder &b = u.b;
  std::vector<std::vector<std::uint32_t>> offsets;
  for (const ring_case &c : cases) {
    // Each DIE is its one-byte abbreviation code and its attributes.
    std::vector<std::uint32_t> at{b.here()};
    // The offsets are worked out before anything is written, because a ring has to refer forward.
    // For a typedef and a pointer starting at offset N the list becomes N, N + 10, N + 15.
    for (die_kind kind : c.ring)
      at.push_back(at.back() + 1 + static_cast<std::uint32_t>(payload(kind, 0).size()));
    // The last entry is the offset just behind the ring and belongs to no member. It has to go,
    // since the list's size is used as the ring's length when the references wrap round.
    at.pop_back();
    // The modulo closes the ring: the last member refers to the first, and a ring of one refers to
    // itself, as (0 + 1) % 1 is 0. Comparing the offset returned by die with the predicted one
    // proves that the references hit real DIEs.
    for (std::size_t i = 0; i < c.ring.size(); i++)
      EXPECT_EQ(b.die(code_of(c.ring[i]), payload(c.ring[i], at[(i + 1) % at.size()])), at[i]);
    offsets.push_back(at);
  }
  // Each variable refers to the first member of its ring. The same ring listed in another order is
  // what makes the reader enter it at another member.
  for (std::size_t i = 0; i < offsets.size(); i++)
    u.var("v" + std::to_string(i), offsets[i][0], 0x1000 + 4 * static_cast<std::uint32_t>(i));
  u.close();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  for (std::size_t i = 0; i < offsets.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    type *t = type_of(st, "v" + std::to_string(i));
    ASSERT_NE(t, nullptr);
    // The chain ends, in an error type, within the ring's length and one.
    std::size_t steps = 0;
    type *last = t;
    // The bound makes a ring that was not cut fail instead of running for ever. Steps counts the
    // types visited: a typedef of a pointer gives typedef, pointer and error type, so 3, the most
    // a ring of two may have. An uncut ring leaves the loop with 4.
    for (type *step = t; step != nullptr && steps <= cases[i].ring.size() + 1;
         step = type_target(step), ++steps)
      last = step;
    EXPECT_LE(steps, cases[i].ring.size() + 1);
    EXPECT_EQ(type_code(last), TYPE_CODE_ERROR);
    // Which member gets the complaint depends on where the reader was when it came round again, so
    // the offset of any member of the ring is accepted.
    bool complained = false;
    char text[80];
    for (std::uint32_t offset : offsets[i]) {
      std::snprintf(text, sizeof text, "type of the DIE at offset 0x%x refers to itself", offset);
      complained = complained || warned(text);
    }
    EXPECT_TRUE(complained);
  }
}

TEST_F(dwarf2_types_test, unnamed_base_types_are_the_languages_fundamental_types)
{
  struct fundamental_case {
    // Encoding and size are what the DIE says; the remaining columns are what the type must look
    // like.
    unsigned encoding, size;
    type_kind code;
    unsigned length;
    const char *name;
  };
  // Encoding and size choose the type together: encoding 5 is signed char, short or int for 1, 2
  // and 4 bytes. In the last row the DIE's size of 4 does not carry over, as void has length 1.
  const fundamental_case cases[] = {
      {5, 2, TYPE_CODE_INT, 2, "short"},          {5, 1, TYPE_CODE_INT, 1, "signed char"},
      {5, 4, TYPE_CODE_INT, 4, "int"},            {7, 2, TYPE_CODE_INT, 2, "unsigned short"},
      {8, 1, TYPE_CODE_INT, 1, "unsigned char"},  {4, 8, TYPE_CODE_FLT, 8, "double"},
      {4, 4, TYPE_CODE_FLT, 4, "float"},          {2, 1, TYPE_CODE_BOOL, 1, "bool"},
      {3, 16, TYPE_CODE_FLT, 16, "complex double"}, {1, 4, TYPE_CODE_VOID, 1, "void"},
  };
  type_unit u;
  unsigned unnamed = u.b.add_abbrev(dw::tag_base_type, false,
                                    {{dw::at_encoding, dw::form_data1},
                                     {dw::at_byte_size, dw::form_data1}});
  u.open_unit();
  std::vector<std::uint32_t> offsets;
  for (const fundamental_case &c : cases)
    offsets.push_back(u.b.die(unnamed, u8(c.encoding) + u8(c.size)));
  for (std::size_t i = 0; i < offsets.size(); i++)
    u.var("v" + std::to_string(i), offsets[i], 0x1000 + 4 * static_cast<std::uint32_t>(i));
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  for (std::size_t i = 0; i < offsets.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    type *t = type_of(st, "v" + std::to_string(i));
    // The table's columns for this row describe void itself, while the variable shows the
    // placeholder. The row is therefore checked on its own and skips the comparisons below.
    if (cases[i].code == TYPE_CODE_VOID) {
      // A variable of no type gets an int-sized placeholder instead.
      ASSERT_NE(t, nullptr);
      EXPECT_STREQ(type_name(t), "<variable, no debug info>");
      EXPECT_EQ(t->length, 4u);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(type_code(t), cases[i].code);
    EXPECT_EQ(t->length, cases[i].length);
    EXPECT_STREQ(type_name(t), cases[i].name);
  }
}

TEST_F(dwarf2_types_test, array_bounds_strings_functions_and_vectors)
{
  type_unit u;
  unsigned array = u.b.add_abbrev(dw::tag_array_type, true, {{dw::at_type, dw::form_ref4}});
  // Attribute 0x2107 is the GNU vector flag. Apart from it the DIE is an ordinary array with a
  // subrange child, so the flag alone must decide whether the type is marked as a vector.
  unsigned vector = u.b.add_abbrev(dw::tag_array_type, true,
                                   {{dw::at_type, dw::form_ref4}, {0x2107, dw::form_flag}});
  unsigned bare_array = u.b.add_abbrev(dw::tag_array_type, false, {{dw::at_type, dw::form_ref4}});
  // The lower bound uses a signed form because it is negative in the test. The abbreviations that
  // follow differ in how, or in what form, they give the upper bound.
  unsigned bounds = u.b.add_abbrev(dw::tag_subrange_type, false,
                                   {{dw::at_type, dw::form_ref4},
                                    {dw::at_lower_bound, dw::form_sdata},
                                    {dw::at_upper_bound, dw::form_data1}});
  unsigned dynamic = u.b.add_abbrev(dw::tag_subrange_type, false,
                                    {{dw::at_type, dw::form_ref4},
                                     {dw::at_upper_bound, dw::form_block1}});
  unsigned counted = u.b.add_abbrev(dw::tag_subrange_type, false,
                                    {{dw::at_type, dw::form_ref4}, {dw::at_count, dw::form_data1}});
  unsigned odd_form = u.b.add_abbrev(dw::tag_subrange_type, false,
                                     {{dw::at_type, dw::form_ref4},
                                      {dw::at_upper_bound, dw::form_string}});
  unsigned string_type = u.b.add_abbrev(0x12 /* string */, false, {{dw::at_byte_size, dw::form_data1}});
  unsigned subroutine = u.b.add_abbrev(0x15 /* subroutine */, true,
                                       {{dw::at_type, dw::form_ref4},
                                        {0x27 /* prototyped */, dw::form_flag}});
  unsigned parameter = u.b.add_abbrev(dw::tag_formal_parameter, false,
                                      {{dw::at_type, dw::form_ref4}});
  unsigned rest = u.b.add_abbrev(0x18 /* unspecified parameters */, false, {});
  u.open_unit();
  dwarf2_builder &b = u.b;
  std::uint32_t from_minus_two = b.die(array, u32(u.int_type));
  // Bounds of -2 to 3 hold 3 - (-2) + 1 = 6 elements, so the array is 24 bytes long. Taking the
  // upper bound alone as the size would give the wrong length.
  b.die(bounds, u32(u.int_type) + sleb(-2) + u8(3));
  b.end_children();
  std::uint32_t run_time = b.die(array, u32(u.int_type));
  // The upper bound is a one-byte location expression naming a register, so its value exists only
  // while the program runs. The reader is to settle for 0 to -1, an array of no elements and
  // length 0.
  b.die(dynamic, u32(u.int_type) + u8(1) + u8(0x50));
  b.end_children();
  std::uint32_t five = b.die(array, u32(u.int_type));
  // A count is one more than the upper bound: 5 elements give 0 to 4 and 20 bytes.
  b.die(counted, u32(u.int_type) + u8(5));
  b.end_children();
  std::uint32_t odd = b.die(array, u32(u.int_type));
  // A string cannot be a bound. The form is complained of and the upper bound falls back to 1,
  // which with the default lower bound of 0 makes two elements, or 8 bytes.
  b.die(odd_form, u32(u.int_type) + cstr("n"));
  b.end_children();
  std::uint32_t bare = b.die(bare_array, u32(u.int_type));
  std::uint32_t vec = b.die(vector, u32(u.int_type) + u8(1));
  b.die(counted, u32(u.int_type) + u8(4));
  b.end_children();
  std::uint32_t text = b.die(string_type, u8(12));
  std::uint32_t function = b.die(subroutine, u32(u.int_type) + u8(1));
  b.die(parameter, u32(u.int_type));
  // This DIE has no attributes. It stands for the "..." of a parameter list and turns into the
  // varargs flag, so the function type ends up with one field and not two.
  b.die(rest);
  b.end_children();
  std::uint32_t function_pointer = b.die(u.pointer, u32(function));
  u.var("from_minus_two", from_minus_two, 0x1000);
  u.var("run_time", run_time, 0x1004);
  u.var("five", five, 0x1008);
  u.var("odd", odd, 0x100c);
  u.var("bare", bare, 0x1010);
  u.var("vec", vec, 0x1014);
  u.var("text", text, 0x1018);
  u.var("fp", function_pointer, 0x101c);
  u.close();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);

  struct bounds_row {
    const char *name;
    std::int64_t low, high;
    unsigned length;
  };
  for (bounds_row row : {bounds_row{"from_minus_two", -2, 3, 24}, bounds_row{"run_time", 0, -1, 0},
                         bounds_row{"five", 0, 4, 20}, bounds_row{"odd", 0, 1, 8},
                         bounds_row{"bare", 0, -1, 0}, bounds_row{"vec", 0, 3, 16}}) {
    SCOPED_TRACE(row.name);
    type *t = type_of(st, row.name);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(type_code(t), TYPE_CODE_ARRAY);
    std::int64_t low = 0, high = 0;
    // The bounds are read back from the index type, separately from the length. The two are
    // computed from the same DIE but stored apart, and a row fails if either is wrong.
    discrete_bounds(type_field_at(t, 0).field_type, &low, &high);
    EXPECT_EQ(low, row.low);
    EXPECT_EQ(high, row.high);
    EXPECT_EQ(t->length, row.length);
  }
  EXPECT_TRUE(warned("non-constant array bounds form 'DW_FORM_string' ignored"));
  EXPECT_NE(type_flags(type_of(st, "vec")) & TYPE_FLAG_VECTOR, 0u);
  EXPECT_EQ(type_flags(type_of(st, "five")) & TYPE_FLAG_VECTOR, 0u);

  type *text_type = type_of(st, "text");
  ASSERT_NE(text_type, nullptr);
  EXPECT_EQ(type_code(text_type), TYPE_CODE_STRING);
  std::int64_t low = 0, high = 0;
  discrete_bounds(type_field_at(text_type, 0).field_type, &low, &high);
  // A string type counts its characters from 1, unlike the arrays above, so a size of 12 gives 1
  // to 12.
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 12);

  type *fp = type_of(st, "fp");
  ASSERT_NE(fp, nullptr);
  type *ftype = type_target(fp);
  ASSERT_EQ(type_code(ftype), TYPE_CODE_FUNC);
  EXPECT_NE(type_flags(ftype) & TYPE_FLAG_PROTOTYPED, 0u);
  EXPECT_NE(type_flags(ftype) & TYPE_FLAG_VARARGS, 0u);
  ASSERT_EQ(type_nfields(ftype), 1);
  EXPECT_STREQ(type_name(type_field_at(ftype, 0).field_type), "int");
}

TEST_F(dwarf2_types_test, types_that_cannot_be_made_stop_the_read_in)
{
  struct failing_case {
    const char *name;
    bool to_a_variable;
    std::string error;
  };
  // The first row refers to an offset where no DIE starts; 4660 is 0x1234 in decimal, as the
  // message prints it. The second refers to a real DIE that is not a type.
  const failing_case cases[] = {
      {"no_referent", false, "Dwarf Error: Cannot find referent at offset 4660"},
      {"not_a_type", true, "Dwarf Error: Cannot find type of die"},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(c.name);
    type_unit u;
    u.open_unit();
    // The variable used as a target has a sound type of its own, so the error can come only from
    // the second variable, which takes it for a type.
    std::uint32_t target = c.to_a_variable ? u.var("target", u.int_type, 0x1000) : 0x1234;
    u.var("user", target, 0x1004);
    u.close();
    std::string path = dir.write(c.name, u.b.elf());
    ASSERT_EQ(load(path), "") << captured_err();
    std::string error;
    // Indexing the file succeeds and the types are looked at only by the read-in. Clearing the
    // output between the two makes sure the messages checked below come from expand.
    clear_captured();
    expand(object_files, "t.c", &error);
    EXPECT_EQ(error, c.error + " [in module " + path + "]");
    if (c.to_a_variable) {
      EXPECT_TRUE(warned("unexepected tag in read_type_die: 'DW_TAG_variable'"));
      char dump[64];
      // The abbreviation number follows from type_unit: variable is the last of the seven it adds,
      // behind one code already taken. A change to that list changes this text.
      std::snprintf(dump, sizeof dump, "Die: DW_TAG_variable (abbrev = 8, offset = %u)", target);
      EXPECT_NE(captured_err().find(dump), std::string::npos) << captured_err();
    }
    // A failed read-in must not mark the partial symbol table as read, or later lookups would rely
    // on a full table that was never finished.
    EXPECT_FALSE(psymtab_named(object_files, "t.c")->readin);
    destroy_all_objfiles();
  }
}

TEST_F(dwarf2_types_test, a_declaration_only_structure_is_a_stub_without_a_symbol)
{
  type_unit u;
  unsigned declared = u.b.add_abbrev(dw::tag_structure_type, false,
                                     {{dw::at_name, dw::form_string},
                                      {dw::at_declaration, dw::form_flag}});
  u.open_unit();
  std::uint32_t opaque = u.b.die(declared, cstr("opaque") + u8(1));
  std::uint32_t pointer = u.b.die(u.pointer, u32(opaque));
  u.var("handle", pointer, 0x1000);
  u.close();
  ASSERT_EQ(load_image(u.b.elf()), "") << captured_err();
  psymtab *p = psymtab_named(object_files, "t.c");
  // The partial symbols must not promise a structure that the unit merely declares, since the
  // read-in makes no symbol for it either, as the end of the test checks.
  for (const psymbol *ps : psymbols_of(p, false))
    EXPECT_STRNE(ps->name, "opaque");
  symtab *st = expand(object_files, "t.c");
  ASSERT_NE(st, nullptr);
  type *target = type_target(type_of(st, "handle"));
  // The type itself still exists, because the pointer needs a target. The stub flag tells its
  // users that the size and members are not known here.
  EXPECT_TRUE(type_stub(target));
  EXPECT_EQ(symbol_in(st->blockvector->blocks[static_block_index], "opaque", struct_namespace),
            nullptr);
}

class dwarf2_cplus_test : public dwarf2_types_test {
protected:
  void SetUp() override
  {
    // The base set-up comes first, and the C++ record is added before any test body loads a unit,
    // so that units marked as C++ find a language record.
    dwarf2_types_test::SetUp();
    language.add(language_cplus, "c++");
  }
  test_language language;
};

TEST_F(dwarf2_cplus_test, classes_with_bases_access_methods_and_a_virtual_table_pointer)
{
  dwarf2_builder b;
  using namespace dw;
  unsigned cu = b.add_abbrev(tag_compile_unit, true,
                             {{at_name, form_string}, {at_language, form_data1}});
  unsigned base = b.add_abbrev(tag_base_type, false,
                               {{at_name, form_string}, {at_encoding, form_data1},
                                {at_byte_size, form_data1}});
  unsigned cls = b.add_abbrev(tag_structure_type, true,
                              {{at_name, form_string}, {at_byte_size, form_data1},
                               {at_containing_type, form_ref4}});
  unsigned plain_struct = b.add_abbrev(tag_structure_type, true,
                                       {{at_name, form_string}, {at_byte_size, form_data1}});
  unsigned member = b.add_abbrev(tag_member, false,
                                 {{at_name, form_string}, {at_type, form_ref4},
                                  {at_data_member_location, form_block1},
                                  {0x32 /* accessibility */, form_data1}});
  // Here the member's place is a plain constant, while the other members give it as a location
  // expression. Both forms have to lead to the same kind of bit position.
  unsigned artificial_member = b.add_abbrev(tag_member, false,
                                            {{at_name, form_string}, {at_type, form_ref4},
                                             {at_data_member_location, form_data1},
                                             {0x34 /* artificial */, form_flag}});
  // A static member has a declaration flag and a link name, attribute 0x2007, but no place in the
  // object. That combination is what tells it from an ordinary member.
  unsigned static_member = b.add_abbrev(tag_member, false,
                                        {{at_name, form_string}, {at_type, form_ref4},
                                         {at_declaration, form_flag},
                                         {0x2007, form_string}});
  // The abbreviation has no accessibility attribute, so the reader has to fall back on its default
  // for a base, which is checked further down.
  unsigned inherit = b.add_abbrev(0x1c /* inheritance */, false,
                                  {{at_type, form_ref4}, {at_data_member_location, form_block1},
                                   {0x4c /* virtuality */, form_data1}});
  unsigned method = b.add_abbrev(tag_subprogram, true,
                                 {{at_name, form_string}, {0x2007, form_string},
                                  {at_type, form_ref4}, {at_declaration, form_flag},
                                  {0x4d /* vtable elem */, form_block1},
                                  {at_containing_type, form_ref4}});
  unsigned static_method = b.add_abbrev(tag_subprogram, true,
                                        {{at_name, form_string}, {0x2007, form_string},
                                         {at_type, form_ref4}, {at_declaration, form_flag}});
  unsigned this_param = b.add_abbrev(tag_formal_parameter, false,
                                     {{at_type, form_ref4}, {0x34, form_flag}});
  unsigned param = b.add_abbrev(tag_formal_parameter, false, {{at_type, form_ref4}});
  unsigned pointer = b.add_abbrev(tag_pointer_type, false, {{at_type, form_ref4}});
  unsigned variable = b.add_abbrev(tag_variable, false,
                                   {{at_name, form_string}, {at_type, form_ref4},
                                    {at_external, form_flag}, {at_location, form_block1}});
  b.end_abbrevs();
  b.begin_unit();
  b.die(cu, cstr("c.cc") + u8(0x21));
  std::uint32_t int_type = b.die(base, cstr("int") + u8(5) + u8(4));
  std::uint32_t base_class = b.die(plain_struct, cstr("Base") + u8(4));
  b.die(member, cstr("b") + u32(int_type) + u8(2) + u8(op_plus_uconst) + uleb(0) + u8(3));
  b.end_children();
  std::uint32_t vptr_type = b.die(pointer, u32(int_type));
  std::uint32_t derived = b.here();
  // The containing type is the class that holds the virtual-table pointer. It is the class itself
  // here, so its offset has to be taken with here() before the DIE is written.
  b.die(cls, cstr("Derived") + u8(16) + u32(derived));
  // The base lies at byte 4, behind the 4-byte table pointer, and the final 1 marks it as virtual.
  // The block is two bytes long: the operator and a one-byte operand.
  b.die(inherit, u32(base_class) + u8(2) + u8(op_plus_uconst) + uleb(4) + u8(1));
  b.die(artificial_member, cstr("_vptr$Derived") + u32(vptr_type) + u8(0) + u8(1));
  b.die(member, cstr("count") + u32(int_type) + u8(2) + u8(op_plus_uconst) + uleb(8) + u8(2));
  b.die(static_member, cstr("instances") + u32(int_type) + u8(1) + cstr("_ZN7Derived9instancesE"));
  std::uint32_t this_pointer = 0;
  std::size_t this_ref = 0;
  // The virtual-table element is a two-byte expression, the operator that pushes a constant and
  // the slot number 0. The declaration flag is set because the class only announces the method.
  b.die(method, cstr("get") + cstr("_ZN7Derived3getEv") + u32(int_type) + u8(1) + u8(2) +
                    u8(0x10) + uleb(0) + u32(derived));
  // This parameter is written by hand because its type, the pointer to the class, comes after the
  // class and has no offset yet. The bytes are the code, a reference to be filled in later and the
  // artificial flag that makes it a this.
  b.info += uleb(this_param);
  this_ref = b.ref4_placeholder();
  b.info += u8(1);
  b.end_children();
  b.die(static_method, cstr("make") + cstr("_ZN7Derived4makeEi") + u32(int_type) + u8(1));
  b.die(param, u32(int_type));
  b.end_children();
  b.end_children();
  this_pointer = b.die(pointer, u32(derived));
  // The reference has to be patched before elf() turns the section bytes into an image. Left
  // alone, the type of this would point at whatever the placeholder holds.
  b.patch_ref4(this_ref, this_pointer);
  b.die(variable, cstr("object") + u32(derived) + u8(1) + u8(5) + u8(op_addr) + u32(0x1000));
  b.end_children();
  b.end_unit();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();

  // A defined structure of a C++ unit is named in both namespaces.
  psymtab *p = psymtab_named(object_files, "c.cc");
  ASSERT_NE(p, nullptr);
  int derived_names = 0;
  for (const psymbol *ps : psymbols_of(p, false))
    if (std::string(ps->name) == "Derived")
      derived_names++;
  EXPECT_EQ(derived_names, 2);

  symtab *st = expand(object_files, "c.cc");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->language, language_cplus);
  type *t = type_of(st, "object");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(type_code(t), TYPE_CODE_STRUCT);
  EXPECT_STREQ(type_name(t), "Derived");
  block *statics = st->blockvector->blocks[static_block_index];
  EXPECT_NE(symbol_in(statics, "Derived", struct_namespace), nullptr);
  EXPECT_NE(symbol_in(statics, "Derived", var_namespace), nullptr);

  // Bases come first among the fields, followed by the members in DIE order, static ones included:
  // Base, the table pointer, count and instances. The bit tests below use these same indices.
  ASSERT_EQ(type_nfields(t), 4);
  EXPECT_EQ(type_n_baseclasses(t), 1);
  type *base_type = type_field_at(t, 0).field_type;
  ASSERT_NE(base_type, nullptr);
  EXPECT_STREQ(base_type->core->tagname, "Base");
  EXPECT_STREQ(type_field_at(t, 0).name, "Base");
  // Byte offsets from the DIEs become bit positions: 4 * 8 = 32 for the base, and 8 * 8 = 64 for
  // count.
  EXPECT_EQ(type_field_at(t, 0).bitpos, 32);
  EXPECT_STREQ(type_field_at(t, 1).name, "_vptr$Derived");
  EXPECT_EQ(type_field_at(t, 1).bitpos, 0);
  cplus_stuff *data = type_cplus(t);
  // The default record is shared by types without C++ data. A class that still pointed at it would
  // have no bits or methods of its own.
  ASSERT_NE(data, &default_cplus_stuff);
  EXPECT_TRUE(class_bit_set(data->virtual_field_bits, 0));
  EXPECT_TRUE(class_bit_set(data->private_field_bits, 0));   // a base defaults to private
  EXPECT_TRUE(class_bit_set(data->private_field_bits, 1));   // the artificial pointer
  EXPECT_TRUE(class_bit_set(data->protected_field_bits, 2)); // count
  EXPECT_EQ(type_field_at(t, 2).bitpos, 64);
  EXPECT_EQ(type_field_at(t, 3).static_kind, field_static_physname);
  EXPECT_STREQ(type_field_at(t, 3).physname, "_ZN7Derived9instancesE");

  // Methods are grouped by name, so one count is of names and the other of all variants. They
  // agree here because neither name is overloaded.
  ASSERT_EQ(data->nfn_fields, 2);
  EXPECT_EQ(data->nfn_fields_total, 2);
  const method_list &get = data->fn_fieldlists[0];
  EXPECT_STREQ(get.name, "get");
  ASSERT_EQ(get.length, 1);
  EXPECT_STREQ(get.variants[0].physname, "_ZN7Derived3getEv");
  // A virtual method stores its slot plus 2, so slot 0 gives 2. That keeps the smaller values free
  // for other uses, such as the 1 that marks a static method below.
  EXPECT_EQ(get.variants[0].voffset, 2);  // virtual, slot 0
  EXPECT_EQ(type_code(get.variants[0].method_type), TYPE_CODE_METHOD);
  EXPECT_EQ(type_domain_type(get.variants[0].method_type), t);
  EXPECT_EQ(get.variants[0].fcontext, t);
  const method_list &make = data->fn_fieldlists[1];
  EXPECT_STREQ(make.name, "make");
  EXPECT_EQ(make.variants[0].voffset, 1);  // no artificial this: static

  // The class is its own containing type, so the table pointer is looked for among its own fields.
  // It is field 1, as the base takes index 0.
  EXPECT_EQ(t->core->vptr_basetype, t);
  EXPECT_EQ(t->core->vptr_fieldno, 1);
}

// C++ names keep their demangled forms: a partial symbol gets the
// demangler's text with its link name, and a full symbol named by its link
// name gets it too, even where a C unit of the same file interned the name
// first, without one.
TEST_F(dwarf2_cplus_test, cplus_names_keep_their_demangled_forms)
{
  dwarf2_builder b;
  using namespace dw;
  unsigned cu = b.add_abbrev(tag_compile_unit, true,
                             {{at_name, form_string}, {at_language, form_data1}});
  unsigned c_var = b.add_abbrev(tag_variable, false,
                                {{at_name, form_string}, {at_external, form_flag},
                                 {at_location, form_block1}});
  unsigned cplus_var = b.add_abbrev(tag_variable, false,
                                    {{at_name, form_string}, {0x2007, form_string},
                                     {at_external, form_flag}, {at_location, form_block1}});
  b.end_abbrevs();
  b.begin_unit();
  b.die(cu, cstr("first.c") + u8(lang_c89));
  // The C unit uses the mangled text as its plain name. It shares name and address with the
  // variable of the C++ unit, so both units intern the same string.
  b.die(c_var, cstr("_ZN2ns1vE") + u8(1) + u8(5) + u8(op_addr) + u32(0x1000));
  b.end_children();
  b.end_unit();
  b.begin_unit();
  b.die(cu, cstr("second.cc") + u8(0x21));
  b.die(cplus_var, cstr("v") + cstr("_ZN2ns1vE") + u8(1) + u8(5) + u8(op_addr) + u32(0x1000));
  b.end_children();
  b.end_unit();
  ASSERT_EQ(load_image(b.elf()), "") << captured_err();

  psymtab *p = psymtab_named(object_files, "second.cc");
  ASSERT_NE(p, nullptr);
  std::vector<const psymbol *> globals = psymbols_of(p, true);
  ASSERT_EQ(globals.size(), 1u);
  // The partial symbol is filed under the link name and not under the short "v". The readable form
  // comes from the demangler.
  EXPECT_STREQ(globals[0]->name, "_ZN2ns1vE");
  EXPECT_STREQ(symbol_readable_name(globals[0]), "ns::v");

  // The order matters: the C unit is expanded first, so the name is already interned without a
  // demangled form when the C++ unit asks for it.
  ASSERT_NE(expand(object_files, "first.c"), nullptr);
  symtab *st = expand(object_files, "second.cc");
  ASSERT_NE(st, nullptr);
  symbol *v = symbol_in(st->blockvector->blocks[global_block_index], "_ZN2ns1vE");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(symbol_readable_name(v), "ns::v");
}

}  // namespace
