// The language fortran: the cells its grammar writes for constants,
// operators and argument lists with the exact errors of bad input; values
// printed from given bytes (logicals, complex numbers, strings, arrays of
// several dimensions under the elements limit, bounds kept on the stack);
// and types in Fortran notation.

#include "languages/c_family_fixture.h"

#include "languages/fortran.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/value_environment.h"
#include "values/value_print.h"

#include <cstring>

namespace {

// Checks Fortran support from two sides: source text is parsed and its cells compared as rendered
// text, and values made from raw bytes, or types alone, go through the printers. The helpers
// return an error message in place of the output, so one table can mix good and bad input. SetUp
// selects the language after the base fixture is ready and saves print_elements_limit, which tests
// may then change; TearDown restores it before the base tears down. The fixture for bounds on the
// stack extends this by saving, replacing and restoring program_access in the same way.
class fortran_test : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    select_language_by_id(language_fortran);
    saved_limit = print_elements_limit;
  }

  void TearDown() override
  {
    print_elements_limit = saved_limit;
    c_family_fixture::TearDown();
  }

  // The rendered cells; the argument-list opcode, which has no printed
  // name, as "ARGS n".
  std::string cells(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] {
      owned_expression e = parse(text);
      // The parsed cells are in prefix order, so the first one is the root of the expression; for
      // an argument list the next cell holds the count. The two opcodes caught here are handled
      // before render is reached.
      if (e->elts[0].opcode == OP_FORTRAN_CALL)
        out = "ARGS " + std::to_string(e->elts[1].longconst);
      else if (e->elts[0].opcode == OP_FORTRAN_COMPLEX)
        out = "COMPLEX";
      else
        out = render(e.get());
    });
    return error == "(no error)" ? out : error;
  }

  // Builds a value of type T whose contents start with BYTES and prints it, or returns the message
  // if building or printing fails.
  std::string printed(type *t, const std::string &bytes)
  {
    std::string out;
    std::string error = error_of([&] {
      value_object *v = new_value_of_type(t);
      // Bounded by both sizes: surplus bytes are not written past the value, and a short string is
      // not read past its end. The VOID row passes an empty string and copies nothing.
      std::memcpy(value_contents_raw(v), bytes.data(), std::min<std::size_t>(bytes.size(), t->length));
      // out_stream is looked up inside the lambda, while output_of is capturing, and not before.
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    return error == "(no error)" ? out : error;
  }

  std::string type_text(type *t)
  {
    std::string out;
    std::string error = error_of([&] { out = output_of([&] { print_type_via_language(t, "", out_stream, 1); }); });
    return error == "(no error)" ? out : error;
  }

  // Calls nest from the inside out: the outermost call gives the first subscript's range, so
  // array_of(array_of(t, 1, 3), 1, 2) has two groups of three elements.
  static type *array_of(type *element, int low, int high)
  {
    return make_array_type(nullptr, element, make_range_type(nullptr, builtin_type_int, low, high));
  }

  // Lays out each number as four bytes, lowest first, so words({1}) is 01 00 00 00. The cast to
  // unsigned makes the shift drop in zeros for negative numbers too.
  static std::string words(std::initializer_list<std::int32_t> values)
  {
    std::string out;
    for (std::int32_t v : values)
      for (int i = 0; i < 4; i++)
        out += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return out;
  }

  // The i-th word is first + i * step, so (300, 0, 1) gives 0 to 299.
  static std::string repeated_words(int count, std::int32_t first, std::int32_t step)
  {
    std::string out;
    for (int i = 0; i < count; i++)
      out += words({first + i * step});
    return out;
  }

  unsigned saved_limit = 0;
};

// One row: the text, the input radix it is parsed under, and either the rendered cells or the
// exact error message.
struct grammar_case {
  const char *text;
  int radix;
  const char *expected;
};

// A leading 0 means octal, so 017 is 15 and 08 is invalid, while 0t forces decimal even under
// radix 16. 4294967295 is too big for int but fits 32 unsigned bits. Dotted operators are accepted
// in all lower or all upper case, not mixed as in .Eq. A doubled quote inside a string stands for
// one quote. The star in real*8 is not part of a type name, hence spellings such as real_8. A
// range 1:2 counts as two arguments. .not. binds tighter than .and., which binds tighter than .or.
constexpr grammar_case grammar_cases[] = {
    {"1.5d2", 10, "OP_DOUBLE real*8 150.000000"},
    {"1.5D-1", 10, "OP_DOUBLE real*8 0.150000"},
    {"2e1", 10, "OP_DOUBLE real*8 20.000000"},
    {"12l", 10, "OP_LONG long 12"},
    {"0x1f", 10, "OP_LONG int 31"},
    {"017", 10, "OP_LONG int 15"},
    {"0t17", 16, "OP_LONG int 17"},
    {"ff", 16, "OP_LONG int 255"},
    {"4294967295", 10, "OP_LONG unsigned int 4294967295"},
    {"18446744073709551616", 10, "Numeric constant too large."},
    {"08", 10, "Invalid number \"08\"."},
    {"1.5x", 10, "Invalid number \"1.5x\"."},
    {"$a .eq. $b", 10, "BINOP_EQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a .EQ. $b", 10, "BINOP_EQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a .eqv. $b", 10, "BINOP_EQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a .NEQV. $b", 10, "BINOP_NOTEQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a .Eq. $b", 10, "A parse error in expression, near `.Eq. $b'."},
    {".not. $a .and. $b", 10, "BINOP_LOGICAL_AND UNOP_LOGICAL_NOT OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a .or. $b .and. $c", 10,
     "BINOP_LOGICAL_OR OP_INTERNALVAR BINOP_LOGICAL_AND OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a + $b .lt. $c * 2", 10,
     "BINOP_LESS BINOP_ADD OP_INTERNALVAR OP_INTERNALVAR BINOP_MUL OP_INTERNALVAR OP_LONG int 2"},
    {".true.", 10, "OP_BOOL 1"},
    {".FALSE.", 10, "OP_BOOL 0"},
    {"'don''t'", 10, "OP_STRING don't"},
    {"''", 10, "Invalid character ''' in expression."},
    {"'open", 10, "Invalid character ''' in expression."},
    {"\"a\"", 10, "Invalid character '\"' in expression."},
    {"$a; $b", 10, "Invalid character ';' in expression."},
    {"realx", 10, "OP_TYPE real"},
    {"real*8", 10, "A parse error in expression, near `8'."},
    {"integer_2", 10, "OP_TYPE integer*2"},
    {"logical_1", 10, "OP_TYPE logical*1"},
    {"complex_16", 10, "OP_TYPE complex*16"},
    {"character", 10, "OP_TYPE character"},
    {"(integer) 1.5", 10, "UNOP_CAST integer OP_DOUBLE real*8 1.500000"},
    {"sizeof (real_8)", 10, "OP_LONG integer 8"},
    {"$a(1:2)", 10, "ARGS 2"},
    {"$a(1, 2, 3)", 10, "ARGS 3"},
    {"$a()", 10, "ARGS 0"},
    {"(1.0, 2.0)", 10, "COMPLEX"},
};

TEST_F(fortran_test, the_grammar_writes_the_cells_of_each_construct)
{
  for (const grammar_case &row : grammar_cases) {
    // The radix is global, so it is set for each row; otherwise the 16 of the "ff" row would still
    // apply to the decimal rows after it.
    input_radix = row.radix;
    EXPECT_EQ(cells(row.text), row.expected) << row.text;
  }
}

TEST_F(fortran_test, an_argument_list_binds_tighter_than_a_prefix_operator)
{
  owned_expression e = parse("-$a(1)");
  ASSERT_GE(e->nelts, 2);
  // The negation is the root and the call its operand. Had the minus bound tighter, the call would
  // come first.
  EXPECT_EQ(e->elts[0].opcode, UNOP_NEG);
  EXPECT_EQ(e->elts[1].opcode, OP_FORTRAN_CALL);
  EXPECT_EQ(e->elts[2].longconst, 1);
}

TEST_F(fortran_test, an_l_suffix_is_no_overflow_under_range_checking)
{
  // A precondition: with range checking off no complaint could appear, and the empty error output
  // below would prove nothing.
  ASSERT_EQ(range_check_setting, check_on);
  EXPECT_EQ(cells("12l"), "OP_LONG long 12");
  EXPECT_EQ(captured_err(), "");
}

TEST_F(fortran_test, scalars_print_in_fortran_notation)
{
  struct row {
    type *t;
    std::string bytes;
    const char *expected;
  };
  // Logicals print as words for 0 and 1 and as a plain number otherwise, as with 7. The strings
  // with embedded zero bytes pass their length explicitly, since construction from a bare literal
  // would stop at the first zero. The complex rows give the real part first, then the imaginary
  // part. Unsupported sizes and type codes must produce a message.
  const row rows[] = {
      {builtin_type_f_character, "A", "65 'A'"},
      {builtin_type_f_character, "'", "39 '\\''"},
      {builtin_type_f_character, "\n", "10 '\\n'"},
      {builtin_type_f_logical, words({1}), ".TRUE."},
      {builtin_type_f_logical, words({0}), ".FALSE."},
      {builtin_type_f_logical, words({7}), "7"},
      {builtin_type_f_logical_s1, std::string(1, '\1'), ".TRUE."},
      {builtin_type_f_logical_s2, std::string("\0\0", 2), ".FALSE."},
      {create_type(TYPE_CODE_BOOL, 8, TYPE_FLAG_UNSIGNED, "logical*8", nullptr), words({1, 0}),
       "Logicals of length 8 bytes not supported"},
      {builtin_type_f_complex_s8, std::string("\0\0\x80\x3f\0\0\0\x40", 8), "(1,2)"},
      {builtin_type_f_complex_s16, std::string("\0\0\0\0\0\0\xf8\x3f\0\0\0\0\0\0\x04\xc0", 16),
       "(1.5,-2.5)"},
      {create_type(TYPE_CODE_COMPLEX, 4, 0, "odd", nullptr), words({0}),
       "Cannot print out complex*4 variables"},
      {builtin_type_f_void, "", "VOID"},
      {create_type(TYPE_CODE_SET, 4, 0, "set", nullptr), words({0}),
       "Invalid F77 type code 10 in symbol table."},
  };
  for (const row &r : rows)
    EXPECT_EQ(printed(r.t, r.bytes), r.expected) << type_name(r.t);
}

TEST_F(fortran_test, strings_print_quoted_with_repeats_and_escapes)
{
  type *five = make_string_type(nullptr, make_range_type(nullptr, builtin_type_int, 1, 5));
  EXPECT_EQ(printed(five, "ab'cd"), "'ab\\'cd'");
  // The length is explicit because of the zero byte, which must print as an octal escape and not
  // end the string.
  EXPECT_EQ(printed(five, std::string("a\0\tb\\", 5)), "'a\\000\\tb\\\\'");
  type *fifteen = make_string_type(nullptr, make_range_type(nullptr, builtin_type_int, 1, 15));
  // The run of 13 equal characters leaves the quoted text and is shown as a repeat count; the two
  // characters before it stay quoted.
  EXPECT_EQ(printed(fifteen, "xyaaaaaaaaaaaaa"), "'xy', 'a' <repeats 13 times>");
  print_elements_limit = 3;
  // The dots stand outside the closing quote, so they cannot be taken for characters of the
  // string.
  EXPECT_EQ(printed(five, "abcde"), "'abc'...");
}

TEST_F(fortran_test, arrays_print_by_dimension_with_the_first_subscript_fastest)
{
  // INTEGER M(2,3): the outer level has the first subscript's two groups
  // of three consecutive elements.
  type *m = array_of(array_of(builtin_type_f_integer, 1, 3), 1, 2);
  // Groups are separated by a space without a comma, and the closing parenthesis of each group is
  // followed by that space even after the last one.
  EXPECT_EQ(printed(m, words({1, 2, 3, 4, 5, 6})), "(( 1, 2, 3) ( 4, 5, 6) )");
  EXPECT_EQ(printed(array_of(builtin_type_f_integer, 1, 3), words({7, 8, 9})), "(7, 8, 9)");

  // With a limit of 3, an array of exactly 3 elements prints whole; the dots appear from the
  // fourth element on.
  print_elements_limit = 3;
  EXPECT_EQ(printed(array_of(builtin_type_f_integer, 1, 3), words({7, 8, 9})), "(7, 8, 9)");
  EXPECT_EQ(printed(array_of(builtin_type_f_integer, 1, 4), words({7, 8, 9, 10})),
            "(7, 8, 9, ...)");

  // The limit counts within each run of the innermost dimension.
  print_elements_limit = 200;
  // Three groups of 300 elements against a limit of 200: each group shows 0 to 199 and then dots.
  // A limit counted over the whole array would be used up in the first group.
  type *wide = array_of(array_of(builtin_type_f_integer, 1, 300), 1, 3);
  std::string group;
  for (int i = 0; i < 200; i++)
    group += std::to_string(i) + ", ";
  std::string bytes;
  // The numbering restarts at 0 in each group, so the same expected text serves for the three of
  // them.
  for (int g = 0; g < 3; g++)
    bytes += repeated_words(300, 0, 1);
  const std::string one = "( " + group + "...) ";
  EXPECT_EQ(printed(wide, bytes), "(" + one + one + one + ")");
}

TEST_F(fortran_test, more_than_seven_dimensions_are_a_corrupt_type)
{
  type *t = builtin_type_f_integer;
  // Each dimension has the range 1:1, so the array holds a single element however deep the
  // nesting, and one word is enough to fill it.
  for (int i = 0; i < 8; i++)
    t = array_of(t, 1, 1);
  EXPECT_EQ(printed(t, words({1})), "Type node corrupt! F77 arrays cannot have 8 subscripts (7 Max)");
  type *seven = builtin_type_f_integer;
  for (int i = 0; i < 7; i++)
    seven = array_of(seven, 1, 1);
  // Seven is the largest depth accepted; the output has one pair of parentheses per dimension
  // around the single element.
  EXPECT_EQ(printed(seven, words({1})), "(( ( ( ( ( ( 1) ) ) ) ) ) )");
}

// Bounds kept on the stack, read through a scripted frame whose base is
// 0x1000 and whose memory holds the given words there.
class fortran_stack_bounds_test : public fortran_test {
protected:
  void SetUp() override
  {
    fortran_test::SetUp();
    // Saved before the first hook is replaced, so that TearDown puts back the complete set.
    saved = program_access;
    // The pointer serves as a non-null token for "a frame is selected"; the hook below ignores its
    // argument and returns a fixed base.
    program_access.selected_frame = [] { return reinterpret_cast<frame_record *>(&stack_words); };
    program_access.frame_base_of = [](frame_record *) -> core_addr { return 0x1000; };
    program_access.read_memory = [](core_addr address, void *buffer, int length) {
      const std::size_t at = static_cast<std::size_t>(address - 0x1000);
      // A read past the 16 bytes of stack_words fails the test and returns before the copy.
      ASSERT_LE(at + static_cast<std::size_t>(length), sizeof stack_words);
      std::memcpy(buffer, reinterpret_cast<const char *>(stack_words) + at, static_cast<std::size_t>(length));
    };
  }

  void TearDown() override
  {
    program_access = saved;
    fortran_test::TearDown();
  }

  // An array or string over LOW .. (the word at stack offset 4), sized
  // for STATIC_HIGH elements.
  static type *stack_bounded(type *t)
  {
    // Changes the type in place and returns the same pointer, so the caller must pass a freshly
    // made array or string type, not a shared builtin one.
    t->core->upper_bound_type = BOUND_BY_VALUE_ON_STACK;
    // Field 0 of the array leads to its range type, whose second field describes the upper bound.
    // For a bound on the stack its bitpos is an offset from the frame base: 0x1000 + 4 is the
    // address of stack_words[1].
    type_field_at(t, 0).field_type->core->fields[1].bitpos = 4;
    return t;
  }

  // Static so that the captureless lambdas in SetUp can reach it.
  static inline std::int32_t stack_words[4];
  program_access_operations saved{};
};

TEST_F(fortran_stack_bounds_test, extents_from_the_stack_stay_within_the_value)
{
  struct row {
    std::int32_t upper;
    const char *array;
    const char *string;
  };
  // The static type holds 3 elements and 3 characters.
  const row rows[] = {
      {3, "(1, 2, 3)", "'abc'"},
      {2, "(1, 2)", "'ab'"},
      {1000000, "(1, 2, 3)", "'abc'"},
      {0, "()", "''"},
      {-5, "()", "''"},
  };
  for (const row &r : rows) {
    // Written before printing, because the printer fetches the bound from this word while it runs.
    stack_words[1] = r.upper;
    type *array = stack_bounded(array_of(builtin_type_f_integer, 1, 3));
    EXPECT_EQ(printed(array, words({1, 2, 3})), r.array) << r.upper;
    type *string =
        stack_bounded(make_string_type(nullptr, make_range_type(nullptr, builtin_type_int, 1, 3)));
    EXPECT_EQ(printed(string, "abc"), r.string) << r.upper;
  }
}

TEST_F(fortran_stack_bounds_test, without_a_frame_a_stack_bound_cannot_be_fetched)
{
  // Replaces one hook of the scripted set; a null frame leaves no base from which the offset could
  // be resolved.
  program_access.selected_frame = [] { return static_cast<frame_record *>(nullptr); };
  type *array = stack_bounded(array_of(builtin_type_f_integer, 1, 3));
  EXPECT_EQ(printed(array, words({1, 2, 3})), "Cannot obtain dynamic upper bound");
  // Starts at 0 so that the 999999 checked below must have been stored by the failing call.
  int bound = 0;
  EXPECT_EQ(fortran_upper_bound(array, &bound), fortran_bound_failed);
  EXPECT_EQ(bound, 999999);
  type *string =
      stack_bounded(make_string_type(nullptr, make_range_type(nullptr, builtin_type_int, 1, 3)));
  EXPECT_EQ(printed(string, "abc"), "Cannot obtain valid array upper bound");
  // Printing the type does not raise an error when the bound is unknown; it puts question marks in
  // place of the length.
  EXPECT_EQ(type_text(string), "character*???");
}

TEST_F(fortran_test, fundamental_types_take_fortran_names_and_the_builtin_parts)
{
  type *logical = fortran_create_fundamental_type(nullptr, 10);
  EXPECT_STREQ(type_name(logical), "logical*4");
  EXPECT_EQ(type_code(logical), TYPE_CODE_BOOL);
  EXPECT_EQ(logical->length, 4u);
  EXPECT_TRUE(type_unsigned(logical));
  // A complex type is twice its part: 16 bytes over the 8-byte real as its target.
  type *complex = fortran_create_fundamental_type(nullptr, 21);
  EXPECT_STREQ(type_name(complex), "complex*16");
  EXPECT_EQ(complex->length, 16u);
  EXPECT_EQ(type_target(complex), builtin_type_f_real_s8);
  // An unknown number still gives a usable named type; the problem is reported as a warning on the
  // error stream, not raised as an error.
  type *unknown = fortran_create_fundamental_type(nullptr, 26);
  EXPECT_STREQ(type_name(unknown), "<?type?>");
  EXPECT_NE(captured_err().find("warning: internal error: no F77 fundamental type 26\n"),
            std::string::npos);
}

TEST_F(fortran_test, types_print_in_fortran_notation)
{
  struct row {
    type *t;
    const char *expected;
  };
  type *assumed = array_of(builtin_type_f_integer, 1, 1);
  // The range 1:1 is a placeholder: once the bound is marked as not determinable, the type prints
  // with a star and not with the stored 1.
  assumed->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
  // A lower bound of 1 is left out, so 1:10 prints as (10) while 0:9 prints both ends. For nested
  // arrays the innermost range is listed first, so 1:3 inside 1:2 prints as (3,2).
  const row rows[] = {
      {builtin_type_f_real, "real*4"},
      {builtin_type_f_real_s8, "real*8"},
      {builtin_type_f_complex_s16, "complex*16"},
      {builtin_type_f_logical_s2, "logical*2"},
      {array_of(builtin_type_f_integer, 1, 10), "integer (10)"},
      {array_of(builtin_type_f_integer, 0, 9), "integer (0:9)"},
      {array_of(array_of(builtin_type_f_integer, 1, 3), 1, 2), "integer (3,2)"},
      {assumed, "integer (*)"},
      {pointer_type_to(builtin_type_f_integer), "PTR TO -> ( integer )"},
      {make_string_type(nullptr, make_range_type(nullptr, builtin_type_int, 1, 5)), "character*5"},
      {builtin_type_f_void, "VOID"},
  };
  for (const row &r : rows)
    EXPECT_EQ(type_text(r.t), r.expected);
}

}  // namespace
