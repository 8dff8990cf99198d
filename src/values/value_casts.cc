// Casts: a value converted to another type, by the rules of the kinds of
// both types in a fixed order.  A cast that only reinterprets bytes of the
// same length retypes the value record itself; a class converts to a base
// by the base's position inside it; an array of undetermined length takes
// as many elements as the object holds.

#include "values/value_operations.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>

namespace {

// An array of undetermined length over V's bytes: V retyped in place to as
// many elements as fit, a remainder warned about.
value_object *cast_to_open_array(type *array_type, type *element, value_object *v)
{
  // An array type keeps its index type as field 0.
  type *index = type_nfields(array_type) > 0 ? type_field_at(array_type, 0).field_type : nullptr;
  std::int64_t low = 0;
  std::int64_t high = 0;
  // Without usable bounds the array is numbered from 0.
  if (index == nullptr || discrete_bounds(index, &low, &high) < 0)
    low = high = 0;
  const unsigned object_length = resolve_typedef(v->type)->length;
  const unsigned element_length = element->length;
  // The caller has made sure that the element length is not zero. A 10-byte object cast to 4-byte
  // elements gives 2, with a warning for the 2 bytes left over; with a low bound of 1 the range is
  // 1 to 2.
  const unsigned count = object_length / element_length;
  if (object_length % element_length != 0)
    report_warning("array element type size does not divide object size in cast");
  type *index_target = index != nullptr && type_target(index) != nullptr ? type_target(index)
                                                                         : builtin_type_int;
  type *range = make_range_type(nullptr, index_target, static_cast<int>(low),
                                static_cast<int>(low + count - 1));
  // The element type is taken from the array type again, so a typedef name that was resolved to
  // measure it is kept.
  v->type = make_array_type(nullptr, type_target(array_type), range);
  return v;
}

// Booleans and characters count as scalar only after normalised_code has turned them into
// integers, and pointers do not count.
bool is_scalar_code(type_kind code)
{
  return code == TYPE_CODE_INT || code == TYPE_CODE_FLT || code == TYPE_CODE_ENUM ||
         code == TYPE_CODE_RANGE;
}

type_kind normalised_code(type_kind code)
{
  return code == TYPE_CODE_BOOL || code == TYPE_CODE_CHAR ? TYPE_CODE_INT : code;
}

// A pointer to a struct cast to a pointer to another struct of which it is
// a base, or that is a base of it: the address moves by the base's
// position.  Null when neither class is a base of the other.
value_object *cast_between_class_pointers(type *to, type *to_class, type *from_class,
                                          value_object *v)
{
  // Towards a base: TO's class is sought inside the object pointed to, and the address of the part
  // found is the answer.
  if (type_name(to_class) != nullptr) {
    value_object *base =
        find_struct_field_value(type_name(to_class), value_ind(v), 0, from_class, 1);
    if (base != nullptr) {
      value_object *address = address_of_value(base);
      address->type = to;
      return address;
    }
  }
  // Towards a derived class: the object's real type is unknown, so the base is sought in a zero
  // object of the target class just to learn its position. With the base at 8, a pointer to 0x1008
  // becomes 0x1000.
  if (type_name(from_class) != nullptr) {
    value_object *zero = zero_value_of_type(to_class, lv_none);
    value_object *base = find_struct_field_value(type_name(from_class), zero, 0, to_class, 1);
    if (base != nullptr) {
      const core_addr position = base->location + base->offset + base->embedded_offset;
      return value_from_target_address(to, value_to_address(v) - position);
    }
  }
  return nullptr;
}

}  // namespace

// KIND lets the result pass for an lvalue, as call_operator_method needs when it stands in for a
// method's result.
value_object *zero_value_of_type(type *t, int kind)
{
  value_object *v = new_value_of_type(t);
  v->lval_kind = static_cast<lvalue_kind>(kind);
  return v;
}

