// The elements Java evaluates its own way: the contents of an object
// reference seen as its run-time class, subscripts of Java arrays (an
// object header, a length, then the elements) with their bounds checked,
// member access on a class yielding a reference, and a string literal,
// which Java expressions cannot make a value of yet; everything else the
// standard evaluator does.

#include "languages/java.h"

#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include "core/errors.h"

#include <cstring>

namespace {

bool is_java_array_name(const char *name)
{
  // A null name counts as length 0 and so is no array; "int[]" passes, a bare "[]" does not.
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  return length > 2 && name[length - 1] == ']';
}

value_object *object_contents(parsed_expression *exp, int *pos)
{
  (*pos)++;
  // The operand is evaluated in full whatever mode the caller is in, because the run-time class is
  // found by reading the object itself.
  value_object *v = evaluate_element_via_language(nullptr, exp, pos, eval_full);
  // A null reference keeps its declared type, since it has no object to read a class from; so does
  // a reference whose class gives no type.
  if (is_java_object_type(v->type) && value_to_address(v) != 0)
    if (type *runtime = type_from_class(java_class_from_object(v)))
      v = cast_value(pointer_type_to(runtime), v);
  return value_ind(v);
}

value_object *java_subscript(parsed_expression *exp, int *pos, eval_mode mode)
{
  (*pos)++;
  value_object *array = evaluate_coercing_arrays(exp, pos, mode);
  value_object *index = evaluate_coercing_arrays(exp, pos, mode);
  // Skipping returns only after both operands were walked, so that *pos already stands past the
  // whole subscript; the 1 is a mere placeholder.
  if (mode == eval_skip_over)
    return value_from_integer(builtin_type_long, 1);
  array = follow_reference(array);
  type *t = resolve_typedef(array->type);
  // Noted before T is replaced by its target, because the object's address is found differently
  // for a reference and for the object itself.
  const bool through_pointer = type_code(t) == TYPE_CODE_PTR;
  if (through_pointer)
    t = resolve_typedef(type_target(t));
  const char *name =
      t != nullptr ? (type_name(t) != nullptr ? type_name(t) : t->core->tagname) : nullptr;
  if (t != nullptr && type_code(t) == TYPE_CODE_STRUCT && is_java_array_name(name)) {
    // The declared type only shows that this is an array; the element type comes from the run-time
    // class of the object, even when side effects are to be avoided.
    type *element = type_from_class(java_array_element_class(java_class_from_object(array)));
    if (element == nullptr)
      report_error("cannot subscript requested type");
    // Elements of class type are stored as references, so the step between elements below must be
    // a pointer's length, not an instance's.
    if (type_code(resolve_typedef(element)) == TYPE_CODE_STRUCT)
      element = pointer_type_to(element);
    if (mode == eval_no_side_effects)
      return zero_value_of_type(element, lv_none);
    const core_addr address = through_pointer
                                  ? value_to_address(array)
                                  : array->location + static_cast<core_addr>(array->offset);
    // The length word follows the header and the elements follow that word: with a 16-byte header
    // the length is at +16, and element 3 of 4-byte elements is at 16 + 4 + 3 * 4 = +32.
    const core_addr header = static_cast<core_addr>(java_object_header_size());
    unsigned char length_bytes[4];
    program_access.read_memory(address + header, length_bytes, 4);
    const std::int64_t length = target_bytes_to_signed(length_bytes, 4);
    const std::int64_t i = value_to_integer(index);
    // Length 5 admits 0 to 4; a negative length read from damaged memory admits no index at all.
    if (i < 0 || i >= length)
      report_error(java_message("array index (%ld) out of bounds (length: %ld)"),
                   static_cast<long>(i), static_cast<long>(length));
    return value_at_address(
        element, address + header + 4 + static_cast<core_addr>(i) * element->length, nullptr);
  }
  if (t != nullptr && type_code(t) == TYPE_CODE_ARRAY) {
    if (mode == eval_no_side_effects)
      return zero_value_of_type(type_target(t), lv_none);
    return index_into_value(array, index);
  }
  if (name != nullptr)
    report_error(java_message("cannot subscript something of type `%s'"), name);
  report_error("%s", java_message("cannot subscript requested type"));
}

}  // namespace

value_object *java_evaluate(type *expect_type, parsed_expression *exp, int *pos, int mode_code)
{
  const eval_mode mode = static_cast<eval_mode>(mode_code);
  switch (exp->elts[*pos].opcode) {
  case UNOP_IND:
    // When skipping, the standard evaluator steps over the operand, as object_contents would read
    // the program.
    if (mode == eval_skip_over)
      break;
    return object_contents(exp, pos);
  case BINOP_SUBSCRIPT:
    return java_subscript(exp, pos, mode);
  case OP_STRING: {
    // java_value_string does not return, so the lines below run only when skipping and just move
    // *pos past the literal's cells.
    if (mode != eval_skip_over)
      java_value_string();
    const std::int64_t length = exp->elts[*pos + 1].longconst;
    *pos += 4 + static_cast<int>(string_text_cells(length));
    return value_from_integer(builtin_type_long, 1);
  }
  case STRUCTOP_STRUCT: {
    value_object *v = evaluate_standard(expect_type, exp, pos, mode_code);
    type *t = resolve_typedef(v->type);
    // Members of primitive type and references pass through unchanged; only an object held by
    // value is turned into a reference to it.
    if (mode == eval_skip_over || type_code(t) != TYPE_CODE_STRUCT)
      return v;
    // Here just the type matters, so a zero pointer stands in and no address is taken.
    if (mode == eval_no_side_effects)
      return zero_value_of_type(pointer_type_to(v->type), lv_none);
    return address_of_value(v);
  }
  default:
    break;
  }
  return evaluate_standard(expect_type, exp, pos, mode_code);
}
