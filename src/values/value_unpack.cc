// A value's bytes as host numbers: integers by type code, floating values
// through the target's float formats, addresses through the architecture's
// pointer methods; and the whole values converted after following
// references and turning arrays and functions into pointers.

#include "values/value_object.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/float_conversion.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <cmath>
#include <limits>

// Converts toward zero and clamps what does not fit, because C++ leaves an out-of-range conversion
// undefined. So -2.7 gives -2, 1e19 gives the largest 64-bit integer, and a NaN gives 0.
std::int64_t truncate_to_integer(long double d)
{
  if (std::isnan(d))
    return 0;
  constexpr long double high = 9223372036854775808.0L;  // 2^63
  // The bounds differ because 2^63 itself does not fit a signed 64-bit integer, while -2^63 does.
  if (d >= high)
    return std::numeric_limits<std::int64_t>::max();
  if (d < -high)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

namespace {

// References followed, arrays (in languages with C-style arrays) and
// functions made pointers.
value_object *coerce_to_scalar(value_object *v)
{
  // References go first, so that a reference to an array or function is then coerced like the
  // object itself.
  v = follow_reference(v);
  const type_kind code = type_code(resolve_typedef(v->type));
  if (code == TYPE_CODE_ARRAY && value_env.c_style_arrays())
    return coerce_array_to_pointer(v);
  if (code == TYPE_CODE_FUNC)
    return coerce_function_to_pointer(v);
  return v;
}

}  // namespace

value_object *follow_reference(value_object *v)
{
  type *t = resolve_typedef(v->type);
  if (type_code(t) != TYPE_CODE_REF)
    return v;
  const core_addr address = extract_typed_address(value_contents(v), t);
  // Only the address is taken from the reference here; the result is a lazy value of the target
  // type in the same section.
  return lazy_value_at_address(type_target(t), address, v->section);
}

std::int64_t unpack_long(type *t, const void *bytes)
{
  std::int64_t language_value = 0;
  // The language is asked first, with typedefs still in place, and its answer replaces the
  // decoding below.
  if (value_env.language_unpack_integer(t, bytes, &language_value))
    return language_value;
  t = resolve_typedef(t);
  const int length = static_cast<int>(t->length);
  switch (type_code(t)) {
  case TYPE_CODE_ENUM:
  case TYPE_CODE_BOOL:
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_RANGE:
    // A byte FF is 255 or -1 depending on this flag. An unsigned 8-byte value above 2^63-1 comes
    // back negative with its bits intact, so callers must cast it back.
    if (type_unsigned(t))
      return static_cast<std::int64_t>(target_bytes_to_unsigned(bytes, length));
    return target_bytes_to_signed(bytes, length);
  case TYPE_CODE_FLT:
    return truncate_to_integer(extract_typed_floating(bytes, t));
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    return extract_typed_address(bytes, t);
  case TYPE_CODE_MEMBER:
    report_error("not implemented: member types in unpack_long");
  default:
    report_error("Value can't be converted to integer.");
  }
}

long double bytes_to_double(type *t, const void *bytes)
{
  t = resolve_typedef(t);
  if (type_code(t) == TYPE_CODE_FLT)
    return extract_typed_floating(bytes, t);
  // Undoes that signed result: without the cast, eight bytes of FF would become -1 instead of
  // 2^64-1.
  if (type_unsigned(t))
    return static_cast<long double>(static_cast<std::uint64_t>(unpack_long(t, bytes)));
  return static_cast<long double>(unpack_long(t, bytes));
}

core_addr pointer_bytes_to_address(type *t, const void *bytes)
{
  return static_cast<core_addr>(unpack_long(t, bytes));
}

std::int64_t value_to_integer(value_object *v)
{
  v = coerce_to_scalar(v);
  return unpack_long(v->type, value_contents(v));
}

long double value_to_double(value_object *v)
{
  return bytes_to_double(v->type, value_contents(v));
}

core_addr value_to_address(value_object *v)
{
  const type_kind code = type_code(v->type);
  // A function's address is where it lives, not what its bytes hold, so this comes before any
  // contents are read.
  if (code == TYPE_CODE_FUNC || code == TYPE_CODE_METHOD)
    return v->location;
  v = coerce_to_scalar(v);
  type *t = resolve_typedef(v->type);
  // Integers go through the architecture's own conversion where it has one. Pointers and
  // references skip it, as unpack_long already extracts them as typed addresses.
  if (type_code(t) != TYPE_CODE_PTR && type_code(t) != TYPE_CODE_REF &&
      wyrarch_integer_to_address_p(current_wyrarch))
    return wyrarch_integer_to_address(current_wyrarch, v->type, value_contents(v));
  return static_cast<core_addr>(unpack_long(v->type, value_contents(v)));
}
