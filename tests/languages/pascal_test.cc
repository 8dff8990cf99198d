// Pascal: the grammar's cells for operator words in any case and names in
// three spellings, the exact errors of bad input, values printed from
// given bytes (characters, strings, sets, string records), and types in
// declaration syntax from built type graphs, damaged ones included.

#include "languages/c_family_fixture.h"

#include "languages/pascal_printers.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/value_print.h"

#include <cstring>

namespace {

// Checks the Pascal parser and printers against exact text, mostly without a program: the helpers
// build types by hand, fill values with given bytes and return either the printed text or the
// error message. Only the two tests of name lookup load a program, and they select the language
// again after doing so. Type graphs are put together step by step, with fields added before the
// class data or bit sizes that refer to them by index. Values are laid out as little-endian bytes,
// which word supplies for 32-bit integers.
class pascal_test : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    select_language_by_id(language_pascal);
  }

  // Copies no more than the type's length, so surplus bytes are dropped instead of running past
  // the value's contents. With fewer bytes than the type holds, the rest stays as
  // new_value_of_type left it.
  static value_object *value_of(type *t, const std::string &bytes)
  {
    value_object *v = new_value_of_type(t);
    std::memcpy(value_contents_raw(v), bytes.data(), std::min<std::size_t>(bytes.size(), t->length));
    return v;
  }

  // The value of type T holding BYTES as print shows it, or the error.
  std::string printed(type *t, const std::string &bytes)
  {
    std::string out;
    // The value is also built inside error_of, so an error raised while making it is reported in
    // the same way as one raised while printing.
    std::string error = error_of([&] {
      value_object *v = value_of(t, bytes);
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    return error == "(no error)" ? out : error;
  }

  // T declaring NAME, with SHOW levels of bodies.
  std::string declared(type *t, const char *name, int show)
  {
    std::string out;
    std::string error =
        error_of([&] { out = output_of([&] { pascal_print_declaration(t, name, out_stream, show, 0); }); });
    return error == "(no error)" ? out : error;
  }

  // A round trip from text to cells and back, which shows whether the printer restores the
  // parentheses that precedence requires.
  std::string printed_back(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] {
      owned_expression e = parse(text);
      out = output_of([&] { print_expression_text(e.get(), out_stream); });
    });
    return error == "(no error)" ? out : error;
  }

  // A typedef over int, so declarations show the name integer while the values behave as int. It
  // is built on the first call and shared by every later one, so a test must not modify it.
  static type *integer_type()
  {
    static type *t = [] {
      type *i = create_type(TYPE_CODE_TYPEDEF, 4, 0, "integer", nullptr);
      i->core->target_type = builtin_type_int;
      return i;
    }();
    return t;
  }

  // Both bounds are included: range_of(0, 5) covers six elements.
  static type *range_of(int low, int high)
  {
    return make_range_type(nullptr, builtin_type_int, low, high);
  }

  // The parameter is attached to a freshly created type and not to the one function_type_returning
  // hands back, which supplies only the result type. That leaves the latter unchanged for anyone
  // else who holds it. A null parameter adds no field.
  static type *routine_of(type *result, type *parameter)
  {
    type *t = function_type_returning(result);
    type *copy = create_type(TYPE_CODE_FUNC, 1, 0, nullptr, nullptr);
    copy->core->target_type = type_target(t);
    if (parameter != nullptr) {
      copy->core->nfields = 1;
      copy->core->fields = type_storage_new<type_field>(nullptr, 1);
      copy->core->fields[0].field_type = parameter;
    }
    return copy;
  }

  // Lowest byte first: word(2) is the bytes 02 00 00 00.
  static std::string word(std::uint32_t w)
  {
    return std::string{static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                       static_cast<char>(w >> 24)};
  }
};

struct pascal_case {
  const char *text;
  const char *expected;  // the rendered cells, or the exact error
};

