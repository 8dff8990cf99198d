// Modula-2: the grammar's cells for the standard procedures, signed and
// unsigned literals and the keywords' precedence, the exact errors of bad
// input, characters and strings with Modula-2's escapes, and the
// fundamental types of its debugging information.

#include "languages/c_family_fixture.h"

#include "core/pager.h"
#include "languages/m2_grammar.h"
#include "values/print_settings.h"

#include <cstring>

namespace {

// Runs Modula-2 source text through the parser and calls the language's printing and type routines
// directly, comparing what they produce with expected text. SetUp makes the language current
// before each test, and the test that loads a program selects it again afterwards. Parser cases go
// through rendered, which gives either the cells or the error message, so good and bad input share
// one table. Tests that change a global setting save it first and put it back at the end.
class m2_test : public c_family_fixture {
protected:
  void SetUp() override
  {
    c_family_fixture::SetUp();
    select_language_by_id(language_m2);
  }

  // Parsing and printing both run inside error_of, so a failure in either comes back as its
  // message and a mismatch shows the reason instead of an empty string.
  std::string printed_back(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] {
      owned_expression e = parse(text);
      out = output_of([&] { print_expression_text(e.get(), out_stream); });
    });
    return error == "(no error)" ? out : error;
  }
};

struct m2_case {
  const char *text;
  const char *expected;  // the rendered cells, or the exact error
};

// Cells read operator first, then operands: "$a DIV $b MOD $c" groups from the left, so BINOP_REM
// comes first with BINOP_INTDIV inside it. A plain whole number is CARDINAL up to 4294967295 (2^32
// - 1); after a leading minus it is INTEGER and may reach 2147483648 (2^31), the magnitude of the
// lowest value. Suffixes set the base: 17B is 8 + 7 = 15, and 101C is the character 64 + 1 = 65.
// One quoted character is a CHAR, while an escape stays a string with its backslash unconverted.
constexpr m2_case grammar_cases[] = {
    {"17", "OP_LONG CARDINAL 17"},
    {"-17", "UNOP_NEG OP_LONG INTEGER 17"},
    {"-$x[5]", "UNOP_NEG MULTI_SUBSCRIPT 1 OP_INTERNALVAR OP_LONG INTEGER 5"},
    {"$x[5] - 1", "BINOP_SUB MULTI_SUBSCRIPT 1 OP_INTERNALVAR OP_LONG CARDINAL 5 OP_LONG CARDINAL 1"},
    {"17B", "OP_LONG CARDINAL 15"},
    {"101C", "OP_LONG CHAR 65"},
    {"0FFH", "OP_LONG CARDINAL 255"},
    {"1.5", "OP_DOUBLE REAL 1.500000"},
    {"1.5E3", "OP_DOUBLE REAL 1500.000000"},
    {"'a'", "OP_LONG CHAR 97"},
    {"\"a\"", "OP_LONG CHAR 97"},
    {"'ab'", "OP_M2_STRING ab"},
    {"'\\n'", "OP_M2_STRING \\n"},
    {"'\\''", "OP_M2_STRING \\'"},
    {"'\\123'", "OP_M2_STRING \\123"},
    {"TRUE", "OP_BOOL 1"},
    {"FALSE", "OP_BOOL 0"},
    {"TRUEX", "OP_BOOL 1"},
    {"MAX(INTEGER)", "UNOP_MAX INTEGER"},
    {"MIN(CARDINAL)", "UNOP_MIN CARDINAL"},
    {"VAL(CHAR, 65)", "BINOP_VAL CHAR OP_LONG CARDINAL 65"},
    {"SIZE(INTEGER)", "OP_LONG int 4"},
    {"SIZE $x", "UNOP_SIZEOF OP_INTERNALVAR"},
    {"CAP($x)", "UNOP_CAP OP_INTERNALVAR"},
    {"TRUNC($x)", "UNOP_TRUNC OP_INTERNALVAR"},
    {"INC($i)", "UNOP_PREINCREMENT OP_INTERNALVAR"},
    {"INC($i, 2)", "BINOP_ASSIGN_MODIFY BINOP_ADD OP_INTERNALVAR OP_LONG CARDINAL 2"},
    {"DEC($i, 2)", "BINOP_ASSIGN_MODIFY BINOP_SUB OP_INTERNALVAR OP_LONG CARDINAL 2"},
    {"$a = $b OR $c", "BINOP_EQUAL OP_INTERNALVAR BINOP_LOGICAL_OR OP_INTERNALVAR OP_INTERNALVAR"},
    {"NOT $a = $b", "BINOP_EQUAL UNOP_LOGICAL_NOT OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a + $b @ $c", "BINOP_REPEAT BINOP_ADD OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR"},
    {"-$a^", "UNOP_NEG UNOP_IND OP_INTERNALVAR"},
    {"$a := $b = $c", "BINOP_ASSIGN OP_INTERNALVAR BINOP_EQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a # $b", "BINOP_NOTEQUAL OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a DIV $b MOD $c", "BINOP_REM BINOP_INTDIV OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR"},
    {"$r.f", "STRUCTOP_STRUCT f OP_INTERNALVAR"},
    {"{INTEGER} 64", "UNOP_MEMVAL INTEGER OP_LONG CARDINAL 64"},
    {"INTEGER(1)", "UNOP_CAST INTEGER OP_LONG CARDINAL 1"},
    {"$f(1, 2)", "OP_FUNCALL 2 OP_INTERNALVAR OP_LONG CARDINAL 1 OP_LONG CARDINAL 2"},
    {"CHAR", "OP_TYPE CHAR"},
    {"{1, 2}", "Sets are not implemented."},
    {"$x IN {1}", "Sets are not implemented."},
    {"INCL($s, 1)", "Sets are not implemented."},
    {"EXCL($s, 1)", "Sets are not implemented."},
    {"15E3", "Invalid digit 'E' in number."},
    {"1.5H", "Floating point numbers must be base 10."},
    {"19B", "Invalid digit '9' in octal number."},
    {"0ffH", "A parse error in expression, near `ffH'."},
    {"4294967295", "OP_LONG CARDINAL 4294967295"},
    {"4294967296", "Overflow on numeric constant."},
    {"99999999999999999999999", "Overflow on numeric constant."},
    {"-2147483648", "UNOP_NEG OP_LONG INTEGER 2147483648"},
    {"-2147483649", "Overflow on numeric constant."},
    {"$a := $b := $c", "A parse error in expression, near `:= $c'."},
    {"$a & $b", "A parse error in expression, near `& $b'."},
    {"'ab", "Unterminated string or character constant."},
    {"'a\\", "Unterminated string or character constant."},
    {"'\\1", "Unterminated string or character constant."},
    {"1 ! 2", "Invalid character '!' in expression."},
    {"1 : 2", "Invalid character ':' in expression."},
    {".5", "Invalid character '.' in expression."},
};

