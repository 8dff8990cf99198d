// Java values as a Java programmer reads them: references as the class
// name, "@" and the address, null, java.lang.String objects as their text,
// arrays with their length and runs of equal elements, characters with
// \u escapes, and class instances by their fields.

#include "languages/c_printers.h"
#include "languages/java.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/value_print.h"

#include <cstring>
#include <vector>

namespace {

// Tells an array type by the last character of its name. The length test asks for at least one
// character before the two brackets, so "int[]" passes while "[]" and a null name do not;
// print_java_array relies on this when it cuts two characters off.
bool name_ends_in_brackets(const char *name)
{
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  return length > 2 && name[length - 1] == ']';
}

// One element of a Java array at its index, for the runs of equal ones.
struct array_reader {
  core_addr data;
  int element_length;
  // One buffer serves all calls of at, so a result is overwritten by the next call. Whoever needs
  // an element for longer must copy it, as print_java_array does with the first element of a run.
  std::vector<char> bytes;

  // Reads the element from the debugged program on each call and keeps no cache. The length is the
  // same for one reader, so resize does not move the buffer after the first call and two pointers
  // obtained for one index agree.
  const char *at(std::int64_t index)
  {
    bytes.resize(static_cast<std::size_t>(element_length));
    program_access.read_memory(data + static_cast<core_addr>(index * element_length), bytes.data(),
                               element_length);
    return bytes.data();
  }
};

// Prints the length and then one group for each run of equal elements. An int array holding 7, 0,
// 0, 0 comes out as "{length: 4, 0: 7, 1..3: 0}". A length of zero or less skips the loop and
// leaves only the length between the braces.
void print_java_array(type *t, core_addr address, ui_file *stream, int format, int pretty)
{
  const char *name = type_name(t) != nullptr ? type_name(t) : t->core->tagname;
  const int header = java_object_header_size();
  // The name without its brackets selects the element type: "int[]" has 5 characters, so the first
  // 3, "int", are looked up. A null result means that the elements are handled as references of
  // pointer size.
  type *element = java_primitive_type_from_name(name, static_cast<int>(std::strlen(name)) - 2);
  // The length is a signed 4-byte number straight after the object header, and the elements follow
  // it. With a header of 8 bytes and an array at 0x1000, the length is read at 0x1008 and the
  // elements start at 0x100c.
  unsigned char length_bytes[4];
  program_access.read_memory(address + static_cast<core_addr>(header), length_bytes, 4);
  const std::int64_t length = target_bytes_to_signed(length_bytes, 4);
  print_paged_to(stream, "{length: %ld", static_cast<long>(length));
  const int pointer_size = wyrarch_ptr_bit(current_wyrarch) / 8;
  array_reader reader{address + static_cast<core_addr>(header + 4),
                      element != nullptr ? static_cast<int>(element->length) : pointer_size, {}};
  std::int64_t i = 0;
  unsigned groups = 0;
  // The limit counts printed groups, not elements, so a long run of equal values uses up only one
  // of them.
  for (; i < length && groups < print_elements_limit; groups++) {
    check_quit();
    // This has to be a copy: the scan below calls at again and overwrites the reader's buffer, and
    // the comparison and the printing both need the first element afterwards.
    const std::vector<char> first(reader.at(i), reader.at(i) + reader.element_length);
    std::int64_t last = i;
    while (last + 1 < length &&
           std::memcmp(reader.at(last + 1), first.data(), first.size()) == 0)
      last++;
    fputs_paged(", ", stream);
    mark_wrap_point("  ");
    if (last == i)
      print_paged_to(stream, "%ld: ", static_cast<long>(i));
    else
      print_paged_to(stream, "%ld..%ld: ", static_cast<long>(i), static_cast<long>(last));
    if (element != nullptr) {
      print_typed_contents(element, first.data(), 0, 0, stream, format, 2, 1, pretty);
    } else {
      // References are compared and shown by address alone; the objects they refer to are not
      // read.
      const core_addr target = target_bytes_to_address(first.data(), pointer_size);
      if (target == 0)
        fputs_paged("null", stream);
      else
        print_paged_to(stream, "@%s", address_hex_short(target));
    }
    // Continues after the whole run. For a run 1..3 the next group starts at 4, and i equals the
    // length exactly when everything has been printed.
    i = last + 1;
  }
  // Reached with elements left only when the group limit ended the loop.
  if (i < length)
    fputs_paged("...", stream);
  fputs_paged("}", stream);
}

// Expects a pointer type and looks at what it points to. The name must match in full, so a
// reference to another class is not taken for a string.
bool is_java_string(type *t)
{
  type *target = resolve_typedef(type_target(t));
  const char *name = target != nullptr ? type_tag_or_name(target) : nullptr;
  return target != nullptr && type_code(target) == TYPE_CODE_STRUCT && name != nullptr &&
         std::strcmp(name, "java.lang.String") == 0;
}

// Fetches the three fields that describe the text and hands the characters to the active
// language's printstr. The field lookups create values, which the caller releases through its
// mark.
void print_java_string(value_object *v, ui_file *stream)
{
  value_object *object = v;
  value_object *data = value_struct_elt(&object, nullptr, "data", nullptr, "structure");
  // The lookup receives the address of object and may change it, so it is set back to v before
  // each field.
  object = v;
  value_object *offset = value_struct_elt(&object, nullptr, "boffset", nullptr, "structure");
  object = v;
  value_object *count = value_struct_elt(&object, nullptr, "count", nullptr, "structure");
  // The offset is added to the data address as it stands, without scaling by the character size,
  // so it counts bytes.
  const core_addr start = static_cast<core_addr>(value_to_integer(data) + value_to_integer(offset));
  std::int64_t characters = value_to_integer(count);
  if (characters < 0)
    characters = 0;
  // Never more than the limit and one more character are read.
  const std::int64_t limit = static_cast<std::int64_t>(print_elements_limit);
  // With a limit of 200 and a count of 500, 201 characters or 402 bytes are read, and the last
  // argument of printstr asks for the ellipsis. A count of 200 is read in full and asks for none.
  const bool cut = characters > limit;
  const std::int64_t read = cut ? limit + 1 : characters;
  std::vector<char> bytes(static_cast<std::size_t>(read * 2));
  if (read > 0)
    program_access.read_memory(start, bytes.data(), static_cast<int>(bytes.size()));
  active_language->printstr(stream, bytes.data(), static_cast<unsigned>(read), 2, cut ? 1 : 0);
}

// Prints base classes first, each by a recursive call inside its own braces, then the fields
// declared by this class. The contents pointer must address the start of the instance, because
// field offsets are counted from there.
void print_instance_fields(type *t, const char *contents, core_addr address, ui_file *stream,
                           int format, int recurse, int pretty)
{
  fputs_paged("{", stream);
  // Base classes occupy the first entries of the field list, which is why this loop runs from 0 to
  // bases and the field loop below starts at bases.
  const int bases = type_n_baseclasses(t);
  for (int i = 0; i < bases; i++) {
    type *base = resolve_typedef(type_field_at(t, i).field_type);
    const char *base_name = type_name(base) != nullptr ? type_name(base) : "";
    // Virtual bases and java.lang.Object are left out. The null name was replaced by an empty
    // string above because strcmp needs a real one.
    cplus_stuff *cplus = type_cplus(t);
    if ((cplus != nullptr && class_bit_set(cplus->virtual_field_bits, i)) ||
        std::strcmp(base_name, "java.lang.Object") == 0)
      continue;
    if (pretty) {
      fputs_paged("\n", stream);
      print_spaces_paged_to(2 * (recurse + 1), stream);
    }
    print_paged_to(stream, "<%s> = ", base_name);
    // The base gets the same contents and address as the derived class, so its fields are taken to
    // lie at their own offsets from the start of the whole object.
    print_instance_fields(base, contents, address, stream, format, recurse + 1, pretty);
    fputs_paged(", ", stream);
  }
  bool first = true;
  for (int i = bases; i < type_nfields(t); i++) {
    const type_field &field = type_field_at(t, i);
    const bool is_static = field.static_kind != 0;
    const char *field_name = field.name != nullptr ? field.name : "";
    // Static members appear only if the user's setting asks for them, and the one named "class" is
    // left out even then.
    if (is_static && (!print_static_members || std::strcmp(field_name, "class") == 0))
      continue;
    start_member_line(stream, first, bases, pretty, recurse, type_name(t));
    first = false;
    if (is_static)
      fputs_paged("static ", stream);
    print_symbol_name_to(stream, field_name, language_cplus, 1);
    fputs_paged(": ", stream);
    // The order of these tests matters: a field marked as ignored or without a type must be caught
    // before anything tries to read its value.
    cplus_stuff *cplus = type_cplus(t);
    if (cplus != nullptr && cplus->ignore_field_bits != nullptr &&
        class_bit_set(cplus->ignore_field_bits, i)) {
      fputs_paged("<optimized out or zero length>", stream);
    } else if (field.field_type == nullptr) {
      fputs_paged("<unknown type>", stream);
    } else if (is_static) {
      // A static field does not live in the instance, so its value is fetched separately and
      // printed with its own contents and address. Null means that no value could be had.
      value_object *v = static_field_value(t, i);
      if (v == nullptr)
        fputs_paged("<optimized out>", stream);
      else
        print_typed_contents(v->type,
                             reinterpret_cast<const char *>(value_contents_all(v)),
                             v->embedded_offset, (v->location + static_cast<core_addr>(v->offset)), stream, format, 0,
                             recurse + 1, pretty);
    } else {
      // Bit positions become byte offsets: a field at bit 96 is read 12 bytes into the contents,
      // and its address moves by the same 12.
      const int offset = field.bitpos / 8;
      print_typed_contents(field.field_type, contents + offset, 0,
                           address + static_cast<core_addr>(offset), stream, format, 0,
                           recurse + 1, pretty);
    }
  }
  if (pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 * recurse, stream);
  }
  fputs_paged("}", stream);
}

}  // namespace

