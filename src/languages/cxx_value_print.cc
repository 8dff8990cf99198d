// The parts of a value that belong to C++ classes: the members of a class
// after its base classes (each virtual base once per printed value),
// static members (each once per top-level value, so that a class holding
// a static member of its own type ends), pointers to data members and to
// member functions, and the types of virtual tables.

#include "languages/base_class_walk.h"
#include "languages/c_printers.h"
#include "languages/languages.h"
#include "languages/print_segments.h"

#include "arch/arch.h"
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
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What this printer keeps while it prints one value.
record_print_state print_state;

using static_members_scope = stack_segment<core_addr>;

using malloc_text = std::unique_ptr<char, decltype(&std::free)>;

// Null comes back when the type has neither a name nor a tag; start_member_line prints such a
// class name as empty text.
const char *class_name_of(type *t)
{
  const char *name = type_name(t);
  return name != nullptr ? name : t->core->tagname;
}

bool is_static_field(const type_field &field)
{
  return field.static_kind != field_not_static;
}

void print_base_classes(type *t, type *real_type, const char *contents, int offset,
                        core_addr address, ui_file *stream, int format, int recurse, int pretty,
                        int vbase_segment);

// A static member: class members once per value, anything else as it is.
void print_static_member(type *field_type, value_object *v, ui_file *stream, int format,
                         int recurse, int pretty)
{
  type *real = resolve_typedef(field_type);
  const char *contents = reinterpret_cast<const char *>(value_contents_all(v));
  const core_addr address = v->location + static_cast<core_addr>(v->offset);
  if (type_code(real) != TYPE_CODE_STRUCT) {
    print_typed_contents(field_type, contents, v->embedded_offset,
                         address + static_cast<core_addr>(v->embedded_offset), stream, format, 0,
                         recurse, pretty);
    return;
  }
  // A member already shown is recognised by its address, not by its name or type. The test has to
  // come before print_class_fields, which prints the class's own static members and so can come
  // back here.
  if (static_member_seen(print_state, address, stream))
    return;
  // The final 1 keeps print_data_fields from opening a new scope, so static members found inside
  // are checked against the same record as this one. The address includes embedded_offset, to
  // agree with the offset into contents.
  print_class_fields(field_type, field_type, contents, v->embedded_offset,
                     address + static_cast<core_addr>(v->embedded_offset), stream, format, recurse,
                     pretty, -1, 1);
}

// The name of field I as the inspect command's reader takes it: quotes,
// backslashes and control characters escaped.
void print_inspect_field_name(ui_file *stream, const type_field &field)
{
  fputs_paged(type_code(resolve_typedef(field.field_type)) == TYPE_CODE_PTR ? "\"( ptr \""
                                                                             : "\"( nodef \"",
              stream);
  std::string name;
  if (is_static_field(field))
    name = "static ";
  const char *raw = field.name != nullptr ? field.name : "";
  malloc_text demangled(demangle_name(raw, demangle_params | demangle_ansi), &std::free);
  name += demangled != nullptr ? demangled.get() : raw;
  std::string escaped;
  // The bytes are read as unsigned: in a signed char a byte of 0x80 or more, such as part of a
  // UTF-8 letter, would be negative, count as below 0x20 and be escaped.
  for (unsigned char c : name) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      // Room for the backslash, three octal digits and the terminating zero. A newline, 10,
      // becomes \012; the largest value that gets here, 0x7f, becomes \177.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      escaped += octal;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  // The escaped name goes out twice, between pieces of fixed text: an int member x gives "( nodef
  // "x" "x") " in all.
  fputs_paged(escaped.c_str(), stream);
  fputs_paged("\" \"", stream);
  fputs_paged(escaped.c_str(), stream);
  fputs_paged("\") \"", stream);
}

