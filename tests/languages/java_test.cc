// The language java: the cells its grammar writes, with names resolved and
// the rewrites of subscripts and casts; the exact errors of bad input;
// characters, descriptors and arrays laid out in a scripted memory image;
// classes printed with their derivation; and the runtime's class objects
// laid out there, with the runtime's structure types built here, turned
// into class types, objects printed by their run-time class, Java arrays
// subscripted, and damaged class objects refused.

#include "languages/memory_image_fixture.h"

#include "languages/java.h"
#include "languages/java_runtime_types.h"
#include "symtab/objfiles.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/print_settings.h"
#include "values/value_environment.h"
#include "values/value_print.h"

#include <cstdlib>
#include <cstring>

namespace {

// Parses Java expressions, prints values and builds class types from words poked into a memory
// image, comparing nearly everything as text. The base fixture selects the language and drops the
// class types after each test; java_class_test adds a small set of runtime class objects on top.
// There a class pointer goes to type_from_class, which turns the words into a type that
// java_lookup_class then finds by name. The printing helpers return the error's text in place of
// the output, so one table column can hold either.
class java_test : public memory_image_fixture {
protected:
  void SetUp() override
  {
    memory_image_fixture::SetUp();
    select_language_by_id(language_java);
  }

  // The class types of one test do not outlive it.
  void TearDown() override
  {
    destroy_objfile(java_class_table.dynamics_objfile());
    memory_image_fixture::TearDown();
  }

  // Takes signed words, so tests can write plain int elements. It hides the base fixture's
  // function of the same name, which is why unsigned addresses are poked through the qualified
  // name. The address is advanced first and the old one used: from 0x1000 the words go to 0x1000,
  // 0x1004 and so on.
  static void poke_words(core_addr address, std::initializer_list<std::int32_t> words)
  {
    for (std::int32_t w : words)
      memory_image_fixture::poke_words((address += 4) - 4, {static_cast<std::uint32_t>(w)});
  }

  // A Java array object at ADDRESS: the 8-byte header, the length, then
  // the int elements.
  static void lay_out_int_array(core_addr address, const std::vector<std::int32_t> &elements)
  {
    poke_words(address, {0, 0, static_cast<std::int32_t>(elements.size())});
    // The elements start after three words. For {1, 5, 5} at 0x1000 the length is at 0x1008 and
    // the elements at 0x100c, 0x1010 and 0x1014.
    core_addr at = address + 12;
    for (std::int32_t e : elements)
      poke_words((at += 4) - 4, {e});
  }