// Handles references, class instances, integers and characters in the Java way and leaves other
// types to the C printer. It prints no class name before a reference; java_print_whole_value does
// that before it calls here.
int java_print_typed_contents(type *t, const char *contents, int embedded_offset,
                              core_addr address, ui_file *stream, int format, int deref_ref,
                              int recurse, int pretty)
{
  t = resolve_typedef(t);
  const char *bytes = contents + embedded_offset;
  switch (type_code(t)) {
  case TYPE_CODE_PTR: {
    // The letter 's' counts as no format here, so a reference printed as a string still goes
    // through the null test below. Other letters show the raw pointer.
    if (format != 0 && format != 's') {
      print_scalar_in_format(bytes, t, format, 0, stream);
      return 0;
    }
    const core_addr target = static_cast<core_addr>(unpack_long(t, bytes));
    type *pointed = resolve_typedef(type_target(t));
    if (target == 0)
      fputs_paged("null", stream);
    else if (pointed != nullptr && type_code(pointed) == TYPE_CODE_FUNC)
      print_code_pointer(target, stream);
    else if (print_addresses && format != 's')
      print_paged_to(stream, "@%llx", static_cast<unsigned long long>(target));
    return 0;
  }
  case TYPE_CODE_STRUCT:
    print_instance_fields(t, bytes, address, stream, format, recurse, pretty);
    return 0;
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR: {
    // A format given with the command wins over the general output format; only when both are
    // absent is the value printed as a character or a number.
    const int effective = format != 0 ? format : output_format_letter;
    if (effective != 0) {
      print_scalar_in_format(bytes, t, effective, 0, stream);
      return 0;
    }
    // A character may also arrive as a 2-byte integer type called "char". Without the name test it
    // would be printed as a number, and a 2-byte type of another name is meant to be.
    const bool is_char = type_code(t) == TYPE_CODE_CHAR ||
                         (t->length == 2 && type_name(t) != nullptr &&
                          std::strcmp(type_name(t), "char") == 0);
    if (is_char)
      active_language->printchar(static_cast<int>(unpack_long(t, bytes)), stream);
    else
      print_integer_contents(t, bytes, stream);
    return 0;
  }
  default:
    // The offset is passed on separately along with the unshifted contents; passing bytes here
    // would apply it twice.
    return c_val_print(t, contents, embedded_offset, address, stream, format, deref_ref, recurse,
                       pretty);
  }
}

