// Addresses and indirection: the address of a value in memory, the object
// a pointer or an integer points at (extended to the complete object of a
// C++ class), "@" over memory, and a variable's value in the frame that
// executes its block.

#include "values/value_operations.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstdint>

// Moves between values and the memory they live in. An operand of value_ind first passes through
// usual_coercions, which follows a reference before it looks at the type, then turns a function
// into a pointer, and an array too if the language has C-style arrays. address_of_value records in
// the pointer where a subobject lies in its enclosing object, and value_ind uses that record to
// get back to the whole object.
value_object *usual_coercions(value_object *v)
{
  v = follow_reference(v);
  type *t = resolve_typedef(v->type);
  if (value_env.c_style_arrays() && type_code(t) == TYPE_CODE_ARRAY)
    v = coerce_array_to_pointer(v);
  if (type_code(t) == TYPE_CODE_FUNC)
    v = coerce_function_to_pointer(v);
  return v;
}

value_object *repeat_value(value_object *v, int count)
{
  if (v->lval_kind != lv_memory)
    report_error("Only values in memory can be extended with '@'.");
  if (count < 1)
    report_error("Invalid number %d of repetitions.", count);
  // The array's length must fit the 32 bits of a type's length.
  const std::uint64_t element_length = resolve_typedef(v->enclosing_type)->length;
  // The product is formed in 64 bits so that it cannot wrap before the test. With 4-byte elements
  // a count of 1073741823 gives 4294967292 and passes; one more gives 4294967296 and is refused.
  if (element_length * static_cast<std::uint64_t>(count) > UINT32_MAX)
    report_error("Invalid number %d of repetitions.", count);
  value_object *array = new_repeat_array_value(v->enclosing_type, count);
  // The elements have the enclosing type, so the address is the start of the whole object and
  // embedded_offset is left out.
  const core_addr address = v->location + v->offset;
  program_access.read_memory(address, value_contents_all(array),
                             static_cast<int>(value_type_length(array)));
  // Marking the array as memory at this address lets it be an operand of "@" or address_of_value
  // in its turn.
  array->lval_kind = lv_memory;
  array->location = address;
  array->section = v->section;
  return array;
}

value_object *variable_value_in_block(symbol *sym, const block *b)
{
  frame_record *frame = nullptr;
  // A frame is looked up only when a block is given and the symbol needs one; otherwise
  // symbol_value gets a null frame.
  if (b != nullptr && value_env.symbol_needs_frame(sym)) {
    frame = program_access.innermost_frame_in_block(b);
    if (frame == nullptr) {
      const char *function = value_env.block_function_name(b);
      if (function != nullptr)
        report_error("No frame is currently executing in block %s.", function);
      report_error("No frame is currently executing in specified block");
    }
  }
  value_object *v = value_env.symbol_value(sym, frame);
  if (v == nullptr)
    report_error("Address of symbol \"%s\" is unknown.", value_env.symbol_print_name(sym));
  return v;
}

value_object *address_of_value(value_object *v)
{
  type *t = resolve_typedef(v->type);
  // A reference already holds the address of its object, so a copy of it with a pointer type is
  // the answer. The copy leaves the caller's value unchanged.
  if (type_code(t) == TYPE_CODE_REF) {
    value_object *pointer = duplicate_value(v);
    pointer->type = pointer_type_to(type_target(t));
    return pointer;
  }
  if (type_code(t) == TYPE_CODE_FUNC)
    return coerce_function_to_pointer(v);
  if (v->lval_kind != lv_memory)
    report_error("Attempt to take address of value not located in memory.");
  // With location 0x1000, offset 0 and embedded_offset 8, the pointer holds 0x1008 and
  // pointed_to_offset becomes 8. value_ind subtracts the 8 again and reads the enclosing object
  // from 0x1000.
  value_object *pointer = value_from_target_address(
      pointer_type_to(v->type), v->location + v->offset + v->embedded_offset);
  pointer = change_enclosing_type(pointer, pointer_type_to(v->enclosing_type));
  pointer->pointed_to_offset = v->embedded_offset;
  pointer->section = v->section;
  return pointer;
}

value_object *value_ind(value_object *v)
{
  v = usual_coercions(v);
  type *t = resolve_typedef(v->type);
  switch (type_code(t)) {
  case TYPE_CODE_MEMBER:
    report_error("not implemented: member types in value_ind");
  case TYPE_CODE_INT:
    // An integer is taken as the address of an int, whatever its own width.
    return lazy_value_at_address(builtin_type_int, static_cast<core_addr>(value_to_integer(v)),
                                 v->section);
  case TYPE_CODE_PTR: {
    type *enclosing_target = type_target(resolve_typedef(v->enclosing_type));
    value_object *object = lazy_value_at_address(
        enclosing_target, value_to_address(v) - static_cast<core_addr>(v->pointed_to_offset),
        v->section);
    // The value was made with the enclosing type so that it has room for the whole object. Its
    // type is then narrowed to the pointer's target, with embedded_offset saying where that part
    // starts.
    object->type = type_target(t);
    object = change_enclosing_type(object, enclosing_target);
    object->embedded_offset = v->pointed_to_offset;
    return full_object_value(object, nullptr, 0, 0, 0);
  }
  default:
    report_error("Attempt to take contents of a non-pointer value.");
  }
}