// As with other prefix cells, the operator that binds loosest comes first: "$a and $b = $c" starts
// with BINOP_BITWISE_AND because = binds tighter, and := groups from the right. Whole numbers take
// the first type that fits: 2147483648 (2^31) is too big for int and becomes unsigned int,
// 4294967296 (2^32) becomes long long, and 2^64 is refused. A leading 0 means octal, so 08 is
// invalid. When the text ends too early, as in "1 +", the error quotes an empty remainder.
constexpr pascal_case operator_cases[] = {
    {"$a div $b", "BINOP_INTDIV OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a DIV $b", "BINOP_INTDIV OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a Div $b", "BINOP_INTDIV OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a mod $b", "BINOP_REM OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a shl 2", "BINOP_LSH OP_INTERNALVAR OP_LONG int 2"},
    {"$a SHR 2", "BINOP_RSH OP_INTERNALVAR OP_LONG int 2"},
    // div binds below + (one level with the shifts).
    {"$a + $b div $c", "BINOP_INTDIV BINOP_ADD OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a + $b * $c", "BINOP_ADD OP_INTERNALVAR BINOP_MUL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a and $b = $c",
     "BINOP_BITWISE_AND OP_INTERNALVAR BINOP_EQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a or $b xor $c",
     "BINOP_BITWISE_IOR OP_INTERNALVAR BINOP_BITWISE_XOR OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a := $b := $c", "BINOP_ASSIGN OP_INTERNALVAR BINOP_ASSIGN OP_INTERNALVAR OP_INTERNALVAR"},
    {"-$a^", "UNOP_NEG UNOP_IND OP_INTERNALVAR"},
    {"@$a", "UNOP_ADDR OP_INTERNALVAR"},
    {"not $a", "UNOP_LOGICAL_NOT OP_INTERNALVAR"},
    {"inc($a)", "UNOP_PREINCREMENT OP_INTERNALVAR"},
    {"DEC($a)", "UNOP_PREDECREMENT OP_INTERNALVAR"},
    {"$a <> $b", "BINOP_NOTEQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a <= $b", "BINOP_LEQ OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a, $b", "BINOP_COMMA OP_INTERNALVAR OP_INTERNALVAR"},
    {"$f(1, 2)", "OP_FUNCALL 2 OP_INTERNALVAR OP_LONG int 1 OP_LONG int 2"},
    {"$a[1]", "BINOP_SUBSCRIPT OP_INTERNALVAR OP_LONG int 1"},
    {"true", "OP_BOOL 1"},
    {"FALSE", "OP_BOOL 0"},
    {"'a'", "OP_LONG char 97"},
    {"1.5", "OP_DOUBLE double 1.500000"},
    {"1.5f", "OP_DOUBLE float 1.500000"},
    {"1.5l", "OP_DOUBLE long double 1.500000"},
    {"2147483648", "OP_LONG unsigned int 2147483648"},
    {"4294967296", "OP_LONG long long 4294967296"},
    {"0x10", "OP_LONG int 16"},
    {"sizeof(int)", "OP_LONG int 4"},
    {"int", "OP_TYPE int"},
    {"^int", "OP_TYPE ?"},
    {"1.5q", "Invalid number \"1.5q\"."},
    {"08", "Invalid number \"08\"."},
    {"''", "Empty character constant."},
    {"'ab", "Unmatched single quote."},
    {"'a", "Invalid character constant."},
    {"\"ab", "Unterminated string in expression."},
    {"1 % 2", "Invalid character '%' in expression."},
    {"1 # 2", "Invalid character '#' in expression."},
    {"1;", "Invalid character ';' in expression."},
    {"1 +", "A parse error in expression, near `'."},
    {"1 & 2", "A parse error in expression, near `& 2'."},
    {"18446744073709551616", "Numeric constant too large."},
    {"99999999999999999999", "Numeric constant too large."},
};

TEST_F(pascal_test, operator_words_read_in_any_case_and_group_by_precedence)
{
  for (const pascal_case &row : operator_cases)
    EXPECT_EQ(rendered(row.text), row.expected) << row.text;
}

TEST_F(pascal_test, expressions_print_back_with_pascal_operators)
{
  EXPECT_EQ(printed_back("($a xor $b) and $c"), "($a xor $b) and $c");
  EXPECT_EQ(printed_back("$a or $b and $c"), "$a or $b and $c");
  // xor binds tighter than or, so the parentheses must survive here; the line above has none to
  // restore, since and binds tighter still.
  EXPECT_EQ(printed_back("($a or $b) xor $c"), "($a or $b) xor $c");
  EXPECT_EQ(printed_back("$a div $b mod 2"), "$a div $b mod 2");
  EXPECT_EQ(printed_back("$a := $b <> 1"), "$a := $b <> 1");
  EXPECT_EQ(printed_back("not $a"), "not $a");
  EXPECT_EQ(printed_back("not (1 = 2)"), "not(1 = 2)");
}

