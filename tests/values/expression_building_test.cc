// Expression building: cells and their growth, strings and bitstrings, the
// prefix conversion and the lengths it walks by, malformed postfix arrays,
// "$" variables, minimal symbols, template argument lists, the type stack
// and the parse entry points with their errors.

#include "expression_fixture.h"

#include "common/debugger_start.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "support/scope_guard.h"
#include "values/builtin_types.h"
#include "values/value_object.h"
#include "values/types.h"

#include <cstring>
#include <string>

namespace {

// Runs hand-written grammars through the parser and compares the resulting prefix cells with the
// postfix cells the grammar emitted. Bodies mark where each group ends, build_postfix keeps the
// cells from before the conversion, and regroup lines the groups up in the expected order.
// from_cells bypasses the parser to make malformed arrays.
class expression_building_test : public expression_fixture {
protected:
  void SetUp() override
  {
    expression_fixture::SetUp();
    // The builtin types outlive a test and are built once; the placeholder types come after them
    // because they refer to builtin_type_int.
    if (builtin_type_int == nullptr)
      build_builtin_types();
    build_no_debug_info_types();
  }

  // The postfix cells the grammar wrote, and where each group ended.
  std::vector<std::int64_t> postfix;
  std::vector<int> ends;

  void end_group() { ends.push_back(expr_builder.count); }

  // The cells of postfix group I.
  std::vector<std::int64_t> group(std::size_t i)
  {
    // For (type) VAL 5 the literal fills cells 0 to 3 and the cast 4 to 6, so ends is {4, 7} and
    // group 1 starts at 4 and stops before 7.
    int start = i == 0 ? 0 : ends[i - 1];
    return {postfix.begin() + start, postfix.begin() + ends[i]};
  }

  // The groups written by BODY, in the order ORDER lists them.
  std::vector<std::int64_t> regroup(std::initializer_list<std::size_t> order)
  {
    std::vector<std::int64_t> out;
    for (std::size_t i : order) {
      std::vector<std::int64_t> g = group(i);
      out.insert(out.end(), g.begin(), g.end());
    }
    return out;
  }

  // Parses with BODY as the grammar; the postfix cells are kept.
  owned_expression build_postfix(const std::function<void()> &body)
  {
    postfix.clear();
    ends.clear();
    // The copy is taken as the last step of the grammar, because the cells are reordered after it
    // returns.
    return build([&] {
      body();
      postfix = cells_of(expr_builder.expression->elts, expr_builder.count);
    });
  }

