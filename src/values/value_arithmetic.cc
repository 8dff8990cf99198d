// Binary operators on numbers and booleans.  Integers are promoted as C
// promotes them: anything narrower than int computes as int, the longer
// operand decides the result's width and signedness, and equal widths are
// unsigned when either operand is.  Every result is a fresh value of a
// built-in type.  A zero divisor is refused before anything divides, and
// signed overflow wraps instead of being undefined.

#include "values/value_arithmetic.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/types.h"
#include "values/value_object.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

// References followed and enumerators made unsigned ints; then the
// operand must be a number or a boolean.
value_object *numeric_operand(value_object *v)
{
  v = follow_reference(v);
  if (type_code(resolve_typedef(v->type)) == TYPE_CODE_ENUM)
    v = value_from_integer(builtin_type_unsigned_int, value_to_integer(v));
  switch (type_code(resolve_typedef(v->type))) {
  case TYPE_CODE_INT:
  case TYPE_CODE_FLT:
  case TYPE_CODE_RANGE:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
    return v;
  default:
    report_error("Argument to arithmetic operation not a number or boolean.");
  }
}

[[noreturn]] void arithmetic_fault()
{
  report_error("Erroneous arithmetic operation.");
}

// X ** Y through the host's pow, whose error is reported.
long double power(long double x, long double y)
{
  errno = 0;
  long double result = std::pow(x, y);
  if (errno != 0)
    report_error("Cannot perform exponentiation: %s", errno_text(errno));
  return result;
}

value_object *floating_operation(value_object *a, value_object *b, element_opcode op)
{
  long double x = value_to_double(a);
  long double y = value_to_double(b);
  long double result;
  switch (op) {
  case BINOP_ADD: result = x + y; break;
  case BINOP_SUB: result = x - y; break;
  case BINOP_MUL: result = x * y; break;
  case BINOP_DIV: result = x / y; break;
  case BINOP_EXP: result = power(x, y); break;
  default: report_error("Integer-only operation on floating point number.");
  }
  const int double_bit = wyrarch_double_bit(current_wyrarch);
  bool wide = static_cast<int>(resolve_typedef(a->type)->length) * 8 > double_bit ||
              static_cast<int>(resolve_typedef(b->type)->length) * 8 > double_bit;
  type *result_type = wide ? builtin_type_long_double : builtin_type_double;
  value_object *v = new_value_of_type(result_type);
  store_typed_floating(value_contents_raw(v), result_type, result);
  return v;
}

value_object *boolean_operation(value_object *a, value_object *b, element_opcode op)
{
  std::int64_t x = value_to_integer(a);
  std::int64_t y = value_to_integer(b);
  std::int64_t result;
  switch (op) {
  case BINOP_BITWISE_AND: result = x & y; break;
  case BINOP_BITWISE_IOR: result = x | y; break;
  case BINOP_BITWISE_XOR: result = x ^ y; break;
  case BINOP_EQUAL: result = x == y; break;
  case BINOP_NOTEQUAL: result = x != y; break;
  default: report_error("Invalid operation on booleans.");
  }
  return value_from_integer(resolve_typedef(a->type), result);
}

// The width in bytes and the signedness an operand computes in.
struct promoted {
  int length;
  bool is_unsigned;
};
promoted promotion_of(value_object *v)
{
  type *t = resolve_typedef(v->type);
  int int_length = static_cast<int>(builtin_type_int->length);
  if (static_cast<int>(t->length) < int_length)
    return {int_length, false};
  return {static_cast<int>(t->length), type_unsigned(t)};
}

std::uint64_t cut_to(std::uint64_t x, int length)
{
  return length < 8 ? x & ((std::uint64_t{1} << (8 * length)) - 1) : x;
}

