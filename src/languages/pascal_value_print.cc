// The Pascal value printer: string records as their text, sets as member
// lists with runs, records and objects by their fields after their base
// classes, booleans and characters as Pascal writes them, pointers in
// Pascal's hexadecimal with the string they lead to.  What Pascal prints
// as C does (arrays, enumerations, functions, floating numbers,
// references) goes to the C printer, whose elements come back here.

#include "languages/pascal_printers.h"

#include "languages/base_class_walk.h"
#include "languages/c_printers.h"
#include "languages/languages.h"
#include "languages/print_segments.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/demangle.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Turns a value's bytes into Pascal text by switching on its resolved type code.
// pascal_print_whole_value takes a top-level value, writes its type in parentheses if it is a
// reference or most kinds of pointer, and passes the bytes to print_typed_contents.
// pascal_val_print does the formatting; records go through print_fields, which prints base classes
// first and then the record's own fields, and is entered again for bases and for static records.
// Nested calls share print_state, which holds the state of the base class walk and the static
// members already seen. The setting below, on at start, decides whether static members appear at
// all.
int pascal_print_static_members = 1;

namespace {

// What this printer keeps while it prints one value.
record_print_state print_state;

using static_members_scope = stack_segment<core_addr>;

// Any kind other than field_not_static counts, however the static member's storage is described.
bool is_static_field(const type_field &field)
{
  return field.static_kind != field_not_static;
}

// The tag stands in when the type has no name of its own.
const char *record_name(type *t)
{
  const char *name = type_name(t);
  return name != nullptr ? name : t->core->tagname;
}

// Format 0 means that none was asked for. Either format lets a pointer show the string it leads
// to, while a letter such as 'x' makes pascal_val_print show the bare pointer value.
bool is_string_format(int format)
{
  return format == 0 || format == 's';
}

// Declared ahead because print_static_field and print_bases both call it, and it calls them in
// turn.
void print_fields(type *t, const char *contents, int offset, core_addr address, ui_file *stream,
                  int format, int recurse, int pretty, int vbase_segment, int dont_mark_statics);

// A static member: records once per value, anything else as it is.
void print_static_field(type *field_type, value_object *v, ui_file *stream, int format,
                        int recurse, int pretty)
{
  const char *contents = reinterpret_cast<const char *>(value_contents_all(v));
  // The address of the whole object. The embedded offset stays out of it here and is added where
  // the address is passed on, in step with CONTENTS and its offset.
  const core_addr address = v->location + static_cast<core_addr>(v->offset);
  if (type_code(resolve_typedef(field_type)) != TYPE_CODE_STRUCT) {
    print_typed_contents(field_type, contents, v->embedded_offset,
                         address + static_cast<core_addr>(v->embedded_offset), stream, format, 0,
                         recurse, pretty);
    return;
  }
  // A class may have a static member of its own type, which contains that same member again.
  // Without this check before print_fields, such a value would print itself without end.
  if (static_member_seen(print_state, address, stream))
    return;
  // The final 1 keeps the current segment of seen statics, so members found deeper are checked
  // against the same list. The -1 says that no base class walk has handed down a segment.
  print_fields(field_type, contents, v->embedded_offset,
               address + static_cast<core_addr>(v->embedded_offset), stream, format, recurse,
               pretty, -1, 1);
}

void print_field_label(const type_field &field, ui_file *stream)
{
  const char *name = field.name != nullptr ? field.name : "";
  // Inspect mode writes the name twice in a quoted form and skips the annotations: an integer
  // field n gives "( nodef "n" "n") " and a pointer field p gives "( ptr "p" "p") ".
  if (inspect_mode) {
    fputs_paged(type_code(resolve_typedef(field.field_type)) == TYPE_CODE_PTR ? "\"( ptr \""
                                                                               : "\"( nodef \"",
                stream);
    if (is_static_field(field))
      fputs_paged("static ", stream);
    fputs_paged(name, stream);
    fputs_paged("\" \"", stream);
    fputs_paged(name, stream);
    fputs_paged("\") \"", stream);
    return;
  }
  // The annotation calls bracket the name and then the value, so their order must follow the text.
  // print_fields closes the group with annot_field_end once the value is out.
  annot_field_begin(field.field_type);
  if (is_static_field(field))
    fputs_paged("static ", stream);
  print_symbol_name_to(stream, name, language_cplus, demangle_params | demangle_ansi);
  annot_field_name_end();
  fputs_paged(" = ", stream);
  annot_field_value();
}

void print_bases(type *t, const char *contents, int offset, core_addr address, ui_file *stream,
                 int format, int recurse, int pretty, int vbase_segment)
{
  // The walk finds each base and its bytes, and the lambda prints it with print_fields. FORMAT is
  // not an argument of the walk, so only the capture carries it to the bases. The segment the walk
  // supplies is passed down, so that deeper bases continue with the same record of virtual bases.
  print_base_class_parts(t, contents, offset, address, stream, recurse, pretty, vbase_segment,
                         print_state.walk_state(), base_read_rule::any_past_end,
                         [&](const base_class_part &part, int segment) {
                           print_fields(part.base, part.contents, part.offset, part.address,
                                        stream, format, recurse, pretty, segment, 0);
                         });
}

void print_fields(type *t, const char *contents, int offset, core_addr address, ui_file *stream,
                  int format, int recurse, int pretty, int vbase_segment, int dont_mark_statics)
{
  // Base and field counts are taken from the real record, not from a typedef that names it.
  t = resolve_typedef(t);
  fputs_paged("{", stream);
  const int nbases = type_n_baseclasses(t);
  if (nbases > 0)
    print_bases(t, contents, offset, address, stream, format, recurse + 1, pretty, vbase_segment);
  std::unique_ptr<static_members_scope> scope;
  // Opens a new segment of seen statics at the current end of the list, unless the caller is
  // already printing a static member. The bases are printed before this, each under a segment of
  // its own. Holding the scope in a pointer makes it optional, and its destructor still restores
  // the list if printing a field fails.
  if (!dont_mark_statics)
    scope = std::make_unique<static_members_scope>(print_state.static_members_printed,
                                                   print_state.static_members_segment);
  bool seen = false;
  // The first NBASES fields are the base classes, already printed above. With one base and three
  // fields in total, the loop covers fields 1 and 2.
  for (int i = nbases; i < type_nfields(t); i++) {
    check_quit();
    const type_field &field = type_field_at(t, i);
    if (is_static_field(field) && !pascal_print_static_members)
      continue;
    // SEEN is set only once a member is really printed, so a hidden static at the front does not
    // use up the first-member treatment.
    start_member_line(stream, !seen, nbases, pretty, recurse, record_name(t));
    seen = true;
    print_field_label(field, stream);
    // print_static_field goes along as a callback, which brings static members back here for the
    // check on repeated records.
    print_member_value(t, i, contents, offset, address, stream, format, recurse, pretty,
                       print_static_field);
    annot_field_end();
  }
  scope.reset();
  // In pretty layout the closing brace gets its own line, indented two spaces per level: four at
  // RECURSE 2.
  if (pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 * recurse, stream);
  }
  fputs_paged("}", stream);
}