  static owned_expression from_cells(const std::vector<std::int64_t> &cells)
  {
    // The cells follow the struct in one block, and calloc leaves the fields not set here zero.
    // The returned owner takes the block over.
    auto *e = static_cast<parsed_expression *>(
        std::calloc(1, sizeof(parsed_expression) + cells.size() * sizeof(expression_cell)));
    e->nelts = static_cast<std::int32_t>(cells.size());
    for (std::size_t i = 0; i < cells.size(); i++)
      e->elts[i].longconst = cells[i];
    return owned_expression(e);
  }
};

TEST_F(expression_building_test, strings_and_bitstrings_pack_sixteen_bytes_a_cell)
{
  // A string group is opcode, length, text cells, length, opcode. The length stands at both ends
  // so that the group can also be measured from its last cell. 15 bytes and the NUL make 16, one
  // cell, hence 5 in all.
  owned_expression e = build([] {
    emit_expr_opcode(OP_STRING);
    emit_expr_string("abcdefghijklmno", 15);
    emit_expr_opcode(OP_STRING);
  });
  ASSERT_EQ(e->nelts, 5) << "15 bytes and the NUL fill one text cell";
  EXPECT_EQ(cells_of(e.get())[1], 15);
  EXPECT_EQ(std::memcmp(e->elts[2].string, "abcdefghijklmno", 16), 0);
  EXPECT_EQ(cells_of(e.get())[3], 15);

  e = build([] {
    emit_expr_opcode(OP_STRING);
    emit_expr_string("abcdefghijklmnop", 16);
    emit_expr_opcode(OP_STRING);
  });
  ASSERT_EQ(e->nelts, 6) << "the NUL of 16 bytes needs a second cell";
  EXPECT_EQ(std::memcmp(e->elts[2].string, "abcdefghijklmnop", 16), 0);
  const char nothing[16] = {};
  EXPECT_EQ(std::memcmp(e->elts[3].string, nothing, 16), 0);

  e = build([] {
    emit_expr_opcode(OP_BITSTRING);
    // The length counts bits here, not bytes: 9 is stored, and (9 + 7) / 8 = 2 bytes are copied.
    emit_expr_bitstring("\xa5\x01", 9);
    emit_expr_opcode(OP_BITSTRING);
  });
  ASSERT_EQ(e->nelts, 5) << "9 bits are 2 bytes in one data cell";
  EXPECT_EQ(cells_of(e.get())[1], 9);
  EXPECT_EQ(std::memcmp(e->elts[2].string, "\xa5\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
}

TEST_F(expression_building_test, the_buffer_doubles_when_full_and_reserves_whole_strings)
{
  std::vector<int> capacities;
  build([&] {
    for (int i = 0; i < 10; i++)
      emit_expr_opcode(OP_NULL);
    capacities.push_back(expr_builder.capacity);
    emit_expr_opcode(OP_NULL);
    capacities.push_back(expr_builder.capacity);
    // 11 cells, then a string of one text cell: 11 + 1 + 2 < 20 fits.
    emit_expr_string("x", 1);
    capacities.push_back(expr_builder.capacity);
    // 14 cells and 5 text cells: 21 >= 20, so max(40, 14 + 5 + 12).
    emit_expr_string("0123456789012345678901234567890123456789012345678901234567890123456789"
                     "0123456",
                     77);
    capacities.push_back(expr_builder.capacity);
    // What was emitted so far is no single well-formed expression and would fail the conversion,
    // so it is dropped for one literal.
    expr_builder.count = 0;
    emit_integer_literal(1);
  });
  EXPECT_EQ(capacities, (std::vector<int>{10, 20, 20, 40}));
}

TEST_F(expression_building_test, groups_move_before_their_operands_in_source_order)
{
  type *t = builtin_type_int;
  // The symbol and block addresses are made up: they are only stored and compared, and nothing on
  // the way may follow them.
  auto *sym = reinterpret_cast<symbol *>(0x5150);
  auto *blk = reinterpret_cast<block *>(0xb10c);

  // (type) VAL 5: one operand after the group.
  owned_expression e = build_postfix([&] {
    emit_integer_literal(5);
    end_group();
    emit_expr_opcode(BINOP_VAL);
    emit_expr_type(t);
    emit_expr_opcode(BINOP_VAL);
    end_group();
  });
  EXPECT_EQ(cells_of(e.get()), regroup({1, 0}));
  EXPECT_EQ(cells_of(e.get())[0], BINOP_VAL);

  // 1 + f (2, 3)
  e = build_postfix([&] {
    emit_integer_literal(1);
    end_group();
    emit_expr_opcode(OP_VAR_VALUE);
    emit_expr_block(blk);
    emit_expr_symbol(sym);
    emit_expr_opcode(OP_VAR_VALUE);
    end_group();
    emit_integer_literal(2);
    end_group();
    emit_integer_literal(3);
    end_group();
    // The count covers the arguments alone. The conversion takes the function as one more operand,
    // so a count of 2 claims groups 1, 2 and 3 and leaves group 0 to the addition.
    emit_expr_opcode(OP_FUNCALL);
    emit_expr_integer(2);
    emit_expr_opcode(OP_FUNCALL);
    end_group();
    emit_expr_opcode(BINOP_ADD);
    end_group();
  });
  EXPECT_EQ(cells_of(e.get()), regroup({5, 0, 4, 1, 2, 3}));

  // f->next ? {7, 8} : 9, with a named member and an array literal.
  e = build_postfix([&] {
    emit_expr_opcode(OP_VAR_VALUE);
    emit_expr_block(blk);
    emit_expr_symbol(sym);
    emit_expr_opcode(OP_VAR_VALUE);
    end_group();
    emit_expr_opcode(STRUCTOP_PTR);
    emit_expr_string("next", 4);
    emit_expr_opcode(STRUCTOP_PTR);
    end_group();
    emit_integer_literal(7);
    end_group();
    emit_integer_literal(8);
    end_group();
    // The bounds 1 and 2 give 2 - 1 + 1 = 2 elements, so the array claims 7 and 8 and leaves the
    // member access as the condition's first operand.
    emit_expr_opcode(OP_ARRAY);
    emit_expr_integer(1);
    emit_expr_integer(2);
    emit_expr_opcode(OP_ARRAY);
    end_group();
    emit_integer_literal(9);
    end_group();
    emit_expr_opcode(TERNOP_COND);
    end_group();
  });
  EXPECT_EQ(cells_of(e.get()), regroup({6, 1, 0, 4, 2, 3, 5}));

  // x += 1
  e = build_postfix([&] {
    emit_expr_opcode(OP_VAR_VALUE);
    emit_expr_block(blk);
    emit_expr_symbol(sym);
    emit_expr_opcode(OP_VAR_VALUE);
    end_group();
    emit_integer_literal(1);
    end_group();
    // The BINOP_ADD between the two outer cells is part of this group, naming the operation, and
    // takes no operands itself. A walk from the end has to step over the three cells as one.
    emit_expr_opcode(BINOP_ASSIGN_MODIFY);
    emit_expr_opcode(BINOP_ADD);
    emit_expr_opcode(BINOP_ASSIGN_MODIFY);
    end_group();
  });
  EXPECT_EQ(cells_of(e.get()), regroup({2, 0, 1}));
}

TEST_F(expression_building_test, deep_expressions_convert_without_recursing)
{
  // ((1 + 2) + 3) + ... and 1 + (2 + (3 + ...)), each 100,000 terms deep.
  constexpr int terms = 100000;
  owned_expression left = build([] {
    emit_integer_literal(1);
    // Adding right after each new term nests to the left; below, emitting the terms first and the
    // additions last nests to the right.
    for (int i = 2; i <= terms; i++) {
      emit_integer_literal(i);
      emit_expr_opcode(BINOP_ADD);
    }
  });
  owned_expression right = build([] {
    for (int i = 1; i <= terms; i++)
      emit_integer_literal(i);
    for (int i = 1; i < terms; i++)
      emit_expr_opcode(BINOP_ADD);
  });
  // Each literal takes 4 cells and each addition 1: 4 * 100000 + 99999 = 499999, which is 5 *
  // terms - 1.
  ASSERT_EQ(left->nelts, 5 * terms - 1);
  // Left-nested: every operator first, then the terms in order.
  for (int i = 0; i < terms - 1; i++)
    ASSERT_EQ(left->elts[i].opcode, BINOP_ADD) << i;
  for (int i = 0; i < terms; i++)
    ASSERT_EQ(left->elts[terms - 1 + 4 * i + 2].longconst, i + 1) << i;
  // Right-nested: each operator before its first term.
  for (int i = 0; i < terms - 1; i++) {
    // An operator and its literal repeat every 5 cells; the value is at 1 + 2 = 3 within them.
    ASSERT_EQ(right->elts[5 * i].opcode, BINOP_ADD) << i;
    ASSERT_EQ(right->elts[5 * i + 3].longconst, i + 1) << i;
  }
}

TEST_F(expression_building_test, lengths_come_from_the_table_and_bad_arrays_are_errors)
{
  const std::int64_t L = OP_LONG;
  // Nine cells: the literal 1 in cells 0 to 3, the literal 2 in 4 to 7 and the addition in 8. The
  // position given to length_of_subexp is one past the last cell measured, so 9 covers the whole,
  // 8 only the literal 2, and 4 only the literal 1.
  owned_expression e = from_cells({L, 0, 1, L, L, 0, 2, L, BINOP_ADD});
  EXPECT_EQ(length_of_subexp(e.get(), 9), 9);
  EXPECT_EQ(length_of_subexp(e.get(), 8), 4);
  EXPECT_EQ(length_of_subexp(e.get(), 4), 4);

  const std::string bad = "?error in length_of_subexp";
  EXPECT_EQ(error_of([&] { length_of_subexp(e.get(), 0); }), bad);
  EXPECT_EQ(error_of([&] { length_of_subexp(e.get(), 10); }), bad);

  struct row {
    const char *what;
    std::vector<std::int64_t> cells;
    std::string error;
  };
  // A count or length that fits an int but makes no sense gives the general error, as do reversed
  // bounds with 2 - 5 + 1 = -2 elements; one too large for an int has a message of its own. The
  // last row has no bad group, yet the 4 cells measured from the end leave 4 others over.
  const row rows[] = {
      {"an operand missing", {L, 0, 1, L, BINOP_ADD}, bad},
      {"a group cut short", {0, L}, bad},
      {"no such opcode", {L, 0, 1, L, 200}, bad},
      {"a negative opcode", {-1}, bad},
      {"a negative count", {L, 0, 1, L, OP_FUNCALL, -5, OP_FUNCALL}, bad},
      {"a count past the cells", {L, 0, 1, L, OP_FUNCALL, 3, OP_FUNCALL}, bad},
      {"a count beyond int", {OP_FUNCALL, std::int64_t{1} << 40, OP_FUNCALL}, "Value out of range."},
      {"bounds upside down", {OP_ARRAY, 5, 2, OP_ARRAY}, bad},
      {"a negative length", {OP_STRING, -1, 0, -1, OP_STRING}, bad},
      {"a length past the cells", {OP_STRING, 100, 0, 100, OP_STRING}, bad},
      {"a length beyond int", {OP_STRING, 0, std::int64_t{1} << 33, OP_STRING},
       "Value out of range."},
      {"two expressions side by side", {L, 0, 1, L, L, 0, 2, L}, bad},
  };
  for (const row &r : rows) {
    owned_expression m = from_cells(r.cells);
    std::vector<std::int64_t> before = cells_of(m.get());
    EXPECT_EQ(error_of([&] { convert_to_prefix_order(m.get()); }), r.error) << r.what;
    EXPECT_EQ(cells_of(m.get()), before) << r.what << ": a failed conversion changes nothing";
  }

  // Every truncation of a good array, from either end, converts or fails.
  std::vector<std::int64_t> good = {L,         0, 1, L, OP_STRING, 3, 0x636261, 3, OP_STRING,
                                    OP_ARRAY,  0, 1, OP_ARRAY, L, 0, 4, L, OP_FUNCALL, 1,
                                    OP_FUNCALL};
  owned_expression whole = from_cells(good);
  EXPECT_EQ(error_of([&] { convert_to_prefix_order(whole.get()); }), "(no error)");
  for (std::size_t n = 1; n < good.size(); n++) {
    for (bool from_front : {true, false}) {
      std::vector<std::int64_t> part = from_front
                                           ? std::vector<std::int64_t>(good.end() - n, good.end())
                                           : std::vector<std::int64_t>(good.begin(), good.begin() + n);
      owned_expression m = from_cells(part);
      // Some parts are complete, such as the first 4 cells, which are a lone literal, and others
      // are not, so the outcome is not checked. What counts is that the call comes back without
      // touching cells outside the part; catch_kind keeps an error from ending the loop.
      catch_kind([&] { convert_to_prefix_order(m.get()); });
    }
  }
}

TEST_F(expression_building_test, dollar_tokens_name_history_registers_or_variables)
{
  // The name comes without its dollar and need not end at length, so the length is tested before
  // the three letters are compared.
  expression_env.register_number = [](const char *name, int length) {
    return length == 3 && std::strncmp(name, "eax", 3) == 0 ? 0 : -1;
  };
  struct row {
    const char *text;
    element_opcode opcode;
    std::int64_t operand;
  };
  // One dollar keeps the number and two negate it; with no number, $ gives 0 and $$ gives -1. A
  // number too large for 64 bits stops at INT64_MAX instead of wrapping.
  const row rows[] = {
      {"$", OP_LAST, 0},      {"$$", OP_LAST, -1},     {"$$3", OP_LAST, -3},
      {"$7", OP_LAST, 7},     {"$$0", OP_LAST, 0},     {"$eax", OP_REGISTER, 0},
      {"$99999999999999999999", OP_LAST, INT64_MAX},
  };
  for (const row &r : rows) {
    owned_expression e = build([&] { emit_dollar_variable(r.text, std::strlen(r.text)); });
    EXPECT_EQ(cells_of(e.get()), (std::vector<std::int64_t>{r.opcode, r.operand, r.opcode}))
        << r.text;
  }

  // Only the token's length counts: "$eaxy" cut to four characters is $eax.
  owned_expression e = build([] { emit_dollar_variable("$eaxy", 4); });
  EXPECT_EQ(cells_of(e.get())[0], OP_REGISTER);

  e = build([] { emit_dollar_variable("$foo", 4); });
  ASSERT_EQ(e->nelts, 3);
  EXPECT_EQ(e->elts[0].opcode, OP_INTERNALVAR);
  EXPECT_EQ(e->elts[1].variable, find_or_create_convenience_var("foo"));
  e = build([] { emit_dollar_variable("$eax1", 5); });
  EXPECT_EQ(e->elts[0].opcode, OP_INTERNALVAR) << "no register is named eax1";
}

TEST_F(expression_building_test, a_minimal_symbol_reads_its_memory_with_its_kinds_type)
{
  static int kind;
  expression_env.minimal_symbol_location = [](const minimal_symbol *, core_addr *address,
                                              int *out_kind) {
    *address = 0x8048000;
    *out_kind = kind;
  };
  struct row {
    int kind;
    type *placeholder;
  };
  // Kinds 1, 5 and 6 count as text and 2, 3, 7 and 8 as data; the other rows, including the
  // negative kind, fall back to the unknown type.
  const row rows[] = {
      {0, msym_unknown_symbol_type}, {1, msym_text_symbol_type}, {2, msym_data_symbol_type},
      {3, msym_data_symbol_type},    {4, msym_unknown_symbol_type}, {5, msym_text_symbol_type},
      {6, msym_text_symbol_type},    {7, msym_data_symbol_type},    {8, msym_data_symbol_type},
      {9, msym_unknown_symbol_type}, {-1, msym_unknown_symbol_type},
  };
  for (const row &r : rows) {
    kind = r.kind;
    owned_expression e = build([] { emit_expr_minimal_symbol(nullptr); });
    ASSERT_EQ(e->nelts, 7);
    // Prefix order: the memory reference, then the address it reads.
    EXPECT_EQ(e->elts[0].opcode, UNOP_MEMVAL);
    EXPECT_EQ(e->elts[1].type, r.placeholder) << r.kind;
    EXPECT_EQ(e->elts[3].opcode, OP_LONG);
    EXPECT_EQ(e->elts[4].type, builtin_type_core_addr);
    EXPECT_EQ(e->elts[5].longconst, 0x8048000);
  }

  EXPECT_STREQ(type_name(msym_text_symbol_type), "<text variable, no debug info>");
  EXPECT_EQ(type_code(msym_text_symbol_type), TYPE_CODE_FUNC);
  EXPECT_EQ(type_target(msym_text_symbol_type), builtin_type_int);
  EXPECT_STREQ(type_name(msym_data_symbol_type), "<data variable, no debug info>");
  EXPECT_EQ(msym_data_symbol_type->length, 4u);
  EXPECT_FALSE(type_unsigned(msym_data_symbol_type));
  EXPECT_STREQ(type_name(msym_unknown_symbol_type),
               "<variable (not text or data), no debug info>");
  EXPECT_EQ(msym_unknown_symbol_type->length, 1u);
}

TEST_F(expression_building_test, template_argument_lists_end_at_their_matching_bracket)
{
  struct row {
    const char *text;
    int end;  // offset of the result, -1 for none
  };
  // The offset is one past the closing bracket, so "<int> rest" gives 5. Inner lists need a blank
  // between closing brackets: "<A<int> >" gives 9, while "<A<int>>" is refused. So are an opening
  // bracket right after "::" or a closing one, a lone or tripled colon, a quoted character and a
  // list left open.
  const row rows[] = {
      {"<int, char*>", 12},      {"<A<int> >", 9},        {"<A<int>>", -1},
      {"<int> rest", 5},         {"<std::string>", 13},   {"<a:::b>", -1},
      {"<a::<b> >", -1},         {"<a<b>< c> >", -1},     {"<a:>", -1},
      {"<char (&)[4]>", 13},     {"<'a'>", -1},           {"<int", -1},
      {"int>", -1},              {"<A<B<C> > >", 11},     {"<x\t_1>", 6},
  };
  for (const row &r : rows) {
    const char *end = template_args_end(r.text);
    EXPECT_EQ(end == nullptr ? -1 : static_cast<int>(end - r.text), r.end) << r.text;
  }
}

TEST_F(expression_building_test, the_type_stack_builds_declarators_innermost_first)
{
  // The stack is global and outlives a test, so leftovers of earlier work are dropped first.
  reset_type_stack();
  // int * const: the const waits for the end and qualifies the pointer.
  push_type_piece(ts_const);
  // Pieces come off last pushed first: the pointer is built over int, and only then is the const
  // met.
  push_type_piece(ts_pointer);
  type *t = follow_type_stack(builtin_type_int);
  EXPECT_EQ(type_code(t), TYPE_CODE_PTR);
  EXPECT_TRUE(type_const(t));
  EXPECT_EQ(type_target(t), builtin_type_int);
  EXPECT_FALSE(type_const(type_target(t)));

  // int (*)[4]
  push_type_piece(ts_pointer);
  // A size goes on before its ts_array, so that it comes off just after it. The array of 4 ints,
  // 16 bytes, is built first and the pointer then wraps it.
  push_type_int(4);
  push_type_piece(ts_array);
  t = follow_type_stack(builtin_type_int);
  ASSERT_EQ(type_code(t), TYPE_CODE_PTR);
  type *array = type_target(t);
  ASSERT_EQ(type_code(array), TYPE_CODE_ARRAY);
  EXPECT_EQ(array->length, 16u);
  EXPECT_EQ(type_target(array), builtin_type_int);

  // A negative size: one element and a bound that cannot be determined.
  push_type_int(-1);
  push_type_piece(ts_array);
  t = follow_type_stack(builtin_type_char);
  EXPECT_EQ(t->length, 1u);
  EXPECT_EQ(t->core->upper_bound_type, BOUND_CANNOT_BE_DETERMINED);

  // Const and volatile together: each keeps the other.
  push_type_piece(ts_volatile);
  push_type_piece(ts_const);
  t = follow_type_stack(builtin_type_int);
  EXPECT_EQ(type_code(t), TYPE_CODE_INT);
  EXPECT_TRUE(type_const(t) && type_volatile(t));

  // An address space waits, like const, for the reference after it.
  push_type_piece(ts_reference);
  // The space is pushed before its piece, as a size is. It marks the reference alone; the int it
  // refers to stays unmarked.
  push_type_address_space("code");
  push_type_piece(ts_address_space);
  t = follow_type_stack(builtin_type_int);
  EXPECT_EQ(type_code(t), TYPE_CODE_REF);
  EXPECT_NE(t->instance_flags & TYPE_FLAG_CODE_SPACE, 0);
  EXPECT_EQ(type_target(t)->instance_flags & TYPE_FLAG_CODE_SPACE, 0);

  push_type_piece(ts_pointer);
  push_type_piece(ts_function);
  t = follow_type_stack(builtin_type_int);
  EXPECT_EQ(type_code(t), TYPE_CODE_PTR);
  EXPECT_EQ(type_code(type_target(t)), TYPE_CODE_FUNC);

  EXPECT_EQ(type_stack_depth(), 0);
  // An empty stack answers with ts_end and 0 instead of reading below its first entry.
  EXPECT_EQ(pop_type_piece(), ts_end);
  EXPECT_EQ(pop_type_int(), 0);
  for (int i = 0; i < 200; i++)
    push_type_piece(ts_pointer);
  EXPECT_EQ(type_stack_depth(), 200);
  t = follow_type_stack(builtin_type_int);
  EXPECT_EQ(type_stack_depth(), 0);
}

TEST_F(expression_building_test, a_parse_needs_text_and_must_use_all_of_it)
{
  const std::string required = "Argument required (expression to compute).";
  EXPECT_EQ(error_of([] { parse_whole_expression(""); }), required);
  EXPECT_EQ(error_of([] {
              const char *text = nullptr;
              parse_expression_in_block(&text, nullptr, 0);
            }),
            required);

  // A grammar that reads one word and stops at a blank.
  grammar = [] {
    emit_integer_literal(1);
    // A comma ends the word only while comma_terminates is set, which the last argument of
    // parse_expression_in_block decides: 1 leaves ",def" unread below, and 0 reads to the end.
    while (*parse_cursor != '\0' && *parse_cursor != ' ' &&
           !(comma_terminates && *parse_cursor == ','))
      parse_cursor++;
    return 0;
  };
  EXPECT_EQ(error_of([] { parse_whole_expression("abc def"); }), "Junk after end of expression.");

  const char *text = "abc,def";
  owned_expression e = parse_expression_in_block(&text, nullptr, 1);
  EXPECT_STREQ(text, ",def") << "the cursor stops at the comma";
  EXPECT_EQ(e->nelts, 4) << "the block is shrunk to its cells";
  EXPECT_EQ(e->language, language->language());
  text = "abc,def";
  e = parse_expression_in_block(&text, nullptr, 0);
  EXPECT_STREQ(text, "");
}

TEST_F(expression_building_test, a_failed_parse_frees_what_it_built)
{
  // Under the leak checker, the cells, the open argument lists and the
  // copied tokens of each failure must be gone.
  grammar = [] {
    for (int i = 0; i < 100; i++)
      emit_expr_opcode(OP_NULL);
    begin_argument_list();
    begin_argument_list();
    argument_count = 3;
    copy_token_text("token", 5);
    // Nonzero reports a syntax error. The cursor was not moved, so the message quotes the text
    // from its start.
    return 1;
  };
  EXPECT_EQ(error_of([] { parse_whole_expression("1 +"); }),
            "A syntax error in expression, near `1 +'.");
  EXPECT_EQ(expr_builder.expression, nullptr);

  grammar = [] {
    emit_expr_string("partial", 7);
    begin_argument_list();
    // Raises the error from inside the grammar, so the return below is not reached and the cleanup
    // has to happen on the way out.
    report_error("No symbol \"nosuch\" in current context.");
    return 0;
  };
  EXPECT_EQ(error_of([] { parse_whole_expression("nosuch"); }),
            "No symbol \"nosuch\" in current context.");
  EXPECT_EQ(expr_builder.expression, nullptr);

  // A later parse starts afresh: no count survives the failures.
  grammar = [] {
    // The first failed grammar left a count of 3 and lists still open; either would spoil the
    // counts of this parse.
    EXPECT_EQ(argument_count, 0);
    EXPECT_EQ(end_argument_list(), 0);
    emit_integer_literal(2);
    parse_cursor += std::strlen(parse_cursor);
    return 0;
  };
  EXPECT_EQ(parse_whole_expression("2")->nelts, 4);
}

TEST_F(expression_building_test, argument_counts_nest)
{
  grammar = [] {
    // f (1, g (2), 3)
    begin_argument_list();
    argument_count++;
    begin_argument_list();
    argument_count++;
    EXPECT_EQ(end_argument_list(), 1);
    argument_count++;
    argument_count++;
    EXPECT_EQ(end_argument_list(), 3);
    EXPECT_STREQ(copy_token_text("name rest", 4), "name");
    emit_integer_literal(0);
    parse_cursor += std::strlen(parse_cursor);
    return 0;
  };
  parse_whole_expression("f (1, g (2), 3)");
}

TEST_F(expression_building_test, the_context_block_is_the_callers_or_the_frames)
{
  static const block *frame_block;
  frame_block = reinterpret_cast<const block *>(0xf00);
  expression_env.selected_frame_block = [](core_addr *address) {
    *address = 0x1234;
    return frame_block;
  };
  expression_env.block_start = [](const block *) -> core_addr { return 0x5678; };
  const auto *given = reinterpret_cast<const block *>(0xb0);
  const char *text = "x";
  // A given block wins over the frame's, and the pc is then the start of that block, 0x5678.
  // parse_whole_expression is given none, so both come from the selected frame.
  parse_expression_in_block(&text, given, 0);
  EXPECT_EQ(expression_context_block, given);
  EXPECT_EQ(expression_context_pc, 0x5678u);
  parse_whole_expression("x");
  EXPECT_EQ(expression_context_block, frame_block);
  EXPECT_EQ(expression_context_pc, 0x1234u);
}

TEST_F(expression_building_test, expression_debugging_dumps_before_and_after_conversion)
{
  std::vector<std::string> notes;
  static std::vector<std::string> *seen;
  seen = &notes;
  // Records the opcode of the first cell, which the conversion changes: for 1 2 + it is OP_LONG
  // before and BINOP_ADD after.
  expression_env.dump_elements = [](const parsed_expression *e, ui_file *, const char *note) {
    seen->push_back(std::string(note) + " " + std::to_string(e->elts[0].opcode));
  };
  expression_env.dump_tree = expression_env.dump_elements;
  parse_whole_expression("1");
  EXPECT_TRUE(notes.empty());
  expression_debug = 1;
  build([] {
    emit_integer_literal(1);
    emit_integer_literal(2);
    emit_expr_opcode(BINOP_ADD);
  });
  EXPECT_EQ(notes, (std::vector<std::string>{"before conversion to prefix form 42",
                                             "after conversion to prefix form 1"}));
}

}  // namespace

namespace {

// Over the debugger as start-up leaves it: the vector's register names and
// the value layer's convenience variables.
class dollar_variable_test : public expression_fixture {
protected:
  static void SetUpTestSuite()
  {
    start_debugger_once();
    // Runs before the fixture's SetUp puts the command tables aside, so this is the moment to keep
    // a copy of the ones start-up filled.
    started_roots = command_list_roots;
  }
  void TearDown() override
  {
    // Convenience variables made by a test, such as $foo, would otherwise outlive it.
    clear_convenience_vars();
    expression_fixture::TearDown();
  }

  // The command tables start-up made, which the fixture puts aside.
  static inline command_roots started_roots{};
};

TEST_F(dollar_variable_test, registers_and_new_convenience_variables)
{
  owned_expression e;
  EXPECT_EQ(error_of([&] { e = build([] { emit_dollar_variable("$eax", 4); }); }), "(no error)");
  ASSERT_TRUE(e);
  EXPECT_EQ(cells_of(e.get()), (std::vector<std::int64_t>{OP_REGISTER, 0, OP_REGISTER}));
  e = build([] { emit_dollar_variable("$ebp", 4); });
  EXPECT_EQ(cells_of(e.get()), (std::vector<std::int64_t>{OP_REGISTER, 5, OP_REGISTER}));

  e = build([] { emit_dollar_variable("$foo", 4); });
  EXPECT_EQ(e->elts[0].opcode, OP_INTERNALVAR);
  EXPECT_STREQ(convenience_var_name(e->elts[1].variable), "foo");
  command_roots test_roots = command_list_roots;
  command_list_roots = started_roots;
  // Puts the test's tables back on any way out, before the fixture's TearDown runs.
  scope_guard put_back([&] { command_list_roots = test_roots; });
  std::string shown;
  EXPECT_EQ(error_of([&] {
              shown = output_of([] { dispatch_command_line("show convenience", 0); });
            }),
            "(no error)");
  // Naming $foo in an expression was enough to create it; with nothing assigned it shows as void.
  EXPECT_NE(shown.find("$foo = void"), std::string::npos) << shown;
}

}  // namespace