  // Prints the array at ADDRESS through a struct type without fields, so its name, such as
  // "int[]", is what tells the printer the element type. The length of 12 covers the header and
  // the length word, not the elements. Those are found through the value's location, so lval_kind
  // and location must be set before printing.
  std::string printed_array(const char *name, core_addr address)
  {
    type *t = create_type(TYPE_CODE_STRUCT, 12, 0, name, nullptr);
    std::string out;
    std::string error = error_of([&] {
      value_object *v = new_value_of_type(t);
      v->lval_kind = lv_memory;
      v->location = address;
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    return error == "(no error)" ? out : error;
  }

};

struct grammar_case {
  const char *text;
  int radix;
  // The cells in prefix order, each operator before its operands, or the error's text.
  const char *expected;
};

// Prefix order makes precedence visible: in "$a | $b ^ $c & $d" the "&" cell comes last, so it
// binds tightest. The rows around 2147483648 pin the edge of int: that value still gets int, and
// one more gets uint64_t. A leading 0 means octal, so "017" is 15 and "08" is refused.
constexpr grammar_case grammar_cases[] = {
    {"0x1F", 10, "OP_LONG int 31"},
    {"017", 10, "OP_LONG int 15"},
    {"2147483648", 10, "OP_LONG int 2147483648"},
    {"2147483649", 10, "OP_LONG uint64_t 2147483649"},
    {"10L", 10, "OP_LONG long 10"},
    {"1.5", 10, "OP_DOUBLE double 1.500000"},
    {"1.5f", 10, "OP_DOUBLE float 1.500000"},
    {"1e3", 10, "OP_DOUBLE double 1000.000000"},
    {"'a'", 10, "OP_LONG char 97"},
    {"'\\n'", 10, "OP_LONG char 10"},
    {"true", 10, "OP_LONG boolean 1"},
    {"ff", 16, "OP_LONG int 255"},
    {"(char) 9786", 10, "UNOP_CAST char OP_LONG int 9786"},
    {"(int) -$x", 10, "UNOP_CAST int UNOP_NEG OP_INTERNALVAR"},
    {"(int[]) $x", 10, "UNOP_CAST ? OP_INTERNALVAR"},
    {"$a = $b ? $c : $d", 10,
     "BINOP_ASSIGN OP_INTERNALVAR TERNOP_COND OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a += 1", 10, "BINOP_ASSIGN_MODIFY BINOP_ADD OP_INTERNALVAR OP_LONG int 1"},
    {"$a | $b ^ $c & $d", 10,
     "BINOP_BITWISE_IOR OP_INTERNALVAR BINOP_BITWISE_XOR OP_INTERNALVAR BINOP_BITWISE_AND "
     "OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a << 2 < $b", 10, "BINOP_LESS BINOP_LSH OP_INTERNALVAR OP_LONG int 2 OP_INTERNALVAR"},
    {"$a[1]", 10, "BINOP_SUBSCRIPT OP_INTERNALVAR OP_LONG int 1"},
    {"$a.f.g", 10, "STRUCTOP_STRUCT g STRUCTOP_STRUCT f OP_INTERNALVAR"},
    {"$a++", 10, "UNOP_POSTINCREMENT OP_INTERNALVAR"},
    {"!$a", 10, "UNOP_LOGICAL_NOT OP_INTERNALVAR"},
    {"\"ab\"", 10, "OP_STRING ab"},
    {"int", 10, "OP_TYPE int"},
    {"$a, $b", 10, "BINOP_COMMA OP_INTERNALVAR OP_INTERNALVAR"},
    {"08", 10, "Invalid number \"08\""},
    {"1.5x", 10, "Invalid number \"1.5x\""},
    {"''", 10, "Empty character constant"},
    {"'a", 10, "Invalid character constant"},
    {"\"ab", 10, "Unterminated string in expression"},
    {"99999999999999999999", 10, "Numeric constant too large"},
    {"$a # 1", 10, "Invalid character '#' in expression"},
    {"f(1)", 10, "Method invocation not implemented"},
    {"$a = $b = $c", 10, "parse error: near `= $c'"},
    {"($a) $b", 10, "Invalid cast expression"},
    {"new int[3]", 10, "FIXME - ArrayCreationExpression"},
    {"nosuch", 10, "No symbol table is loaded.  Use the \"file\" command"},
    {"pkg.Cls", 10, "unknown type `pkg.Cls'"},
};

TEST_F(java_test, the_grammar_writes_the_cells_of_each_construct)
{
  for (const grammar_case &row : grammar_cases) {
    // The radix is global and read while parsing, so each row sets it first; otherwise the 16 that
    // makes "ff" a number would carry over into later rows.
    input_radix = row.radix;
    EXPECT_EQ(rendered(row.text), row.expected) << row.text;
  }
}

TEST_F(java_test, characters_escape_as_java_writes_them)
{
  struct row {
    int c;
    const char *expected;
  };
  const row rows[] = {{'a', "a"},        {'\n', "\\n"},       {'\'', "\\'"},
                      {'\\', "\\\\"},    {0x263a, "\\u263a"}, {1, "\\u0001"}};
  for (const row &r : rows)
    EXPECT_EQ(output_of([&] { java_emit_char(r.c, out_stream, '"'); }), r.expected) << r.c;
}

TEST_F(java_test, descriptors_read_in_java_notation)
{
  struct row {
    const char *descriptor;
    const char *expected;
  };
  // Each leading "[" moves to the end as "[]", and the slashes of a class name become dots. A
  // class name that lacks its semicolon is read to the end of the string.
  const row rows[] = {{"[[Ljava/lang/String;", "java.lang.String[][]"},
                      {"[I", "int[]"},
                      {"Lpkg/Point;", "pkg.Point"},
                      {"Z", "boolean"},
                      {"[Lunterminated", "unterminated[]"}};
  for (const row &r : rows) {
    char *text = java_demangle_type_descriptor(r.descriptor);
    EXPECT_STREQ(text, r.expected);
    // The length function must agree with the text the demangler produces: "[I" has 2 characters
    // but gives 5, for "int[]". The text itself belongs to the caller, who frees it.
    EXPECT_EQ(java_demangled_descriptor_length(r.descriptor),
              static_cast<int>(std::strlen(r.expected)));
    std::free(text);
  }
  EXPECT_EQ(java_primitive_type('J'), java_long_type);
  EXPECT_EQ(error_of([] { java_primitive_type('Q'); }), "unknown signature 'Q' for primitive type");
  // The length bounds the name, not a terminator: 5 characters of "shortx" are "short", while
  // "shor" is too little to match.
  EXPECT_EQ(java_primitive_type_from_name("shortx", 5), java_short_type);
  EXPECT_EQ(java_primitive_type_from_name("shor", 4), nullptr);
}

TEST_F(java_test, arrays_print_their_length_and_runs_of_equal_elements)
{
  // Equal neighbours fold into one entry, so the two fives at indices 1 and 2 print as "1..2: 5".
  lay_out_int_array(0x1000, {1, 5, 5});
  EXPECT_EQ(printed_array("int[]", 0x1000), "{length: 3, 0: 1, 1..2: 5}");
  lay_out_int_array(0x2000, {});
  EXPECT_EQ(printed_array("int[]", 0x2000), "{length: 0}");
  // The limit does not cut a run short: 300 equal elements print as one entry under a limit of
  // 200, while 300 distinct ones stop after index 199 with "...".
  print_elements_limit = 200;
  lay_out_int_array(0x3000, std::vector<std::int32_t>(300, 7));
  EXPECT_EQ(printed_array("int[]", 0x3000), "{length: 300, 0..299: 7}");
  std::vector<std::int32_t> distinct(300);
  for (int i = 0; i < 300; i++)
    distinct[static_cast<std::size_t>(i)] = i;
  lay_out_int_array(0x5000, distinct);
  const std::string out = printed_array("int[]", 0x5000);
  // The slices are exactly as long as the expected texts, 26 characters from the front and 14 from
  // the back; what lies between is not compared.
  EXPECT_EQ(out.substr(0, 26), "{length: 300, 0: 0, 1: 1, ");
  EXPECT_EQ(out.substr(out.size() - 14), ", 199: 199...}");
  // References: null and an address.
  poke_words(0x6000, {0, 0, 3, 0, 0x4242, 0x4242});
  // The element type is not a primitive, so each word is taken as an address and printed in
  // hexadecimal without a prefix. Equal references fold into runs like numbers.
  EXPECT_EQ(printed_array("pkg.Point[]", 0x6000), "{length: 3, 0: null, 1..2: @4242}");
  // A length that runs into unreadable memory ends the print.
  poke_words(0x7000, {0, 0, 5, 1});
  // Only element 0, at 0x700c, was written. Element 1 would be at 0x7000 + 12 + 4 = 0x7010, the
  // address the error names.
  EXPECT_EQ(printed_array("int[]", 0x7000), "Cannot access memory at address 0x7010");
}

TEST_F(java_test, a_class_prints_with_its_superclass_and_interfaces)
{
  type *a = create_type(TYPE_CODE_STRUCT, 4, 0, "A", nullptr);
  type *i = create_type(TYPE_CODE_STRUCT, 4, 0, "I", nullptr);
  type *j = create_type(TYPE_CODE_STRUCT, 4, 0, "J", nullptr);
  type *c = init_composite_type(nullptr, TYPE_CODE_STRUCT);
  c->core->name = "C";
  add_composite_field(c, "A", a);
  add_composite_field(c, "I", i);
  add_composite_field(c, "J", j);
  add_composite_field(c, "x", java_int_type);
  ensure_own_class_data(c);
  cplus_stuff *cplus = type_cplus(c);
  cplus->n_baseclasses = 3;
  static unsigned char virtual_bits[1] = {0x6};
  cplus->virtual_field_bits = virtual_bits;
  const std::string out =
      output_of([&] { java_print_type_with_name(c, "", out_stream, 1, 0); });
  // The 1 after the stream asks for the body. With 0, and through a pointer, just the name comes
  // out, without a star.
  EXPECT_EQ(out, "class C extends A implements I, J {\n    public int x;\n}");
  EXPECT_EQ(output_of([&] { java_print_type_with_name(pointer_type_to(c), "", out_stream, 0, 0); }),
            "C");
}

}  // namespace

namespace {

// Where the image below puts things.
constexpr core_addr object_class = 0x1000;
// A class object takes eight words, 0x20 bytes, so these areas do not touch. The tests below add
// objects of their own from 0x1600 on, and names grow upward from 0x3000; a new address must stay
// clear of both.
constexpr core_addr point_class = 0x1100;
constexpr core_addr int_class = 0x1200;
constexpr core_addr int_array_class = 0x1300;
constexpr core_addr point_fields = 0x1400;
constexpr core_addr point_methods = 0x1500;
constexpr core_addr point_vtable = 0x1800;
constexpr core_addr int_array_vtable = 0x1810;
constexpr core_addr point_object = 0x2000;
constexpr core_addr int_array_object = 0x2100;

// One class object, its words in the order in which runtime_types adds the members of clas. The
// order is the layout: name is third and so lands at byte 8. Moving a member here without moving
// it there would make the reader pick up the wrong word.
struct class_words {
  std::uint32_t vtable, superclass, name, field_count, size, method_count, methods, fields;
};

// Fills the image with a few linked class objects and makes values that point into it. The
// structure types and the name cursor are members, so each test starts with new ones and its first
// name is again at 0x3000.
class java_class_test : public java_test {
protected:
  runtime_types rt;
  std::uint32_t next_name = 0x3000;