// Prints a complete value in steps: find the run-time class, print the class name of a non-null
// reference, then choose between array, string and general printing. A null reference gets no
// class name, only "null".
int java_print_whole_value(value_object *v, ui_file *stream, int format, int pretty)
{
  type *t = resolve_typedef(v->type);
  const core_addr address = (v->location + static_cast<core_addr>(v->offset));
  // A reference prints as the object's run-time class.
  if (is_java_object_type(t) && unpack_long(t, value_contents(v)) != 0) {
    // If no run-time type can be found, the declared type and the original value stay in use.
    // Otherwise type and value are replaced together, since the code below reads v according to t.
    if (type *runtime = type_from_class(java_class_from_object(v))) {
      t = pointer_type_to(runtime);
      v = value_from_target_address(t, value_to_address(v));
    }
  }
  if (type_code(t) == TYPE_CODE_PTR && unpack_long(t, value_contents(v)) != 0) {
    print_type_via_language(type_target(t), "", stream, -1);
  }
  const char *name = type_code(t) == TYPE_CODE_STRUCT
                         ? (type_name(t) != nullptr ? type_name(t) : t->core->tagname)
                         : nullptr;
  // Arrays are class types with a bracketed name, so this test must come before the general call,
  // which would print them field by field.
  if (name_ends_in_brackets(name)) {
    print_java_array(t, address, stream, format, pretty);
    return 0;
  }
  // The text follows the class name already written above. Another format letter skips this branch
  // and shows the pointer in that format.
  if (type_code(t) == TYPE_CODE_PTR && (format == 0 || format == 's') && is_java_string(t) &&
      address != 0 && unpack_long(t, value_contents(v)) != 0) {
    // The values created while reading the string's fields are released once the text is out, so
    // printing many strings does not pile them up.
    value_object *mark = value_chain_mark();
    print_java_string(v, stream);
    free_values_to_mark(mark);
    return 0;
  }
  print_typed_contents(t, reinterpret_cast<const char *>(value_contents(v)), 0, address, stream,
                       format, 1, 0, pretty);
  return 0;
}