// LENGTH characters of a string record (as its length field says), cut to
// what its character array holds.
int print_string_record(const char *bytes, type *t, const pascal_string_info &layout,
                        ui_file *stream)
{
  std::uint64_t length = target_bytes_to_unsigned(bytes + layout.length_offset, layout.length_size);
  const std::int64_t room = static_cast<std::int64_t>(t->length) - layout.array_offset;
  bool cut = false;
  // This test must come before the unsigned comparison: a negative room converted to unsigned
  // would be huge and let any length through.
  if (room <= 0) {
    length = 0;
  } else if (length > static_cast<std::uint64_t>(room)) {
    // With one-byte characters, a 10-byte record whose array starts at offset 1 has room for 9. A
    // length field of 12 is then cut to 9, and CUT makes printstr show an ellipsis.
    length = static_cast<std::uint64_t>(room);
    cut = true;
  }
  // One character beyond the limit is kept so that printstr can tell the text goes on: a limit of
  // 200 passes at most 201. The sum is done in 64 bits so that a very large limit cannot wrap to
  // 0.
  if (length > print_elements_limit + std::uint64_t{1})
    length = print_elements_limit + std::uint64_t{1};
  active_language->printstr(stream, bytes + layout.array_offset, static_cast<unsigned>(length),
                            layout.char_size, cut ? 1 : 0);
  return static_cast<int>(length);
}

