// Binary operations on values: C's integer promotions choose the result's
// type, signed and unsigned operators differ where C makes them differ,
// booleans and floating values have their own rules, and a zero divisor or
// a non-number is an error.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "values/value_arithmetic.h"
#include "values/value_operations.h"

#include <cmath>

namespace {

using value_arithmetic_test = value_fixture;

// Operands built from numbers, addresses or strings go through the binary operators, pointer
// arithmetic, comparisons, unary operators, concatenation and set membership. A success is checked
// for the number it gives and, where promotion matters, for its exact type object. A refusal is
// checked by its message, which error_of catches from the code run inside it. Two tests are tables
// with one row per rule, so a new rule is a new row. Values are not freed here: they stay on the
// value chain until the fixture's TearDown clears it.
TEST_F(value_arithmetic_test, integers_promote_as_in_c)
{
  // Types are held by the address of the built-in type variable and read in the loop. The numbers
  // are 64 bits wide and take the operand type's width when the value is made, so -1 with unsigned
  // int stands for 4294967295.
  struct row {
    type *const *a_type;
    std::int64_t a;
    type *const *b_type;
    std::int64_t b;
    element_opcode op;
    type *const *result_type;
    std::int64_t result;
  };
  // MOD and REM part ways on mixed signs. MOD takes the sign of the divisor: 7 = -2 * -4 - 1 gives
  // -1, and -7 = 2 * -4 + 1 gives 1. REM truncates as C's % does, so 7 and -2 leave 1. MOD by zero
  // returns the first operand, 7, where REM and DIV are errors. INT64_MIN over -1 has to wrap to
  // itself, because the quotient 2^63 does not fit and the host's own division may trap on it.
  const row rows[] = {
      // Narrower than int: computed in signed int, the result a long.
      {&builtin_type_short, -3, &builtin_type_unsigned_char, 250, BINOP_ADD, &builtin_type_long, 247},
      // Equal lengths with one unsigned: unsigned.
      {&builtin_type_unsigned_int, 1, &builtin_type_int, -2, BINOP_ADD, &builtin_type_unsigned_long,
       0xffffffff},
      // The longer operand decides.
      {&builtin_type_long_long, -1, &builtin_type_unsigned_int, 1, BINOP_ADD,
       &builtin_type_long_long, 0},
      {&builtin_type_unsigned_int, -1, &builtin_type_int, 28, BINOP_RSH,
       &builtin_type_unsigned_long, 15},
      {&builtin_type_int, -16, &builtin_type_int, 2, BINOP_RSH, &builtin_type_long, -4},
      {&builtin_type_int, 7, &builtin_type_int, -2, BINOP_MOD, &builtin_type_long, -1},
      {&builtin_type_int, -7, &builtin_type_int, 2, BINOP_MOD, &builtin_type_long, 1},
      {&builtin_type_int, 1, &builtin_type_int, -2, BINOP_MOD, &builtin_type_long, -1},
      {&builtin_type_int, 7, &builtin_type_int, -2, BINOP_REM, &builtin_type_long, 1},
      {&builtin_type_int, 7, &builtin_type_int, 0, BINOP_MOD, &builtin_type_long, 7},
      {&builtin_type_unsigned_int, 7, &builtin_type_int, 0, BINOP_MOD,
       &builtin_type_unsigned_long, 7},
      {&builtin_type_int, -7, &builtin_type_int, 2, BINOP_DIV, &builtin_type_long, -3},
      {&builtin_type_long_long, INT64_MIN, &builtin_type_long_long, -1, BINOP_DIV,
       &builtin_type_long_long, INT64_MIN},
      // Integer division divides as / does on integers, toward zero.
      {&builtin_type_int, 7, &builtin_type_int, 2, BINOP_INTDIV, &builtin_type_long, 3},
      {&builtin_type_int, -7, &builtin_type_int, 2, BINOP_INTDIV, &builtin_type_long, -3},
      {&builtin_type_unsigned_int, -8, &builtin_type_int, 2, BINOP_INTDIV,
       &builtin_type_unsigned_long, 0x7ffffffc},
      {&builtin_type_long_long, INT64_MIN, &builtin_type_long_long, -1, BINOP_INTDIV,
       &builtin_type_long_long, INT64_MIN},
      {&builtin_type_long_long, INT64_MIN, &builtin_type_long_long, -1, BINOP_REM,
       &builtin_type_long_long, 0},
      {&builtin_type_long_long, INT64_MAX, &builtin_type_long_long, 1, BINOP_ADD,
       &builtin_type_long_long, INT64_MIN},
      {&builtin_type_int, 1, &builtin_type_int, 65, BINOP_LSH, &builtin_type_long, 2},
      {&builtin_type_int, -1, &builtin_type_int, 0, BINOP_LESS, &builtin_type_long, 1},
      {&builtin_type_unsigned_int, -1, &builtin_type_int, 0, BINOP_LESS,
       &builtin_type_unsigned_long, 0},
      {&builtin_type_int, -1, &builtin_type_int, 1, BINOP_NOTEQUAL, &builtin_type_long, 1},
      {&builtin_type_int, 3, &builtin_type_int, 3, BINOP_EQUAL, &builtin_type_long, 1},
      {&builtin_type_int, -5, &builtin_type_int, 4, BINOP_MIN, &builtin_type_long, -5},
      {&builtin_type_unsigned_int, -5, &builtin_type_int, 4, BINOP_MIN,
       &builtin_type_unsigned_long, 4},
      {&builtin_type_int, 2, &builtin_type_int, 0, BINOP_LOGICAL_AND, &builtin_type_long, 0},
      {&builtin_type_int, 2, &builtin_type_int, 0, BINOP_LOGICAL_OR, &builtin_type_long, 1},
      {&builtin_type_int, 2, &builtin_type_int, 10, BINOP_EXP, &builtin_type_long, 1024},
      {&builtin_type_int, 12, &builtin_type_int, 10, BINOP_BITWISE_XOR, &builtin_type_long, 6},
  };
  for (const row &r : rows) {
    // Signedness enters here: the unsigned -1 shifted right by 28 leaves the top four ones, 15,
    // while the signed -16 shifted by 2 keeps its sign and gives -4.
    value_object *v = binary_op_on_values(value_from_integer(*r.a_type, r.a),
                                          value_from_integer(*r.b_type, r.b), r.op);
    // This compares type pointers, so the result must carry the built-in type itself. Comparisons
    // and logical operators are held to it too: they give the promoted type, long or unsigned
    // long, and not a boolean.
    EXPECT_EQ(v->type, *r.result_type) << r.a << " op " << r.op << " " << r.b;
    // The number is read back by the result's type, which is why 1 + -2 in unsigned arithmetic is
    // expected as 0xffffffff and not as -1.
    EXPECT_EQ(value_to_integer(v), r.result) << r.a << " op " << r.op << " " << r.b;
  }
}

// Each row pairs operands with an operator that must refuse them, and pins the exact message,
// since the messages tell the kinds of refusal apart.
TEST_F(value_arithmetic_test, errors_leave_nothing_computed)
{
  // Operands are functions rather than numbers because the rows mix integers, doubles, booleans
  // and a pointer, which no single number column could describe.
  struct row {
    value_object *(*a)();
    value_object *(*b)();
    element_opcode op;
    const char *error;
  };
  // The two floating INTDIV rows put the double on either side, and the second uses the whole
  // number 2, so it is the type that is refused and not a fraction. The last row shows that
  // pointers are no operands for binary_op_on_values: pointer sums go through add_values.
  const row rows[] = {
      {[] { return int_value(1); }, [] { return int_value(0); }, BINOP_DIV,
       "Erroneous arithmetic operation."},
      {[] { return int_value(1); }, [] { return int_value(0); }, BINOP_REM,
       "Erroneous arithmetic operation."},
      {[] { return int_value(7); }, [] { return int_value(0); }, BINOP_INTDIV,
       "Erroneous arithmetic operation."},
      {[] { return value_from_double(builtin_type_double, 7.5); }, [] { return int_value(2); },
       BINOP_INTDIV, "Integer-only operation on floating point number."},
      {[] { return int_value(7); }, [] { return value_from_double(builtin_type_double, 2); },
       BINOP_INTDIV, "Integer-only operation on floating point number."},
      {[] { return value_from_integer(builtin_type_unsigned_int, 1); },
       [] { return int_value(0); }, BINOP_DIV, "Erroneous arithmetic operation."},
      {[] { return int_value(1); }, [] { return int_value(0); }, BINOP_ASSIGN,
       "Invalid binary operation on numbers."},
      {[] { return value_from_double(builtin_type_double, 1.5); }, [] { return int_value(2); },
       BINOP_REM, "Integer-only operation on floating point number."},
      {[] { return value_from_integer(builtin_type_bool, 1); },
       [] { return value_from_integer(builtin_type_bool, 0); }, BINOP_ADD,
       "Invalid operation on booleans."},
      {[] { return value_from_target_address(pointer_type_to(builtin_type_int), 4); },
       [] { return int_value(1); }, BINOP_ADD,
       "Argument to arithmetic operation not a number or boolean."},
  };
  // The operands are made inside the guarded call. If nothing is thrown, error_of returns "(no
  // error)", so a row that wrongly succeeds fails the comparison too.
  for (const row &r : rows)
    EXPECT_EQ(error_of([&] { binary_op_on_values(r.a(), r.b(), r.op); }), r.error) << r.op;
}

TEST_F(value_arithmetic_test, booleans_and_floating_values)
{
  value_object *t = value_from_integer(builtin_type_bool, 1);
  value_object *f = value_from_integer(builtin_type_bool, 0);
  // Bitwise operators and equality are open to booleans, and the bitwise result stays boolean
  // instead of being promoted to long. Addition of the same two operands is an error in the table
  // above.
  value_object *v = binary_op_on_values(t, f, BINOP_BITWISE_IOR);
  EXPECT_EQ(v->type, builtin_type_bool);
  EXPECT_EQ(value_to_integer(v), 1);
  EXPECT_EQ(value_to_integer(binary_op_on_values(t, f, BINOP_EQUAL)), 0);

  // One floating operand is enough to make the whole operation floating. The numbers chosen, such
  // as 3.5 and 0.25, are exact in binary, so plain equality is a sound check.
  v = binary_op_on_values(value_from_double(builtin_type_double, 1.5), int_value(2), BINOP_ADD);
  EXPECT_EQ(v->type, builtin_type_double);
  EXPECT_EQ(value_to_double(v), 3.5);
  // The long double operand sets the result's type. The quotient 0.25 also shows that the integer
  // 4 was converted first, as integer division would give 0.
  v = binary_op_on_values(value_from_double(builtin_type_long_double, 1), int_value(4), BINOP_DIV);
  EXPECT_EQ(v->type, builtin_type_long_double);
  EXPECT_EQ(value_to_double(v), 0.25);
  v = binary_op_on_values(value_from_double(builtin_type_double, 2), int_value(10), BINOP_EXP);
  EXPECT_EQ(value_to_double(v), 1024);
}

TEST_F(value_arithmetic_test, pointer_arithmetic)
{
  type *int_pointer = pointer_type_to(builtin_type_int);
  type *void_pointer = pointer_type_to(builtin_type_void);
  // The two empty structs differ in the stub flag alone. The flag, and not the length 0, is what
  // makes a type incomplete, so each struct leads to a different error below.
  type *incomplete = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, nullptr, nullptr);
  incomplete->core->tagname = "s";
  type *zero_length = create_type(TYPE_CODE_STRUCT, 0, 0, nullptr, nullptr);

