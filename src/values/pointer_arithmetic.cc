// Pointer arithmetic and subscripts: a pointer moves by whole elements of
// its target, two pointers to one type subtract to a count of elements,
// and an index selects an element of an array, string or bitstring (in C
// through the pointer the array decays to).

#include "values/value_arithmetic.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/values.h"

#include <cstdint>
#include <cstring>

namespace {

// A byte order of 0 stands for big-endian.
bool big_endian()
{
  return wyrarch_byte_order(current_wyrarch) == 0;
}

}  // namespace

// Turns an enum into an unsigned int after the usual coercions, so that the integer tests in
// add_values and subtract_values accept it as an offset.
value_object *numeric_coercion(value_object *v)
{
  v = usual_coercions(v);
  if (value_type_code(v) == TYPE_CODE_ENUM)
    v = value_from_integer(builtin_type_unsigned_int, value_to_integer(v));
  return v;
}

// Strips typedefs from both the pointer and its target before reading the length. Void counts as 1
// byte, so a void pointer moves by bytes; any other target of length 0 is an error, named by its
// type name or else its tag.
std::int64_t pointer_math_element_size(type *pointer_type)
{
  type *target = resolve_typedef(type_target(resolve_typedef(pointer_type)));
  if (target->length != 0)
    return target->length;
  if (type_code(target) == TYPE_CODE_VOID)
    return 1;
  const char *name = type_name(target) != nullptr ? type_name(target) : target->core->tagname;
  if (name == nullptr)
    report_error("Cannot perform pointer math on incomplete types, try casting to a known type, or "
                 "void *.");
  report_error("Cannot perform pointer math on incomplete type \"%s\", try casting to a known type, "
               "or void *.",
               name);
}

// Accepts the pointer on either side; two operands without a pointer and integer pair go to the
// ordinary binary operation.
value_object *add_values(value_object *a, value_object *b)
{
  a = numeric_coercion(a);
  b = numeric_coercion(b);
  value_object *pointer = nullptr;
  value_object *integer = nullptr;
  if (value_type_code(a) == TYPE_CODE_PTR && value_type_code(b) == TYPE_CODE_INT) {
    pointer = a;
    integer = b;
  } else if (value_type_code(b) == TYPE_CODE_PTR && value_type_code(a) == TYPE_CODE_INT) {
    pointer = b;
    integer = a;
  }
  if (pointer == nullptr)
    return binary_op_on_values(a, b, BINOP_ADD);
  const std::uint64_t size = static_cast<std::uint64_t>(pointer_math_element_size(pointer->type));
  // Unsigned arithmetic makes a negative index wrap to the right address. With 4-byte elements,
  // 0x1000 plus 3 gives 0x100c, and plus -1 gives 0xffc.
  const std::uint64_t moved =
      value_to_address(pointer) + size * static_cast<std::uint64_t>(value_to_integer(integer));
  value_object *result = value_from_target_address(pointer->type, static_cast<core_addr>(moved));
  result->section = pointer->section;
  return result;
}

value_object *subtract_values(value_object *a, value_object *b)
{
  a = numeric_coercion(a);
  b = numeric_coercion(b);
  if (value_type_code(a) != TYPE_CODE_PTR)
    return binary_op_on_values(a, b, BINOP_SUB);
  if (value_type_code(b) == TYPE_CODE_INT) {
    const std::uint64_t size = static_cast<std::uint64_t>(pointer_math_element_size(a->type));
    const std::uint64_t moved =
        value_to_address(a) - size * static_cast<std::uint64_t>(value_to_integer(b));
    value_object *result = value_from_target_address(a->type, static_cast<core_addr>(moved));
    result->section = a->section;
    return result;
  }
  if (value_type_code(b) == TYPE_CODE_PTR) {
    // Only the lengths of the targets are compared, so pointers to different types of equal size
    // can be subtracted. A length of 0 must be refused before it is used as the divisor.
    const unsigned length_a = resolve_typedef(type_target(resolve_typedef(a->type)))->length;
    const unsigned length_b = resolve_typedef(type_target(resolve_typedef(b->type)))->length;
    if (length_a == length_b) {
      if (length_a == 0)
        report_error("Erroneous arithmetic operation.");
      // The difference is taken unsigned, then divided as signed: 0x100c less 0x1000 is 12, which
      // over 4-byte elements gives 3, and the reverse gives -3.
      const std::uint64_t difference = static_cast<std::uint64_t>(value_to_integer(a)) -
                                       static_cast<std::uint64_t>(value_to_integer(b));
      return value_from_integer(builtin_type_long,
                                static_cast<std::int64_t>(difference) / length_a);
    }
  }
  report_error("First argument of `-' is a pointer and second argument is neither\n"
               "an integer nor a pointer of the same type.");
}

