// The C and C++ value printer: each type code as users read it (pointers
// with the strings they point at, arrays as strings or element lists,
// structures by their members, enumerators by name, characters with their
// literal), and the top-level form with a type prefix for pointers.

#include "languages/c_printers.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/symbol_classes.h"
#include "values/cxx_abi.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/value_print.h"

#include <cstring>

namespace {

bool is_string_format(int format)
{
  return format == 0 || format == 's';
}

// C's char reaches this printer as a TYPE_CODE_INT of length 1, so that pair, and not
// TYPE_CODE_CHAR, marks what a string pointer leads to.
bool is_one_byte_integer(type *t)
{
  return t != nullptr && t->length == 1 && type_code(t) == TYPE_CODE_INT;
}

// A pointer into a virtual table: the table's symbol, and with "vtbl"
// on the table itself, printed as a value.
void print_vtable_pointer_target(type *t, core_addr address, ui_file *stream, int format,
                                 int recurse, int pretty)
{
  core_addr start = 0;
  const char *name = value_env.minimal_symbol_at_address(address, &start);
  // The symbol must begin exactly at ADDRESS; otherwise the nearest one below would be shown as if
  // the pointer led to its start.
  if (name == nullptr || start != address)
    return;
  fputs_paged(" <", stream);
  print_symbol_name_to(stream, name, current_language_id(), 0);
  fputs_paged(">", stream);
  if (address == 0 || !print_vtbl)
    return;
  type *table_type = nullptr;
  int address_class = 0;
  // The symbol's own type is preferred for the table; without one, the type that the pointer
  // points at has to do.
  if (!type_env.symbol_type(name, nullptr, var_namespace, &table_type, &address_class) ||
      table_type == nullptr)
    table_type = type_target(t);
  value_object *table = value_at_address(table_type, address, nullptr);
  print_typed_contents(table->type, reinterpret_cast<const char *>(value_contents_all(table)),
                       table->embedded_offset, address, stream, format, 1, recurse + 1, pretty);
  // A pretty table ends its line, and what follows is indented by 2 + 2 * recurse: 4 blanks at
  // recursion 1.
  if (pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 + 2 * recurse, stream);
  }
}

// A pointer's address, and the string a character pointer leads to.
int print_pointer(type *t, core_addr address, ui_file *stream, int format, int recurse,
                  int pretty)
{
  type *target = resolve_typedef(type_target(t));
  // Function pointers leave first, since print_code_pointer decides for itself how to show the
  // address.
  if (target != nullptr && type_code(target) == TYPE_CODE_FUNC) {
    print_code_pointer(address, stream);
    return 0;
  }
  // Format 's' asks for the string alone, so the address is left out.
  if (print_addresses && format != 's')
    print_address_hex(address, 1, stream);
  // The pointer does not tell how long the string is, hence the length of -1, with characters of
  // one byte. A null pointer leads to no string and is not followed. What this call returns
  // becomes the result of c_val_print; the other ways out give 0.
  if (is_one_byte_integer(target) && is_string_format(format) && address != 0)
    return print_string_from_memory(address, -1, 1, stream);
  if (is_vtbl_member(t))
    print_vtable_pointer_target(t, address, stream, format, recurse, pretty);
  return 0;
}

void print_complex(type *t, const char *bytes, ui_file *stream, int format)
{
  type *part = type_target(t);
  // Float stands in when the complex type names no type for its parts.
  if (part == nullptr)
    part = builtin_type_float;
  // The parts lie one behind the other: with a 4-byte part the real one starts at byte 0 and the
  // imaginary one at byte 4. The text has the form "1 + 2 * I".
  const char *imaginary = bytes + part->length;
  if (format != 0)
    print_scalar_in_format(bytes, part, format, 0, stream);
  else
    print_floating_contents(bytes, part, stream);
  fputs_paged(" + ", stream);
  if (format != 0)
    print_scalar_in_format(imaginary, part, format, 0, stream);
  else
    print_floating_contents(imaginary, part, stream);
  fputs_paged(" * I", stream);
}

}  // namespace

void print_code_pointer(core_addr address, ui_file *stream)
{
  // On some platforms a function pointer holds the address of a descriptor and not of the code.
  // When the two differ, the pointer's own value is shown first, between "@" and ": ", and the
  // symbol is looked up from the code address.
  core_addr code = wyrarch_convert_from_func_ptr_addr(current_wyrarch, address);
  if (print_addresses && code != address) {
    fputs_paged("@", stream);
    print_address_hex(address, 1, stream);
    fputs_paged(": ", stream);
  }
  print_address_with_symbol(code, stream);
}