TEST_F(pascal_test, names_are_found_as_typed_in_upper_case_or_capitalised)
{
  load_program("pascal_values");
  select_language_by_id(language_pascal);
  // A name is tried as typed, then in upper case, then capitalised with the rest in lower case. So
  // MYVAR2 reaches Myvar2 by the third form, but S1 yields only S1 in all three and never finds
  // s1. An operator word counts only as a whole word: divide is looked up as a name and not split
  // after div.
  const pascal_case cases[] = {
      {"myvar", "OP_VAR_VALUE"},         // recorded MYVAR
      {"MYVAR2", "OP_VAR_VALUE"},        // recorded Myvar2
      {"s1", "OP_VAR_VALUE"},
      {"S1", "No symbol \"S1\" in current context."},
      {"divide", "No symbol \"divide\" in current context."},
      {"s1.length", "STRUCTOP_STRUCT length OP_VAR_VALUE"},
      {"s1.LENGTH", "A parse error in expression, near `LENGTH'."},
      {"s1.nosuch", "A parse error in expression, near `nosuch'."},
      // A string record is indexed through its characters.
      {"s1[1]", "BINOP_SUBSCRIPT STRUCTOP_STRUCT st OP_VAR_VALUE OP_LONG int 1"},
      {"ps^.st", "STRUCTOP_STRUCT st UNOP_IND OP_VAR_VALUE"},
      {"sizeof(integer)", "OP_LONG int 4"},
      {"integer(col)", "UNOP_CAST int OP_VAR_VALUE"},
      {"f(1)", "OP_FUNCALL 1 OP_VAR_VALUE OP_LONG int 1"},
      {"f::x", "OP_VAR_VALUE"},
      {"f::nosuch", "No symbol \"nosuch\" in specified context."},
      {"self", "No symbol \"self\" in current context."},
      {"record shortstring", "OP_TYPE ?"},
      {"::MYVAR", "OP_VAR_VALUE"},
  };
  for (const pascal_case &row : cases)
    EXPECT_EQ(rendered(row.text), row.expected) << row.text;
}

TEST_F(pascal_test, the_spelling_found_leaves_the_typed_text_as_it_was)
{
  load_program("pascal_values");
  select_language_by_id(language_pascal);
  const std::string typed = "myvar + myvar2";
  std::string text = typed;
  owned_expression e;
  // ASSERT and not EXPECT, because the last line prints e, which holds no expression if the parse
  // failed.
  ASSERT_EQ(error_of([&] { e = parse(text); }), "(no error)");
  EXPECT_EQ(text, typed);
  // The expression prints the recorded spellings, so the match is kept in the cells while the
  // caller's text stays as typed.
  EXPECT_EQ(output_of([&] { print_expression_text(e.get(), out_stream); }), "MYVAR + Myvar2");
}

TEST_F(pascal_test, characters_and_strings_print_in_pascal_quotes)
{
  type *character = create_type(TYPE_CODE_CHAR, 1, TYPE_FLAG_UNSIGNED, "char", nullptr);
  EXPECT_EQ(printed(character, "A"), "65 'A'");
  // A control character is written as # and its decimal code, outside any quotes; the quote
  // character below is doubled inside them.
  EXPECT_EQ(printed(character, "\n"), "10 #10");
  EXPECT_EQ(printed(character, "'"), "39 ''''");
  // Any nonzero byte counts as true, but a value other than 1 is shown beside the word.
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\2')), "true (2)");
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\1')), "true");
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\0')), "false");

  // A nonzero force adds the dots even when the whole string was printed, as the "ab" case below
  // shows.
  auto string_of = [&](const std::string &bytes, int force = 0) {
    return output_of([&] {
      pascal_put_string(out_stream, bytes.data(), static_cast<unsigned>(bytes.size()), 1, force);
    });
  };
  EXPECT_EQ(string_of(""), "''");
  EXPECT_EQ(string_of(std::string(1, '\0')), "''");
  EXPECT_EQ(string_of("it's"), "'it''s'");
  EXPECT_EQ(string_of(std::string(11, ' ')), "' ' <repeats 11 times>");
  // The run breaks the string into three quoted pieces joined by commas, with the count attached
  // to the middle one.
  EXPECT_EQ(string_of("ab" + std::string(11, 'x') + "c"), "'ab', 'x' <repeats 11 times>, 'c'");
  // The tab closes the quotes, appears as #9, and the quotes open again for the rest.
  EXPECT_EQ(string_of("a\tb"), "'a'#9'b'");
  EXPECT_EQ(string_of("ab", 1), "'ab'...");
  unsigned saved = print_elements_limit;
  print_elements_limit = 3;
  EXPECT_EQ(string_of("abcdef"), "'abc'...");
  print_elements_limit = saved;
}

