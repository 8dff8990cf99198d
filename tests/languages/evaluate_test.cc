// The evaluator over expressions of the C family on the fixture programs,
// whose memory is read from their sections: literals through the text
// entry points, what skipping and evaluating without side effects leave
// undone, the errors of the operators, eval_type, a Fortran subscript on a
// hand-built expression, and the caught evaluation.

#include "languages/c_family_fixture.h"

#include "common/test_language.h"
#include "core/top/top.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/value_arithmetic.h"
#include "values/value_wrappers.h"
#include "values/values.h"

#include <climits>
#include <cstring>

namespace {

// Exercises the evaluator along two paths: expression text goes through the fixture's parser, and
// postfix cells stored in handed_cells are replayed by hand_grammar, so that shapes the C grammar
// would not write can be evaluated too. Errors come back from error_of as message text, with "(no
// error)" for success, and are compared like ordinary results. A test that names program symbols
// must call load_program first; it sets the flag by which TearDown knows to unload. The cell list
// is a global shared between tests, so a test clears it before pushing its own.
class evaluate_test : public c_family_fixture {
protected:
  // The program NAME as the file command loads it: its symbols, and its
  // sections as the memory expressions read.
  // The other tests of the debugger do not see it afterwards.
  void load_program(const std::string &name)
  {
    const std::string line = "file " + std::string(WYR_FIXTURE_DIR) + "/" + name;
    // A fatal assertion leaves just this helper: loaded stays false, TearDown has nothing to
    // unload, and the calling test body still runs on.
    ASSERT_EQ(error_of([&] { dispatch_command_line(line.c_str(), 0); }), "(no error)");
    loaded = true;
  }

  void TearDown() override
  {
    // The text returned by error_of is dropped, so an error while unloading cannot keep the base
    // TearDown from running.
    if (loaded)
      error_of([] { dispatch_command_line("file", 0); });
    c_family_fixture::TearDown();
  }

private:
  bool loaded = false;

protected:

  // After an error the result is 0 and the test continues; the EXPECT has already recorded the
  // failure together with the expression text.
  std::int64_t integer_of(const std::string &text)
  {
    std::int64_t value = 0;
    const std::string error = error_of([&] { value = eval_text_as_integer(text.c_str()); });
    EXPECT_EQ(error, "(no error)") << text;
    return value;
  }

  // With -1 as the last argument a struct prints by its name, as in "struct pair", without its
  // members.
  std::string type_name_of(value_object *v)
  {
    return stream_text([&](ui_file *stream) { print_type_via_language(v->type, "", stream, -1); });
  }