// CONTENTS is where the whole object begins, and EMBEDDED_OFFSET leads to the part that has type
// T. The result can differ from 0 just for a pointer, or an array of unknown length, that prints a
// string.
int c_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  t = resolve_typedef(t);
  const char *bytes = contents + embedded_offset;
  int result = 0;
  // The general output format steps in when the caller gave none, and just for these four
  // integer-like kinds. Enums, pointers and floating values keep their usual form.
  if (format == 0 && output_format_letter != 0 &&
      (type_code(t) == TYPE_CODE_BOOL || type_code(t) == TYPE_CODE_INT ||
       type_code(t) == TYPE_CODE_RANGE || type_code(t) == TYPE_CODE_CHAR))
    format = output_format_letter;

  switch (type_code(t)) {
  case TYPE_CODE_UNDEF:
    fputs_paged("<incomplete type>", stream);
    break;
  case TYPE_CODE_PTR: {
    // A format such as 'x' shows the pointer as a plain number, so the cases below see either no
    // format or 's'.
    if (!is_string_format(format)) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    if (print_vtbl && is_vtbl_ptr_type(t)) {
      print_code_pointer(pointer_bytes_to_address(t, bytes), stream);
      break;
    }
    // Pointers to methods and to data members have printers of their own and must be picked out
    // before print_pointer takes the bytes for an ordinary address.
    type *target = resolve_typedef(type_target(t));
    if (target != nullptr && type_code(target) == TYPE_CODE_METHOD) {
      print_member_function_pointer(bytes, t, stream);
      break;
    }
    if (target != nullptr && type_code(target) == TYPE_CODE_MEMBER) {
      print_data_member_pointer(bytes, type_domain_type(target), stream, "&");
      break;
    }
    result = print_pointer(t, pointer_bytes_to_address(t, bytes), stream, format, recurse, pretty);
    break;
  }
  case TYPE_CODE_ARRAY: {
    type *element = type_target(t);
    type *real_element = resolve_typedef(element);
    // This test also keeps the division below from meeting an element length of 0.
    if (t->length == 0 || element == nullptr || real_element->length == 0) {
      // Of unknown length: its address, as a pointer would print it.
      result = print_pointer(pointer_type_to(element != nullptr ? element : builtin_type_void),
                             address, stream, format, recurse, pretty);
      break;
    }
    unsigned count = t->length / real_element->length;
    if (pretty_arrays)
      print_spaces_paged_to(2 + 2 * recurse, stream);
    // A one-byte integer counts as a character in any language, a one-byte TYPE_CODE_CHAR just
    // under language_m2.
    bool character = real_element->length == 1 &&
                     (type_code(real_element) == TYPE_CODE_INT ||
                      (type_code(real_element) == TYPE_CODE_CHAR &&
                       current_language_id() == language_m2));
    if (character && is_string_format(format)) {
      unsigned length = count;
      // Cuts the text at its first null, looking no further than the elements limit: for the five
      // bytes a, b, null, c, d and a limit of 200, length becomes 2.
      if (print_null_stop) {
        unsigned limit = std::min(count, print_elements_limit);
        for (length = 0; length < limit && bytes[length] != '\0'; length++) {
        }
      }
      active_language->printstr(stream, bytes, length, 1, 0);
      break;
    }
    fputs_paged("{", stream);
    if (is_vtbl_ptr_type(element)) {
      // A virtual table: its first entry is no function.
      print_paged_to(stream, "%d vtable entries", static_cast<int>(count) - 1);
      print_array_elements(t, bytes, address, stream, format, deref_ref, recurse, pretty, 1);
    } else {
      print_array_elements(t, bytes, address, stream, format, deref_ref, recurse, pretty, 0);
    }
    fputs_paged("}", stream);
    break;
  }
  case TYPE_CODE_UNION:
    // At recursion 0 the union itself was asked for, so the setting hides just those nested in
    // other values.
    if (recurse > 0 && !print_unions) {
      fputs_paged("{...}", stream);
      break;
    }
    [[fallthrough]];
  case TYPE_CODE_STRUCT:
    // Field 2 is read below, so there must be more than two. Its bit position is turned into
    // bytes: 32 bits means byte 4 of the entry.
    if (print_vtbl && is_vtbl_ptr_type(t) && type_nfields(t) > 2) {
      // An entry of an old-style table: {delta, index, function}.
      const type_field &function = type_field_at(t, 2);
      print_code_pointer(extract_typed_address(bytes + function.bitpos / 8, function.field_type),
                         stream);
      break;
    }
    // Takes CONTENTS and the offset apart, unlike the scalar cases that read BYTES, so the start
    // of the whole object stays known.
    print_class_fields(t, t, contents, embedded_offset, address, stream, format, recurse, pretty,
                       -1, 0);
    break;
  case TYPE_CODE_ENUM: {
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    std::int64_t value = unpack_long(t, bytes);
    int i = 0;
    for (; i < type_nfields(t); i++) {
      check_quit();
      // Enumerators keep their value in bitpos. The first match wins, so of two names for 1 the
      // earlier is printed; a value that matches none prints in decimal.
      if (type_field_at(t, i).bitpos == value)
        break;
    }
    if (i < type_nfields(t))
      fputs_paged(type_field_at(t, i).name, stream);
    else
      print_integer_in_format(stream, 'd', 0, value);
    break;
  }
  case TYPE_CODE_FUNC:
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    // Shows the type in braces and then ADDRESS with its symbol; the bytes of the function are not
    // read.
    fputs_paged("{", stream);
    print_type_via_language(t, "", stream, -1);
    fputs_paged("} ", stream);
    print_address_with_symbol(address, stream);
    break;
  case TYPE_CODE_BOOL:
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
    } else {
      std::int64_t value = unpack_long(t, bytes);
      // A bool that holds 2 prints as 2, so an odd value in memory stays visible.
      if (value == 0)
        fputs_paged("false", stream);
      else if (value == 1)
        fputs_paged("true", stream);
      else
        print_integer_in_format(stream, 'd', 0, value);
    }
    break;
  case TYPE_CODE_RANGE:
  case TYPE_CODE_INT:
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    print_integer_contents(t, bytes, stream);
    // One-byte integers show both readings: 65 is followed by a blank and the language's literal
    // for character 65.
    if (t->length == 1) {
      fputs_paged(" ", stream);
      active_language->printchar(static_cast<int>(unpack_long(t, bytes)), stream);
    }
    break;
  case TYPE_CODE_CHAR: {
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    std::int64_t value = unpack_long(t, bytes);
    if (type_unsigned(t))
      print_paged_to(stream, "%u", static_cast<unsigned>(value));
    else
      print_paged_to(stream, "%d", static_cast<int>(value));
    fputs_paged(" ", stream);
    // The mask keeps the character within one byte: a signed -1 prints as -1 but reaches printchar
    // as 255.
    active_language->printchar(static_cast<int>(value & 0xFF), stream);
    break;
  }
  case TYPE_CODE_FLT:
    if (format != 0)
      print_scalar_in_format(bytes, t, format, 0, stream);
    else
      print_floating_contents(bytes, t, stream);
    break;
  case TYPE_CODE_METHOD: {
    // print_member_function_pointer reads the bytes of a pointer, so the method's address is taken
    // first and its contents are passed on.
    value_object *method = address_of_value(value_at_address(t, address, nullptr));
    print_member_function_pointer(reinterpret_cast<const char *>(value_contents(method)),
                                  pointer_type_to(t), stream);
    break;
  }
  case TYPE_CODE_VOID:
    fputs_paged("void", stream);
    break;
  case TYPE_CODE_ERROR:
    fputs_paged("<error type>", stream);
    break;
  case TYPE_CODE_MEMBER:
    // No break follows, so this case relies on report_error not returning.
    report_error("not implemented: member type in c_val_print");
  case TYPE_CODE_REF: {
    type *target = resolve_typedef(type_target(t));
    if (target != nullptr && type_code(target) == TYPE_CODE_MEMBER) {
      print_data_member_pointer(bytes, type_domain_type(target), stream, "");
      break;
    }
    core_addr referenced = extract_typed_address(bytes, t);
    if (print_addresses) {
      fputs_paged("@", stream);
      print_address_hex(referenced, 1, stream);
      // The colon leads in the value, so it is left out when none follows.
      if (deref_ref)
        fputs_paged(": ", stream);
    }
    if (deref_ref) {
      if (target == nullptr || type_code(target) == TYPE_CODE_UNDEF) {
        fputs_paged("???", stream);
      } else {
        value_object *v = value_at_address(target, referenced, nullptr);
        print_typed_contents(v->type, reinterpret_cast<const char *>(value_contents_all(v)),
                             v->embedded_offset, referenced, stream, format, deref_ref, recurse,
                             pretty);
      }
    }
    break;
  }
  case TYPE_CODE_COMPLEX:
    print_complex(t, bytes, stream, format);
    break;
  default:
    report_error("Invalid C/C++ type code %d in symbol table.", static_cast<int>(type_code(t)));
  }
  stream_flush(stream);
  return result;
}

