// The stabs reader: the stab-string parser on a table of strings, classes
// from a C++ object, the partial pass and the read-in over hand-written
// a.out symbol tables, and gcc's programs against llvm-nm.

#include "readers/stabs.h"
#include "readers/stabs_reader_info.h"

#include "readers/dwarf2_test_support.h"
#include "objfile-lib/aout_image_builder.h"

#include "arch/arch.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbol_search.h"
#include "symtab/symbols.h"

#include <map>
#include <fstream>
#include <iterator>
#include "common/test_regex.h"
#include <sstream>

namespace {

// Feeds stab strings and whole symbol tables to the stabs reader and checks the symbols and types
// that come out. String tests call open_unit, pass text through parse, then look at the
// type-number slots or the builder's pending lists while the unit is still open. File tests load
// an object, expand a partial symtab by name and search the finished blocks, often against
// addresses from llvm-nm. The builder, the pending lists and the reader's state are global, so a
// unit must be opened before parsing and discarded afterwards. The derived fixtures supply
// hand-built a.out images and stab sections under other names.
class stabs_test : public dwarf2_test {
protected:
  void TearDown() override
  {
    // A failed ASSERT returns from a test with its unit still open. The unfinished symtab and the
    // pending symbols are therefore dropped here, ahead of the base class's teardown, so that
    // neither reaches the next test.
    discard_unfinished_symtab();
    discard_pending_symbols();
    reset_symtab_builder();
    dwarf2_test::TearDown();
  }

  // A unit open in the builder over an objfile, as the read-in has it
  // while it parses strings.
  objfile *open_unit()
  {
    objfile *file = load_ok(dwarf2_fixture("stabs_hand.o"));
    // Loading the object has already run the readers, so the builder is reset before a new unit is
    // begun. begin_stabs_unit comes last and gives the unit an empty table of type numbers.
    reset_symtab_builder();
    begin_symtab("t.c", nullptr, 0);
    begin_stabs_unit();
    return file;
  }

  // A plain type number such as 10 is the pair (0,10), so most callers pass file 0. Null stands
  // both for a number without a slot and for a slot that is still empty.
  static type *slot(int file, int index)
  {
    type **s = lookup_stab_type_slot({file, index});
    return s != nullptr ? *s : nullptr;
  }

  // Null is a normal result for a string that defines only a type, as ":t10=*2" does. An error
  // thrown by the parser also returns null, but it is recorded as a test failure together with the
  // string and the error text, so callers needn't tell the two apart.
  symbol *parse(objfile *file, const char *text, int code = N_LSYM)
  {
    symbol *sym = nullptr;
    int kind = catch_kind([&] { sym = symbol_from_stab_string(0, text, 0, code, file); });
    EXPECT_EQ(kind, 0) << text << ": " << last_error();
    return sym;
  }

  static type *global_type(const char *name)
  {
    for (pending_symbol_chunk *c = global_symbol_list; c != nullptr; c = c->next)
      for (int i = 0; i < c->count; i++)
        if (std::strcmp(c->symbol_slots[i]->name, name) == 0)
          return c->symbol_slots[i]->type;
    return nullptr;
  }

  // The struct, union or enum type of tag NAME in the static block of ST.
  static type *tag_type(symtab *st, const char *name)
  {
    block *statics = st->blockvector->blocks[static_block_index];
    // Tags have a namespace of their own, so a typedef or variable with the same name as the
    // structure isn't returned in its place.
    symbol *sym = symbol_in(statics, name, struct_namespace);
    return sym != nullptr ? sym->type : nullptr;
  }

  // Searches the file-scope symbols of the unit still being built, so it finds something only
  // before that unit is finished or discarded. The namespace must match as well as the name.
  static symbol *file_symbol(const char *name, int ns)
  {
    for (pending_symbol_chunk *c = file_symbol_list; c != nullptr; c = c->next)
      for (int i = 0; i < c->count; i++)
        if (std::strcmp(c->symbol_slots[i]->name, name) == 0 && c->symbol_slots[i]->name_space == ns)
          return c->symbol_slots[i];
    return nullptr;
  }
};

TEST_F(stabs_test, strings_define_symbols_and_types)
{
  objfile *file = open_unit();

  // An empty name yields no symbol, yet number 10 is still defined. Number 2 has no definition at
  // this point: the pointer must aim at the very object that slot 2 holds, so that a later
  // definition of 2 would be seen through the pointer.
  EXPECT_EQ(parse(file, ":t10=*2"), nullptr);
  ASSERT_NE(slot(0, 10), nullptr);
  EXPECT_EQ(type_code(slot(0, 10)), TYPE_CODE_PTR);
  EXPECT_EQ(type_target(slot(0, 10)), slot(0, 2));

  // The enumeration itself has no name and returns no symbol, but its enumerators do become
  // symbols: constants in the file-scope list that have the enum as their type. The value is kept
  // in the field's bitpos, so "green:1" gives bitpos 1.
  EXPECT_EQ(parse(file, " :T16=ered:0,green:1,;"), nullptr);
  type *color = slot(0, 16);
  ASSERT_EQ(type_code(color), TYPE_CODE_ENUM);
  ASSERT_EQ(type_nfields(color), 2);
  EXPECT_STREQ(type_field_at(color, 1).name, "green");
  EXPECT_EQ(type_field_at(color, 1).bitpos, 1);
  symbol *green = file_symbol("green", var_namespace);
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->aclass, loc_const);
  EXPECT_EQ(green->type, color);

  // An "i" constant names no type, so the reader supplies a four-byte one called "integer
  // constant". The "e" form below does name one: "e3,1" is the value 1 of type number 3.
  symbol *n = parse(file, "n:c=i42");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->aclass, loc_const);
  EXPECT_EQ(n->value.ivalue, 42);
  EXPECT_STREQ(type_name(n->type), "integer constant");
  EXPECT_EQ(n->type->length, 4u);

  symbol *e = parse(file, "n:c=e3,1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, slot(0, 3));
  EXPECT_EQ(e->value.ivalue, 1);

  // After the return type 1 come the parameter types, separated by semicolons. Type 2 becomes the
  // single field, and the closing 0 adds none.
  symbol *f = parse(file, "f:F1;2;0", N_FUN);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->aclass, loc_block);
  ASSERT_EQ(type_code(f->type), TYPE_CODE_FUNC);
  ASSERT_EQ(type_nfields(f->type), 1);
  EXPECT_EQ(type_field_at(f->type, 0).field_type, slot(0, 2));

  // The selector holds a colon of its own, so the name has to run to the closing bracket before
  // the colon that ends it is looked for. A leading minus without a bracket can't be read that way
  // and raises an error instead of a complaint.
  symbol *method = parse(file, "-[Foo bar:]:F1", N_FUN);
  ASSERT_NE(method, nullptr);
  EXPECT_STREQ(method->name, "-[Foo bar:]");
  int kind = catch_kind([&] { symbol_from_stab_string(0, "-Foo:F1", 0, N_FUN, file); });
  EXPECT_NE(kind, 0);
  EXPECT_EQ(last_error(), "invalid symbol name \"-Foo:F1\"");
}

