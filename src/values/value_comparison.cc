// Comparison, negation and complement of values: numbers compare by C's
// promotions or as long doubles, pointers by address (against an integer
// cut to the address width), strings byte by byte; equal kinds of equal
// length compare their bytes.

#include "values/value_arithmetic.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_object.h"

#include <cstring>

namespace {

// Enumerations and characters are not counted here, so a caller that wants them as integers has to
// convert them first.
bool integral(type_kind c)
{
  return c == TYPE_CODE_INT || c == TYPE_CODE_BOOL;
}

bool numeric(type_kind c)
{
  return c == TYPE_CODE_FLT || integral(c);
}

// Brings an integer to the form a target address has, so that a sign-extended constant can match a
// pointer. With 32-bit addresses, -1 becomes 0xffffffff. The mask is skipped at 64 bits, where the
// shift would be undefined.
core_addr cut_to_address_width(std::int64_t n)
{
  const int bits = wyrarch_addr_bit(current_wyrarch);
  auto u = static_cast<std::uint64_t>(n);
  if (bits > 0 && bits < 64)
    u &= (std::uint64_t{1} << bits) - 1;
  return static_cast<core_addr>(u);
}

// The pointer and the integer of a mixed pair, when it is one.
bool pointer_and_integer(value_object *a, value_object *b, value_object **pointer,
                         value_object **integer)
{
  // The outputs are written only when the function returns true, and either operand order is
  // accepted.
  if (value_type_code(a) == TYPE_CODE_PTR && integral(value_type_code(b))) {
    *pointer = a;
    *integer = b;
    return true;
  }
  if (value_type_code(b) == TYPE_CODE_PTR && integral(value_type_code(a))) {
    *pointer = b;
    *integer = a;
    return true;
  }
  return false;
}

// The result type of negation and complement: the operand's own type (an
// enumerator keeps its enum type, a reference gives the referenced type),
// an int for anything narrower.
type *unary_result_type(value_object *original, value_object *operand)
{
  type *t = original->type;
  if (type_code(resolve_typedef(t)) == TYPE_CODE_REF)
    t = type_target(resolve_typedef(t));
  // Follows C's integer promotion: negating a one-byte integer gives an int. Floating-point
  // operands are exempt and keep their type whatever its length.
  if (resolve_typedef(operand->type)->length < builtin_type_int->length &&
      value_type_code(operand) != TYPE_CODE_FLT)
    return builtin_type_int;
  return t;
}

// Works on the value behind a reference, and turns an enumerator into an unsigned int so the
// switches in the callers need no enum case. The caller keeps the original value, because
// unary_result_type takes the result type from it.
value_object *unary_operand(value_object *v)
{
  v = follow_reference(v);
  if (value_type_code(v) == TYPE_CODE_ENUM)
    v = value_from_integer(builtin_type_unsigned_int, value_to_integer(v));
  return v;
}

}  // namespace

// Returns -1, 0 or 1. Bytes compare as signed chars, so 0x80 sorts before 'A'. When the common
// part is equal the shorter string comes first: "ab" is less than "abc".
int compare_string_values(value_object *a, value_object *b)
{
  const int length_a = value_type_length(a);
  const int length_b = value_type_length(b);
  const auto *x = reinterpret_cast<const signed char *>(value_contents(a));
  const auto *y = reinterpret_cast<const signed char *>(value_contents(b));
  const int common = length_a < length_b ? length_a : length_b;
  for (int i = 0; i < common; i++)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  if (length_a != length_b)
    return length_a < length_b ? -1 : 1;
  return 0;
}