value_object *cast_value(type *t, value_object *v)
{
  // Compares the type records themselves before typedefs are resolved, so a typedef of the same
  // type goes on through the rules below.
  if (v->type == t)
    return v;
  type *to = resolve_typedef(t);
  v = follow_reference(v);
  type *from = resolve_typedef(v->type);

  if (type_code(to) == TYPE_CODE_ARRAY) {
    type *element = resolve_typedef(type_target(to));
    // The length test protects the division in cast_to_open_array. An array type with known bounds
    // falls through to the later rules.
    if (element->length > 0 && to->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
      return cast_to_open_array(to, element, v);
  }
  if (value_env.c_style_arrays() && type_code(from) == TYPE_CODE_ARRAY)
    v = coerce_array_to_pointer(v);
  if (type_code(from) == TYPE_CODE_FUNC)
    v = coerce_function_to_pointer(v);
  // Computed again because either coercion above leaves a pointer in V, and the rules below must
  // see that.
  from = resolve_typedef(v->type);

  if (type_code(to) == TYPE_CODE_COMPLEX)
    return cast_into_complex(to, v);

  // Remembered now, since the next line turns a boolean into TYPE_CODE_INT.
  const bool to_boolean = type_code(to) == TYPE_CODE_BOOL;
  const type_kind code1 = normalised_code(type_code(to));
  const type_kind code2 = normalised_code(type_code(from));
  const bool scalar = is_scalar_code(code2);

  // Must precede the equal-length rule: a base as large as its class would otherwise be retyped
  // without moving to its position. When no base is found, the later rules still apply.
  if (code1 == TYPE_CODE_STRUCT && code2 == TYPE_CODE_STRUCT && type_name(to) != nullptr) {
    value_object *base = find_struct_field_value(type_name(to), v, 0, from, 1);
    if (base != nullptr) {
      base->type = to;
      return base;
    }
  }
  if (code1 == TYPE_CODE_FLT && scalar)
    return value_from_double(to, value_to_double(v));
  if ((code1 == TYPE_CODE_INT || code1 == TYPE_CODE_ENUM || code1 == TYPE_CODE_RANGE) &&
      (scalar || code2 == TYPE_CODE_PTR)) {
    std::int64_t number;
    // An address is read as unsigned bytes, so a 4-byte pointer with its top bit set does not
    // become negative.
    if (code2 == TYPE_CODE_PTR)
      number = static_cast<std::int64_t>(
          target_bytes_to_unsigned(value_contents(v), static_cast<int>(from->length)));
    else
      number = value_to_integer(v);
    // Any nonzero number becomes 1. Without this, 256 stored in a one-byte boolean would lose its
    // only set bit and read as false.
    if (to_boolean)
      number = number != 0;
    return value_from_integer(to, number);
  }
  if (code1 == TYPE_CODE_PTR &&
      (code2 == TYPE_CODE_INT || code2 == TYPE_CODE_ENUM || code2 == TYPE_CODE_RANGE)) {
    const std::int64_t number = value_to_integer(v);
    const int addr_bit = wyrarch_addr_bit(current_wyrarch);
    // With 32-bit addresses the limit is 4294967296: that number draws a warning, while -1 does
    // not. The conversion goes ahead either way. At 64 bits the shift would be undefined.
    if (addr_bit < 64) {
      const std::int64_t limit = std::int64_t{1} << addr_bit;
      if (number >= limit || number <= -limit)
        report_warning("value truncated");
    }
    return value_from_integer(to, number);
  }
  if (to->length == from->length) {
    if (code1 == TYPE_CODE_PTR && code2 == TYPE_CODE_PTR) {
      type *to_class = resolve_typedef(type_target(to));
      type *from_class = resolve_typedef(type_target(from));
      // A null pointer is not moved, because adding a base's position would make it nonzero.
      // Unrelated classes give null from the call and fall through to plain retyping.
      if (type_code(to_class) == TYPE_CODE_STRUCT && type_code(from_class) == TYPE_CODE_STRUCT &&
          value_to_integer(v) != 0)
        if (value_object *moved = cast_between_class_pointers(to, to_class, from_class, v))
          return moved;
    }
    // This changes the caller's record when no coercion replaced it. The enclosing type and
    // pointed-to offset described the old type, so they are reset with it.
    v->type = to;
    v = change_enclosing_type(v, to);
    v->pointed_to_offset = 0;
    return v;
  }
  // The lengths differ here, so the bytes already held may be too few. The object is read again at
  // its own address as the new type, on first use.
  if (v->lval_kind == lv_memory)
    return lazy_value_at_address(to, v->location + v->offset, v->section);
  if (code1 == TYPE_CODE_VOID)
    return zero_value_of_type(builtin_type_void, lv_none);
  report_error("Invalid cast.");
}

value_object *complex_value_from_parts(value_object *re, value_object *im, type *complex_type)
{
  type *component = type_target(resolve_typedef(complex_type));
  // Both parts are cast before their bytes are copied, so each has exactly the component's length.
  // The real part lies first and the imaginary part directly after it.
  re = cast_value(component, re);
  im = cast_value(component, im);
  const unsigned length = resolve_typedef(component)->length;
  value_object *v = new_value_of_type(complex_type);
  if (v->contents_size >= 2 * static_cast<std::size_t>(length)) {
    std::memcpy(value_contents_raw(v), value_contents(re), length);
    std::memcpy(value_contents_raw(v) + length, value_contents(im), length);
  }
  return v;
}

value_object *cast_into_complex(type *complex_type, value_object *v)
{
  type *component = type_target(resolve_typedef(complex_type));
  type *from = resolve_typedef(v->type);
  switch (type_code(from)) {
  // The parts are split off in their own component type and cast separately, so a change of
  // component size converts each number instead of cutting its bytes.
  case TYPE_CODE_COMPLEX: {
    type *own = type_target(from);
    const unsigned length = resolve_typedef(own)->length;
    value_object *re = new_value_of_type(own);
    value_object *im = new_value_of_type(own);
    if (static_cast<std::size_t>(2 * length) <= from->length) {
      std::memcpy(value_contents_raw(re), value_contents(v), length);
      std::memcpy(value_contents_raw(im), value_contents(v) + length, length);
    }
    return complex_value_from_parts(re, im, complex_type);
  }
  case TYPE_CODE_INT:
  case TYPE_CODE_FLT:
    // A real number gets a zero imaginary part. Booleans, characters and enumerators are refused
    // below, as this switch uses the type's kind without normalising it.
    return complex_value_from_parts(v, zero_value_of_type(component, lv_none), complex_type);
  default:
    report_error("cannot cast non-number to complex");
  }
}
