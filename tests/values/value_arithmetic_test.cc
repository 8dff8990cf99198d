// Binary operations on values: C's integer promotions choose the result's
// type, signed and unsigned operators differ where C makes them differ,
// booleans and floating values have their own rules, and a zero divisor or
// a non-number is an error.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "values/value_arithmetic.h"

#include <cmath>

namespace {

using value_arithmetic_test = value_fixture;

TEST_F(value_arithmetic_test, integers_promote_as_in_c)
{
  struct row {
    type *const *a_type;
    std::int64_t a;
    type *const *b_type;
    std::int64_t b;
    element_opcode op;
    type *const *result_type;
    std::int64_t result;
  };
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
    value_object *v = binary_op_on_values(value_from_integer(*r.a_type, r.a),
                                          value_from_integer(*r.b_type, r.b), r.op);
    EXPECT_EQ(v->type, *r.result_type) << r.a << " op " << r.op << " " << r.b;
    EXPECT_EQ(value_to_integer(v), r.result) << r.a << " op " << r.op << " " << r.b;
  }
}

TEST_F(value_arithmetic_test, errors_leave_nothing_computed)
{
  struct row {
    value_object *(*a)();
    value_object *(*b)();
    element_opcode op;
    const char *error;
  };
  const row rows[] = {
      {[] { return int_value(1); }, [] { return int_value(0); }, BINOP_DIV,
       "Erroneous arithmetic operation."},
      {[] { return int_value(1); }, [] { return int_value(0); }, BINOP_REM,
       "Erroneous arithmetic operation."},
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
  for (const row &r : rows)
    EXPECT_EQ(error_of([&] { binary_op_on_values(r.a(), r.b(), r.op); }), r.error) << r.op;
}

TEST_F(value_arithmetic_test, booleans_and_floating_values)
{
  value_object *t = value_from_integer(builtin_type_bool, 1);
  value_object *f = value_from_integer(builtin_type_bool, 0);
  value_object *v = binary_op_on_values(t, f, BINOP_BITWISE_IOR);
  EXPECT_EQ(v->type, builtin_type_bool);
  EXPECT_EQ(value_to_integer(v), 1);
  EXPECT_EQ(value_to_integer(binary_op_on_values(t, f, BINOP_EQUAL)), 0);

  v = binary_op_on_values(value_from_double(builtin_type_double, 1.5), int_value(2), BINOP_ADD);
  EXPECT_EQ(v->type, builtin_type_double);
  EXPECT_EQ(value_to_double(v), 3.5);
  v = binary_op_on_values(value_from_double(builtin_type_long_double, 1), int_value(4), BINOP_DIV);
  EXPECT_EQ(v->type, builtin_type_long_double);
  EXPECT_EQ(value_to_double(v), 0.25);
  v = binary_op_on_values(value_from_double(builtin_type_double, 2), int_value(10), BINOP_EXP);
  EXPECT_EQ(value_to_double(v), 1024);
}

}  // namespace