namespace {

// The prefix of a pointer or reference to a class under "set print
// object": the type of the whole object it leads to, and the pointer made
// to lead to that object.
type *prefix_of_class_pointer(value_object **vp, type *t)
{
  value_object *v = *vp;
  type *real = resolve_typedef(t);
  const bool reference = type_code(real) == TYPE_CODE_REF;
  value_object *pointer = v;
  // The lookup works on pointers, so for a reference a copy is given a pointer type; the value
  // passed in keeps its own.
  if (reference) {
    pointer = duplicate_value(v);
    pointer->type = pointer_type_to(type_target(real));
  }
  int full = 0;
  int top = 0;
  int using_enc = 0;
  type *run_time = rtti_target_type_of_pointer(pointer, &full, &top, &using_enc);
  // Without a run-time type *VP stays untouched, and the caller prints the declared type.
  if (run_time == nullptr)
    return t;
  type *shown = reference ? reference_type_to(run_time) : pointer_type_to(run_time);
  // TOP is how far the held address lies inside the whole object: 0x1010 with a top of 0x10
  // becomes 0x1000. The change is made on a copy, so the value the caller was given keeps its
  // address.
  value_object *adjusted = duplicate_value(v);
  const core_addr held = extract_typed_address(value_contents(adjusted), real);
  store_typed_address(value_contents_raw(adjusted) + adjusted->embedded_offset, real,
                      held - static_cast<core_addr>(top));
  adjusted->type = shown;
  *vp = adjusted;
  return shown;
}

core_addr address_of_contents(value_object *v)
{
  // The embedded offset is not included. Calls that print the enclosing type use this address with
  // offset 0; the last return of c_print_value adds the embedded offset itself.
  return v->location + static_cast<core_addr>(v->offset);
}

}  // namespace