// Copies one element out of the array's own contents, where low is the index of the first element.
// With low 1 and 4-byte elements, index 3 lies at offset 8; in a 12-byte array, index 4 gives
// offset 12 and is refused.
value_object *element_of_value(value_object *array, value_object *index, std::int64_t low)
{
  type *element = type_target(resolve_typedef(array->type));
  const std::int64_t size = resolve_typedef(element)->length;
  const std::int64_t i = value_to_integer(index);
  const int offset = integer_to_int_checked(static_cast<long long>(
      static_cast<std::uint64_t>(size) * (static_cast<std::uint64_t>(i) - static_cast<std::uint64_t>(low))));
  if (i < low || offset >= value_type_length(array))
    report_error("no such vector element");
  value_object *v = new_value_of_type(element);
  // A lazy array has not been read yet, so the element is made lazy too instead of forcing the
  // whole array to be fetched.
  if (array->lazy)
    v->lazy = 1;
  else
    std::memcpy(value_contents_raw(v), value_contents(array) + offset, v->contents_size);
  place_inside(v, array, offset);
  return v;
}

// Chooses between taking the element from the array value and going through a pointer, as in C.
// Bitstrings have their own path, and a plain pointer can be indexed only where c_style_arrays
// holds.
value_object *index_into_value(value_object *array, value_object *index)
{
  array = follow_reference(array);
  type *t = resolve_typedef(array->type);
  bool c_way = value_env.c_style_arrays() != 0;
  if (type_code(t) == TYPE_CODE_ARRAY || type_code(t) == TYPE_CODE_STRING) {
    type *range = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
    std::int64_t low = 0;
    std::int64_t high = -1;
    // Without known bounds the range is left empty, 0 to -1, so no index passes the range test
    // below.
    if (range == nullptr || discrete_bounds(range, &low, &high) < 0)
      low = 0, high = -1;
    // An array outside memory, such as one in a register, has no address to decay to, so its
    // element must come from the contents.
    if (array->lval_kind != lv_memory)
      return element_of_value(array, index, low);
    if (!c_way) {
      const std::int64_t i = value_to_integer(index);
      if (i >= low && i <= high)
        return element_of_value(array, index, low);
      // Out of range is not fatal here: after the warning the element is read through the pointer,
      // beyond the array's declared bounds.
      report_warning("array or string index out of range");
      c_way = true;
    }
    // The decayed pointer points at the first element, so the index must count from 0: with low 1,
    // index 3 becomes 2.
    if (low != 0)
      index = subtract_values(index, value_from_integer(builtin_type_int, low));
    array = coerce_array_to_pointer(array);
  } else if (type_code(t) == TYPE_CODE_BITSTRING) {
    type *range = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
    std::int64_t low = 0;
    std::int64_t high = -1;
    const std::int64_t i = value_to_integer(index);
    if (range == nullptr || discrete_bounds(range, &low, &high) < 0 || i < low || i > high)
      report_error("bitstring index out of range");
    const std::int64_t r = i - low;
    const unsigned char byte = value_contents(array)[r / 8];
    // With low 0, index 10 is bit 2 of byte 1: a shift of 2 in little-endian order, but 5 in
    // big-endian, where bits count from the top of the byte.
    const int shift = big_endian() ? 7 - static_cast<int>(r % 8) : static_cast<int>(r % 8);
    value_object *v = value_from_integer(value_env.boolean_type(), (byte >> shift) & 1);
    place_inside(v, array, static_cast<int>(r / 8));
    // Holds the bit's position within its byte before any mirroring, so it is 2 for index 10 in
    // either byte order, unlike shift.
    v->bitpos = static_cast<int>(r % 8);
    v->bitsize = 1;
    return v;
  }
  // add_values takes its operands in either order, so 2[p] works as p[2] does.
  if (c_way)
    return value_ind(add_values(array, index));
  report_error("not an array or string");
}