TEST_F(pascal_test, sets_print_their_members_with_runs)
{
  type *set = make_set_type(nullptr, range_of(0, 15));
  // Bits are numbered from the lowest of the first byte: 0x2e is 00101110, so bits 1, 2, 3 and 5
  // are set, and neighbouring members join into a run.
  EXPECT_EQ(printed(set, std::string{0x2e, 0x00}), "[1..3, 5]");
  EXPECT_EQ(printed(set, std::string{0x00, 0x00}), "[]");
  // 0x80 in the second byte is bit 7 there, so member 8 + 7 = 15.
  EXPECT_EQ(printed(set, std::string{0x01, static_cast<char>(0x80)}), "[0, 15]");
  EXPECT_EQ(printed(set, std::string{static_cast<char>(0xff), static_cast<char>(0xff)}),
            "[0..15]");
  // A set over an index type that is only a stub has nothing to print.
  type *stub = create_type(TYPE_CODE_ENUM, 4, TYPE_FLAG_STUB, "later", nullptr);
  type *stub_set = make_set_type(nullptr, stub);
  // Three bits are set in these bytes, yet none is listed, as the index type gives no bounds to
  // count within.
  EXPECT_EQ(printed(stub_set, word(7)), "<incomplete type>");
}

TEST_F(pascal_test, string_records_print_as_many_characters_as_they_hold)
{
  type *record = init_composite_type("shortstring", TYPE_CODE_STRUCT);
  add_composite_field(record, "length", builtin_type_unsigned_char);
  add_composite_field(record, "st", make_array_type(nullptr, builtin_type_char, range_of(0, 5)));
  // One length byte and six characters make seven. The count is passed explicitly because the next
  // case begins with a NUL, which would otherwise end the literal at once.
  EXPECT_EQ(printed(record, std::string("\3abcdef", 7)), "'abc'");
  EXPECT_EQ(printed(record, std::string("\0abcdef", 7)), "''");
  // A length beyond the characters is cut to them.
  EXPECT_EQ(printed(record, std::string("\377abcdef", 7)), "'abcdef'...");

  type *wide = init_composite_type("ansistring", TYPE_CODE_STRUCT);
  add_composite_field(wide, "Capacity", builtin_type_int);
  add_composite_field(wide, "length", builtin_type_int);
  add_composite_field(wide, "data", make_array_type(nullptr, builtin_type_char, range_of(0, 3)));
  // Capacity is 4 but length is 2, and length decides how much is shown: only xy of xyzw.
  EXPECT_EQ(printed(wide, word(4) + word(2) + "xyzw"), "'xy'");

  pascal_string_info info{};
  // The result is the number of fields in the string record, 2 or 3, and 0 for a type that is no
  // string record.
  EXPECT_EQ(pascal_string_layout(record, &info), 2);
  EXPECT_EQ(pascal_string_layout(wide, &info), 3);
  EXPECT_STREQ(info.array_field_name, "data");
  // Each call fills the same info, so these checks must follow the call for wide: its length comes
  // after the 4-byte Capacity.
  EXPECT_EQ(info.length_offset, 4);
  EXPECT_EQ(pascal_string_layout(builtin_type_int, &info), 0);
}

TEST_F(pascal_test, records_print_their_fields_after_their_bases)
{
  type *base = init_composite_type("TBase", TYPE_CODE_STRUCT);
  add_composite_field(base, "x", builtin_type_int);
  type *derived = init_composite_type("TDerived", TYPE_CODE_STRUCT);
  add_composite_field(derived, "TBase", base);
  add_composite_field(derived, "y", builtin_type_int);
  ensure_own_class_data(derived);
  // Base classes are the leading fields, and this count tells the printer that field 0 is a base.
  // ensure_own_class_data must run first, so that the count is written to data belonging to this
  // type.
  type_cplus(derived)->n_baseclasses = 1;
  EXPECT_EQ(printed(derived, word(1) + word(2)), "{<TBase> = {x = 1}, y = 2}");
}

