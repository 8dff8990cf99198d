// The C family's grammar and lexer: constants and their types, the cells
// each construct writes, names classified through the fixture programs'
// symbols, and the exact errors of bad input.

#include "languages/c_family_fixture.h"

#include "languages/c_grammar.h"

#include <cstdlib>
#include <cstring>

namespace {

// Drives the parser with tables of input text and compares either the cells it wrote, rendered in
// prefix order, or the error it raised, as one string. The check method sets the language and
// radix before each parse, so rows of one table can mix both freely. Plain constants and
// convenience variables need no symbols; tests that look up names first load a fixture program.
// The remaining tests cover how far a parse advances its text, how deep a nest may go, and what a
// failed macro expansion leaves behind.
struct parse_case {
  const char *text;
  language_id language;
  int radix;
  const char *expected;  // the rendered cells, or the exact error
};

class c_grammar_test : public c_family_fixture {
protected:
  void check(const parse_case &row)
  {
    // Both settings are globals that the parse reads, so they must be set before rendered() runs.
    // Each row sets them again because TearDown resets them only once, after the whole table.
    select_language_by_id(row.language);
    input_radix = row.radix;
    EXPECT_EQ(rendered(row.text), row.expected) << row.text;
  }
};

// A constant takes the first type that holds it: 2147483648 is one past the int range and becomes
// unsigned int, and 4294967296 no longer fits 32 bits and becomes long long. The largest 64-bit
// value shows as -1 because a cell is rendered as a signed number. In radix 16 the letter e is a
// digit, so 1e5 is 256 + 224 + 5 = 485 and not a floating constant, while 0t forces decimal. A
// string becomes an array with bounds 0 and its length, so "ab" has three elements, counting the
// closing zero.
constexpr parse_case constant_cases[] = {
    {"2147483647", language_c, 10, "OP_LONG int 2147483647"},
    {"2147483648", language_c, 10, "OP_LONG unsigned int 2147483648"},
    {"4294967295", language_c, 10, "OP_LONG unsigned int 4294967295"},
    {"4294967296", language_c, 10, "OP_LONG long long 4294967296"},
    {"18446744073709551615", language_c, 10, "OP_LONG unsigned long long -1"},
    {"1ul", language_c, 10, "OP_LONG unsigned long 1"},
    {"1lu", language_c, 10, "OP_LONG unsigned long 1"},
    {"1ll", language_c, 10, "OP_LONG long long 1"},
    {"1llu", language_c, 10, "OP_LONG unsigned long long 1"},
    {"0x10", language_c, 10, "OP_LONG int 16"},
    {"010", language_c, 10, "OP_LONG int 8"},
    {"0t10", language_c, 16, "OP_LONG int 10"},
    {"1.5", language_c, 10, "OP_DOUBLE double 1.500000"},
    {"1.5f", language_c, 10, "OP_DOUBLE float 1.500000"},
    {"1.5L", language_c, 10, "OP_DOUBLE long double 1.500000"},
    {"1e10", language_c, 10, "OP_DOUBLE double 10000000000.000000"},
    {".5", language_c, 10, "OP_DOUBLE double 0.500000"},
    {"'a'", language_c, 10, "OP_LONG char 97"},
    {"'\\n'", language_c, 10, "OP_LONG char 10"},
    {"abc", language_c, 16, "OP_LONG int 2748"},
    {"1e5", language_c, 16, "OP_LONG int 485"},
    {"true", language_cplus, 10, "OP_LONG bool 1"},
    {"false", language_cplus, 10, "OP_LONG bool 0"},
    {"sizeof (int)", language_c, 10, "OP_LONG int 4"},
    {"sizeof (long long)", language_c, 10, "OP_LONG int 8"},
    {"\"ab\"", language_c, 10,
     "OP_ARRAY 0 2 OP_LONG char 97 OP_LONG char 98 OP_LONG char 0"},
    {"\"\"", language_c, 10, "OP_ARRAY 0 0 OP_LONG char 0"},
    {"18446744073709551616", language_c, 10, "Numeric constant too large."},
    {"20000000000000000000", language_c, 10, "Numeric constant too large."},
    {"08", language_c, 10, "Invalid number \"08\"."},
    {"0x", language_c, 10, "Invalid number \"0x\"."},
    {"1u2", language_c, 10, "Invalid number \"1u2\"."},
    {"1.5q", language_c, 10, "Invalid number \"1.5q\"."},
    {"0x1.5", language_c, 10, "Invalid number \"0x1.5\"."},
};

TEST_F(c_grammar_test, constants_take_the_type_their_value_and_suffix_give)
{
  for (const parse_case &row : constant_cases)
    check(row);
}

// An operator comes before its operands, so the first word of a row is the operation done last. In
// "$a ? $b : $c = $d" that is the assignment, which means the conditional binds tighter and
// becomes the left side. Braces have two readings: around a type they read memory as that type,
// around values they build an array whose bounds are 0 and count - 1. A compound assignment
// carries its plain operator in a cell, and $$2 is stored as -2, counting back from the latest
// value.
constexpr parse_case operator_cases[] = {
    {"$a + $b * $c", language_c, 10,
     "BINOP_ADD OP_INTERNALVAR BINOP_MUL OP_INTERNALVAR OP_INTERNALVAR"},
    {"-$a * $b", language_c, 10, "BINOP_MUL UNOP_NEG OP_INTERNALVAR OP_INTERNALVAR"},
    {"-$a[1]", language_c, 10, "UNOP_NEG BINOP_SUBSCRIPT OP_INTERNALVAR OP_LONG int 1"},
    {"-$a++", language_c, 10, "UNOP_NEG UNOP_POSTINCREMENT OP_INTERNALVAR"},
    {"sizeof $a + 1", language_c, 10, "BINOP_ADD UNOP_SIZEOF OP_INTERNALVAR OP_LONG int 1"},
    {"$a ? $b : $c = $d", language_c, 10,
     "BINOP_ASSIGN TERNOP_COND OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a, $b = $c", language_c, 10,
     "BINOP_COMMA OP_INTERNALVAR BINOP_ASSIGN OP_INTERNALVAR OP_INTERNALVAR"},
    {"$a += 2", language_c, 10, "BINOP_ASSIGN_MODIFY BINOP_ADD OP_INTERNALVAR OP_LONG int 2"},
    {"$a >>= 2", language_c, 10, "BINOP_ASSIGN_MODIFY BINOP_RSH OP_INTERNALVAR OP_LONG int 2"},
    {"$a ^ $b & $c", language_c, 10,
     "BINOP_BITWISE_XOR OP_INTERNALVAR BINOP_BITWISE_AND OP_INTERNALVAR OP_INTERNALVAR"},
    {"$f(1, 2)", language_c, 10, "OP_FUNCALL 2 OP_INTERNALVAR OP_LONG int 1 OP_LONG int 2"},
    {"{1, 2}", language_c, 10, "OP_ARRAY 0 1 OP_LONG int 1 OP_LONG int 2"},
    {"(char) 65", language_c, 10, "UNOP_CAST char OP_LONG int 65"},
    {"{int} 64", language_c, 10, "UNOP_MEMVAL int OP_LONG int 64"},
    {"(unsigned long) 1", language_c, 10, "UNOP_CAST unsigned long OP_LONG int 1"},
    {"$p->m", language_c, 10, "STRUCTOP_PTR m OP_INTERNALVAR"},
    {"$s.m", language_c, 10, "STRUCTOP_STRUCT m OP_INTERNALVAR"},
    {"$1", language_c, 10, "OP_LAST 1"},
    {"$$2", language_c, 10, "OP_LAST -2"},
    {"int", language_c, 10, "OP_TYPE int"},
    {"unsigned char", language_c, 10, "OP_TYPE unsigned char"},
    {"1 +", language_c, 10, "A parse error in expression, near `'."},
    {"1 # 2", language_c, 10, "Invalid character '#' in expression."},
    {"''", language_c, 10, "Empty character constant."},
    {"'ab", language_c, 10, "Unmatched single quote."},
    {"'", language_c, 10, "Unmatched single quote."},
    {"\"abc", language_c, 10, "Unterminated string in expression."},
    {"(1", language_c, 10, "A parse error in expression, near `'."},
    {"1 2", language_c, 10, "A parse error in expression, near `2'."},
};

TEST_F(c_grammar_test, operators_group_by_precedence_and_bad_input_gets_its_error)
{
  for (const parse_case &row : operator_cases)
    check(row);
}

// In C++ the same word is a constant, as the table of constants shows; in C it must go through the
// symbol lookup and fail there like any other name.
TEST_F(c_grammar_test, true_is_a_name_in_c)
{
  load_program("cfamily_c");
  EXPECT_EQ(rendered("true"), "No symbol \"true\" in current context.");
}

TEST_F(c_grammar_test, a_deep_nest_overflows_the_parser_stack)
{
  std::string text(20000, '(');
  text += "1";
  std::string error = parse_error_of(text);
  // Only the start of the message is compared, since the text it quotes after the backquote
  // depends on where the stack ran out.
  EXPECT_EQ(error.rfind("A parser stack overflow in expression, near `", 0), 0u) << error;
  // A nest the stack holds still parses after the overflow.
  std::string held(3000, '(');
  held += "1" + std::string(3000, ')');
  // Parentheses write no cells, so 3000 pairs leave just the constant.
  EXPECT_EQ(rendered(held), "OP_LONG int 1");
}

TEST_F(c_grammar_test, an_if_ends_the_expression_and_a_comma_may)
{
  const char *text = "$x if y";
  // The parser moves the caller's pointer, so what is left shows where it stopped: the "if" itself
  // is not consumed and the caller can read the condition from there.
  EXPECT_EQ(error_of([&] { parse_expression_in_block(&text, nullptr, 0); }), "(no error)");
  EXPECT_STREQ(text, "if y");

  // With the last argument set to 1 a comma at the outer level ends the expression, but the one
  // between the call's arguments does not. The unread rest begins with the comma itself, which the
  // caller has to skip.
  const char *call = "$f(1, 2), 3";
  owned_expression e;
  EXPECT_EQ(error_of([&] { e = parse_expression_in_block(&call, nullptr, 1); }), "(no error)");
  EXPECT_EQ(render(e.get()), "OP_FUNCALL 2 OP_INTERNALVAR OP_LONG int 1 OP_LONG int 2");
  EXPECT_STREQ(call, ", 3");
}

// The type in the cast to "struct flags *" renders as "?" because a pointer type has no name of
// its own. A name before :: must be a function whose scope is then searched, so main::global
// works, but main::global::x fails as global is a variable. Single quotes around more than one
// character hold a symbol name if one is found, not a character constant.
TEST_F(c_grammar_test, names_of_the_c_program_are_variables_functions_and_types)
{
  load_program("cfamily_c");
  EXPECT_EQ(rendered("global + 1"), "BINOP_ADD OP_VAR_VALUE OP_LONG int 1");
  EXPECT_EQ(rendered("sizeof (struct pair)"), "OP_LONG int 8");
  EXPECT_EQ(rendered("(struct flags *) 1"), "UNOP_CAST ? OP_LONG int 1");
  EXPECT_EQ(rendered("(enum nosuch) 1"), "No enum type named nosuch.");
  EXPECT_EQ(rendered("main::global"), "OP_VAR_VALUE");
  EXPECT_EQ(rendered("main::nosuch"), "No symbol \"nosuch\" in specified context.");
  EXPECT_EQ(rendered("main::global::x"), "No function \"global\" in specified context.");
  EXPECT_EQ(rendered("nosuch"), "No symbol \"nosuch\" in current context.");
  EXPECT_EQ(rendered("::global"), "OP_VAR_VALUE");
  EXPECT_EQ(rendered("struct nosuch"), "No struct type named nosuch.");
  EXPECT_EQ(rendered("pair_value.x"), "STRUCTOP_STRUCT x OP_VAR_VALUE");
  EXPECT_EQ(rendered("'global'"), "OP_VAR_VALUE");
}

// A qualified name after -> or . is turned into the address of the member, UNOP_ADDR over
// OP_SCOPE, and applied as a member pointer; the plain p->m keeps the member's name in the
// operation instead. T::* is a type without a name, hence the "?".
TEST_F(c_grammar_test, a_qualified_member_through_a_pointer_is_a_member_pointer)
{
  load_program("cfamily_cxx");
  select_language_by_id(language_cplus);
  EXPECT_EQ(rendered("p->T::m"), "STRUCTOP_MPTR OP_VAR_VALUE UNOP_ADDR OP_SCOPE T m");
  EXPECT_EQ(rendered("t.T::m"), "STRUCTOP_MEMBER OP_VAR_VALUE UNOP_ADDR OP_SCOPE T m");
  EXPECT_EQ(rendered("p->m"), "STRUCTOP_PTR m OP_VAR_VALUE");
  EXPECT_EQ(rendered("T::*"), "OP_TYPE ?");
}

// A macro expander that expands ONE to "1" and BAD to "1 +".
char *test_expander(const char **cursor)
{
  for (const char *name : {"ONE", "BAD"}) {
    std::size_t length = std::strlen(name);
    if (std::strncmp(*cursor, name, length) == 0) {
      *cursor += length;
      // The cursor has already moved past the macro's name, and the expansion is a fresh heap
      // copy. When neither name matches, the cursor stays put and null tells the lexer that there
      // is nothing to expand.
      return strdup(name[0] == 'O' ? "1" : "1 +");
    }
  }
  return nullptr;
}

TEST_F(c_grammar_test, macro_expansions_are_scanned_and_a_failure_leaves_no_state)
{
  auto saved = grammar_symbols.expand_macro;
  grammar_symbols.expand_macro = test_expander;
  EXPECT_EQ(rendered("ONE + 2"), "BINOP_ADD OP_LONG int 1 OP_LONG int 2");
  // The expansion "1 +" ends in the middle of an expression, so the error comes while the lexer is
  // still inside the macro's text. The next two checks show that this state is dropped: the flag
  // is clear, and a later parse reads its own text and can expand again.
  EXPECT_EQ(rendered("BAD"), "A parse error in expression, near `'.");
  EXPECT_FALSE(in_macro_expansion());
  EXPECT_EQ(rendered("2 * ONE"), "BINOP_MUL OP_LONG int 2 OP_LONG int 1");
  // The hook is global and outlives the test, so it has to be put back. The checks above do not
  // leave the test early, and rendered() turns a parse error into text, so this line is reached.
  grammar_symbols.expand_macro = saved;
}

}  // namespace