  // Static because the captureless lambda in the eval_type test calls it without a fixture object.
  // The stream belongs to this function, so body must not keep the pointer it is given.
  static std::string stream_text(const std::function<void(ui_file *)> &body)
  {
    owned_stream stream(new_memory_stream());
    body(stream.get());
    return stream_to_string(stream.get());
  }
};

TEST_F(evaluate_test, literals_read_in_every_base_up_to_both_ends_of_64_bits)
{
  struct literal_case {
    const char *text;
    long long value;
  };
  // The minus is an operator and not part of the literal, so LLONG_MIN has to be written as a
  // subtraction. 18446744073709551615 is 2^64 - 1, whose bits read as a signed 64-bit number are
  // -1. 2147483647 + 1 stays in int and wraps to INT_MIN. The last row checks precedence: 7 % 3 =
  // 1, times 2 is 2, minus 16 is -14.
  const std::vector<literal_case> cases = {
      {"0", 0},
      {"42", 42},
      {"  -7  ", -7},
      {"0x1F", 31},
      {"017", 15},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775807 - 1", LLONG_MIN},
      {"18446744073709551615", -1},
      {"2147483647 + 1", INT_MIN},
      {"7 % 3 * 2 - (1 << 4)", -14},
  };
  for (const literal_case &c : cases)
    EXPECT_EQ(integer_of(c.text), c.value) << c.text;
  // This is 2^64, one above the largest value that fits; it must raise an error, not wrap to 0.
  EXPECT_EQ(error_of([] { eval_text_as_integer("18446744073709551616"); }),
            "Numeric constant too large.");
}

TEST_F(evaluate_test, the_skipped_operand_is_never_evaluated_and_the_rest_still_is)
{
  load_program("cfamily_cxx");
  select_language_by_id(language_cplus);
  // A call needs a running program; skipping it leaves the position after
  // the whole call, so what follows is evaluated.
  EXPECT_EQ(error_of([] { eval_text_as_integer("klass.method(1)"); }),
            "You can't do that without a process to debug.");
  // The skipped right side leaves 0 from the && and 1 from the ||, so the sums are 0 + 5 = 5 and 1
  // + 5 = 6. A skip that stopped inside the call would take the wrong cells for the addition.
  EXPECT_EQ(integer_of("(0 && klass.method(1)) + 5"), 5);
  EXPECT_EQ(integer_of("(1 || klass.method(1)) + 5"), 6);
  // The skipped arm comes before the evaluated one here and after it in the next line, so both
  // orders of skipping are covered.
  EXPECT_EQ(integer_of("0 ? klass.method(1) : t.m"), 5);
  EXPECT_EQ(integer_of("1 ? t.m : klass.method(1)"), 5);
  value_object *truth = eval_text_as_value("0 && klass.method(1)");
  EXPECT_EQ(type_name_of(truth), "bool");

  // Skipping walks exactly one subexpression.
  owned_expression e = parse("klass.method(t.m, 2) + p->m");
  int pos = 0;
  evaluate_standard(nullptr, e.get(), &pos, eval_skip_over);
  EXPECT_EQ(pos, e->nelts);
}

TEST_F(evaluate_test, without_side_effects_nothing_is_stored_called_or_divided)
{
  load_program("cfamily_c");
  struct type_case {
    const char *text;
    const char *type;
  };
  // Several rows would fail or change the program if they were really evaluated: the divisions by
  // zero and proto() raise errors in the next test, and two rows would store into global.
  const std::vector<type_case> cases = {
      {"global / 0", "int"},
      {"global % 0", "int"},
      {"global = 9", "int"},
      {"global++", "int"},
      {"proto()", "int"},
      {"*int_pointer", "int"},
      {"&global", "int *"},
      {"text[1]", "char"},
      {"pair_value.y", "int"},
      {"sizeof(text)", "int"},
  };
  for (const type_case &c : cases) {
    value_object *v = nullptr;
    const std::string error = error_of([&] { v = evaluate_for_type_only(parse(c.text).get()); });
    // Fatal, because after an error v is still null and the next line reads its type.
    ASSERT_EQ(error, "(no error)") << c.text;
    EXPECT_EQ(type_name_of(v), c.type) << c.text;
  }
  // Still 7 although "global = 9" and "global++" were among the rows above.
  EXPECT_EQ(integer_of("global"), 7);
  EXPECT_EQ(integer_of("sizeof(text) + sizeof(pair_value) + sizeof global"), 5 + 8 + 4);
}

TEST_F(evaluate_test, operators_refuse_what_they_cannot_evaluate)
{
  load_program("cfamily_c");
  struct error_case {
    const char *text;
    const char *message;
  };
  // "1 / 0" and proto() are the counterparts of rows that pass when just the type is wanted; with
  // full evaluation they must raise their errors.
  const std::vector<error_case> cases = {
      {"1 / 0", "Erroneous arithmetic operation."},
      {"global @ 1.5", "Non-integral right operand for \"@\" operator."},
      {"5 @ 2", "Only values in memory can be extended with '@'."},
      {"global[1]", "cannot subscript something of type `int'"},
      {"int", "Attempt to use a type name as an expression"},
      {"&5", "Attempt to take address of value not located in memory."},
      {"nosuch", "No symbol \"nosuch\" in current context."},
      {"proto()", "You can't do that without a process to debug."},
  };
  for (const error_case &c : cases)
    EXPECT_EQ(error_of([&] { eval_text_as_value(c.text); }), c.message) << c.text;
  // The repeat operator reads an array of the left operand's type.
  value_object *three = eval_text_as_value("pair_value.x @ 2");
  EXPECT_EQ(type_name_of(three), "int [2]");
  // Element 1 is read 4 bytes past pair_value.x, so the result shows that memory beyond the left
  // operand itself is fetched.
  EXPECT_EQ(integer_of("(pair_value.x @ 2)[1]"), 4);
}

TEST_F(evaluate_test, assignment_modify_and_increment_use_the_value_arithmetic)
{
  load_program("cfamily_c");
  // The order of these lines matters, since $v keeps its value from one evaluation to the next: 3,
  // then 7, then 7 again from the postfix form that leaves 8, then back to 7.
  EXPECT_EQ(integer_of("$v = 3"), 3);
  EXPECT_EQ(integer_of("$v += 4"), 7);
  EXPECT_EQ(integer_of("$v++"), 7);
  EXPECT_EQ(integer_of("$v"), 8);
  EXPECT_EQ(integer_of("--$v"), 7);
  // A pointer moves by its target's size.
  EXPECT_EQ(integer_of("($q = int_pointer, ++$q) - int_pointer"), 1);
  EXPECT_EQ(integer_of("(char *) ($q) - (char *) int_pointer"), 4);
  // The assignment sits in the arm not taken, so $v must still be the 7 left by --$v.
  EXPECT_EQ(integer_of("1 ? 2 : ($v = 99)"), 2);
  EXPECT_EQ(integer_of("$v"), 7);
}

TEST_F(evaluate_test, eval_type_gives_the_type_of_a_cast)
{
  load_program("cfamily_c");
  const auto printed = [](type *t) {
    return stream_text([&](ui_file *stream) { print_type_via_language(t, "", stream, -1); });
  };
  // The second argument is the length of the type text: 12, 6 and 11 characters in these calls.
  EXPECT_EQ(printed(eval_type("unsigned int", 12)), "unsigned int");
  EXPECT_EQ(printed(eval_type("char *", 6)), "char *");
  EXPECT_EQ(printed(eval_type("struct pair", 11)), "struct pair");
}

// A grammar that writes the cells a test hands it, in postfix order.
std::vector<expression_cell> handed_cells;
// The text handed to the parser is just a label. Moving the cursor to its end marks it as
// consumed, and 0 reports success, as a yacc parser does.
int hand_grammar()
{
  for (const expression_cell &cell : handed_cells)
    emit_expr_element(cell);
  parse_cursor += std::strlen(parse_cursor);
  return 0;
}
void hand_grammar_error(const char *)
{
  report_error("A syntax error in expression.");
}

expression_cell opcode_cell(element_opcode op)
{
  expression_cell c{};
  c.opcode = op;
  return c;
}
expression_cell integer_cell(std::int64_t v)
{
  expression_cell c{};
  c.longconst = v;
  return c;
}
expression_cell type_cell(type *t)
{
  expression_cell c{};
  c.type = t;
  return c;
}
// Pushes four cells, with the opcode on both sides of the type and the value so that the group can
// be recognised from either end. The resize calls in the tests below count on this length.
void push_long(std::int64_t v)
{
  for (expression_cell c : {opcode_cell(OP_LONG), type_cell(builtin_type_int), integer_cell(v),
                            opcode_cell(OP_LONG)})
    handed_cells.push_back(c);
}

TEST_F(evaluate_test, a_fortran_subscript_counts_the_first_subscript_fastest)
{
  load_program("cfamily_c");
  // a(1:4, 1:5) of ints over the program's data, read through a(2, 3):
  // element (2 - 1) + 4 * (3 - 1) = 9.
  const core_addr base = static_cast<core_addr>(integer_of("(long) &global")) & ~core_addr{3};
  // The range of the second subscript goes on the inner type and that of the first on the outer
  // type.
  type *inner = make_array_type(nullptr, builtin_type_int,
                                make_range_type(nullptr, builtin_type_int, 1, 5));
  type *outer = make_array_type(nullptr, inner, make_range_type(nullptr, builtin_type_int, 1, 4));
  handed_cells.clear();
  push_long(static_cast<std::int64_t>(base));
  for (expression_cell c : {opcode_cell(UNOP_MEMVAL), type_cell(outer), opcode_cell(UNOP_MEMVAL)})
    handed_cells.push_back(c);
  // The subscripts follow the array operand in source order, and the 2 between the call opcodes
  // says how many there are.
  push_long(2);
  push_long(3);
  for (expression_cell c : {opcode_cell(OP_FORTRAN_CALL), integer_cell(2),
                            opcode_cell(OP_FORTRAN_CALL)})
    handed_cells.push_back(c);
  test_language_scope fortran_like(hand_grammar, hand_grammar_error);
  owned_expression e = parse_whole_expression("a(2, 3)");
  value_object *element = evaluate_parsed_expression(e.get());
  EXPECT_EQ(element->location, base + 9 * 4);
  EXPECT_EQ(type_code(element->type), TYPE_CODE_INT);

  // One subscript too few is refused.
  handed_cells.resize(handed_cells.size() - 7);
  for (expression_cell c : {opcode_cell(OP_FORTRAN_CALL), integer_cell(1),
                            opcode_cell(OP_FORTRAN_CALL)})
    handed_cells.push_back(c);
  owned_expression short_one = parse_whole_expression("a(2)");
  EXPECT_EQ(error_of([&] { evaluate_parsed_expression(short_one.get()); }),
            "Wrong number of subscripts");
}

TEST_F(evaluate_test, an_expression_nested_deeper_than_the_stack_is_an_error)
{
  // -(-(-( ... 1))) a million times over: far more levels than the stack
  // holds, and the evaluator recurses once per level.
  handed_cells.clear();
  push_long(1);
  for (int i = 0; i < 1000000; i++)
    handed_cells.push_back(opcode_cell(UNOP_NEG));
  test_language_scope deep(hand_grammar, hand_grammar_error);
  // Parsed outside error_of: a million levels must get through parsing, and the expected error
  // belongs to the evaluation alone.
  owned_expression e = parse_whole_expression("deep");
  EXPECT_EQ(error_of([&] { evaluate_parsed_expression(e.get()); }),
            "Expression too deeply nested to evaluate.");
  // The next evaluation has its whole stack again.
  handed_cells.resize(4 + 1000);
  owned_expression shallow = parse_whole_expression("shallow");
  EXPECT_EQ(value_to_integer(evaluate_parsed_expression(shallow.get())), 1);
}

TEST_F(evaluate_test, the_caught_evaluation_is_a_status_and_keeps_the_old_value)
{
  load_program("cfamily_c");
  owned_expression good = parse("global + 1");
  owned_expression bad = parse("global / 0");
  value_object *out = nullptr;
  EXPECT_EQ(catch_evaluate_expression(good.get(), &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(value_to_integer(out), 8);
  // The failing call below must leave out pointing at this same value object, so pointers are
  // compared and not numbers.
  value_object *kept = out;
  EXPECT_EQ(catch_evaluate_expression(bad.get(), &out), 0);
  EXPECT_EQ(out, kept);
  type *found = nullptr;
  EXPECT_EQ(catch_evaluate_type("struct pair", 11, &found), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(type_code(found), TYPE_CODE_STRUCT);
}

}  // namespace