TEST_F(pascal_test, types_print_in_declaration_syntax)
{
  EXPECT_EQ(declared(integer_type(), "i", 0), "i : integer");
  type *trec = init_composite_type("TRec", TYPE_CODE_STRUCT);
  trec->core->name = "TRec";
  add_composite_field(trec, "a", integer_type());
  EXPECT_EQ(declared(pointer_type_to(trec), "", 0), "^TRec");
  EXPECT_EQ(declared(make_array_type(nullptr, integer_type(), range_of(1, 10)), "", 1),
            "array [1..10] of integer");
  // A void result makes it a procedure; with any other, the word is function and the result type
  // follows the parameters.
  EXPECT_EQ(declared(routine_of(builtin_type_void, integer_type()), "p", 1), "procedure p(integer)");
  EXPECT_EQ(declared(routine_of(integer_type(), integer_type()), "f", 0),
            "function  f(integer) : integer");
  EXPECT_EQ(declared(make_set_type(nullptr, range_of(0, 7)), "", 1), "set of 0..7");

  type *colors = create_type(TYPE_CODE_ENUM, 4, 0, nullptr, nullptr);
  colors->core->nfields = 3;
  colors->core->fields = type_storage_new<type_field>(nullptr, 3);
  const char *names[] = {"red", "green", "blue"};
  const int values[] = {0, 1, 5};
  // An enumeration keeps each constant's value in bitpos, the member that gives a field's position
  // in a record.
  for (int i = 0; i < 3; i++) {
    colors->core->fields[i].name = names[i];
    colors->core->fields[i].bitpos = values[i];
  }
  // A value is written only where it departs from counting up: red is 0 and green 1 as expected,
  // but blue is 5 where 2 was due.
  EXPECT_EQ(declared(colors, "", 1), " = (red, green, blue := 5)");

  type *bits = init_composite_type("TBits", TYPE_CODE_STRUCT);
  add_composite_field(bits, "b", integer_type());
  // A nonzero bitsize is printed after the field's type, hence the second colon in the expected
  // text.
  bits->core->fields[0].bitsize = 3;
  EXPECT_EQ(declared(bits, "", 1), "TBits = record \n    b : integer : 3;\nend");
}

TEST_F(pascal_test, classes_print_derivation_access_and_methods)
{
  type *base = init_composite_type("TBase", TYPE_CODE_STRUCT);
  base->core->name = "TBase";
  type *foo = init_composite_type("Foo", TYPE_CODE_STRUCT);
  add_composite_field(foo, "TBase", base);
  add_composite_field(foo, "n", integer_type());
  ensure_own_class_data(foo);
  cplus_stuff *data = type_cplus(foo);
  data->n_baseclasses = 1;
  // Bit i stands for field i. Bit 0 marks TBase, so it is not a public base and the heading says
  // private; the bit for n is clear, which puts n under public.
  static unsigned char protected_bits[1] = {0x1};
  data->protected_field_bits = protected_bits;
  // The class data keeps bare pointers to these arrays, so they are static and stay valid after
  // the test body returns.
  static method_variant variants[2] = {};
  variants[0].physname = "__ct__3Foo";
  variants[0].method_type = routine_of(builtin_type_void, nullptr);
  // A length past the end of the link name takes what is left.
  variants[1].physname = "__ct__99Foo";
  variants[1].method_type = routine_of(builtin_type_void, nullptr);
  // The 2 is the number of variants under the one name, and each gets its own line in the output.
  static method_list lists[1] = {{"Create", 2, variants}};
  data->fn_fieldlists = lists;
  data->nfn_fields = 1;
  EXPECT_EQ(declared(foo, "", 1),
            "Foo = class : private TBase \n"
            "  public\n"
            "    n : integer;\n"
            "\n"
            "    constructor Create (Foo);\n"
            "    constructor Create (Foo);\n"
            "end");

  // Arguments are a length followed by that many characters: 1 takes a, 2 takes bc, and the 9 has
  // nothing after it, so the list ends there.
  EXPECT_EQ(output_of([&] { pascal_print_method_args("1a2bc9", "M", out_stream); }), "M (a, bc)");
  // With no arguments encoded, the name stands alone without parentheses.
  EXPECT_EQ(output_of([&] { pascal_print_method_args("", "M", out_stream); }), "M");
}

TEST_F(pascal_test, fundamental_types_have_pascal_names)
{
  EXPECT_STREQ(type_name(pascal_make_fundamental_type(nullptr, 5)), "integer");
  EXPECT_EQ(pascal_make_fundamental_type(nullptr, 10)->length, 4u);
  EXPECT_TRUE(type_unsigned(pascal_make_fundamental_type(nullptr, 10)));
  EXPECT_STREQ(type_name(pascal_make_fundamental_type(nullptr, 19)), "extended");
  stream_rewind(err_stream);
  // An unknown number still gives a 4-byte placeholder type along with the warning, so reading can
  // go on.
  type *unknown = pascal_make_fundamental_type(nullptr, 1);
  EXPECT_STREQ(type_name(unknown), "<?type?>");
  EXPECT_EQ(unknown->length, 4u);
  EXPECT_NE(captured_err().find("warning: internal error: no Pascal fundamental type 1\n"),
            std::string::npos);
}

}  // namespace