// The string record at ADDRESS in the program: its length read there,
// then at most as many characters as the limit and one more.
int print_string_record_at(core_addr address, const pascal_string_info &layout, ui_file *stream)
{
  // Clamping at 0 keeps a negative size from turning into an enormous allocation; an empty buffer
  // then ends the function below.
  std::vector<char> length_bytes(static_cast<std::size_t>(std::max(layout.length_size, 0)));
  // The quiet read lets a bad pointer print as just its address, with no string and no error to
  // stop the surrounding value.
  if (length_bytes.empty() ||
      program_access.read_memory_quietly(address + static_cast<core_addr>(layout.length_offset),
                                         length_bytes.data(),
                                         static_cast<int>(length_bytes.size())) != 0)
    return 0;
  std::uint64_t length = target_bytes_to_unsigned(length_bytes.data(), layout.length_size);
  // The length comes from program memory and may be garbage, so it is capped before it sizes the
  // buffer.
  length = std::min<std::uint64_t>(length, print_elements_limit + std::uint64_t{1});
  std::vector<char> characters(static_cast<std::size_t>(length) * layout.char_size);
  int error = 0;
  // Keeps whatever could be read before a failure. ERROR then forces an ellipsis after the partial
  // text.
  int read = characters.empty()
                 ? 0
                 : read_memory_prefix(address + static_cast<core_addr>(layout.array_offset),
                                      characters.data(), static_cast<int>(characters.size()),
                                      &error);
  // Drops a character that was only partly read: 7 bytes of two-byte characters give 3.
  const unsigned whole = static_cast<unsigned>(read / layout.char_size);
  active_language->printstr(stream, characters.data(), whole, layout.char_size,
                            error != 0 ? 1 : 0);
  return static_cast<int>(whole);
}

int print_pointer_target(type *t, core_addr address, ui_file *stream, int format)
{
  // A pointer may have no target type; the tests below then fail and at most the address is
  // printed.
  type *target = type_target(t) != nullptr ? resolve_typedef(type_target(t)) : nullptr;
  if (target != nullptr && type_code(target) == TYPE_CODE_FUNC) {
    print_code_pointer(address, stream);
    return 0;
  }
  // Format 's' asks for the text alone, so the address is left out.
  if (print_addresses && format != 's')
    print_address_hex(address, 1, stream);
  // A pointer to one-byte integers is taken as a string of unknown length, hence the -1. A nil
  // pointer is never followed.
  if (target != nullptr && target->length == 1 && type_code(target) == TYPE_CODE_INT &&
      is_string_format(format) && address != 0)
    return print_string_from_memory(address, -1, 1, stream);
  pascal_string_info layout;
  if (target != nullptr && address != 0 && pascal_string_layout(target, &layout) != 0)
    return print_string_record_at(address, layout, stream);
  return 0;
}