// One row of the range table: a definition and what its type must look like, with the length in
// bytes.
struct range_case {
  const char *text;
  type_kind code;
  unsigned length;
  unsigned flags;  // of TYPE_FLAG_UNSIGNED and TYPE_FLAG_NOSIGN
};

TEST_F(stabs_test, ranges_encode_integer_and_floating_types)
{
  // The bounds decide the type. 0;-1 is a four-byte unsigned integer, and @s64 widens the same
  // bounds to eight bytes. A positive low bound with a high bound of 0 is a floating type of that
  // many bytes: 4 gives 4 and 12 gives 12. When the range is of its own number, as in t1=r1;8;0,
  // it is a complex type of two such parts, 16 bytes. The long octal bounds are 2^63 and 2^63-1,
  // the limits of a signed 64-bit integer, while 0 up to 2^64-1 is its unsigned counterpart.
  const range_case cases[] = {
      {"c:t1=r1;0;127;", TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN},
      {"u:t2=r1;0;-1;", TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED},
      {"f:t2=r1;4;0;", TYPE_CODE_FLT, 4, 0},
      {"z:t1=r1;8;0;", TYPE_CODE_COMPLEX, 16, 0},
      {"q:t1=@s64;r1;0;-1;", TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED},
      {"ll:t1=r1;01000000000000000000000;0777777777777777777777;", TYPE_CODE_INT, 8, 0},
      {"ull:t1=r1;0;01777777777777777777777;", TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED},
      {"ui:t1=r1;0;4294967295;", TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED},
      {"sll:t1=r1;-9223372036854775808;9223372036854775807;", TYPE_CODE_INT, 8, 0},
      {"s:t1=r1;-32768;32767;", TYPE_CODE_INT, 2, 0},
      {"v:t1=r1;0;0;", TYPE_CODE_VOID, 1, 0},
      {"ld:t1=r2;12;0;", TYPE_CODE_FLT, 12, 0},
  };
  objfile *file = open_unit();
  for (const range_case &c : cases) {
    // The rows reuse numbers 1 and 2, and whether a range refers to itself depends on them, so
    // each row starts with no numbers defined.
    begin_stabs_unit();
    symbol *sym = parse(file, c.text);
    ASSERT_NE(sym, nullptr) << c.text;
    type *t = sym->type;
    EXPECT_EQ(type_code(t), c.code) << c.text;
    EXPECT_EQ(t->length, c.length) << c.text;
    EXPECT_EQ(type_flags(t) & (TYPE_FLAG_UNSIGNED | TYPE_FLAG_NOSIGN), c.flags) << c.text;
  }

  // Negative numbers name built-in types and need no definition in the unit: -9 is the four-byte
  // "unsigned".
  symbol *u = parse(file, "x:t-9");
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(type_name(u->type), "unsigned");
  EXPECT_EQ(u->type->length, 4u);
  EXPECT_TRUE(type_unsigned(u->type));
}

TEST_F(stabs_test, bad_type_numbers_are_complaints)
{
  objfile *file = open_unit();
  // An unknown built-in number costs only a complaint. The symbol is still made, with the error
  // type, so the rest of the unit can be read.
  symbol *x = parse(file, "x:G-35");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(type_code(x->type), TYPE_CODE_ERROR);
  EXPECT_TRUE(warned("Unknown builtin type -35")) << captured_err();

  // The complaint quotes the position of the current entry. No table is being read here, so the
  // position is set by hand to get a known 7 in the message. File number 1 is out of range because
  // this unit has opened no header.
  stabs_symbol_number = 7;
  symbol *y = parse(file, "y:G(1,3)");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(type_code(y->type), TYPE_CODE_ERROR);
  EXPECT_TRUE(warned("Invalid symbol data: type number (1,3) out of range at symtab pos 7."))
      << captured_err();

  // Numbers no string table could define, counts the string cannot hold,
  // and nesting deeper than any compiler writes end in the error type.
  const char *hostile[] = {"a:G(0,2147483647)", "b:T5=s4!2147483648,", "c:G1=s4!99,0"};
  for (const char *text : hostile) {
    symbol *sym = parse(file, text);
    ASSERT_NE(sym, nullptr) << text;
  }
  // Each star adds one level of pointer, 100000 in all, so a parser that recursed once per star
  // without a bound could run out of stack. The test asks only that parsing returns a symbol and
  // raises no error.
  std::string deep = "d:G1=";
  deep.append(100000, '*');
  deep += "2";
  symbol *d = parse(file, deep.c_str());
  ASSERT_NE(d, nullptr);
}

// A chain of target types from T that ends within LIMIT steps.
bool chain_ends(type *t, int limit = 100)
{
  // A cyclic chain has no null at its end, so the walk stops after LIMIT types and reports false.
  // A null T counts as a chain that has already ended.
  for (int i = 0; i < limit; i++, t = type_target(t))
    if (t == nullptr)
      return true;
  return false;
}

TEST_F(stabs_test, a_type_defined_in_terms_of_itself_is_an_error_type)
{
  // Pointers, references, functions and arrays keep their own code, and the cycle is cut further
  // along the chain. A const type (k) or a plain alias has no code of its own to keep, so there
  // the number itself becomes the error type. In the two-string rows the first leaves 3 undefined,
  // as "*3" does, and the loop closes only when the second defines 3 as "*2".
  struct row {
    const char *first;
    const char *second;  // defines the number the first left forward
    int number;          // the type to look at, in file 0
    type_kind code;      // its code
  } rows[] = {
      {"a:t2=*2", nullptr, 2, TYPE_CODE_PTR},
      {"b:t2=&2", nullptr, 2, TYPE_CODE_REF},
      {"c:t2=f2", nullptr, 2, TYPE_CODE_FUNC},
      {"d:t2=ar1;0;1;2", nullptr, 2, TYPE_CODE_ARRAY},
      {"e:t2=k2", nullptr, 2, TYPE_CODE_ERROR},
      // Through a second number: a pointer to a pointer to itself, a
      // function returning a pointer to itself, a typedef of a typedef of
      // itself.
      {"f:t2=*3", "g:t3=*2", 3, TYPE_CODE_PTR},
      {"h:t2=f3=*2", nullptr, 2, TYPE_CODE_FUNC},
      {"i:t2=3", "j:t3=2", 3, TYPE_CODE_ERROR},
  };
  objfile *file = open_unit();
  for (const row &r : rows) {
    begin_stabs_unit();
    // Warnings pile up in the captured stream. Without the rewind, the message from an earlier row
    // would satisfy the check at the end of this one.
    stream_rewind(err_stream);
    parse(file, r.first);
    if (r.second != nullptr)
      parse(file, r.second);
    type *t = slot(0, r.number);
    ASSERT_NE(t, nullptr) << r.first;
    EXPECT_EQ(type_code(t), r.code) << r.first;
    EXPECT_TRUE(chain_ends(t)) << r.first;
    EXPECT_TRUE(warned("type defined in terms of itself; taken as an error type")) << r.first;
  }
  // A number defined as itself stays the void type it always was.
  begin_stabs_unit();
  parse(file, "v:t2=2");
  EXPECT_EQ(type_code(slot(0, 2)), TYPE_CODE_VOID);
}

