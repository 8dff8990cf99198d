// Expressions printed back as text, checked against their own parse (a
// random tree of every operator prints and parses to the same cells), the
// dumps, and C and C++ types of the fixture programs printed as C declares
// them.

#include "languages/c_family_fixture.h"

#include "languages/c_printers.h"
#include "values/builtin_types.h"
#include "symtab/symbols.h"

#include <random>

namespace {

// Turns expressions and types into text through the captured out_stream and compares it with what
// C would write. Two helpers carry most tests: one parses and prints an expression, the other
// finds a global's type by parsing its name and prints a declaration from it. Both return the
// error text in place of output when something is raised, so a failure shows up in the comparison.
// Fixed tables pin the exact spelling, while a random test feeds printed text back to the parser
// and compares cells. Types that no program would supply, such as rings, are built by hand.
class c_print_test : public c_family_fixture {
protected:
  std::string printed(const std::string &text)
  {
    std::string out;
    std::string error = error_of([&] {
      owned_expression e = parse(text);
      // Both steps run inside error_of, so an error in either the parse or the print is reported,
      // and out keeps no partial text.
      out = output_of([&] { print_expression_text(e.get(), out_stream); });
    });
    return error == "(no error)" ? out : error;
  }

  // The declared type of the global NAME of the loaded program.
  static type *type_of_global(const char *name)
  {
    owned_expression e = parse(name);
    EXPECT_EQ(e->elts[0].opcode, OP_VAR_VALUE) << name;
    // A variable reference holds its opcode in cell 0 and its symbol in cell 2. The type belongs
    // to the symbol, not to the expression, so it can be returned although e is freed here.
    return e->elts[2].symbol->type;
  }