void print_data_fields(type *t, const char *contents, int offset, core_addr address,
                       ui_file *stream, int format, int recurse, int pretty, int statics_nested)
{
  const int nbases = type_n_baseclasses(t);
  std::unique_ptr<static_members_scope> scope;
  if (statics_nested == 0)
    scope = std::make_unique<static_members_scope>(print_state.static_members_printed,
                                                   print_state.static_members_segment);
  // Set by the first member really printed, not by the index: when a leading static member is
  // skipped, the one after it still gets the heading and no comma in front.
  bool seen = false;
  for (int i = nbases; i < type_nfields(t); i++) {
    check_quit();
    const type_field &field = type_field_at(t, i);
    if (is_static_field(field) && !print_static_members)
      continue;
    start_member_line(stream, !seen, nbases, pretty, recurse, class_name_of(t));
    seen = true;
    const char *name = field.name != nullptr ? field.name : "";
    if (inspect_mode) {
      print_inspect_field_name(stream, field);
    } else {
      annot_field_begin(field.field_type);
      if (is_static_field(field))
        fputs_paged("static ", stream);
      print_symbol_name_to(stream, name, language_cplus, demangle_params | demangle_ansi);
      annot_field_name_end();
      if (name[0] != '\0')
        fputs_paged(" = ", stream);
      annot_field_value();
    }
    print_member_value(t, i, contents, offset, address, stream, format, recurse, pretty,
                       print_static_member);
    annot_field_end();
  }
  // Puts the closing brace two columns left of the members: with recurse 1 they are indented by 2
  // + 2 * 1 = 4 spaces and the brace by 2.
  if (pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 * recurse, stream);
  }
}

// The second type is accepted but not used. Type, contents, offset and address of a base are all
// taken from PART, so that they agree with one another.
void print_base_classes(type *t, type *, const char *contents, int offset, core_addr address,
                        ui_file *stream, int format, int recurse, int pretty, int vbase_segment)
{
  print_base_class_parts(t, contents, offset, address, stream, recurse, pretty, vbase_segment,
                         print_state.walk_state(), base_read_rule::virtual_past_end,
                         [&](const base_class_part &part, int segment) {
                           print_class_fields(part.base, part.base, part.contents, part.offset,
                                              part.address, stream, format, recurse, pretty,
                                              segment, 0);
                         });
}

// The method of CLASS_TYPE whose variant satisfies MATCHES, through *FOUND.
template <typename Match>
const method_variant *find_method_variant(type *class_type, Match matches)
{
  // The result points into the class's own method lists and is null when nothing matches or the
  // class has no method lists. Only CLASS_TYPE itself is searched, not its bases.
  cplus_stuff *data = type_cplus(class_type);
  if (data == nullptr || data->fn_fieldlists == nullptr)
    return nullptr;
  for (int list = 0; list < data->nfn_fields; list++) {
    resolve_stub_method_group(class_type, list);
    const method_list &methods = data->fn_fieldlists[list];
    for (int j = 0; j < methods.length; j++)
      if (matches(methods.variants[j]))
        return &methods.variants[j];
  }
  return nullptr;
}

}  // namespace

// The order of the tests matters: a member marked as ignored is not read at all, and a static one
// is sorted out before bitpos is used as a place in the object. ADDRESS already counts OFFSET, so
// an ordinary member's own position is added to both.
void print_member_value(type *t, int i, const char *contents, int offset, core_addr address,
                        ui_file *stream, int format, int recurse, int pretty,
                        static_member_printer print_static)
{
  const type_field &field = type_field_at(t, i);
  cplus_stuff *data = type_cplus(t);
  if (data != nullptr && class_bit_set(data->ignore_field_bits, i)) {
    fputs_paged("<optimized out or zero length>", stream);
  } else if (is_static_field(field)) {
    // A static member lives at its own address, never in the object.
    value_object *v = static_field_value(t, i);
    if (v == nullptr)
      fputs_paged("<optimized out>", stream);
    else
      print_static(field.field_type, v, stream, format, recurse + 1, pretty);
  } else if (field.bitsize != 0) {
    // A bit-field need not start on a byte boundary, so its bits are copied into a new integer
    // value that the ordinary printer can read. Offset and address are 0 because they no longer
    // refer to the object.
    const std::int64_t bits = bitfield_from_bytes(t, contents + offset, i);
    value_object *v = value_from_integer(field.field_type, bits);
    print_typed_contents(field.field_type, reinterpret_cast<const char *>(value_contents(v)), 0, 0,
                         stream, format, 0, recurse + 1, pretty);
  } else {
    // bitpos counts bits: a member at bit 32 lies 4 bytes in, and both the offset and the address
    // move by 4.
    const int at = field.bitpos / 8;
    print_typed_contents(field.field_type, contents, offset + at,
                         address + static_cast<core_addr>(at), stream, format, 0, recurse + 1,
                         pretty);
  }
}