void print_set(type *t, const char *bytes, ui_file *stream)
{
  type *index = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
  if (index == nullptr || type_stub(index)) {
    fputs_paged("<incomplete type>", stream);
    return;
  }
  std::int64_t low = 0;
  std::int64_t high = 0;
  const bool bitstring = type_code(t) == TYPE_CODE_BITSTRING;
  // LOW and HIGH are the inclusive bounds of the index type, and a negative result means that they
  // could not be found.
  if (discrete_bounds(index, &low, &high) < 0) {
    fputs_paged("<error value>", stream);
    return;
  }
  fputs_paged(bitstring ? "B'" : "[", stream);
  const auto *raw = reinterpret_cast<const unsigned char *>(bytes);
  bool first = true;
  std::int64_t run_start = 0;
  bool in_run = false;
  for (std::int64_t i = low; i <= high; i++) {
    check_quit();
    const int bit = bit_index_of(t, raw, i);
    if (bit < 0) {
      fputs_paged("<error value>", stream);
      break;
    }
    // A bit string shows every position, so bits 1, 0, 1, 1 come out as B'1011'.
    if (bitstring) {
      print_paged_to(stream, "%d", bit);
      continue;
    }
    // A run's first member is printed at once and its last only when the run ends. Members 1, 2, 3
    // and 5 of a set over 0..7 print 1, then ..3 on reaching 4, then 5, giving [1..3, 5].
    if (bit != 0 && !in_run) {
      if (!first)
        fputs_paged(", ", stream);
      first = false;
      print_type_scalar(index, i, stream);
      run_start = i;
      in_run = true;
    } else if (bit == 0 && in_run) {
      // A run of one member has already been printed in full.
      if (i - 1 > run_start) {
        fputs_paged("..", stream);
        print_type_scalar(index, i - 1, stream);
      }
      in_run = false;
    }
  }
  // A run that reaches HIGH meets no clear bit to end it, so it is closed here: 6 and 7 in 0..7
  // give [6..7].
  if (in_run && high > run_start) {
    fputs_paged("..", stream);
    print_type_scalar(index, high, stream);
  }
  fputs_paged(bitstring ? "'" : "]", stream);
}

// A format given by the caller wins over the user's default letter. Pointers are left out, so a
// default such as 'x' does not stop them from showing their strings.
int default_format(type *t, int format)
{
  if (format == 0 && output_format_letter != 0 &&
      (type_code(t) == TYPE_CODE_BOOL || type_code(t) == TYPE_CODE_INT ||
       type_code(t) == TYPE_CODE_RANGE || type_code(t) == TYPE_CODE_CHAR))
    return output_format_letter;
  return format;
}

}  // namespace