// The entries of FILE's stab table as (code, desc, string), read as the
// pass reads them, the assembler's N_UNDF header left out.
std::vector<std::string> decoded_entries(objfile *file)
{
  stabs_reader_info *info = file->stab_reader_info;
  note_stab_file_kind(file);
  // The decoder works from the global stabs_state, so the place of the table and the size of its
  // entries are set from this objfile before reading starts. Values left by an earlier pass would
  // otherwise decide what is decoded.
  stabs_state.entries = nullptr;
  stabs_state.entry_size = info->symbol_entry_size;
  stabs_state.symbol_table_pos = info->symbol_table_pos;
  stabs_state.file_string_offset = 0;
  // The byte length is the entry count times 12, the size of one entry in a 32-bit stab table. The
  // count is widened to 64 bits before the multiplication so that the product can't wrap.
  start_stab_reading(0, std::uint64_t{static_cast<unsigned>(info->symbol_count)} * 12);
  std::vector<std::string> out;
  stab_entry entry{};
  while (next_stab_entry(&entry))
    if (entry.type != N_UNDF)
      out.push_back(std::to_string(entry.type) + "," + std::to_string(entry.desc) + "," +
                    stab_name_of(file, entry));
  return out;
}

TEST_F(stabs_test, entries_decode_as_the_assembler_wrote_them)
{
  objfile *file = load_ok(dwarf2_fixture("stabs_hand.o"));
  ASSERT_NE(file, nullptr);
  std::ifstream source(std::string(WYR_TEST_SOURCE_DIR) + "/fixtures/stabs/hand.s");
  // The groups are string, type, other and desc. A line starting .stabs "x",128,0,5, becomes
  // "128,5,x", the form decoded_entries produces. The value field isn't captured, so values are
  // not compared.
  std::regex stabs(R"re(^\s*\.stabs\s+"([^"]*)",(\d+),(\d+),(\d+),)re");
  // A .stabn line has no string, so its row ends in an empty one: type 68 with desc 3 becomes
  // "68,3,".
  std::regex stabn(R"re(^\s*\.stabn\s+(\d+),(\d+),(\d+),)re");
  std::vector<std::string> written;
  for (std::string line; std::getline(source, line);) {
    std::smatch m;
    if (std::regex_search(line, m, stabs))
      written.push_back(m[2].str() + "," + m[4].str() + "," + m[1].str());
    else if (std::regex_search(line, m, stabn))
      written.push_back(m[1].str() + "," + m[3].str() + ",");
  }
  // If the assembler source can't be opened, the loop above reads nothing. That is caught here
  // rather than showing up as a puzzling mismatch below.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(decoded_entries(file), written);
}

TEST_F(stabs_test, built_in_types_keep_nothing_of_an_objfile)
{
  objfile *file = open_unit();
  ASSERT_NE(parse(file, "p:t5=*-1"), nullptr);
  ASSERT_NE(parse(file, "c:t6=k-1"), nullptr);
  // Type -1 is shared between objfiles. A pointer or const variant cached on it but owned by one
  // objfile would dangle once that objfile is destroyed, so anything hanging from it must have no
  // objfile.
  type *int_type = negative_stab_type(-1);
  EXPECT_TRUE(int_type->pointer_type == nullptr || type_objfile(int_type->pointer_type) == nullptr);
  // The variants form a ring that leads back to the type itself, which is why the loop ends on
  // int_type and not on null.
  for (type *v = int_type->type_chain; v != int_type; v = v->type_chain)
    EXPECT_EQ(type_objfile(v), nullptr);
  // The open unit and its pending symbols refer to the objfile, so they are dropped before it is
  // destroyed.
  discard_unfinished_symtab();
  discard_pending_symbols();
  reset_symtab_builder();
  destroy_all_objfiles();
  // A second objfile asks for the same pointer after the first is gone.
  file = open_unit();
  symbol *q = parse(file, "q:G*-1");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(type_target(q->type), int_type);
}

TEST_F(stabs_test, a_second_body_of_a_structure_is_refused)
{
  objfile *file = open_unit();
  // "s4a:1,0,32;;" is a four-byte structure with field a of type 1, at bit 0 and 32 bits wide. The
  // second string gives tag and number 5 a different body of eight bytes, and the checks below
  // show that the first body stays in place.
  ASSERT_NE(parse(file, "Base:T5=s4a:1,0,32;;"), nullptr);
  ASSERT_NE(parse(file, "Base:T5=s8b:1,0,32;;"), nullptr);
  EXPECT_TRUE(warned("struct/union type gets multiply defined: struct Base")) << captured_err();
  EXPECT_EQ(slot(0, 5)->length, 4u);
  EXPECT_STREQ(type_field_at(slot(0, 5), 0).name, "a");
}

// A method list that defines the class's own number again, as a pointer:
// the class is taken as an error type and nothing of it is attached to
// the pointer.
TEST_F(stabs_test, a_method_list_that_redefines_its_class_leaves_it_an_error_type)
{
  objfile *file = open_unit();
  // "#5,1,5=*1,9" is a method type: class 5, return type 1, then the arguments. The argument
  // "5=*1" redefines number 5 while the body of structure 5 is still being read, so the type the
  // reader started to fill is no longer the one in the slot.
  parse(file, "Base:T5=s4x:1,0,32;f::6=#5,1,5=*1,9;:_ZN4Base1fEv;2A.;;");
  type *t = slot(0, 5);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(type_code(t), TYPE_CODE_STRUCT);
  // The unit reads on.
  ASSERT_NE(parse(file, "Other:T7=s4y:1,0,32;;"), nullptr);
  EXPECT_EQ(type_code(slot(0, 7)), TYPE_CODE_STRUCT);
}

// A definition that fails gives a shared error type, which outlives the
// objfile: it takes neither the tag nor the name of the symbol.
TEST_F(stabs_test, a_shared_type_takes_no_name_of_a_file)
{
  objfile *file = open_unit();
  // "Tt" gives both a tag and a typedef name, so the first string would set both fields on a type
  // of its own. The bytes after "u" and inside the number make the definitions fail.
  for (const char *text : {"co:Tt8=u\xdd\xdd", "in:t9=r9;-21474\xc8"}) {
    symbol *sym = parse(file, text);
    ASSERT_NE(sym, nullptr) << text;
    // A type without an objfile belongs to no file. The two checks that follow compare pointers,
    // not text: the shared type must not hold on to the storage of this symbol's name.
    ASSERT_EQ(type_objfile(sym->type), nullptr) << text;
    EXPECT_NE(sym->type->core->tagname, sym->name) << text;
    EXPECT_NE(sym->type->core->name, sym->name) << text;
  }
}

// A number whose definition failed stands for the shared error type; a
// definition of it in place afterwards gets an object of its own, and the
// error type every file shares stays as it was.
TEST_F(stabs_test, a_definition_in_place_leaves_a_shared_type_alone)
{
  objfile *file = open_unit();
  parse(file, "a:t1=r1;-21474\xc8");
  // The pointer is kept from before the second definition, because afterwards slot 1 leads to a
  // different object and the shared one could no longer be examined through it.
  type *shared = slot(0, 1);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(type_objfile(shared), nullptr);
  ASSERT_EQ(type_code(shared), TYPE_CODE_ERROR);
  ASSERT_NE(parse(file, "b:t1=*-1"), nullptr);
  EXPECT_EQ(type_code(shared), TYPE_CODE_ERROR);
  EXPECT_EQ(type_target(shared), nullptr);
  EXPECT_EQ(type_code(slot(0, 1)), TYPE_CODE_PTR);
  EXPECT_NE(type_objfile(slot(0, 1)), nullptr);
}

TEST_F(stabs_test, classes_have_bases_members_methods_and_vtable_pointers)
{
  objfile *file = load_ok(dwarf2_fixture("stabs_cls.o"));
  symtab *st = expand(file, "cls.cc");
  ASSERT_NE(st, nullptr);
  type *base = tag_type(st, "Base");
  type *derived = tag_type(st, "Derived");
  ASSERT_NE(base, nullptr);
  ASSERT_NE(derived, nullptr);

  // Base classes take the first fields of a class, so field 0 is Base and the members declared in
  // Derived start at index 1. The three clear bits for field 0 mean a public, non-virtual base.
  ASSERT_EQ(type_n_baseclasses(derived), 1);
  ASSERT_GE(type_nfields(derived), 3);
  EXPECT_EQ(type_field_at(derived, 0).field_type, base);
  EXPECT_STREQ(type_field_at(derived, 0).name, "Base");
  cplus_stuff *cplus = type_cplus(derived);
  EXPECT_FALSE(class_bit_set(cplus->private_field_bits, 0));
  EXPECT_FALSE(class_bit_set(cplus->protected_field_bits, 0));
  EXPECT_FALSE(class_bit_set(cplus->virtual_field_bits, 0));
  EXPECT_STREQ(type_field_at(derived, 1).name, "d");
  // Positions count bits, so 64 is byte 8 of the object.
  EXPECT_EQ(type_field_at(derived, 1).bitpos, 64);
  EXPECT_STREQ(type_field_at(derived, 2).name, "s");
  // A static member has no place inside the object. It carries its linkage name instead of a bit
  // position.
  EXPECT_EQ(type_field_at(derived, 2).static_kind, field_static_physname);
  EXPECT_STREQ(type_field_at(derived, 2).physname, "_ZN7Derived1sE");

  const method_variant *f = nullptr, *g = nullptr;
  // Methods are grouped by name, each group holding its overloads. Only the first variant of f and
  // of g is looked at.
  for (int i = 0; i < cplus->nfn_fields; i++) {
    const method_list &list = cplus->fn_fieldlists[i];
    if (std::strcmp(list.name, "f") == 0)
      f = &list.variants[0];
    if (std::strcmp(list.name, "g") == 0)
      g = &list.variants[0];
  }
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(f->voffset, 2);
  EXPECT_STREQ(f->physname, "_ZN7Derived1fEv");
  EXPECT_TRUE(g->is_const);
  EXPECT_EQ(g->voffset, 0);

  // The field number is used as an index on the next line, so a negative one has to stop the test
  // here.
  ASSERT_GE(base->core->vptr_fieldno, 0);
  EXPECT_STREQ(type_field_at(base, base->core->vptr_fieldno).name, "_vptr.Base");
  EXPECT_EQ(base->core->vptr_basetype, base);
  // Derived uses the table pointer of its base. Its field number is therefore an index into the
  // fields of vptr_basetype, not into its own, and equals the number stored for Base.
  EXPECT_EQ(derived->core->vptr_basetype, base);
  EXPECT_EQ(derived->core->vptr_fieldno, base->core->vptr_fieldno);
}

TEST_F(stabs_test, gcc_programs_answer_like_llvm_nm)
{
  std::string path = dwarf2_fixture("stabs_prog");
  objfile *file = load_ok(path);
  std::map<std::string, std::uint32_t> nm = nm_values(path);
  symtab *prog = expand(file, "prog.c");
  ASSERT_NE(prog, nullptr);
  EXPECT_STREQ(prog->debugformat, "stabs");
  EXPECT_EQ(prog->language, language_c);
  block *globals = prog->blockvector->blocks[global_block_index];
  block *statics = prog->blockvector->blocks[static_block_index];
  symbol *add = symbol_in(globals, "add");
  ASSERT_NE(add, nullptr);
  // A function symbol has its address through its block, while a variable such as counter below
  // carries it in value.address.
  EXPECT_EQ(add->value.block->start, nm["add"]);
  symbol *counter = symbol_in(globals, "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->aclass, loc_static);
  EXPECT_EQ(counter->value.address, nm["counter"]);
  symbol *hidden = symbol_in(statics, "hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->value.address, nm["hidden"]);
  symbol *myint = symbol_in(statics, "myint");
  ASSERT_NE(myint, nullptr);
  EXPECT_EQ(myint->aclass, loc_typedef);

  // struct node { int v; struct node *next; } *head
  symbol *head = symbol_in(globals, "head");
  ASSERT_NE(head, nullptr);
  ASSERT_EQ(type_code(head->type), TYPE_CODE_PTR);
  type *node = type_target(head->type);
  ASSERT_EQ(type_code(node), TYPE_CODE_STRUCT);
  EXPECT_FALSE(type_stub(node));
  ASSERT_EQ(type_nfields(node), 2);
  EXPECT_STREQ(type_field_at(node, 0).name, "v");
  EXPECT_STREQ(type_name(type_field_at(node, 0).field_type), "int");
  EXPECT_STREQ(type_field_at(node, 1).name, "next");
  // The member must point back to the same type object, not to a copy or a stub, or following a
  // list through next would lose the definition.
  EXPECT_EQ(type_target(type_field_at(node, 1).field_type), node);

  // The function's block holds its arguments and its local.
  block *fn = function_block(prog, "add");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->start, nm["add"]);
  // The end of a block is the first address past it. It equals the address of main because main
  // follows add directly in this program.
  EXPECT_EQ(fn->end, nm["main"]);
  symbol *a = symbol_in(fn, "a");
  symbol *sum = symbol_in(fn, "sum");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(sum, nullptr);
  // Both offsets count from the frame pointer. On i386 the saved frame pointer and the return
  // address take the first eight bytes, so the first argument is at 8 and the local lies below, at
  // -4.
  EXPECT_EQ(a->aclass, loc_arg);
  EXPECT_EQ(a->value.ivalue, 8);
  EXPECT_EQ(sum->aclass, loc_local);
  EXPECT_EQ(sum->value.ivalue, -4);
  // The first line of a function lands at its start.
  ASSERT_NE(prog->linetable, nullptr);
  EXPECT_EQ(prog->linetable->item[0].pc, nm["add"]);

  symtab *wide = expand(file, "wide.c");
  ASSERT_NE(wide, nullptr);
  block *wide_globals = wide->blockvector->blocks[global_block_index];
  struct {
    const char *name;
    unsigned length;
    bool is_unsigned;
  } widths[] = {{"ld", 12, false}, {"ull", 8, true}, {"ui", 4, true}, {"sll", 8, false}};
  for (const auto &w : widths) {
    symbol *sym = symbol_in(wide_globals, w.name);
    ASSERT_NE(sym, nullptr) << w.name;
    EXPECT_EQ(resolve_typedef(sym->type)->length, w.length) << w.name;
    EXPECT_EQ(type_unsigned(resolve_typedef(sym->type)), w.is_unsigned) << w.name;
    EXPECT_EQ(sym->value.address, nm[w.name]) << w.name;
  }
}

TEST_F(stabs_test, an_aout_program_gives_the_addresses_of_its_elf_twin)
{
  objfile *file = load_ok(dwarf2_fixture("stabs_prog.aout"));
  // The expected addresses come from an ELF file of the same program, which llvm-nm is run on in
  // place of the a.out file.
  std::map<std::string, std::uint32_t> nm = nm_values(dwarf2_fixture("stabs_aout.elf"));
  symtab *prog = expand(file, "prog.c");
  ASSERT_NE(prog, nullptr);
  block *globals = prog->blockvector->blocks[global_block_index];
  block *statics = prog->blockvector->blocks[static_block_index];
  for (const char *name : {"add", "main"}) {
    symbol *sym = symbol_in(globals, name);
    ASSERT_NE(sym, nullptr) << name;
    EXPECT_EQ(sym->value.block->start, nm[name]) << name;
  }
  for (const char *name : {"counter", "mine", "head"}) {
    symbol *sym = symbol_in(globals, name);
    ASSERT_NE(sym, nullptr) << name;
    EXPECT_EQ(sym->value.address, nm[name]) << name;
  }
  symbol *hidden = symbol_in(statics, "hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->value.address, nm["hidden"]);
}

TEST_F(stabs_test, plain_stabs_spell_wide_bounds_in_decimal)
{
  objfile *file = load_ok(dwarf2_fixture("stabs_prog_plain"));
  symtab *wide = expand(file, "wide.c");
  ASSERT_NE(wide, nullptr);
  block *globals = wide->blockvector->blocks[global_block_index];
  // Plain stabs write unsigned long long as "0;-1": an unsigned int.
  struct {
    const char *name;
    unsigned length;
    bool is_unsigned;
  } widths[] = {{"ull", 4, true}, {"ui", 4, true}, {"sll", 8, false}};
  // The wide program is the same one as in the test against llvm-nm, but here ull is expected to
  // be four bytes and not eight, since 0;-1 can't be told from unsigned int. sll keeps its eight
  // bytes because its decimal bounds are written out in full.
  for (const auto &w : widths) {
    symbol *sym = symbol_in(globals, w.name);
    ASSERT_NE(sym, nullptr) << w.name;
    type *t = resolve_typedef(sym->type);
    EXPECT_EQ(type_code(t), TYPE_CODE_INT) << w.name;
    EXPECT_EQ(t->length, w.length) << w.name;
    EXPECT_EQ(type_unsigned(t), w.is_unsigned) << w.name;
  }
}

TEST_F(stabs_test, include_files_common_blocks_and_live_ranges)
{
  objfile *file = load_ok(dwarf2_fixture("stabs_hand.o"));
  psymtab *two = psymtab_named(file, "two.c");
  psymtab *one = psymtab_named(file, "one.c");
  ASSERT_NE(two, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(two->number_of_dependencies, 1);
  EXPECT_EQ(two->dependencies[0], one);
  EXPECT_NE(psymtab_named(file, "defs.h"), nullptr);
  EXPECT_NE(psymtab_named(file, "inc.h"), nullptr);

  symtab *st = expand(file, "two.c");
  ASSERT_NE(st, nullptr);
  // Expanding two.c has to read in one.c first, since two.c uses a type that only one.c defines.
  // That is why the symtab of one.c can be used further down without a call to expand.
  EXPECT_TRUE(one->readin);
  // The header's type, defined in one.c, is shared through N_EXCL.
  symbol *shared = symbol_in(st->blockvector->blocks[global_block_index], "shared");
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(type_code(shared->type), TYPE_CODE_STRUCT);
  EXPECT_EQ(type_nfields(shared->type), 2);

  symtab *first = one->symtab;
  ASSERT_NE(first, nullptr);
  symbol *ghost = symbol_in(first->blockvector->blocks[global_block_index], "ghost");
  ASSERT_NE(ghost, nullptr);
  // No symbol in the file gives the address of the common block, so its member stays in the symbol
  // table marked as unresolved, with a warning, and isn't given a made-up address.
  EXPECT_EQ(ghost->aclass, loc_unresolved);
  EXPECT_TRUE(warned(std::string(file->name) + ": common block `blk' from global_sym_chain unresolved"))
      << captured_err();
  block *fn = function_block(first, "first");
  ASSERT_NE(fn, nullptr);
  symbol *lv = symbol_in(fn, "lv");
  ASSERT_NE(lv, nullptr);
  ASSERT_NE(lv->ranges, nullptr);
  EXPECT_EQ(lv->ranges->start, 16u);
  EXPECT_EQ(lv->ranges->end, 32u);
}

// Hand-written symbol tables as a.out files.
class stabs_aout_test : public stabs_test {
protected:
  aout_image_builder b;

  // The text is 0x40 bytes of no-op instructions and the data eight zero bytes. The tests put
  // their functions inside that text and often close the last unit at 0x40, its end.
  void SetUp() override
  {
    stabs_test::SetUp();
    b.text = std::string(0x40, '\x90');
    b.data = std::string(8, '\0');
  }

  // Entries go into the table in the order of the calls. The order matters, because units, headers
  // and blocks are marked only by the entries that open and close them.
  void add(const std::string &name, std::uint8_t type, std::uint32_t value, std::uint16_t desc = 0)
  {
    aout_image_builder::symbol s;
    s.name = name;
    s.type = type;
    s.value = value;
    s.desc = desc;
    b.symbols.push_back(s);
  }

  // Builds the image from the entries added so far, so every add must come before it. A failed
  // load is recorded as a test failure and gives null.
  objfile *load_built()
  {
    std::string error = load_image(b.build(), "stabs.aout");
    EXPECT_EQ(error, "") << captured_err();
    return error.empty() ? object_files : nullptr;
  }

  int psymtab_count(objfile *file)
  {
    int n = 0;
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      ++n;
    return n;
  }
};

// In a.out an undefined external with a nonzero value is a common of that size. The hook finds an
// address for "undefined" too, so that symbol's absence shows that its zero size alone rules it
// out, while "unplaced" has a size but gets no address.
TEST_F(stabs_aout_test, commons_lie_where_the_target_says)
{
  add("a.c", N_SO, 0);
  add("f", N_TEXT | N_EXT, 0x10);
  add("placed", N_UNDF | N_EXT, 16);
  add("unplaced", N_UNDF | N_EXT, 8);
  add("undefined", N_UNDF | N_EXT, 0);
  add("", N_SO, 0x40);
  auto *saved = target_lookup_symbol_hook;
  // The hook returns 0 when it has stored an address and 1 when it doesn't know the name.
  target_lookup_symbol_hook = [](const char *name, core_addr *address) {
    if (std::string(name) != "placed" && std::string(name) != "undefined")
      return 1;
    *address = 0x5000;
    return 0;
  };
  objfile *file = load_built();
  // Restored before the first ASSERT, which could otherwise leave the test early with the hook
  // still installed for later tests.
  target_lookup_symbol_hook = saved;
  ASSERT_NE(file, nullptr);
  const minimal_symbol *placed = nullptr;
  int others = 0;
  for (int i = 0; i < file->minimal_symbol_count; i++) {
    std::string name = file->msymbols[i].name;
    if (name == "placed")
      placed = &file->msymbols[i];
    else if (name == "unplaced" || name == "undefined")
      others++;
  }
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->type, msym_bss);
  EXPECT_EQ(placed->value.address, 0x5000u);
  // Without a size there is no common to place; without an answer no
  // address.
  EXPECT_EQ(others, 0);
}

TEST_F(stabs_aout_test, n_main_names_the_main_function)
{
  add("a.c", N_SO, 0);
  add("MAIN__", N_MAIN, 0);
  add("int:t1=r1;-2147483648;2147483647;", N_LSYM, 0);
  add("f:F1", N_FUN, 0x10);
  add("", N_SO, 0x40);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  ASSERT_NE(expand(file, "a.c"), nullptr);
  EXPECT_STREQ(program_main_name(), "MAIN__");
  // The name is kept globally and would carry over into other tests. Clearing it also shows the
  // default, "main".
  remember_main_name(nullptr);
  EXPECT_STREQ(program_main_name(), "main");
}

// The dynamic symbols a test vector gives a dynamic a.out file.
std::vector<kaz_symbol> dynamic_symbols;

TEST_F(stabs_aout_test, dynamic_symbols_stand_in_for_missing_static_ones)
{
  std::string path = dir.write("dynamic.aout", b.build());
  kaz_file *kfile = kaz_open_for_reading(path.c_str(), "a.out-i386");
  ASSERT_NE(kfile, nullptr);
  ASSERT_TRUE(kaz_recognize_format(kfile, kaz_format_object));
  objfile *file = create_objfile(kfile, 0);
  default_section_offsets(file, nullptr);
  // No symbol reader has been chosen for this objfile, so the reader's private data is allocated
  // by hand; the call at the end of the test releases it.
  file->stab_reader_info = new stabs_reader_info{};
  kaz_section *text = kaz_find_section(kfile, ".text");
  kaz_section *data = kaz_find_section(kfile, ".data");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(data, nullptr);
  // Only the text section is moved, which shows that each symbol gets the offset of its own
  // section: dyn_func goes from 0x10 to 0x1010 while dyn_data stays at its section's address plus
  // 4. The symbol in the absolute section isn't recorded.
  file->section_offsets[file->sect_index_text] = 0x1000;
  dynamic_symbols.assign(3, kaz_symbol{});
  dynamic_symbols[0].symbol_name = "dyn_func";
  dynamic_symbols[0].symbol_value = 0x10;
  dynamic_symbols[0].symbol_flags = SYM_GLOBAL;
  dynamic_symbols[0].symbol_section = text;
  dynamic_symbols[1].symbol_name = "dyn_data";
  dynamic_symbols[1].symbol_value = 4;
  dynamic_symbols[1].symbol_flags = SYM_LOCAL;
  dynamic_symbols[1].symbol_section = data;
  dynamic_symbols[2].symbol_name = "dyn_abs";
  dynamic_symbols[2].symbol_section = &kaz_abs_section;

  // The file keeps a pointer to this vector after the test returns, until teardown closes it, so
  // the vector can't be an ordinary local.
  static kaz_target_vector vector;
  vector = *kfile->file_vector;
  // The space includes a slot for the closing null, so three symbols need four pointers. The
  // reading function below writes that null but returns a count of three.
  vector.dyn_symtab_space = [](kaz_file *) {
    return static_cast<long>(sizeof(kaz_symbol *) * (dynamic_symbols.size() + 1));
  };
  vector.read_dyn_symtab = [](kaz_file *, kaz_symbol **out) {
    for (kaz_symbol &sym : dynamic_symbols)
      *out++ = &sym;
    *out = nullptr;
    return static_cast<long>(dynamic_symbols.size());
  };
  kfile->file_vector = &vector;
  // The file is made to look dynamic and stripped: the flag says it has dynamic symbols, and the
  // zero count says there are no static ones.
  kfile->file_flags |= FILE_DYNAMIC;
  kfile->symbol_count = 0;

  begin_minimal_symbol_collection();
  aout_record_dynamic_symbols(file);
  install_collected_minimal_symbols(file);
  std::map<std::string, std::pair<core_addr, int>> got;
  for (int i = 0; i < file->minimal_symbol_count; i++)
    got[file->msymbols[i].name] = {file->msymbols[i].value.address, file->msymbols[i].type};
  std::map<std::string, std::pair<core_addr, int>> wanted = {
      {"dyn_func", {0x1010, msym_text}},
      {"dyn_data", {data->section_vma + 4, msym_file_data}},
  };
  EXPECT_EQ(got, wanted);
  release_stabs_reader_info(file);
}

TEST_F(stabs_aout_test, directory_and_file_make_one_unit)
{
  add("dir/", N_SO, 0);
  add("file.c", N_SO, 0);
  // Three N_SO entries in a row open a single unit. The one ending in a slash is its directory,
  // the next names it, and this third one neither starts another unit nor changes the name.
  add("again.c", N_SO, 0);
  add("f:F1", N_FUN, 0x10);
  add("int:t1=r1;-2147483648;2147483647;", N_LSYM, 0);
  add("f", N_TEXT | N_EXT, 0x10);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(psymtab_count(file), 1);
  EXPECT_NE(psymtab_named(file, "file.c"), nullptr);
}

TEST_F(stabs_aout_test, an_excluded_header_makes_its_unit_a_dependency_once)
{
  add("a.c", N_SO, 0);
  add("h.h", N_BINCL, 5);
  add("x:G1=r1;0;127;", N_GSYM, 0);
  add("", N_EINCL, 0);
  add("", N_SO, 0x10);
  add("b.c", N_SO, 0x10);
  // The exclusion is matched to the header in a.c by its name and the value 5, which both entries
  // carry. The repeated entry refers to the same unit and must not add a second dependency.
  add("h.h", N_EXCL, 5);
  add("h.h", N_EXCL, 5);
  add("g:F(1,1)", N_FUN, 0x10);
  add("", N_SO, 0x20);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  psymtab *b_unit = psymtab_named(file, "b.c");
  ASSERT_NE(b_unit, nullptr);
  ASSERT_EQ(b_unit->number_of_dependencies, 1);
  EXPECT_EQ(b_unit->dependencies[0], psymtab_named(file, "a.c"));
}

TEST_F(stabs_aout_test, a_unit_without_symbols_is_dropped_unless_lines_came_first)
{
  // Units are separated by more than their N_SO entries: an N_SO right
  // after another belongs to the same unit.
  add("empty.c", N_SO, 0);
  add("gcc2_compiled.", N_OPT, 0);
  add("", N_SO, 0x10);
  add("lines.c", N_SO, 0x10);
  add("", N_SLINE, 0x10, 3);
  add("", N_SO, 0x20);
  add("after.c", N_SO, 0x20);
  // This unit has the same entries as empty.c. The only difference is the line entry that came
  // before it in the pass, and that alone keeps it.
  add("gcc2_compiled.", N_OPT, 0);
  add("", N_SO, 0x30);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(psymtab_named(file, "empty.c"), nullptr);
  EXPECT_NE(psymtab_named(file, "lines.c"), nullptr);
  // An N_SLINE anywhere earlier in the pass keeps the units after it.
  EXPECT_NE(psymtab_named(file, "after.c"), nullptr);
}

TEST_F(stabs_aout_test, string_indexes_past_the_table_are_complaints)
{
  add("a.c", N_SO, 0);
  for (int i = 0; i < 2; i++) {
    aout_image_builder::symbol s;
    s.type = N_LSYM;
    // Gives the entry a string index directly, in place of a name, so that it can lie far past the
    // end of the table. Positions count from 0 with a.c first, hence symbols 1 and 2 in the
    // complaints; the load itself succeeds.
    s.strx_set = true;
    s.strx = 0x7fff0000;
    b.symbols.push_back(s);
  }
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(warned("bad string table offset in symbol 1")) << captured_err();
  EXPECT_TRUE(warned("bad string table offset in symbol 2")) << captured_err();
}

TEST_F(stabs_aout_test, read_in_checks_blocks_lines_and_its_first_entry)
{
  add("a.c", N_SO, 0);
  add("int:t1=r1;-2147483648;2147483647;", N_LSYM, 0);
  // Closes a block that was never opened. It must cost one complaint and leave the entries after
  // it to be read as usual.
  add("", N_RBRAC, 0);
  add("f:F1", N_FUN, 0x10);
  add("", N_SLINE, 0x8, 7);
  add("", N_FUN, 0x10);
  add("f", N_TEXT | N_EXT, 0x10);
  add("", N_SO, 0x40);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  int mismatches = 0;
  // Matches only the start of the message, because the symtab position that follows it varies.
  for (const std::string &w : warnings())
    if (w.rfind("N_LBRAC/N_RBRAC symbol mismatch at symtab pos ", 0) == 0)
      ++mismatches;
  EXPECT_EQ(mismatches, 1);
  ASSERT_NE(st->linetable, nullptr);
  EXPECT_EQ(st->linetable->item[0].line, 7);
  EXPECT_EQ(st->linetable->item[0].pc, 0x10u);
  EXPECT_NE(function_block(st, "f"), nullptr);
}

TEST_F(stabs_aout_test, a_unit_that_does_not_start_with_its_source_stays_unread)
{
  add("a.c", N_SO, 0);
  add("f:F1=r1;0;127;", N_FUN, 0x10);
  add("", N_SO, 0x40);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  psymtab *p = psymtab_named(file, "a.c");
  ASSERT_NE(p, nullptr);
  auto *data = static_cast<stabs_psymtab_data *>(p->read_symtab_private);
  // The start moves on by one entry and the length shrinks by the same amount, so the end of the
  // unit stays put and the read begins at the entry for f instead of the N_SO.
  data->first_symbol_offset += data->entry_size;
  data->symbols_length -= data->entry_size;
  std::string error;
  expand(file, "a.c", &error);
  EXPECT_EQ(error, "First symbol in segment of executable not a source symbol");
  // A read that failed must not count as done, or later lookups would take the unit as already
  // expanded.
  EXPECT_FALSE(p->readin);
}

TEST_F(stabs_aout_test, a_block_left_open_at_the_end_of_its_unit_is_closed)
{
  add("a.c", N_SO, 0);
  add("int:t1=r1;-2147483648;2147483647;", N_LSYM, 0);
  add("f:F1", N_FUN, 0x10);
  add("x:1", N_LSYM, 0x4);
  add("", N_LBRAC, 0x2);
  add("y:1", N_LSYM, 0x8);
  // Two blocks are opened and none is closed, so the contexts are still stacked when the unit
  // ends. The reader warns, closes them and still delivers a symtab.
  add("", N_LBRAC, 0x4);
  add("f", N_TEXT | N_EXT, 0x10);
  add("", N_SO, 0x40);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  symtab *st = expand(file, "a.c");
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(warned("Context stack not empty in end_symtab")) << captured_err();
}

TEST_F(stabs_aout_test, a_read_that_fails_leaves_nothing_for_the_next)
{
  // The global waits for its address and the structure for its
  // definition when the bad name ends the read.
  add("a.c", N_SO, 0);
  // "xsmissing:" refers to a structure that this unit never defines, so it sits among the
  // unresolved types when the next entry raises the error.
  add("x:G1=xsmissing:", N_GSYM, 0);
  add("-Foo:F1", N_FUN, 0x10);
  add("", N_SO, 0x40);
  objfile *file = load_built();
  ASSERT_NE(file, nullptr);
  std::string error;
  expand(file, "a.c", &error);
  EXPECT_EQ(error, "invalid symbol name \"-Foo:F1\"");
  // Anything the failed read left in the global lists would now point into a destroyed objfile.
  // The complete read of another program that follows would run into it.
  destroy_all_objfiles();

  objfile *prog = load_ok(dwarf2_fixture("stabs_prog"));
  ASSERT_NE(prog, nullptr);
  symtab *st = expand(prog, "prog.c");
  ASSERT_NE(st, nullptr);
  EXPECT_NE(symbol_in(st->blockvector->blocks[global_block_index], "counter"), nullptr);
}

}  // namespace

namespace {

// Copies of the stabs program whose stab sections have other names, as
// the readers of other formats hand them over.
class stabs_handover_test : public stabs_test {
protected:
  // Runs llvm-objcopy on the stabs program and writes the result under NAME in the test's own
  // directory. The path is returned even if the command fails, so the failure recorded here
  // explains any later trouble with loading it.
  std::string copy_with(const std::string &objcopy_arguments, const std::string &name)
  {
    std::string out = dir.file(name);
    std::string command = "llvm-objcopy " + objcopy_arguments + " " +
                          dwarf2_fixture("stabs_prog") + " " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
  }

  // The copies only rename or split sections, so the addresses of the original program still
  // apply. An ASSERT in here leaves this helper but not the test that called it. Looking up wide.c
  // as well shows that reading went on past the first unit.
  void expect_program_units(objfile *file)
  {
    std::map<std::string, std::uint32_t> nm = nm_values(dwarf2_fixture("stabs_prog"));
    symtab *prog = expand(file, "prog.c");
    ASSERT_NE(prog, nullptr);
    block *fn = function_block(prog, "add");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->start, nm["add"]);
    symbol *counter = symbol_in(prog->blockvector->blocks[global_block_index], "counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->value.address, nm["counter"]);
    symtab *wide = expand(file, "wide.c");
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(symbol_in(wide->blockvector->blocks[global_block_index], "sll"), nullptr);
  }
};

TEST_F(stabs_handover_test, named_sections_are_read_as_the_nlm_reader_hands_them_over)
{
  std::string path = copy_with("--rename-section .stab=.nlm_stab --rename-section "
                               ".stabstr=.nlm_stabstr",
                               "renamed");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  // The ordinary load doesn't recognise the renamed sections, so any partial symtabs found later
  // must come from the explicit calls below.
  EXPECT_EQ(file->psymtabs, nullptr);
  // A missing stab section is simply nothing to read. Stabs without their string section are an
  // error, as the next call shows. Both come before the good call, while there are still no
  // partial symtabs.
  int kind = catch_kind([&] { stabsect_build_psymtabs(file, 0, ".none", ".nope", ".text"); });
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(file->psymtabs, nullptr);
  kind = catch_kind([&] { stabsect_build_psymtabs(file, 0, ".nlm_stab", ".nope", ".text"); });
  EXPECT_NE(kind, 0);
  EXPECT_EQ(last_error(),
            "stabsect_build_psymtabs:  Found stabs (.nlm_stab), but not string section (.nope)");
  kind = catch_kind(
      [&] { stabsect_build_psymtabs(file, 0, ".nlm_stab", ".nlm_stabstr", ".text"); });
  ASSERT_EQ(kind, 0) << last_error();
  expect_program_units(file);
}

TEST_F(stabs_handover_test, a_list_of_stab_sections_reads_as_one_table_as_coff_hands_it_over)
{
  std::string whole = dir.file("whole.stab");
  std::string command = "llvm-objcopy --dump-section .stab=" + whole + " " +
                        dwarf2_fixture("stabs_prog") + " /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut inside the first unit, at an entry's boundary.
  std::size_t cut = 12 * 10;
  // The cut is at 120 bytes, ten entries of 12. The table must be longer than that, or the second
  // piece would be empty.
  ASSERT_GT(bytes.size(), cut);
  std::string first = dir.write("first.stab", bytes.substr(0, cut));
  std::string second = dir.write("second.stab", bytes.substr(cut));
  std::string path = copy_with("--remove-section .stab --add-section .stab_a=" + first +
                                   " --add-section .stab_b=" + second,
                               "split");
  objfile *file = load_ok(path);
  ASSERT_NE(file, nullptr);
  kaz_file *kfile = file->obkaz;
  kaz_section *a = kaz_find_section(kfile, ".stab_a");
  kaz_section *b = kaz_find_section(kfile, ".stab_b");
  kaz_section *strings = kaz_find_section(kfile, ".stabstr");
  kaz_section *text = kaz_find_section(kfile, ".text");
  ASSERT_TRUE(a != nullptr && b != nullptr && strings != nullptr && text != nullptr);
  // The pieces are passed in table order, since the first unit starts in one and goes on in the
  // other. The string table is given by its position and size in the file instead of by name.
  int kind = catch_kind([&] {
    stabs_scan_coff_sections(file, 0, static_cast<core_addr>(text->section_vma),
                             text->stored_size, {a, b}, strings->contents_pos,
                             strings->stored_size);
  });
  ASSERT_EQ(kind, 0) << last_error();
  expect_program_units(file);
}

}  // namespace