// FIRST stands for the first member printed, not the first in the list. The heading appears only
// in the pretty layout and after base classes, to set the class's own members apart from theirs.
void start_member_line(ui_file *stream, bool first, int nbases, int pretty, int recurse,
                       const char *class_name)
{
  if (!first) {
    fputs_paged(", ", stream);
  } else if (nbases > 0 && pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 + 2 * recurse, stream);
    fputs_paged("members of ", stream);
    fputs_paged(class_name != nullptr ? class_name : "", stream);
    fputs_paged(": ", stream);
  }
  if (pretty) {
    fputs_paged("\n", stream);
    print_spaces_paged_to(2 + 2 * recurse, stream);
  } else {
    // The pager keeps the indent by reference: the text must outlive the
    // wrap point.
    mark_wrap_point(spaces_string(2 + 2 * recurse));
  }
}

// Recurses through print_base_classes, which calls back here for a base, so inherited parts come
// out before the class's own members. Bases get recurse + 1 but data members plain recurse,
// because start_member_line adds one level of indent itself.
void print_class_fields(type *t, type *real_type, const char *contents, int offset,
                        core_addr address, ui_file *stream, int format, int recurse, int pretty,
                        int vbase_segment, int statics_nested)
{
  t = resolve_typedef(t);
  fputs_paged("{", stream);
  const int nbases = type_n_baseclasses(t);
  if (nbases > 0)
    print_base_classes(t, real_type, contents, offset, address, stream, format, recurse + 1,
                       pretty, vbase_segment);
  // Base classes take the first places in the field list, so a class with two bases and two fields
  // has no data member of its own.
  if (type_nfields(t) == 0 || type_nfields(t) == nbases)
    fputs_paged("<No data fields>", stream);
  else
    print_data_fields(t, contents, offset, address, stream, format, recurse, pretty,
                      statics_nested);
  fputs_paged("}", stream);
}

void print_member_function_pointer(const char *contents, type *pointer_type, ui_file *stream)
{
  type *method_type = resolve_typedef(type_target(resolve_typedef(pointer_type)));
  type *domain = method_type != nullptr ? type_domain_type(method_type) : nullptr;
  if (domain == nullptr) {
    fputs_paged("<unknown>", stream);
    return;
  }
  domain = resolve_typedef(domain);
  const int word_bytes = wyrarch_ptr_bit(current_wyrarch) / 8;
  const core_addr word = target_bytes_to_address(contents, word_bytes);
  const method_variant *found = nullptr;
  bool is_virtual = false;
  // The old layout marks a virtual method by bit 31 and its index; the
  // V3 one by an odd word, 1 + the byte offset of its table slot.
  long index = -1;
  // In the old layout 0x80000003 gives index 3; in V3 with 8-byte words, 9 gives (9 - 1) / 8 = 1.
  // Any other word leaves -1 and is taken as a code address. Index 0 is a real slot, so it cannot
  // serve as that mark.
  if ((word & 0x80000000u) != 0)
    index = static_cast<long>(word & 0x7fffffffu);
  else if (current_cxx_abi.virtual_function_value == zub_v3_virtual_fn_field && (word & 1) != 0)
    index = static_cast<long>((word - 1) / static_cast<core_addr>(word_bytes));
  if (index >= 0) {
    is_virtual = true;
    // voffset is compared with the index plus 2, so index 1 finds the method whose voffset is 3.
    found = find_method_variant(
        domain, [&](const method_variant &m) { return static_cast<long>(m.voffset) == index + 2; });
  } else {
    // A method that is not virtual is found by comparing the linkage name of the function at that
    // address with physname, so both have to be in mangled form.
    const char *function = value_env.function_linkage_name_at_pc(word);
    if (function == nullptr)
      report_error("invalid pointer to member function");
    found = find_method_variant(domain, [&](const method_variant &m) {
      return m.physname != nullptr && std::strcmp(m.physname, function) == 0;
    });
  }
  if (found != nullptr) {
    fputs_paged("&", stream);
    if (is_virtual)
      fputs_paged("virtual ", stream);
    malloc_text demangled(demangle_name(found->physname, demangle_params | demangle_ansi),
                          &std::free);
    if (demangled != nullptr)
      fputs_paged(demangled.get(), stream);
    else
      print_paged_to(stream, "<badly mangled name %s>", found->physname);
    return;
  }
  fputs_paged("(", stream);
  print_type_via_language(pointer_type, "", stream, -1);
  // The low 32 bits are taken as a signed number and shifted right by 3: 40 prints as 5,
  // 0xfffffff8 as -1.
  print_paged_to(stream, ") %d",
                 static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)) >> 3));
}