// X op Y in the operation's signedness.  Unsigned numbers wrap by nature;
// signed sums, differences, products and left shifts wrap too, signed
// division truncates toward zero, MOD floors, and a right shift of a
// signed number is arithmetic.  Shift counts are taken modulo 64.
template <typename T> T integer_result(T x, T y, element_opcode op)
{
  using unsigned_t = std::make_unsigned_t<T>;
  constexpr bool is_signed = std::is_signed_v<T>;
  auto ux = static_cast<unsigned_t>(x);
  auto uy = static_cast<unsigned_t>(y);
  switch (op) {
  case BINOP_ADD: return static_cast<T>(ux + uy);
  case BINOP_SUB: return static_cast<T>(ux - uy);
  case BINOP_MUL: return static_cast<T>(ux * uy);
  // Integer division (Pascal's div, Modula-2's DIV) divides as / does on
  // integers; on a floating operand it is refused.
  case BINOP_DIV:
  case BINOP_INTDIV:
    if (y == 0)
      arithmetic_fault();
    // The one signed quotient that does not fit wraps to itself.
    if (is_signed && y == static_cast<T>(-1))
      return static_cast<T>(0 - ux);
    return x / y;
  case BINOP_REM:
    if (y == 0)
      arithmetic_fault();
    if (is_signed && y == static_cast<T>(-1))
      return 0;
    return x % y;
  case BINOP_MOD: {
    if (y == 0)
      return x;
    if (is_signed && y == static_cast<T>(-1))
      return 0;
    T q = x / y;
    if (is_signed && x % y != 0 && (x < 0) != (y < 0))
      q--;
    return static_cast<T>(ux - uy * static_cast<unsigned_t>(q));
  }
  case BINOP_LSH: return static_cast<T>(ux << (uy % 64));
  case BINOP_RSH: return x >> (uy % 64);
  case BINOP_BITWISE_AND: return x & y;
  case BINOP_BITWISE_IOR: return x | y;
  case BINOP_BITWISE_XOR: return x ^ y;
  case BINOP_LOGICAL_AND: return x != 0 && y != 0;
  case BINOP_LOGICAL_OR: return x != 0 || y != 0;
  case BINOP_MIN: return x < y ? x : y;
  case BINOP_MAX: return x > y ? x : y;
  case BINOP_EQUAL: return x == y;
  case BINOP_NOTEQUAL: return x != y;
  case BINOP_LESS: return x < y;
  case BINOP_EXP:
    return static_cast<T>(truncate_to_integer(
        power(static_cast<long double>(x), static_cast<long double>(y))));
  default: report_error("Invalid binary operation on numbers.");
  }
}

value_object *integer_operation(value_object *a, value_object *b, element_opcode op)
{
  promoted pa = promotion_of(a);
  promoted pb = promotion_of(b);
  int length;
  bool is_unsigned;
  if (pa.length != pb.length) {
    const promoted &longer = pa.length > pb.length ? pa : pb;
    length = longer.length;
    is_unsigned = longer.is_unsigned;
  } else {
    length = pa.length;
    is_unsigned = pa.is_unsigned || pb.is_unsigned;
  }
  bool long_long = length > wyrarch_long_bit(current_wyrarch) / 8;

  if (is_unsigned) {
    std::uint64_t x = cut_to(static_cast<std::uint64_t>(value_to_integer(a)), length);
    std::uint64_t y = cut_to(static_cast<std::uint64_t>(value_to_integer(b)), length);
    std::uint64_t result = integer_result(x, y, op);
    return value_from_integer(long_long ? builtin_type_unsigned_long_long
                                        : builtin_type_unsigned_long,
                              static_cast<std::int64_t>(result));
  }
  std::int64_t result = integer_result(value_to_integer(a), value_to_integer(b), op);
  return value_from_integer(long_long ? builtin_type_long_long : builtin_type_long, result);
}

}  // namespace

value_object *binary_op_on_values(value_object *a, value_object *b, element_opcode op)
{
  a = numeric_operand(a);
  b = numeric_operand(b);
  if (value_type_code(a) == TYPE_CODE_FLT || value_type_code(b) == TYPE_CODE_FLT)
    return floating_operation(a, b, op);
  if (value_type_code(a) == TYPE_CODE_BOOL && value_type_code(b) == TYPE_CODE_BOOL)
    return boolean_operation(a, b, op);
  return integer_operation(a, b, op);
}