bool values_equal(value_object *a, value_object *b)
{
  a = numeric_coercion(a);
  b = numeric_coercion(b);
  const type_kind c1 = value_type_code(a);
  const type_kind c2 = value_type_code(b);
  value_object *pointer = nullptr;
  value_object *integer = nullptr;
  // Two integers go through the ordinary binary operator, so the promotions that decide signedness
  // are the same as in an expression.
  if (integral(c1) && integral(c2))
    return value_to_integer(binary_op_on_values(a, b, BINOP_EQUAL)) != 0;
  if (numeric(c1) && numeric(c2))
    return value_to_double(a) == value_to_double(b);
  if (pointer_and_integer(a, b, &pointer, &integer))
    return value_to_address(pointer) == cut_to_address_width(value_to_integer(integer));
  // Covers two pointers of the same length, and also structures and other kinds that have no rule
  // of their own. Strings of equal length are settled here too, so only those of different lengths
  // reach the next test.
  if (c1 == c2 && value_type_length(a) == value_type_length(b))
    return std::memcmp(value_contents(a), value_contents(b),
                       static_cast<std::size_t>(value_type_length(a))) == 0;
  if (c1 == TYPE_CODE_STRING && c2 == TYPE_CODE_STRING)
    return compare_string_values(a, b) == 0;
  report_error("Invalid type combination in equality test.");
}

bool value_less_than(value_object *a, value_object *b)
{
  a = numeric_coercion(a);
  b = numeric_coercion(b);
  const type_kind c1 = value_type_code(a);
  const type_kind c2 = value_type_code(b);
  if (integral(c1) && integral(c2))
    return value_to_integer(binary_op_on_values(a, b, BINOP_LESS)) != 0;
  if (numeric(c1) && numeric(c2))
    return value_to_double(a) < value_to_double(b);
  if (c1 == TYPE_CODE_PTR && c2 == TYPE_CODE_PTR)
    return value_to_address(a) < value_to_address(b);
  // The mixed cases are spelled out for each side because order matters here; pointer_and_integer
  // would lose which operand came first.
  if (c1 == TYPE_CODE_PTR && integral(c2))
    return value_to_address(a) < cut_to_address_width(value_to_integer(b));
  if (c2 == TYPE_CODE_PTR && integral(c1))
    return cut_to_address_width(value_to_integer(a)) < value_to_address(b);
  if (c1 == TYPE_CODE_STRING && c2 == TYPE_CODE_STRING)
    return compare_string_values(a, b) < 0;
  // Unlike equality, ordering has no bytewise fallback, so two structures of the same type end
  // here.
  report_error("Invalid type combination in ordering comparison.");
}

bool value_logical_negation(value_object *v)
{
  v = numeric_coercion(v);
  // Floats are tested by value, since negative zero has a non-zero sign byte and yet counts as
  // zero.
  if (value_type_code(v) == TYPE_CODE_FLT)
    return value_to_double(v) == 0;
  // For other kinds the value is zero when no byte is set, so a null pointer negates to true, as
  // does a value of length zero.
  const unsigned char *bytes = value_contents(v);
  for (int i = 0; i < value_type_length(v); i++)
    if (bytes[i] != 0)
      return false;
  return true;
}

bool value_is_true(value_object *v)
{
  return !value_logical_negation(v);
}

value_object *negate_value(value_object *v)
{
  value_object *operand = unary_operand(v);
  type *result = unary_result_type(v, operand);
  switch (value_type_code(operand)) {
  case TYPE_CODE_FLT:
    return value_from_double(result, -value_to_double(operand));
  case TYPE_CODE_INT:
  case TYPE_CODE_BOOL:
    // Subtracting in unsigned arithmetic keeps the most negative 64-bit integer from overflowing;
    // it comes back as itself.
    return value_from_integer(
        result, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value_to_integer(operand))));
  default:
    report_error("Argument to negate operation not a number.");
  }
}

// Floating-point values are refused here, though negate_value takes them. The result type follows
// the same rule: complementing a one-byte 5 gives the int -6.
value_object *complement_value(value_object *v)
{
  value_object *operand = unary_operand(v);
  type *result = unary_result_type(v, operand);
  switch (value_type_code(operand)) {
  case TYPE_CODE_INT:
  case TYPE_CODE_BOOL:
    return value_from_integer(result, ~value_to_integer(operand));
  default:
    report_error("Argument to complement operation not an integer or boolean.");
  }
}