int pascal_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                     ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  t = resolve_typedef(t);
  // For the cases that read plain bytes. The record and C printers take CONTENTS and the offset
  // separately.
  const char *bytes = contents + embedded_offset;
  format = default_format(t, format);
  int result = 0;
  switch (type_code(t)) {
  case TYPE_CODE_PTR: {
    if (!is_string_format(format)) {
      print_scalar_in_format(bytes, t, format, 0, stream);
      break;
    }
    if (print_vtbl && is_vtbl_ptr_type(t)) {
      print_code_pointer(pointer_bytes_to_address(t, bytes), stream);
      break;
    }
    type *target = type_target(t) != nullptr ? resolve_typedef(type_target(t)) : nullptr;
    // Member pointers are handled before print_pointer_target, which would treat their bytes as a
    // plain address.
    if (target != nullptr && type_code(target) == TYPE_CODE_METHOD) {
      print_member_function_pointer(bytes, t, stream);
      break;
    }
    if (target != nullptr && type_code(target) == TYPE_CODE_MEMBER) {
      print_data_member_pointer(bytes, type_domain_type(target), stream, "&");
      break;
    }
    result = print_pointer_target(t, pointer_bytes_to_address(t, bytes), stream, format);
    break;
  }
  case TYPE_CODE_UNION:
    // Only a nested union is shortened; one printed at top level has RECURSE 0 and is shown in
    // full.
    if (recurse > 0 && !print_unions) {
      fputs_paged("{...}", stream);
      break;
    }
    [[fallthrough]];
  case TYPE_CODE_STRUCT: {
    pascal_string_info layout;
    // The field count is checked because field 2, which holds the function address, is read next.
    // Its bit position is divided by 8 to give a byte offset.
    if (print_vtbl && is_vtbl_ptr_type(t) && type_nfields(t) > 2) {
      const type_field &function = type_field_at(t, 2);
      print_code_pointer(extract_typed_address(bytes + function.bitpos / 8, function.field_type),
                         stream);
    } else if (pascal_string_layout(t, &layout) != 0) {
      result = print_string_record(bytes, t, layout, stream);
    } else {
      print_fields(t, contents, embedded_offset, address, stream, format, recurse, pretty, -1, 0);
    }
    break;
  }
  case TYPE_CODE_RANGE:
  case TYPE_CODE_INT:
    if (format != 0)
      print_scalar_in_format(bytes, t, format, 0, stream);
    else
      print_integer_contents(t, bytes, stream);
    break;
  case TYPE_CODE_BOOL:
    if (format != 0) {
      print_scalar_in_format(bytes, t, format, 0, stream);
    } else {
      // Values other than 0 and 1 count as true but show their number: 7 prints as true (7).
      const std::int64_t value = unpack_long(t, bytes);
      if (value == 0)
        fputs_paged("false", stream);
      else if (value == 1)
        fputs_paged("true", stream);
      else
        print_paged_to(stream, "true (%ld)", static_cast<long>(value));
    }
    break;
  case TYPE_CODE_SET:
  case TYPE_CODE_BITSTRING:
    print_set(t, bytes, stream);
    break;
  case TYPE_CODE_MEMBER:
    // report_error must not return, or control would run on into the cases below.
    report_error("not implemented: member type in pascal_val_print");
  case TYPE_CODE_UNDEF:
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_FUNC:
  case TYPE_CODE_FLT:
  case TYPE_CODE_VOID:
  case TYPE_CODE_ERROR:
  case TYPE_CODE_REF:
  case TYPE_CODE_CHAR:
    // FORMAT already includes the default letter here. This path returns the C printer's result
    // directly, without the flush below.
    return c_val_print(t, contents, embedded_offset, address, stream, format, deref_ref, recurse,
                       pretty);
  default:
    report_error("Invalid pascal type code %d in symbol table.", static_cast<int>(type_code(t)));
  }
  stream_flush(stream);
  return result;
}

int pascal_print_whole_value(value_object *v, ui_file *stream, int format, int pretty)
{
  type *t = v->type;
  type *real = resolve_typedef(t);
  if (type_code(real) == TYPE_CODE_PTR || type_code(real) == TYPE_CODE_REF) {
    type *target = type_target(real);
    // Only an unnamed pointer to a type named exactly "char" goes without the type prefix. The
    // target's typedefs are not resolved, so another name for char still gets one.
    const bool char_pointer = type_code(real) == TYPE_CODE_PTR && type_name(real) == nullptr &&
                              target != nullptr && type_name(target) != nullptr &&
                              std::strcmp(type_name(target), "char") == 0;
    if (!char_pointer) {
      fputs_paged("(", stream);
      // Uses the declared type, not the resolved one, so a typedef's name appears.
      print_type_via_language(t, "", stream, -1);
      fputs_paged(") ", stream);
    }
  }
  const core_addr address = v->location + static_cast<core_addr>(v->offset);
  return print_typed_contents(t, reinterpret_cast<const char *>(value_contents_all(v)),
                              v->embedded_offset,
                              address + static_cast<core_addr>(v->embedded_offset), stream, format,
                              1, 0, pretty);
}

void init_pascal_print_settings()
{
  command_roots &roots = command_list_roots;
  // The command holds the variable's address, so a change takes effect at the next print.
  command_list_element *set =
      register_set_command("pascal_static-members", hc_support, var_on_off,
                           &pascal_print_static_members, "Set printing of pascal static members.",
                           &roots.set_print_list);
  add_show_from_set(set, &roots.show_print_list);
}