int c_print_value(value_object *v, ui_file *stream, int format, int pretty)
{
  type *t = v->type;
  type *real = resolve_typedef(t);
  if (type_code(real) == TYPE_CODE_PTR || type_code(real) == TYPE_CODE_REF) {
    type *target = type_target(real);
    // A plain char pointer goes without a type prefix. A typedef for one has a name of its own and
    // does get it.
    bool char_pointer = type_name(real) == nullptr && target != nullptr &&
                        type_name(target) != nullptr && std::strcmp(type_name(target), "char") == 0;
    if (!char_pointer) {
      fputs_paged("(", stream);
      // May replace both V and T: the prefix then names the whole object's type, and the pointer
      // printed at the end has to be the adjusted one to agree with it.
      if (print_object && target != nullptr &&
          type_code(resolve_typedef(target)) == TYPE_CODE_STRUCT)
        t = prefix_of_class_pointer(&v, t);
      print_type_via_language(t, "", stream, -1);
      fputs_paged(") ", stream);
    }
  }
  if (print_object && type_code(real) == TYPE_CODE_STRUCT) {
    int full = 0;
    int top = 0;
    int using_enc = 0;
    type *run_time = cxx_runtime_type(v, &full, &top, &using_enc);
    if (run_time != nullptr) {
      // Comes before the output because the enclosing type, contents and address printed below are
      // read from the new V.
      v = full_object_value(v, run_time, full, top, using_enc);
      const char *name = type_name(run_time) != nullptr ? type_name(run_time) : "";
      print_paged_to(stream, "(%s%s) ", name, full ? "" : " [incomplete object]");
      return print_typed_contents(v->enclosing_type,
                                  reinterpret_cast<const char *>(value_contents_all(v)), 0,
                                  address_of_contents(v), stream, format, 1, 0, pretty);
    }
    // No run-time type was found, yet the value is held as part of a larger type. That type is
    // printed, with a question mark, as in "(B ?) ", because nothing confirmed it.
    if (t != v->enclosing_type) {
      const char *name = type_name(v->enclosing_type) != nullptr ? type_name(v->enclosing_type) : "";
      print_paged_to(stream, "(%s ?) ", name);
      return print_typed_contents(v->enclosing_type,
                                  reinterpret_cast<const char *>(value_contents_all(v)), 0,
                                  address_of_contents(v), stream, format, 1, 0, pretty);
    }
  }
  // Pointers arrive here after their prefix. The bytes start at the enclosing object, so the
  // embedded offset is passed along and the address is moved by the same amount.
  return print_typed_contents(t, reinterpret_cast<const char *>(value_contents_all(v)),
                              v->embedded_offset,
                              address_of_contents(v) + static_cast<core_addr>(v->embedded_offset),
                              stream, format, 1, 0, pretty);
}