// Turns a byte offset back into a member name. With members at bits 0, 32 and 64, the value 5 is
// bit 40: the loop stops at 64, steps back to the member at 32, and the 8 bits left over are shown
// as " + 1 bytes".
void print_data_member_pointer(const char *contents, type *class_type, ui_file *stream,
                               const char *prefix)
{
  // Read as signed, in the size of the target's int. The V3 null member pointer, -1, becomes bit
  // -8, which lies before a first member at 0, and so prints as the plain number -1.
  const std::int64_t value =
      target_bytes_to_signed(contents, static_cast<int>(builtin_type_int->length));
  const std::int64_t bits = value * 8;
  type *domain = class_type != nullptr ? resolve_typedef(class_type) : nullptr;
  int found = -1;
  std::int64_t extra = 0;
  bool in_bits = false;
  const int nbases = domain != nullptr ? type_n_baseclasses(domain) : 0;
  for (int i = nbases; domain != nullptr && i < type_nfields(domain); i++) {
    check_quit();
    // A static member has no place in the object (its position is an
    // address once it has been read).
    if (is_static_field(type_field_at(domain, i)))
      continue;
    const std::int64_t position = type_field_at(domain, i).bitpos;
    if (bits == position) {
      found = i;
      break;
    }
    // Relies on positions that rise along the field list. A value beyond the start of the last
    // member does not get here and prints as a number: 12 is bit 96, past a last member at 64.
    if (bits < position) {
      // Inside the field before, unless the value lies before them all.
      if (i > nbases) {
        found = i - 1;
        extra = bits - type_field_at(domain, found).bitpos;
        // bits is a multiple of 8, so a remainder means that the member before starts inside a
        // byte. For a bit-field at 35 and the value 5, 40 - 35 leaves 5, which is kept in bits and
        // marked so at the end.
        if ((extra & 7) != 0)
          in_bits = true;
        else
          extra /= 8;
      }
      break;
    }
  }
  if (found < 0) {
    print_paged_to(stream, "%ld", static_cast<long>(value));
    return;
  }
  fputs_paged(prefix, stream);
  const char *name = type_name(domain);
  if (name != nullptr)
    fputs_paged(name, stream);
  else
    c_type_print_base_type(domain, stream, 0, 0);
  fputs_paged("::", stream);
  const char *field = type_field_at(domain, found).name;
  fputs_paged(field != nullptr ? field : "", stream);
  if (extra != 0)
    print_paged_to(stream, " + %d bytes", static_cast<int>(extra));
  if (in_bits)
    fputs_paged(" (offset in bits)", stream);
}

bool is_vtbl_ptr_type(type *t)
{
  const char *name = t != nullptr ? type_name(t) : nullptr;
  return name != nullptr && std::strcmp(name, "__vtbl_ptr_type") == 0;
}

// Accepts a pointer to the entry type itself or to an array of it. Typedefs are not resolved here,
// neither for T nor for its target.
bool is_vtbl_member(type *t)
{
  if (t == nullptr || type_code(t) != TYPE_CODE_PTR || type_target(t) == nullptr)
    return false;
  type *target = type_target(t);
  if (type_code(target) == TYPE_CODE_ARRAY) {
    target = type_target(target);
    if (target == nullptr)
      return false;
  }
  if (type_code(target) == TYPE_CODE_STRUCT || type_code(target) == TYPE_CODE_PTR)
    return is_vtbl_ptr_type(target);
  return false;
}