  // A name string: hash, length, the bytes.
  std::uint32_t name(const std::string &text)
  {
    const std::uint32_t at = next_name;
    // The 2-byte hash comes first and stays 0, so the length belongs in the upper half of the
    // word: "int" gives 0x00030000.
    memory_image_fixture::poke_words(at, {static_cast<std::uint32_t>(text.size()) << 16});
    poke(at + 4, text);
    // The bytes are rounded up to a multiple of 4 to keep the next string aligned. "pkg/Point" has
    // 9, takes 12, and with the 4-byte head moves the cursor by 16.
    next_name += 4 + static_cast<std::uint32_t>((text.size() + 3) & ~std::size_t{3});
    return at;
  }

  static void class_object(core_addr at, const class_words &w)
  {
    memory_image_fixture::poke_words(
        at, {w.vtable, w.superclass, w.name, w.field_count, w.size, w.method_count, w.methods,
             w.fields});
  }

  // java.lang.Object, class pkg.Point { int x; int y; } with two
  // constructors around a method, the primitive int and int[]; a Point
  // (3, 4) and an int[] {1, 5, 5}.
  void SetUp() override
  {
    java_test::SetUp();
    // The program's own java.lang.Object, as its debugging information
    // would give it.
    java_class_table.add_class_symbol(rt.object, 0);
    // A superclass of 0 ends the chain, and the size of 8 is the header alone.
    class_object(object_class, {0, 0, name("java/lang/Object"), 0, 8, 0, 0, 0});
    // The size of 16 is the 8-byte header plus two ints, which the field entries put at offsets 8
    // and 12.
    class_object(point_class, {point_vtable, object_class, name("pkg/Point"), 2, 16, 3,
                               point_methods, point_fields});
    // Four words an entry: name, class, access flags and offset in the object. The flags 0 of x
    // print as public and the 4 of y as protected.
    memory_image_fixture::poke_words(point_fields,
                                     {name("x"), int_class, 0, 8, name("y"), int_class, 4, 12});
    // Two words an entry, name and code address. The constructors are kept apart so that grouping
    // methods by name cannot rely on equal names being neighbours.
    memory_image_fixture::poke_words(point_methods,
                                     {name("<init>"), 0, name("getX"), 0, name("<init>"), 0});
    // In a primitive's class object the method count word carries the signature letter, here 'I'.
    class_object(int_class, {0x7fffffff, 0, name("int"), 0, 4, 'I', 0, 0});
    // An array class keeps its element class in the methods word.
    class_object(int_array_class, {0, object_class, name("[I"), 0, 0, 0, int_class, 0});
    // An object leads to its class in two steps: its first word is the address of a virtual table,
    // and that table's first word is the address of the class. The Point at 0x2000 holds 0x1800,
    // which holds 0x1100.
    memory_image_fixture::poke_words(point_vtable, {point_class});
    memory_image_fixture::poke_words(int_array_vtable, {int_array_class});
    memory_image_fixture::poke_words(point_object, {point_vtable, 0, 3, 4});
    memory_image_fixture::poke_words(int_array_object, {int_array_vtable, 0, 3, 1, 5, 5});
  }