  // The integer is scaled by the size of the target type: 0x1000 + 3 * 4 = 0x100c.
  EXPECT_EQ(value_to_address(add_values(value_from_target_address(int_pointer, 0x1000), int_value(3))),
            0x100cu);
  // The pointer may be either operand of an addition, and a void pointer moves by single bytes, so
  // 3 adds just 3.
  EXPECT_EQ(value_to_address(add_values(int_value(3), value_from_target_address(void_pointer, 0x1000))),
            0x1003u);
  EXPECT_EQ(value_to_address(subtract_values(value_from_target_address(int_pointer, 0x1000), int_value(1))),
            0xffcu);
  // A difference counts elements and not bytes: (0x1008 - 0x1000) / 4 = 2. It is signed, so the
  // swapped operands below give -2.
  value_object *difference = subtract_values(value_from_target_address(int_pointer, 0x1008),
                                             value_from_target_address(int_pointer, 0x1000));
  EXPECT_EQ(difference->type, builtin_type_long);
  EXPECT_EQ(value_to_integer(difference), 2);
  EXPECT_EQ(value_to_integer(subtract_values(value_from_target_address(int_pointer, 0x1000),
                                             value_from_target_address(int_pointer, 0x1008))),
            -2);

  EXPECT_EQ(error_of([&] {
              add_values(value_from_target_address(pointer_type_to(incomplete), 0), int_value(1));
            }),
            "Cannot perform pointer math on incomplete type \"s\", try casting to a known type, "
            "or void *.");
  // Two pointers can be subtracted only when their targets match. The line break inside the
  // message is part of the text and has to be kept.
  EXPECT_EQ(error_of([&] {
              subtract_values(value_from_target_address(int_pointer, 0),
                              value_from_target_address(pointer_type_to(builtin_type_char), 0));
            }),
            "First argument of `-' is a pointer and second argument is neither\nan integer nor a "
            "pointer of the same type.");
  // Separate calls of pointer_type_to must count as the same pointer type here, or the type check
  // would refuse first. The subtraction then gets as far as dividing 8 bytes by an element size of
  // 0.
  EXPECT_EQ(error_of([&] {
              subtract_values(value_from_target_address(pointer_type_to(zero_length), 8),
                              value_from_target_address(pointer_type_to(zero_length), 0));
            }),
            "Erroneous arithmetic operation.");
}

