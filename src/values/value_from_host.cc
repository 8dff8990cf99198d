// Values made from host numbers and text: integers and addresses stored in
// the target's byte order, floating values in the type's format, and
// character arrays holding a text.

#include "values/value_object.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <algorithm>
#include <cstring>

// Turns host integers, addresses, floating numbers and text into new target values. Each value
// keeps the type it was made with, typedef included, while the resolved type decides how its bytes
// are written. Pointers and references take an integer as an address; enum, integer, range,
// character and boolean types take it as signed bytes of the type's length, and other type codes
// are an error.
value_object *value_from_integer(type *t, std::int64_t number)
{
  value_object *v = new_value_of_type(t);
  type *resolved = resolve_typedef(t);
  switch (type_code(resolved)) {
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    store_typed_address(value_contents_raw(v), resolved, static_cast<core_addr>(number));
    break;
  case TYPE_CODE_ENUM:
  case TYPE_CODE_INT:
  case TYPE_CODE_RANGE:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
    signed_to_target_bytes(value_contents_raw(v), static_cast<int>(resolved->length), number);
    break;
  default:
    report_error("Unexpected type (%d) encountered for integer constant.",
                 static_cast<int>(type_code(resolved)));
  }
  return v;
}

value_object *value_from_target_address(type *pointer_type, core_addr address)
{
  // The type code is not checked here, so the caller must pass a pointer type or a typedef of one.
  value_object *v = new_value_of_type(pointer_type);
  store_typed_address(value_contents_raw(v), resolve_typedef(pointer_type), address);
  return v;
}

value_object *value_from_double(type *t, long double number)
{
  type *resolved = resolve_typedef(t);
  // An integer type is rejected rather than converted, and before a value is allocated.
  if (type_code(resolved) != TYPE_CODE_FLT)
    report_error("Unexpected type encountered for floating constant.");
  value_object *v = new_value_of_type(t);
  store_typed_floating(value_contents_raw(v), resolved, number);
  return v;
}

value_object *string_value_from_text(const char *text)
{
  const int length = static_cast<int>(std::strlen(text));
  const int low = value_env.string_lower_bound();
  // The upper bound is inclusive and the terminating null is not counted: "abc" gets the range 0
  // to 2 with a lower bound of 0, or 1 to 3 with a lower bound of 1.
  type *range = make_range_type(nullptr, builtin_type_int, low, low + length - 1);
  type *string_type = make_array_type(nullptr, type_env.string_char_type(), range);
  value_object *v = new_value_of_type(string_type);
  std::memcpy(value_contents_raw(v), text, std::min<std::size_t>(length, v->contents_size));
  return v;
}