TEST_F(m2_test, literals_procedures_and_operators_write_their_cells)
{
  for (const m2_case &row : grammar_cases)
    EXPECT_EQ(rendered(row.text), row.expected) << row.text;
}

TEST_F(m2_test, a_warning_range_check_lets_an_overflowing_literal_through)
{
  // The setting is global. EXPECT macros carry on after a mismatch, so the restoring line at the
  // end is still reached when a comparison fails.
  check_setting saved = range_check_setting;
  range_check_setting = check_warn;
  // 4294967296 is 2^32, one more than the largest CARDINAL. Under check_warn the value is kept
  // whole and the message goes to the error stream instead of ending the parse.
  EXPECT_EQ(rendered("4294967296"), "OP_LONG CARDINAL 4294967296");
  EXPECT_NE(captured_err().find("Overflow on numeric constant."), std::string::npos);
  range_check_setting = check_off;
  EXPECT_EQ(rendered("4294967297"), "OP_LONG CARDINAL 4294967297");
  range_check_setting = saved;
}

TEST_F(m2_test, an_if_ends_the_expression_and_stays_in_the_text)
{
  const char *text = "$x if y";
  // The parser gets the address of text and moves the pointer to where it stopped, so the caller
  // can go on reading from the if.
  EXPECT_EQ(error_of([&] { parse_expression_in_block(&text, nullptr, 0); }), "(no error)");
  EXPECT_STREQ(text, "if y");
}

