// Values made from parts: arrays of element values and strings (placed in
// the program's memory in languages with C-style arrays), bitstrings, and
// slices of arrays, strings and bitstrings.

#include "values/value_operations.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/inferior_calls.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>

namespace {

// Builds values out of pieces: arrays, strings and bitstrings from what the caller holds, and
// slices cut from existing ones. Arrays and strings follow the current language: with C-style
// arrays their bytes are written to memory allocated in the program and the answer is a lazy value
// there, otherwise the new value holds them itself. A range type is made first, then the type over
// it, which sizes the new value. The two bit helpers place a bitstring slice's bits as the
// architecture's byte order requires.
bool big_endian()
{
  return wyrarch_byte_order(current_wyrarch) == 0;
}

// Counted from the least significant bit: bit 10 is in byte 1, at position 5 (7 - 2) when big
// endian and at 2 when little endian.
int bit_in_byte(int i)
{
  return big_endian() ? 7 - i % 8 : i % 8;
}

// N bytes written into fresh memory of the program, as a lazy value of T.
value_object *value_placed_in_program(type *t, const void *bytes, int n, kaz_section *section)
{
  const core_addr address = allocate_in_inferior_as_address(n);
  program_access.write_memory(address, bytes, n);
  value_object *v = lazy_value_at_address(t, address, section);
  return v;
}

}  // namespace

value_object *array_value_from_elements(int low, int high, value_object **elements)
{
  // Widened before subtracting, so that extreme bounds cannot overflow an int. The check below
  // also comes before elements[0] is read.
  const std::int64_t count = static_cast<std::int64_t>(high) - low + 1;
  if (count < 1)
    report_error("bad array bounds (%d, %d)", low, high);
  type *element_type = elements[0]->enclosing_type;
  const unsigned length = resolve_typedef(element_type)->length;
  for (std::int64_t i = 1; i < count; i++)
    if (resolve_typedef(elements[i]->enclosing_type)->length != length)
      report_error("array elements must all be the same size");
  type *range = make_range_type(nullptr, builtin_type_int, low, high);
  type *array_type = make_array_type(nullptr, element_type, range);
  const int total = static_cast<int>(array_type->length);
  if (value_env.c_style_arrays()) {
    const core_addr address = allocate_in_inferior_as_address(total);
    // Three 4-byte elements go to offsets 0, 4 and 8 of the 12 bytes allocated.
    for (std::int64_t i = 0; i < count; i++)
      program_access.write_memory(address + static_cast<core_addr>(i * length),
                                  value_contents_all(elements[i]), static_cast<int>(length));
    return lazy_value_at_address(array_type, address, elements[0]->section);
  }
  value_object *array = new_value_of_type(array_type);
  for (std::int64_t i = 0; i < count; i++)
    std::memcpy(value_contents_raw(array) + i * length, value_contents_all(elements[i]), length);
  array->section = elements[0]->section;
  return array;
}

value_object *string_value_in_program(const char *bytes, int length)
{
  // With a lower bound of 1, five bytes get the range 1 to 5, and an empty string gets 1 to 0.
  const int low = value_env.string_lower_bound();
  type *range = make_range_type(nullptr, builtin_type_int, low, low + length - 1);
  type *string_type = make_string_type(nullptr, range);
  if (value_env.c_style_arrays())
    return value_placed_in_program(string_type, bytes, length, nullptr);
  value_object *v = new_value_of_type(string_type);
  if (length > 0 && v->contents_size >= static_cast<std::size_t>(length))
    std::memcpy(value_contents_raw(v), bytes, static_cast<std::size_t>(length));
  return v;
}

// BYTES must fill the set type's whole storage, not just BIT_COUNT bits, and be in the target's
// bit order already, since set->length bytes are copied unchanged.
value_object *bitstring_value_from_bytes(const char *bytes, int bit_count)
{
  type *domain = make_range_type(nullptr, builtin_type_int, 0, bit_count - 1);
  type *set = make_set_type(nullptr, domain);
  set->core->code = TYPE_CODE_BITSTRING;
  value_object *v = new_value_of_type(set);
  std::memcpy(value_contents_raw(v), bytes, set->length);
  return v;
}

value_object *slice_value(value_object *array, int low, int length)
{
  type *t = resolve_typedef(array->type);
  if (type_code(t) != TYPE_CODE_ARRAY && type_code(t) != TYPE_CODE_STRING &&
      type_code(t) != TYPE_CODE_BITSTRING)
    report_error("cannot take slice of non-array");
  type *index = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  if (index == nullptr || discrete_bounds(index, &lower, &upper) < 0)
    report_error("slice from bad array or bitstring");
  // With bounds 0 to 9, LOW 8 allows a LENGTH of 2 (last index 9) but not 3 (10).
  if (low < lower || length < 0 || static_cast<std::int64_t>(low) + length - 1 > upper)
    report_error("slice out of range");
  type *index_target = type_target(index) != nullptr ? type_target(index) : index;
  type *range = make_range_type(nullptr, index_target, low, low + length - 1);

  if (type_code(t) == TYPE_CODE_BITSTRING) {
    type *set = make_set_type(nullptr, range);
    set->core->code = TYPE_CODE_BITSTRING;
    value_object *slice = new_value_of_type(set);
    const unsigned char *bits = value_contents(array);
    for (int i = 0; i < length; i++) {
      const int bit = bit_index_of(t, bits, low + i);
      if (bit < 0)
        report_error("internal error accessing bitstring");
      if (bit)
        value_contents_raw(slice)[i / 8] |= static_cast<unsigned char>(1u << bit_in_byte(i));
    }
    return slice;
  }

  type *element = type_target(t);
  const std::int64_t element_length = resolve_typedef(element)->length;
  // With a lower bound of 1, LOW 3 and 4-byte elements, the slice starts 8 bytes in.
  const std::int64_t offset = (low - lower) * element_length;
  type *slice_type = make_array_type(nullptr, element, range);
  slice_type->core->code = type_code(t);
  value_object *slice = new_value_of_type(slice_type);
  // Slicing a lazy array does not fetch it: the slice is marked lazy too, and place_inside ties it
  // to its offset in the array.
  if (array->lazy)
    slice->lazy = 1;
  else if (slice->contents_size > 0)
    std::memcpy(value_contents_raw(slice), value_contents(array) + offset, slice->contents_size);
  place_inside(slice, array, static_cast<int>(offset));
  return slice;
}