  std::string declaration(const char *global, const char *varstring, int show)
  {
    std::string out;
    std::string error = error_of([&] {
      type *t = type_of_global(global);
      out = output_of([&] { c_print_type_declaration(t, varstring, out_stream, show, 0); });
    });
    return error == "(no error)" ? out : error;
  }
};

TEST_F(c_print_test, parentheses_appear_only_where_precedence_needs_them)
{
  // Brackets stay where dropping them would regroup the text: $a - ($b - $c) keeps them because
  // minus groups to the left, while $a = ($b = $c) loses them because assignment groups to the
  // right. The arms of a conditional are bracketed even where precedence would not ask for it. A
  // space splits two prefix operators that would otherwise run together, so that - -$a is not read
  // as a decrement and & &$a not as a logical and. History references print by their stored
  // number, so $$ comes out as $-1.
  const std::pair<const char *, const char *> cases[] = {
      {"($a+$b)*$c", "($a + $b) * $c"},
      {"$a+($b*$c)", "$a + $b * $c"},
      {"$a-($b-$c)", "$a - ($b - $c)"},
      {"($a-$b)-$c", "$a - $b - $c"},
      {"$a=($b=$c)", "$a = $b = $c"},
      {"($a=$b)=$c", "($a = $b) = $c"},
      {"($a ^ $b) & $c", "($a ^ $b) & $c"},
      {"$a ^ $b & $c", "$a ^ $b & $c"},
      {"$a | $b ^ $c", "$a | $b ^ $c"},
      {"$a, $b", "$a, $b"},
      {"-(-$a)", "- -$a"},
      {"-(--$a)", "- --$a"},
      {"&(&$a)", "& &$a"},
      {"$a + ($b ? $c : $d)", "$a + ($b ? $c : $d)"},
      {"$a ? $b + 1 : $c", "$a ? ($b + 1) : $c"},
      {"(char) $a", "(char) $a"},
      {"{int} $a", "{int} $a"},
      {"sizeof $a", "sizeof $a"},
      {"$a->b.c[1]", "$a->b.c[1]"},
      {"$f(1, $b + 2)", "$f (1, $b + 2)"},
      {"$a++", "$a++"},
      {"(-$a)++", "(-$a)++"},
      {"$a += 2 * $b", "$a += 2 * $b"},
      {"$1 + $$ + $$2", "$1 + $-1 + $-2"},
      {"!$a && ~$b", "!$a && ~$b"},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(printed(text), expected) << text;
}

// Random operator trees over "$" variables and integers, written with every
// bracket, print with only the needed ones and parse back to the same
// cells: an oracle for the whole precedence table.
TEST_F(c_print_test, random_trees_print_and_parse_back_to_the_same_cells)
{
  const char *binary[] = {"+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==",
                          "!=", "&", "^", "|", "&&", "||", ",", "=", "@", "+=", "<<="};
  const char *unary[] = {"-", "!", "~", "*", "&", "++", "--", "sizeof "};
  // A fixed seed, so that a failing tree comes back on the next run.
  std::mt19937 random(24);
  std::function<std::string(int)> tree = [&](int depth) -> std::string {
    // Above depth 0 a pick of 0 or 1 makes a leaf, 2 or 3 a unary, 4 a conditional and 5 to 9 a
    // binary operator, so half of the nodes are binary. At depth 0 every pick makes a leaf, which
    // ends the recursion; odd picks give a variable and even ones an integer.
    int pick = static_cast<int>(random() % 10);
    if (depth == 0 || pick < 2)
      return pick % 2 ? "$v" + std::to_string(random() % 4) : std::to_string(random() % 100);
    if (pick < 4)
      return std::string(unary[random() % std::size(unary)]) + "(" + tree(depth - 1) + ")";
    if (pick == 4)
      return "(" + tree(depth - 1) + " ? " + tree(depth - 1) + " : " + tree(depth - 1) + ")";
    return "(" + tree(depth - 1) + " " + binary[random() % std::size(binary)] + " " +
           tree(depth - 1) + ")";
  };
  for (int i = 0; i < 300; i++) {
    std::string text = tree(5);
    std::string back = printed(text);
    // Cells are compared as raw 64-bit numbers, whether they hold an opcode, a count or a pointer.
    // That works because both parses run in the same process and resolve a name or type to the
    // same object. The vectors also differ if one parse wrote more cells than the other.
    std::vector<std::int64_t> first, second;
    std::string error = error_of([&] {
      owned_expression a = parse(text);
      owned_expression b = parse(back);
      for (int k = 0; k < a->nelts; k++)
        first.push_back(a->elts[k].longconst);
      for (int k = 0; k < b->nelts; k++)
        second.push_back(b->elts[k].longconst);
    });
    // Must come before the comparison: an error in the first parse would leave both vectors empty,
    // and so equal.
    ASSERT_EQ(error, "(no error)") << text << "\nprinted " << back;
    ASSERT_TRUE(first == second) << text << "\nprinted " << back << "\n"
                                 << rendered(text) << "\n" << rendered(back);
  }
}

TEST_F(c_print_test, the_element_dump_lists_every_cell)
{
  load_program("cfamily_c");
  owned_expression e = parse("global + 1");
  std::string dump = output_of([&] { dump_expression_elements(e.get(), out_stream, "test"); });
  // The nine cells are one for BINOP_ADD, four for the variable and four for the constant. Groups
  // with operands repeat their opcode in the last cell, which is why the flat dump shows OP_LONG
  // at 8, while the tree below names the same group by its first cell, 5.
  EXPECT_NE(dump.find("Expression: `global + 1'\n\tLanguage c, 9 elements, 16 bytes each.\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\t    0             BINOP_ADD  0000000000000001  "), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\t    8               OP_LONG  "), std::string::npos) << dump;
  std::string tree = output_of([&] { dump_expression_tree(e.get(), out_stream, "test"); });
  EXPECT_NE(tree.find("\t    0  BINOP_ADD"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\t    5    OP_LONG               Type @"), std::string::npos) << tree;
  EXPECT_NE(tree.find("(int), value 1 (0x1)"), std::string::npos) << tree;
}

// The last argument says how much to open up: 1 prints the members of a struct or enum, while 0
// and -1 stop at its name. The variable's name goes inside the declarator, as in int (*f)(int,
// char), and an empty one leaves just the type. An enumerator shows its value only where the count
// breaks, so C = 5 is written and D, which is 6, is not. A function without a prototype prints (),
// one known to take nothing prints (void).
TEST_F(c_print_test, c_declarations_print_as_c_declares_them)
{
  load_program("cfamily_c");
  EXPECT_EQ(declaration("fptr", "f", 0), "int (*f)(int, char)");
  EXPECT_EQ(declaration("arrptr", "", 0), "int (*)[4]");
  EXPECT_EQ(declaration("cvptr", "", 0), "volatile int * const");
  EXPECT_EQ(declaration("names", "a", 0), "char *a[3]");
  EXPECT_EQ(declaration("letter", "", 1), "enum {A, B, C = 5, D}");
  EXPECT_EQ(declaration("flags_value", "", 1),
            "struct flags {\n    unsigned int low : 3;\n    int rest;\n}");
  EXPECT_EQ(declaration("pair_value", "", 0), "struct pair");
  EXPECT_EQ(declaration("pair_value", "", -1), "struct pair");
  EXPECT_EQ(declaration("unproto", "", 0), "int ()");
  EXPECT_EQ(declaration("proto", "", 0), "int (void)");
}

TEST_F(c_print_test, cxx_classes_print_access_labels_only_where_needed)
{
  load_program("cfamily_cxx");
  select_language_by_id(language_cplus);
  std::string hidden = declaration("hidden", "", 1);
  // The keyword each was declared with.
  EXPECT_EQ(hidden.rfind("class Hidden {", 0), 0u) << hidden;
  // Private is the default of a class, so members that are all private need no label. In the
  // struct below, which mixes both kinds, even the opening public part is labelled.
  EXPECT_EQ(hidden.find("private:"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("    int a;\n    char b;\n"), std::string::npos) << hidden;
  std::string mixed = declaration("mixed", "", 1);
  EXPECT_EQ(mixed.rfind("struct Mixed {", 0), 0u) << mixed;
  EXPECT_NE(mixed.find("  public:\n    int open;\n  private:\n    int closed;\n"), std::string::npos)
      << mixed;
}

// Type graphs whose target chains come back on themselves (made by hand,
// as a damaged reader would make them): each prints and ends, the ring
// as an unknown type, with whatever named or sound part leads into it.
TEST_F(c_print_test, circular_target_chains_print_and_end)
{
  auto make = [](type_kind code, int length, const char *name = nullptr) {
    return create_type(code, length, 0, name, nullptr);
  };
  type *self_pointer = make(TYPE_CODE_PTR, 4);
  // The target is set directly, since pointer_type_to needs a finished target and so cannot close
  // a loop. The rings below are closed the same way, one of them through a pointer and an array.
  self_pointer->core->target_type = self_pointer;
  type *ring_a = make(TYPE_CODE_PTR, 4);
  type *ring_b = make(TYPE_CODE_ARRAY, 8);
  ring_a->core->target_type = ring_b;
  ring_b->core->target_type = ring_a;
  type *self_function = make(TYPE_CODE_FUNC, 1);
  self_function->core->target_type = self_function;
  type *named = make(TYPE_CODE_TYPEDEF, 0, "link");
  named->core->target_type = self_pointer;
  type *self_typedef = make(TYPE_CODE_TYPEDEF, 0, "loop");
  self_typedef->core->target_type = self_typedef;
  type *into_ring = pointer_type_to(ring_a);
  struct row {
    type *t;
    const char *varstring;
    int show;
    const char *printed;
  };
  // A typedef's name is enough at show 0, so the ring behind it is never walked and "link n"
  // prints normally; show 1 looks through the name and meets the ring. A sound pointer that leads
  // into a ring has no name to stop at, so it prints as unknown too. The variable's name is kept
  // in each case.
  const row rows[] = {
      {self_pointer, "p", 0, "<unknown type> p"},
      {self_pointer, "", 1, "<unknown type>"},
      {ring_a, "", 0, "<unknown type>"},
      {ring_b, "x", -1, "<unknown type> x"},
      {self_function, "f", 0, "<unknown type> f"},
      {named, "n", 0, "link n"},
      {named, "", 1, "<unknown type>"},
      {self_typedef, "", 0, "loop"},
      {self_typedef, "", 1, "<unknown type>"},
      {into_ring, "q", 0, "<unknown type> q"},
  };
  for (const row &r : rows)
    EXPECT_EQ(output_of([&] { c_print_type_declaration(r.t, r.varstring, out_stream, r.show, 0); }),
              r.printed)
        << r.printed;
}

// A scope inside the argument list does not count: in A::f(B<int>::C) the cut is after A::, not
// before the C.
TEST_F(c_print_test, strip_qualifiers_keeps_the_text_after_the_last_scope)
{
  EXPECT_STREQ(strip_qualifiers("ns::Klass::method(int)"), "method(int)");
  EXPECT_STREQ(strip_qualifiers("A::f(B<int>::C)"), "f(B<int>::C)");
  EXPECT_STREQ(strip_qualifiers("plain"), "plain");
}

}  // namespace

namespace {

TEST_F(c_print_test, a_scalar_prints_as_its_type_reads_it)
{
  load_program("cfamily_c");
  type *letter = type_of_global("letter");
  type *boolean = create_type(TYPE_CODE_BOOL, 1, 0, "bool", nullptr);
  type *range = make_range_type(nullptr, letter, 0, 5);
  struct row {
    type *t;
    std::int64_t value;
    const char *printed;
  };
  // An enum value prints as its enumerator, so 5 is C and 6 is D, and one that matches none falls
  // back to the number. The range over the same enum turns 1 into B. A boolean prints TRUE for any
  // nonzero value, shown here with 2. Unsigned int keeps 4294967295 positive because the value is
  // passed as 64 bits.
  const row rows[] = {
      {letter, 5, "C"},
      {letter, 6, "D"},
      {letter, 3, "3"},  // no enumerator
      {range, 1, "B"},   // a range reads as its target
      {builtin_type_int, -7, "-7"},
      {builtin_type_unsigned_int, 4294967295, "4294967295"},
      {builtin_type_true_char, 'A', "'A'"},
      {boolean, 2, "TRUE"},
      {boolean, 0, "FALSE"},
  };
  for (const row &r : rows)
    EXPECT_EQ(output_of([&] { print_type_scalar(r.t, r.value, out_stream); }), r.printed)
        << r.printed;
  // Two kinds of type are refused with different messages: a floating type is an internal error,
  // while the complex code below is reported as a bad code in the symbol table.
  EXPECT_EQ(error_of([&] { print_type_scalar(builtin_type_double, 1, out_stream); }),
            "internal error: unhandled type in print_type_scalar");
  type *complex = create_type(TYPE_CODE_COMPLEX, 8, 0, "complex", nullptr);
  EXPECT_EQ(error_of([&] { print_type_scalar(complex, 1, out_stream); }),
            "Invalid type code in symbol table.");
}

}  // namespace