TEST_F(m2_test, expressions_print_back_with_modula2_operators)
{
  EXPECT_EQ(printed_back("$a DIV 2 + $b MOD 3"), "$a DIV 2 + $b MOD 3");
  // AND binds tighter than OR, so these parentheses must come back: without them the text would
  // group as $a OR ($b AND $c). The line above needs none, since DIV and MOD bind tighter than +.
  EXPECT_EQ(printed_back("($a OR $b) AND $c"), "($a OR $b) AND $c");
  EXPECT_EQ(printed_back("NOT $a"), "NOT $a");
}

TEST_F(m2_test, a_file_name_without_a_symbol_is_no_variable)
{
  load_program("m2_values");
  select_language_by_id(language_m2);
  EXPECT_EQ(rendered("r"), "OP_VAR_VALUE");
  EXPECT_EQ(rendered("m2values"), "No symbol \"m2values\" in current context.");
  // Lookup fails on the part before ::, so the message names m2values, although r alone was found
  // above.
  EXPECT_EQ(rendered("m2values::r"), "No symbol \"m2values\" in current context.");
  EXPECT_EQ(rendered("nosuch"), "No symbol \"nosuch\" in current context.");
  // Keywords are upper case only.
  EXPECT_EQ(rendered("and"), "No symbol \"and\" in current context.");
  EXPECT_EQ(rendered("Div"), "No symbol \"Div\" in current context.");
}

TEST_F(m2_test, characters_and_strings_print_with_modula2_escapes)
{
  auto char_of = [&](int c) { return output_of([&] { m2_put_char(c, out_stream); }); };
  EXPECT_EQ(char_of('a'), "'a'");
  EXPECT_EQ(char_of('\''), "'\\''");
  EXPECT_EQ(char_of('\n'), "'\\n'");
  EXPECT_EQ(char_of(27), "'\\e'");
  // 1 has no letter escape, as 27 has above, and falls back to three octal digits.
  EXPECT_EQ(char_of(1), "'\\001'");
  // 200 is octal 310 (3*64 + 8). The expected text here holds the raw byte; with sevenbit_strings
  // set, the one below holds a backslash and three digits instead.
  EXPECT_EQ(char_of(200), "'\310'");
  int saved = sevenbit_strings;
  sevenbit_strings = 1;
  EXPECT_EQ(char_of(200), "'\\310'");
  sevenbit_strings = saved;

  auto string_of = [&](const std::string &bytes) {
    return output_of([&] {
      m2_put_string(out_stream, bytes.data(), static_cast<unsigned>(bytes.size()), 1, 0);
    });
  };
  EXPECT_EQ(string_of(""), "\"\"");
  EXPECT_EQ(string_of("ab\"c"), "\"ab\\\"c\"");
  // A long run is written once with its count, and in single quotes, where the strings above take
  // double ones.
  EXPECT_EQ(string_of(std::string(12, 'x')), "'x' <repeats 12 times>");
  // A final NUL is a character like the others.
  EXPECT_EQ(string_of(std::string("ab\0", 3)), "\"ab\\000\"");
}

TEST_F(m2_test, fundamental_types_have_modula2_names)
{
  EXPECT_STREQ(type_name(m2_make_fundamental_type(nullptr, 1)), "boolean");
  type *complex = m2_make_fundamental_type(nullptr, 21);
  EXPECT_EQ(type_code(complex), TYPE_CODE_COMPLEX);
  EXPECT_EQ(complex->length, 16u);
  EXPECT_STREQ(type_name(type_target(complex)), "double");
  EXPECT_EQ(type_code(m2_make_fundamental_type(nullptr, 23)), TYPE_CODE_STRING);
  stream_rewind(err_stream);
  // An unknown number gives a placeholder type and a warning, not an error, so the caller still
  // gets a type back. The stream is rewound first so that the search below concerns this call's
  // warning.
  type *unknown = m2_make_fundamental_type(nullptr, 26);
  EXPECT_STREQ(type_name(unknown), "<?type?>");
  EXPECT_NE(captured_err().find("warning: internal error: no Modula fundamental type 26\n"),
            std::string::npos);
}

}  // namespace
