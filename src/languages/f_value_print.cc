// Fortran values as a Fortran programmer reads them: arrays of up to seven
// dimensions in column order with bounds that may live on the stack,
// LOGICAL values, complex numbers as (re,im), characters with their code,
// and CHARACTER strings in quotes.

#include "languages/fortran.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <algorithm>
#include <cstdint>

namespace {

// Sizes the extents array in print_fortran_array; array_extents checks against it before writing
// an entry.
constexpr int max_fortran_dimensions = 7;
constexpr int default_lower_bound = -999999;
constexpr int default_upper_bound = 999999;

// For each dimension, outermost first: the element count and the bytes
// from one index to the next.
struct dimension_extent {
  // For 4-byte elements, an outer level of 3 over an inner level of 2 gives {3, 8} and then {2,
  // 4}.
  std::int64_t count;
  std::int64_t stride;
};

// A bound kept on the stack at OFFSET from the selected frame's base: the
// integer there, or (BY_REFERENCE) the integer at the address there.
bool bound_from_stack(int offset, bool by_reference, int *bound)
{
  frame_record *frame = program_access.selected_frame();
  if (frame == nullptr)
    return false;
  core_addr base = program_access.frame_base_of(frame);
  // A zero base is taken to mean that the frame's base is not known.
  if (base == 0)
    return false;
  // Widening through a signed type keeps negative offsets intact: -8 gives the address eight bytes
  // below the base.
  core_addr at = base + static_cast<core_addr>(static_cast<std::int64_t>(offset));
  if (by_reference) {
    unsigned char pointer[8] = {};
    // The target's pointer size decides how much is read, capped at the buffer's eight bytes.
    const int size = static_cast<int>(builtin_type_void_data_ptr->length);
    program_access.read_memory(at, pointer, std::min(size, 8));
    at = static_cast<core_addr>(target_bytes_to_unsigned(pointer, std::min(size, 8)));
  }
  // The bound itself is read as a signed 4-byte integer, whatever the size of the target's
  // pointers.
  unsigned char word[4];
  program_access.read_memory(at, word, 4);
  *bound = static_cast<int>(target_bytes_to_signed(word, 4));
  return true;
}

// An array keeps its index range as the type of field 0, and that range holds the lower bound in
// field 0 and the upper in field 1. Null is returned when either level is lacking.
type_field *range_bounds(type *array_type)
{
  if (type_nfields(array_type) < 1)
    return nullptr;
  type *range = type_field_at(array_type, 0).field_type;
  if (range == nullptr || type_nfields(range) < 2)
    return nullptr;
  return range->core->fields;
}

// Gets bound WHICH, 0 for lower and 1 for upper. The field's bitpos holds the bound itself for
// BOUND_SIMPLE and a frame offset for the two stack kinds. Both callers deal with an
// undeterminable bound first, so that kind does not arrive here.
int stored_bound(type *array_type, array_bound_type kind, int which, int fallback, int *bound)
{
  type_field *bounds = range_bounds(array_type);
  const int raw = bounds != nullptr ? bounds[which].bitpos : 0;
  switch (kind) {
  case BOUND_SIMPLE:
    *bound = raw;
    return 1;
  case BOUND_BY_VALUE_ON_STACK:
  case BOUND_BY_REF_ON_STACK:
    if (bound_from_stack(raw, kind == BOUND_BY_REF_ON_STACK, bound))
      return 1;
    *bound = fallback;
    // FALLBACK has been stored by now, so *BOUND is set even on failure.
    return fortran_bound_failed;
  default:
    report_error("??? unhandled dynamic array bound type ???");
  }
}

// True when the call or the user's output setting asks for a format. Integers and logicals go by
// this; floating values, pointers and functions look only at the FORMAT passed in.
bool has_formatted_scalar(int format)
{
  return format != 0 || output_format_letter != 0;
}

// A format given in the call wins over the setting.
int effective_format(int format)
{
  return format != 0 ? format : output_format_letter;
}

// The bytes an array or string level takes with its bounds fetched now;
// inner levels first.
std::int64_t aggregate_length(type *t)
{
  // Works from the bounds and not from the length recorded in the type, as a stack bound can
  // differ from call to call. Bounds 1 to 10 over one-byte elements give 10, and a missing element
  // type counts as one byte. The result is negative when the upper bound lies more than one below
  // the lower, so the caller clamps it.
  t = resolve_typedef(t);
  if (type_code(t) != TYPE_CODE_ARRAY && type_code(t) != TYPE_CODE_STRING)
    return t->length;
  type *element = type_target(t) != nullptr ? resolve_typedef(type_target(t)) : nullptr;
  std::int64_t element_length = element == nullptr ? 1 : aggregate_length(element);
  int lower = 0, upper = 0;
  if (fortran_lower_bound(t, &lower) == fortran_bound_failed)
    report_error("Cannot obtain valid array lower bound");
  if (fortran_upper_bound(t, &upper) == fortran_bound_failed)
    report_error("Cannot obtain valid array upper bound");
  return (static_cast<std::int64_t>(upper) - lower + 1) * element_length;
}

// Fills EXTENTS from the outermost level in, each count clamped so that
// no index reaches past the AVAILABLE bytes the value holds.
int array_extents(type *t, std::int64_t available, dimension_extent *extents, ui_file *stream)
{
  // The dimension count is checked first because the caller's EXTENTS array has room for only the
  // maximum.
  const int dimensions = fortran_array_dimensions(t);
  if (dimensions > max_fortran_dimensions)
    report_error("Type node corrupt! F77 arrays cannot have %d subscripts (%d Max)", dimensions,
                 max_fortran_dimensions);
  type *level = resolve_typedef(t);
  type *element = level;
  for (int i = 0; i < dimensions; i++) {
    // The note is printed ahead of the elements. The level then counts as one element, since its
    // upper bound is reported equal to its lower.
    if (level->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
      fputs_paged("<assumed size array> ", stream);
    int upper = 0, lower = 0;
    if (fortran_upper_bound(level, &upper) == fortran_bound_failed)
      report_error("Cannot obtain dynamic upper bound");
    if (fortran_lower_bound(level, &lower) == fortran_bound_failed)
      report_error("Cannot obtain dynamic lower bound");
    // Subtracting in 64 bits keeps extreme bounds from overflowing int, and an upper bound below
    // the lower gives an empty dimension.
    extents[i].count = std::max<std::int64_t>(0, static_cast<std::int64_t>(upper) - lower + 1);
    element = resolve_typedef(type_target(level));
    level = element;
  }
  std::int64_t stride = element->length;
  // Runs from the innermost level out, since each stride is the inner stride times the inner
  // count. With 4-byte elements, counts 3 over 2 and 16 bytes available, the inner level keeps
  // count 2 at stride 4, and the outer one is cut to 16 / 8 = 2.
  for (int i = dimensions - 1; i >= 0; i--) {
    extents[i].stride = stride;
    // The stride is zero for an element of no length or below an empty inner dimension, and must
    // not be divided by.
    if (stride > 0)
      extents[i].count = std::min(extents[i].count, std::max<std::int64_t>(0, available) / stride);
    stride *= extents[i].count;
  }
  return dimensions;
}

// Recurses through the outer levels and prints elements at the last one, moving CONTENTS and
// ADDRESS by the same offset so that they keep naming the same element. Six integers 1 to 6 in a 3
// over 2 array print, with the caller's outer brackets, as "(( 1, 2) ( 3, 4) ( 5, 6) )".
void print_dimension(type *element, const dimension_extent *extents, int dimension,
                     int dimensions, const char *contents, core_addr address, ui_file *stream,
                     int format, int deref_ref, int recurse, int pretty)
{
  const dimension_extent &extent = extents[dimension];
  if (dimension + 1 < dimensions) {
    for (std::int64_t i = 0; i < extent.count; i++) {
      check_quit();
      fputs_paged("( ", stream);
      print_dimension(element, extents, dimension + 1, dimensions, contents + i * extent.stride,
                      address + static_cast<core_addr>(i * extent.stride), stream, format,
                      deref_ref, recurse, pretty);
      fputs_paged(") ", stream);
    }
    return;
  }
  // The limit applies to each innermost run separately; outer levels are not shortened by it.
  const std::int64_t limit = print_elements_limit;
  for (std::int64_t i = 0; i < extent.count && i < limit; i++) {
    check_quit();
    print_typed_contents(element, contents + i * extent.stride, 0,
                         address + static_cast<core_addr>(i * extent.stride), stream, format,
                         deref_ref, recurse, pretty);
    if (i != extent.count - 1)
      fputs_paged(", ", stream);
    // The separator is already out by now, so five elements under a limit of 2 end up as "1, 2,
    // ...".
    if (i == limit - 1 && i != extent.count - 1)
      fputs_paged("...", stream);
  }
}

void print_fortran_array(type *t, const char *contents, core_addr address, ui_file *stream,
                         int format, int deref_ref, int recurse, int pretty)
{
  dimension_extent extents[max_fortran_dimensions];
  // The type's own length serves as the number of bytes available, which keeps bounds read from
  // the stack from leading past it.
  const int dimensions = array_extents(t, t->length, extents, stream);
  // Peels one array level per dimension to reach the type that print_dimension hands on for each
  // element.
  type *element = resolve_typedef(t);
  for (int i = 0; i < dimensions; i++)
    element = resolve_typedef(type_target(element));
  print_dimension(element, extents, 0, dimensions, contents, address, stream, format, deref_ref,
                  recurse, pretty);
}

// A pointer printed without a format: the count of string characters
// printed, and one more when the limit cut them.
int print_fortran_pointer(type *t, const char *bytes, ui_file *stream, int format)
{
  const core_addr address = static_cast<core_addr>(unpack_long(t, bytes));
  type *target = resolve_typedef(type_target(t));
  // A function's address is its whole value, so it is printed even when print_addresses is off.
  if (target != nullptr && type_code(target) == TYPE_CODE_FUNC) {
    print_address_demangled(address, stream, demangle);
    return 0;
  }
  // Format 's' asks for the text alone, so the address is left out.
  if (print_addresses && format != 's')
    print_paged_to(stream, "0x%s", address_hex_short(address));
  // A target of one-byte integers is treated as text; a null pointer is not followed.
  if (target != nullptr && target->length == 1 && type_code(target) == TYPE_CODE_INT &&
      address != 0) {
    const int printed = print_string_from_memory(address, -1, 1, stream);
    return printed + (print_elements_limit != 0 &&
                              static_cast<unsigned>(printed) != print_elements_limit
                          ? 1
                          : 0);
  }
  return 0;
}

// Picks the built-in logical type by length and reads the value through it. Only 0 and 1 have a
// logical name; another value is shown as a number so that its real content stays visible.
void print_logical(type *t, const char *bytes, ui_file *stream)
{
  type *as;
  switch (t->length) {
  case 1:
    as = builtin_type_f_logical_s1;
    break;
  case 2:
    as = builtin_type_f_logical_s2;
    break;
  case 4:
    as = builtin_type_f_logical;
    break;
  default:
    report_error("Logicals of length %d bytes not supported", static_cast<int>(t->length));
  }
  const std::int64_t truth = unpack_long(as, bytes);
  if (truth == 0)
    fputs_paged(".FALSE.", stream);
  else if (truth == 1)
    fputs_paged(".TRUE.", stream);
  else
    print_integer_contents(as, bytes, stream);
}

// Splits the value into two equal halves and chooses the real type by the total length: 16 bytes
// are two real*8 values.
void print_complex(type *t, const char *bytes, ui_file *stream)
{
  type *part;
  switch (t->length) {
  case 8:
    part = builtin_type_f_real;
    break;
  case 16:
    part = builtin_type_f_real_s8;
    break;
  case 32:
    part = builtin_type_f_real_s16;
    break;
  default:
    report_error("Cannot print out complex*%d variables", static_cast<int>(t->length));
  }
  fputs_paged("(", stream);
  print_floating_contents(bytes, part, stream);
  fputs_paged(",", stream);
  // The imaginary part follows the real one directly, so it begins one part length further on.
  print_floating_contents(bytes + part->length, part, stream);
  fputs_paged(")", stream);
}

}  // namespace

// Gets the lower bound, raising an error for '*', which is accepted only as an upper bound. A
// stack bound that cannot be fetched is instead reported through the return value.
int fortran_lower_bound(type *array_type, int *bound)
{
  if (array_type->core->lower_bound_type == BOUND_CANNOT_BE_DETERMINED)
    report_error("Lower bound may not be '*' in F77");
  return stored_bound(array_type, array_type->core->lower_bound_type, 0, default_lower_bound,
                      bound);
}

// For an assumed-size array the result is the lower bound, making the count lower - lower + 1 = 1.
// A caller that wants to show '*' has to test upper_bound_type itself.
int fortran_upper_bound(type *array_type, int *bound)
{
  // An assumed-size array shows one element.
  if (array_type->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
    return fortran_lower_bound(array_type, bound);
  return stored_bound(array_type, array_type->core->upper_bound_type, 1, default_upper_bound,
                      bound);
}

// Prints one value by its resolved type code and recurses into arrays by way of print_dimension.
// The result is 0 except for pointers, which return the count from print_fortran_pointer.
int fortran_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                      ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  t = resolve_typedef(t);
  const char *bytes = contents + embedded_offset;
  switch (type_code(t)) {
  case TYPE_CODE_STRING: {
    // The length from the current bounds is held between 0 and the type's own length, so a wild
    // stack bound neither turns into a huge unsigned count nor runs past that length.
    const std::int64_t length =
        std::clamp<std::int64_t>(aggregate_length(t), 0, static_cast<std::int64_t>(t->length));
    active_language->printstr(stream, bytes, static_cast<unsigned>(length), 1, 0);
    break;
  }
  case TYPE_CODE_ARRAY:
    fputs_paged("(", stream);
    print_fortran_array(t, bytes, address, stream, format, deref_ref, recurse, pretty);
    fputs_paged(")", stream);
    break;
  case TYPE_CODE_PTR:
    // Format 's' is let through, as print_fortran_pointer handles it by showing the string pointed
    // to.
    if (format != 0 && format != 's') {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    // Returns at once to pass the count on, so the flush at the end is not reached for these
    // pointers.
    return print_fortran_pointer(t, bytes, stream, format);
  case TYPE_CODE_FUNC:
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    // The type goes in braces before the address. The address is the function's own location, not
    // something read from BYTES.
    fputs_paged("{", stream);
    print_type_via_language(t, "", stream, -1);
    fputs_paged("} ", stream);
    print_address_demangled(address, stream, demangle);
    break;
  case TYPE_CODE_INT:
    if (has_formatted_scalar(format)) {
      print_scalar_in_format(bytes, t, effective_format(format), 0, stream);
      break;
    }
    print_integer_contents(t, bytes, stream);
    // A one-byte integer may be a character, so its number is followed by the character: 65 also
    // shows the letter A.
    if (t->length == 1) {
      fputs_paged(" ", stream);
      active_language->printchar(static_cast<int>(unpack_long(t, bytes)), stream);
    }
    break;
  case TYPE_CODE_FLT:
    // Only an explicit format is honoured here; the output setting that affects integers does not
    // change floating values.
    if (format != 0)
      print_scalar_in_format(bytes, t, format, 0, stream);
    else
      print_floating_contents(bytes, t, stream);
    break;
  case TYPE_CODE_BOOL:
    if (has_formatted_scalar(format))
      print_scalar_in_format(bytes, t, effective_format(format), 0, stream);
    else
      print_logical(t, bytes, stream);
    break;
  case TYPE_CODE_VOID:
    fputs_paged("VOID", stream);
    break;
  case TYPE_CODE_UNDEF:
    fputs_paged("<incomplete type>", stream);
    break;
  case TYPE_CODE_RANGE:
    fputs_paged("<range type>", stream);
    break;
  case TYPE_CODE_ERROR:
    fputs_paged("<error type>", stream);
    break;
  case TYPE_CODE_COMPLEX:
    print_complex(t, bytes, stream);
    break;
  // Kinds without a case, such as structures, are reported as errors and not printed as raw bytes.
  default:
    report_error("Invalid F77 type code %d in symbol table.", static_cast<int>(type_code(t)));
  }
  stream_flush(stream);
  return 0;
}
