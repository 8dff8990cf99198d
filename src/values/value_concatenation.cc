// Concatenation and repetition of strings and characters, and membership
// of sets.  The repeated or joined bytes become a string in the program
// (or in the debugger, for languages without C-style arrays).

#include "values/value_arithmetic.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/values.h"

#include <cstdint>
#include <string>

namespace {

// A character counts as a string of length one, which lets both kinds share the same joining and
// repeating code.
bool stringish(type_kind c)
{
  return c == TYPE_CODE_STRING || c == TYPE_CODE_CHAR;
}

bool bitish(type_kind c)
{
  return c == TYPE_CODE_BITSTRING || c == TYPE_CODE_BOOL;
}

// A string's bytes, or the one byte of a character.
std::string bytes_of(value_object *v)
{
  if (value_type_code(v) == TYPE_CODE_CHAR)
    return std::string(1, static_cast<char>(unpack_long(v->type, value_contents(v))));
  // The length comes from the type and not from a terminator, so zero bytes inside the string are
  // kept.
  return std::string(reinterpret_cast<const char *>(value_contents(v)),
                     static_cast<std::size_t>(value_type_length(v)));
}

// Builds COUNT copies of V's bytes and makes one string value of them: 3 and "ab" give "ababab",
// and a count of 0 gives an empty string. The kind of V is checked before the count is read, so a
// wrong kind is reported first.
value_object *repeated(value_object *count_value, value_object *v)
{
  const type_kind code = value_type_code(v);
  if (bitish(code))
    report_error("unimplemented support for bitstring/boolean repeats");
  if (!stringish(code))
    report_error("can't repeat values of that type");
  const int count = integer_to_int_checked(value_to_integer(count_value));
  const std::string part = bytes_of(v);
  // The result must be a string whose length fits in a type's length.
  if (count < 0 || static_cast<std::uint64_t>(count) * part.size() > INT32_MAX)
    report_error("Invalid number %d of repetitions.", count);
  std::string whole;
  // The size was bounded above, so the whole result can be reserved at once.
  whole.reserve(part.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; i++)
    whole += part;
  return string_value_in_program(whole.data(), static_cast<int>(whole.size()));
}

}  // namespace

// An integer on either side means repetition, and the right operand is tried first. With two
// integers the right one is the count, and repeated then refuses the left one as a kind it can't
// repeat.
value_object *concatenate_values(value_object *a, value_object *b)
{
  if (value_type_code(b) == TYPE_CODE_INT)
    return repeated(b, a);
  if (value_type_code(a) == TYPE_CODE_INT)
    return repeated(a, b);
  if (stringish(value_type_code(a))) {
    if (!stringish(value_type_code(b)))
      report_error("Strings can only be concatenated with other strings.");
    const std::string whole = bytes_of(a) + bytes_of(b);
    return string_value_in_program(whole.data(), static_cast<int>(whole.size()));
  }
  if (bitish(value_type_code(a))) {
    if (!bitish(value_type_code(b)))
      report_error("Bitstrings or booleans can only be concatenated with other bitstrings or "
                   "booleans.");
    // Both operands have passed the kind check, but the join itself always ends in this error.
    report_error("unimplemented support for bitstring/boolean concatenation.");
  }
  report_error("illegal operands for concatenation.");
}

int bit_index_of(type *set_type, const unsigned char *bytes, std::int64_t i)
{
  set_type = resolve_typedef(set_type);
  if (type_nfields(set_type) < 1)
    return -2;
  std::int64_t low = 0;
  std::int64_t high = 0;
  if (discrete_bounds(type_field_at(set_type, 0).field_type, &low, &high) < 0)
    return -2;
  if (i < low || i > high)
    return -1;
  // Bits are numbered from the lower bound. With bounds 10 to 40, element 21 has r = 11, which is
  // bit 3 of byte 1.
  const std::int64_t r = i - low;
  // Keeps the read inside the set's own bytes when the bounds promise more elements than the
  // type's length holds.
  if (static_cast<std::uint64_t>(r / 8) >= set_type->length)
    return -1;
  const unsigned byte = bytes[r / 8];
  // When the byte order is 0, bits count from the top of each byte, so bit 3 needs a shift of 4;
  // otherwise the shift is 3.
  const int shift =
      wyrarch_byte_order(current_wyrarch) == 0 ? 7 - static_cast<int>(r % 8) : static_cast<int>(r % 8);
  return static_cast<int>((byte >> shift) & 1);
}

value_object *value_in_set(value_object *element, value_object *set)
{
  type *set_type = resolve_typedef(set->type);
  if (type_code(set_type) != TYPE_CODE_SET)
    report_error("Second argument of 'IN' has wrong type");
  type *element_type = resolve_typedef(element->type);
  // A subrange element is judged by the type it ranges over, so a range of integers is accepted
  // like an integer.
  if (type_code(element_type) == TYPE_CODE_RANGE)
    element_type = resolve_typedef(type_target(element_type));
  switch (type_code(element_type)) {
  case TYPE_CODE_ENUM:
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
    break;
  default:
    report_error("First argument of 'IN' has wrong type");
  }
  const int bit = bit_index_of(set_type, value_contents(set), value_to_integer(element));
  // Both negative results of bit_index_of end in the same message, so a set type without usable
  // bounds is also reported as out of range.
  if (bit < 0)
    report_error("First argument of 'IN' not in range");
  return value_from_integer(value_env.boolean_type(), bit);
}
