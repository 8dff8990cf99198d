// The language java: the cells its grammar writes, with names resolved and
// the rewrites of subscripts and casts; the exact errors of bad input;
// characters, descriptors and arrays laid out in a scripted memory image;
// and classes printed with their derivation.

#include "languages/memory_image_fixture.h"

#include "languages/java.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/value_environment.h"
#include "values/value_print.h"

#include <cstdlib>
#include <cstring>

namespace {

class java_test : public memory_image_fixture {
protected:
  void SetUp() override
  {
    memory_image_fixture::SetUp();
    select_language_by_id(language_java);
  }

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
    core_addr at = address + 12;
    for (std::int32_t e : elements)
      poke_words((at += 4) - 4, {e});
  }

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
  const char *expected;
};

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
  const row rows[] = {{"[[Ljava/lang/String;", "java.lang.String[][]"},
                      {"[I", "int[]"},
                      {"Lpkg/Point;", "pkg.Point"},
                      {"Z", "boolean"},
                      {"[Lunterminated", "unterminated[]"}};
  for (const row &r : rows) {
    char *text = java_demangle_type_descriptor(r.descriptor);
    EXPECT_STREQ(text, r.expected);
    EXPECT_EQ(java_demangled_descriptor_length(r.descriptor),
              static_cast<int>(std::strlen(r.expected)));
    std::free(text);
  }
  EXPECT_EQ(java_primitive_type('J'), java_long_type);
  EXPECT_EQ(error_of([] { java_primitive_type('Q'); }), "unknown signature 'Q' for primitive type");
  EXPECT_EQ(java_primitive_type_from_name("shortx", 5), java_short_type);
  EXPECT_EQ(java_primitive_type_from_name("shor", 4), nullptr);
}

TEST_F(java_test, arrays_print_their_length_and_runs_of_equal_elements)
{
  lay_out_int_array(0x1000, {1, 5, 5});
  EXPECT_EQ(printed_array("int[]", 0x1000), "{length: 3, 0: 1, 1..2: 5}");
  lay_out_int_array(0x2000, {});
  EXPECT_EQ(printed_array("int[]", 0x2000), "{length: 0}");
  print_elements_limit = 200;
  lay_out_int_array(0x3000, std::vector<std::int32_t>(300, 7));
  EXPECT_EQ(printed_array("int[]", 0x3000), "{length: 300, 0..299: 7}");
  std::vector<std::int32_t> distinct(300);
  for (int i = 0; i < 300; i++)
    distinct[static_cast<std::size_t>(i)] = i;
  lay_out_int_array(0x5000, distinct);
  const std::string out = printed_array("int[]", 0x5000);
  EXPECT_EQ(out.substr(0, 26), "{length: 300, 0: 0, 1: 1, ");
  EXPECT_EQ(out.substr(out.size() - 14), ", 199: 199...}");
  // References: null and an address.
  poke_words(0x6000, {0, 0, 3, 0, 0x4242, 0x4242});
  EXPECT_EQ(printed_array("pkg.Point[]", 0x6000), "{length: 3, 0: null, 1..2: @4242}");
  // A length that runs into unreadable memory ends the print.
  poke_words(0x7000, {0, 0, 5, 1});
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
  EXPECT_EQ(out, "class C extends A implements I, J {\n    public int x;\n}");
  EXPECT_EQ(output_of([&] { java_print_type_with_name(pointer_type_to(c), "", out_stream, 0, 0); }),
            "C");
}

}  // namespace