TEST_F(value_arithmetic_test, comparisons_and_negation)
{
  type *int_pointer = pointer_type_to(builtin_type_int);
  // A pointer and an integer compare as addresses whichever comes first; the next line swaps the
  // order.
  EXPECT_TRUE(values_equal(value_from_target_address(int_pointer, 0), int_value(0)));
  EXPECT_FALSE(values_equal(int_value(1), value_from_target_address(int_pointer, 0)));
  EXPECT_TRUE(values_equal(value_from_double(builtin_type_double, 2), int_value(2)));
  // Addresses are ordered unsigned. Read as a signed 32-bit number, 0xfffffff0 would be -16 and
  // sort below 4.
  EXPECT_TRUE(value_less_than(value_from_target_address(int_pointer, 4),
                              value_from_target_address(int_pointer, 0xfffffff0)));
  EXPECT_TRUE(value_less_than(int_value(-1), int_value(0)));
  // A struct is neither a number nor a pointer, so it serves to reach the refusals of both
  // equality and ordering.
  type *s = struct_of(4, {{0, 0, builtin_type_int, "i"}});
  EXPECT_EQ(error_of([&] { values_equal(new_value_of_type(s), int_value(0)); }),
            "Invalid type combination in equality test.");
  EXPECT_EQ(error_of([&] { value_less_than(new_value_of_type(s), int_value(0)); }),
            "Invalid type combination in ordering comparison.");

  EXPECT_TRUE(value_logical_negation(int_value(0)));
  EXPECT_FALSE(value_is_true(value_from_double(builtin_type_double, 0)));
  // Truth is tested on the floating value itself: -0.5 cut to an integer would be 0 and count as
  // false.
  EXPECT_TRUE(value_is_true(value_from_double(builtin_type_double, -0.5)));

  // A unary operator promotes char only as far as int, unlike the binary operators above, whose
  // narrow operands give a long.
  value_object *negated = negate_value(value_from_integer(builtin_type_char, 5));
  EXPECT_EQ(negated->type, builtin_type_int);
  EXPECT_EQ(value_to_integer(negated), -5);
  // The positive counterpart of INT64_MIN does not fit in 64 bits, so negation wraps round to the
  // same number.
  EXPECT_EQ(value_to_integer(negate_value(value_from_integer(builtin_type_long_long, INT64_MIN))),
            INT64_MIN);
  EXPECT_EQ(value_to_double(negate_value(value_from_double(builtin_type_double, 1.5))), -1.5);
  EXPECT_EQ(value_to_integer(complement_value(int_value(0))), -1);
  EXPECT_EQ(error_of([&] { complement_value(value_from_double(builtin_type_double, 1)); }),
            "Argument to complement operation not an integer or boolean.");
}