  value_object *class_pointer(core_addr at)
  {
    return value_from_target_address(pointer_type_to(rt.clas), at);
  }

  // The static type is java.lang.Object whatever lies at the address, so anything more specific in
  // the output was found in the image.
  value_object *reference(core_addr at)
  {
    return value_from_target_address(pointer_type_to(rt.object), at);
  }

  // The print of TEXT with $r the reference at AT, or the error.
  std::string printed_with_reference(const char *text, core_addr at)
  {
    std::string out;
    std::string error = error_of([&] {
      // Parsing, evaluation and printing share one error_of, so an error from any of the three
      // comes back as the result. $r must be set before the expression is evaluated.
      set_convenience_var(find_or_create_convenience_var("r"), reference(at));
      owned_expression e = parse(text);
      value_object *v = evaluate_parsed_expression(e.get());
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    return error == "(no error)" ? out : error;
  }
};

TEST_F(java_class_test, a_class_object_becomes_a_class_type_found_again_by_name)
{
  type *point = type_from_class(class_pointer(point_class));
  ASSERT_NE(point, nullptr);
  EXPECT_STREQ(type_name(point), "pkg.Point");
  EXPECT_EQ(point->length, 16u);
  ASSERT_EQ(type_n_baseclasses(point), 1);
  EXPECT_STREQ(type_name(type_field_at(point, 0).field_type), "java.lang.Object");
  // The base takes field 0, then come x and y, and the reader adds a last field "class". That one
  // has no place in the object: its bitpos holds the address of the class object, 0x1100.
  ASSERT_EQ(type_nfields(point), 4);
  EXPECT_STREQ(type_field_at(point, 1).name, "x");
  // Positions are in bits: byte offset 8 is 64.
  EXPECT_EQ(type_field_at(point, 1).bitpos, 64);
  EXPECT_EQ(type_field_at(point, 2).field_type, java_int_type);
  EXPECT_STREQ(type_field_at(point, 3).name, "class");
  EXPECT_EQ(type_field_at(point, 3).bitpos, static_cast<std::int32_t>(point_class));
  // The constructors' list, named from the last dot on, holds both.
  cplus_stuff *cplus = type_cplus(point);
  // Three methods make two lists, because both "<init>" entries share one.
  ASSERT_EQ(cplus->nfn_fields, 2);
  EXPECT_STREQ(cplus->fn_fieldlists[0].name, ".Point");
  EXPECT_EQ(cplus->fn_fieldlists[0].length, 2);
  EXPECT_STREQ(cplus->fn_fieldlists[1].name, "getX");
  EXPECT_EQ(cplus->nfn_fields_total, 3);
  EXPECT_EQ(java_lookup_class("pkg.Point"), point);
  // The same pointer must come back, which shows that the class was looked up and not built a
  // second time.
  EXPECT_EQ(type_from_class(class_pointer(point_class)), point);
  EXPECT_EQ(type_from_class(class_pointer(0)), nullptr);
  EXPECT_EQ(type_from_class(class_pointer(int_class)), java_int_type);
  type *ints = type_from_class(class_pointer(int_array_class));
  EXPECT_STREQ(type_name(ints), "int[]");
  EXPECT_EQ(type_target(ints), java_int_type);
  // Header and length word, 8 + 4; the elements are not part of the type's length.
  EXPECT_EQ(ints->length, 12u);
  // Neither the base nor the added "class" field is listed among the members.
  EXPECT_EQ(output_of([&] { java_print_type_with_name(point, "", out_stream, 1, 0); }),
            "class pkg.Point extends java.lang.Object {\n    public int x;\n    protected int y;\n\n"
            "    public Point;\n    public Point;\n    public void getX;\n}");
}

TEST_F(java_class_test, references_print_by_their_run_time_class)
{
  struct row {
    const char *text;
    core_addr at;
    const char *expected;
  };
  // A bare reference prints as class name and hexadecimal address, a dereferenced one as contents
  // without the header. The array has 3 elements, so 3 and -1 are the nearest indices outside its
  // range.
  const row rows[] = {
      {"$r", point_object, "pkg.Point@2000"},
      {"$r", 0, "null"},
      {"*$r", point_object, "{x: 3, y: 4}"},
      {"*$r", int_array_object, "{length: 3, 0: 1, 1..2: 5}"},
      {"(*$r)[0]", int_array_object, "1"},
      {"(*$r)[2]", int_array_object, "5"},
      {"(*$r)[3]", int_array_object, "array index (3) out of bounds (length: 3)"},
      {"(*$r)[-1]", int_array_object, "array index (-1) out of bounds (length: 3)"},
      {"(*$r)[0]", point_object, "cannot subscript something of type `pkg.Point'"},
  };
  for (const row &r : rows)
    EXPECT_EQ(printed_with_reference(r.text, r.at), r.expected) << r.text << " at " << r.at;
}

TEST_F(java_class_test, damaged_class_objects_are_refused_and_register_nothing)
{
  struct row {
    const char *what;
    class_words words;
  };
  const std::uint32_t bad = 0x1600;
  const std::uint32_t other = 0x1700;
  // The other half of a loop: this class names bad as its superclass, so when a row makes it the
  // superclass of bad, the chain leads back to its start.
  class_object(other, {0, bad, name("Other"), 0, 8, 0, 0, 0});
  // The counts are one past the limit, or negative once read as int. In the array row the methods
  // word, which names the element class, points at the array class itself. The field row borrows
  // the entry of y, whose offset 12 lies outside an object of 8 bytes.
  const row rows[] = {
      {"fields beyond 65535", {0, 0, name("Bad"), 65536, 8, 0, 0, 0}},
      {"negative field count", {0, 0, name("Bad"), 0xffffffff, 8, 0, 0, 0}},
      {"methods beyond 65535", {0, 0, name("Bad"), 0, 8, 65536, 0, 0}},
      {"a name of control bytes", {0, 0, name("B\x01" "d"), 0, 8, 0, 0, 0}},
      {"its own superclass", {0, bad, name("Bad"), 0, 8, 0, 0, 0}},
      {"a superclass that leads back", {0, other, name("Bad"), 0, 8, 0, 0, 0}},
      {"an array of itself", {0, 0, name("[LBad;"), 0, 0, 0, bad, 0}},
      {"a field past the object", {0, 0, name("Bad"), 1, 8, 0, 0, point_fields + 16}},
      {"a negative size", {0, 0, name("Bad"), 0, 0x80000000, 0, 0, 0}},
  };
  for (const row &r : rows) {
    class_object(bad, r.words);
    EXPECT_EQ(error_of([&] { type_from_class(class_pointer(bad)); }),
              "Java class structure at 0x1600 is corrupt")
        << r.what;
    // A type that was entered before its class object proved bad would still be found by name
    // here.
    EXPECT_EQ(java_lookup_class("Bad"), nullptr) << r.what;
    EXPECT_EQ(java_lookup_class("Bad[]"), nullptr) << r.what;
  }
  // This class was reached as a superclass in one of the rows, so it too must not stay registered
  // after the failure.
  EXPECT_EQ(java_lookup_class("Other"), nullptr);
  // A name longer than the runtime's lengths.
  memory_image_fixture::poke_words(0x1f00, {0xffff0000u});
  class_object(bad, {0, 0, 0x1f00, 0, 8, 0, 0, 0});
  // The head promises 0xffff bytes but nothing was written after it, so the error is the failed
  // read at 0x1f00 + 4 and not the corrupt structure message.
  EXPECT_EQ(error_of([&] { type_from_class(class_pointer(bad)); }),
            "Cannot access memory at address 0x1f04");
}

TEST_F(java_class_test, a_field_of_its_own_class_or_a_subclass_is_no_cycle)
{
  // class Node { Node next; Leaf leaf; } class Leaf extends Node {}
  const std::uint32_t node = 0x1600;
  const std::uint32_t leaf = 0x1700;
  const std::uint32_t fields = 0x1740;
  class_object(node, {0, object_class, name("Node"), 2, 16, 0, 0, fields});
  class_object(leaf, {0, node, name("Leaf"), 0, 16, 0, 0, 0});
  // Reading Node meets Node again twice: directly through next, and through leaf as the superclass
  // of Leaf. Neither may be taken for the superclass loop that is refused.
  memory_image_fixture::poke_words(fields, {name("next"), node, 0, 8, name("leaf"), leaf, 0, 12});
  type *t = type_from_class(class_pointer(node));
  ASSERT_NE(t, nullptr);
  // Field 0 is the base, so next is field 1. A field of class type is a pointer, and its target
  // must be this very type, not a second Node.
  EXPECT_EQ(type_target(type_field_at(t, 1).field_type), t);
  type *sub = type_target(type_field_at(t, 2).field_type);
  EXPECT_STREQ(type_name(sub), "Leaf");
  EXPECT_EQ(type_field_at(sub, 0).field_type, t);
}

TEST_F(java_class_test, string_objects_read_no_more_than_the_limit_and_one)
{
  // The three words are the address of the data, the byte offset of the first character in it, and
  // the count. With 0x4100 and 4 below, the characters start at 0x4104.
  type *string = init_composite_type("java.lang.String", TYPE_CODE_STRUCT);
  string->core->name = "java.lang.String";
  add_composite_field(string, "data", builtin_type_int);
  add_composite_field(string, "boffset", builtin_type_int);
  add_composite_field(string, "count", builtin_type_int);
  struct row {
    std::uint32_t count;
    unsigned limit;
    const char *expected;
  };
  // The image holds just four characters, "hihi". With a limit of 3 the printer may read one more
  // to learn that "..." is due, but a fifth read would run past them. The count 0xffffffff is
  // negative as an int and prints an empty string.
  const row rows[] = {
      {2, 200, "java.lang.String\"hi\""},
      {0x7fffffff, 3, "java.lang.String\"hih\"..."},
      {0xffffffff, 200, "java.lang.String\"\""},
  };
  memory_image_fixture::poke_words(0x4000, {0x4100, 4, 0});
  // The length is given because the text contains zero bytes: each character takes two bytes, low
  // byte first.
  poke(0x4104, std::string("h\0i\0h\0i\0", 8));
  for (const row &r : rows) {
    memory_image_fixture::poke_words(0x4008, {r.count});
    print_elements_limit = r.limit;
    std::string out;
    const std::string error = error_of([&] {
      value_object *v = value_from_target_address(pointer_type_to(string), 0x4000);
      v->lval_kind = lv_memory;
      v->location = 0x5000;
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    EXPECT_EQ(error == "(no error)" ? out : error, r.expected) << r.count;
  }
}

TEST_F(java_test, a_method_prints_without_its_class)
{
  type *c = init_composite_type(nullptr, TYPE_CODE_STRUCT);
  c->core->name = "pkg.C";
  ensure_own_class_data(c);
  type *method = create_type(TYPE_CODE_METHOD, 1, 0, nullptr, nullptr);
  method->core->target_type = java_int_type;
  // Static, as is the list below, because the class data keeps pointers to them.
  static method_variant variant{};
  // This demangles to pkg::C::foo(int). The method type carries no parameters, so the "(int)" in
  // the output comes from this name, with the class part dropped, and the return type comes from
  // the target type.
  variant.physname = "_ZN3pkg1C3fooEi";
  variant.method_type = method;
  static method_list list{"foo", 1, &variant};
  type_cplus(c)->fn_fieldlists = &list;
  type_cplus(c)->nfn_fields = 1;
  EXPECT_EQ(output_of([&] { java_print_type_with_name(c, "", out_stream, 1, 0); }),
            "class pkg.C {\n\n    public int foo(int);\n}");
}

}  // namespace