TEST_F(value_arithmetic_test, concatenation_and_repetition)
{
  // Without C-style arrays the strings stay in the debugger.
  value_env.c_style_arrays = [] { return 0; };
  // The replaced c_style_arrays entry lasts for this test alone, because the fixture's TearDown
  // puts value_env back.
  value_object *ab = string_value_in_program("ab", 2);
  value_object *cd = string_value_in_program("cd", 2);
  value_object *joined = concatenate_values(ab, cd);
  // The length is asserted before four bytes are read from the contents. It also shows that
  // joining adds no terminating null.
  ASSERT_EQ(value_type_length(joined), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value_contents(joined)), 4), "abcd");

  value_object *x = value_from_integer(builtin_type_true_char, 'x');
  // The repeat count may stand on either side of the character, so both orders run through the
  // same checks.
  for (value_object *repeated : {concatenate_values(x, int_value(3)), concatenate_values(int_value(3), x)}) {
    ASSERT_EQ(value_type_length(repeated), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(value_contents(repeated)), 3), "xxx");
  }
  EXPECT_EQ(error_of([&] { concatenate_values(ab, int_value(-1)); }),
            "Invalid number -1 of repetitions.");
  // The count itself is a valid int, but two characters each make 0x80000000 bytes, one more than
  // a signed 32-bit length can hold.
  EXPECT_EQ(error_of([&] { concatenate_values(ab, int_value(0x40000000)); }),
            "Invalid number 1073741824 of repetitions.");
  // With a string first, a second operand that is neither a string nor an integer count is
  // refused. A floating first operand, as below, gets a different message.
  EXPECT_EQ(error_of([&] { concatenate_values(ab, value_from_double(builtin_type_double, 1)); }),
            "Strings can only be concatenated with other strings.");
  EXPECT_EQ(error_of([&] { concatenate_values(value_from_double(builtin_type_double, 1), ab); }),
            "illegal operands for concatenation.");
}

TEST_F(value_arithmetic_test, set_membership)
{
  type *domain = make_range_type(nullptr, builtin_type_int, 3, 12);
  type *set = make_set_type(nullptr, domain);
  value_object *s = new_value_of_type(set);
  // Bits are counted from the range's low bound: member 4 is bit 4 - 3 = 1, hence 0x02. Member 5
  // would be bit 2, which is clear.
  value_contents_raw(s)[0] = 0x02;  // member 4
  EXPECT_EQ(value_to_integer(value_in_set(int_value(4), s)), 1);
  EXPECT_EQ(value_to_integer(value_in_set(int_value(5), s)), 0);
  // The range ends at 12, so 13 is the first number above it. It is an error, and not merely
  // absent from the set.
  EXPECT_EQ(error_of([&] { value_in_set(int_value(13), s); }), "First argument of 'IN' not in range");
  EXPECT_EQ(error_of([&] { value_in_set(int_value(1), int_value(1)); }),
            "Second argument of 'IN' has wrong type");
}

}  // namespace
