// The Pascal type printer.  A declaration prints the variable's name
// first, then " : " and the type in three pieces: the prefix (^, array
// bounds, procedure or function), the base (records and classes,
// enumerations, sets, ranges, names), and the suffix (parameter lists and
// result types).

#include "languages/pascal_printers.h"

#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/demangle_style.h"
#include "values/types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints types in Pascal declaration syntax. pascal_print_declaration drives three passes over the
// same type: the prefix walks down through pointers to arrays or routines, the base prints the
// name or body, and the suffix walks the chain again to close parentheses and add parameters and
// results. Prefix and suffix must therefore agree on where they stop and on passed_a_ptr. The show
// argument sets the depth: above 0 expands a named type, 0 prints names but expands unnamed types,
// and below 0 abbreviates unnamed bodies. Records recurse into the declaration printer for their
// fields, with show lowered by one.
bool has_class_data(const type *t)
{
  return type_cplus(t) != nullptr && type_cplus(t) != &default_cplus_stuff;
}

// Without class data this answers false, as the two tests below do, so the fields of a plain
// record count as neither private, protected nor virtual. The has_class_data test must come first,
// since it guards the null pointer.
bool field_private(const type *t, int i)
{
  return has_class_data(t) && class_bit_set(type_cplus(t)->private_field_bits, i);
}
bool field_protected(const type *t, int i)
{
  return has_class_data(t) && class_bit_set(type_cplus(t)->protected_field_bits, i);
}
bool field_virtual(const type *t, int i)
{
  return has_class_data(t) && class_bit_set(type_cplus(t)->virtual_field_bits, i);
}

// A null type is not void, so routine_word calls a routine with no recorded result type a
// function.
bool is_void(type *t)
{
  return t != nullptr && type_code(t) == TYPE_CODE_VOID;
}

// "procedure " for a routine returning nothing, else "function  ".
const char *routine_word(type *t)
{
  return is_void(type_target(t)) ? "procedure " : "function  ";
}

// none is only the starting state: it differs from each real access, so the first member gets a
// label.
enum class access { none, is_public, is_protected, is_private };

// Writes a label only when the access changes, and records the new one in current. printed is set
// but never cleared here, so it tells the caller whether any label has appeared so far.
void print_label(access wanted, access &current, int level, ui_file *stream, bool &printed)
{
  if (wanted == current)
    return;
  current = wanted;
  print_spaces_paged_to(level + 2, stream);
  fputs_paged(wanted == access::is_protected ? "protected\n"
              : wanted == access::is_private ? "private\n"
                                              : "public\n",
              stream);
  printed = true;
}

// Prints the tag, then the list of names if show asks for it. The value of an enumerator is kept
// in its field's bitpos.
void print_enum(type *t, ui_file *stream, int show)
{
  const char *tag = t->core->tagname;
  if (tag != nullptr) {
    fputs_paged(tag, stream);
    if (show > 0)
      fputs_paged(" ", stream);
  }
  fputs_paged(" = ", stream);
  mark_wrap_point("    ");
  if (show < 0) {
    if (tag == nullptr)
      fputs_paged("(...)", stream);
    return;
  }
  // At show 0 a tagged enumeration stops after its tag, while an untagged one still lists its
  // names because nothing else identifies it.
  if (show == 0 && tag != nullptr)
    return;
  fputs_paged("(", stream);
  std::int64_t expected = 0;
  for (int i = 0; i < type_nfields(t); i++) {
    check_quit();
    if (i > 0)
      fputs_paged(", ", stream);
    mark_wrap_point("    ");
    const type_field &field = type_field_at(t, i);
    fputs_paged(field.name != nullptr ? field.name : "", stream);
    // A value is written only where it breaks the count from the previous one. Values 0, 1, 5, 6
    // give "a, b, c := 5, d": after 5, expected becomes 6 and d matches it.
    if (field.bitpos != expected) {
      expected = field.bitpos;
      print_paged_to(stream, " := %d", static_cast<int>(expected));
    }
    expected++;
  }
  fputs_paged(")", stream);
}

// Continues the record body after the fields. current arrives with the access of the last labelled
// field, so methods of the same access get no second label.
void print_methods(type *t, ui_file *stream, int level, access &current, bool label_printed)
{
  cplus_stuff *data = type_cplus(t);
  if (!has_class_data(t) || data->nfn_fields <= 0 || data->fn_fieldlists == nullptr)
    return;
  // The blank line separates methods from fields, and is written only if the fields produced a
  // label.
  if (label_printed)
    fputs_paged("\n", stream);
  for (int list = 0; list < data->nfn_fields; list++) {
    const method_list &methods = data->fn_fieldlists[list];
    const char *name = methods.name != nullptr ? methods.name : "";
    // Each list holds the variants that share one method name.
    for (int j = 0; j < methods.length; j++) {
      check_quit();
      const method_variant &m = methods.variants[j];
      access wanted = m.is_protected ? access::is_protected
                      : m.is_private ? access::is_private
                                     : access::is_public;
      bool printed = false;
      print_label(wanted, current, level, stream, printed);
      print_spaces_paged_to(level + 4, stream);
      // voffset doubles as a kind marker: 1 means static, and values above 1 mean virtual, which
      // is written after the signature.
      if (m.voffset == 1)
        fputs_paged("static ", stream);
      const char *physname = m.physname != nullptr ? m.physname : "";
      // A missing result type differs from void. It is reported with the link name, and the break
      // moves on to the next method name.
      if (m.method_type == nullptr || type_target(m.method_type) == nullptr) {
        print_paged_to(stream, "<undefined type> %s;\n", physname);
        break;
      }
      type *result = type_target(m.method_type);
      // Constructors and destructors are recognised by the link name's prefix, which
      // pascal_print_method_args then skips.
      if (std::strncmp(physname, "__ct__", 6) == 0)
        fputs_paged("constructor ", stream);
      else if (std::strncmp(physname, "__dt__", 6) == 0)
        fputs_paged("destructor  ", stream);
      else
        fputs_paged(is_void(result) ? "procedure " : "function  ", stream);
      pascal_print_method_args(physname, name, stream);
      if (!is_void(result)) {
        fputs_paged(" : ", stream);
        // show is -1 so that a named result type prints as its name and an unnamed record is not
        // expanded inside the method line.
        print_type_via_language(result, "", stream, -1);
      }
      if (m.voffset > 1)
        fputs_paged("; virtual", stream);
      fputs_paged(";\n", stream);
    }
  }
}

// Prints a record, class or union from its tag to "end". The first nbases fields stand for base
// classes, so pascal_print_derivation handles those and the field loop starts after them.
void print_record(type *t, ui_file *stream, int show, int level)
{
  const char *tag = t->core->tagname;
  if (tag != nullptr) {
    fputs_paged(tag, stream);
    fputs_paged(" = ", stream);
  }
  if (type_code(t) == TYPE_CODE_UNION)
    fputs_paged("case <?> of ", stream);
  else
    fputs_paged(has_class_data(t) ? "class " : "record ", stream);
  mark_wrap_point("    ");
  // Below 0 an untagged body shrinks to {...}. At 0 a tagged record stops at its header, but an
  // untagged one is printed in full.
  if (show < 0) {
    if (tag == nullptr)
      fputs_paged("{...}", stream);
    return;
  }
  if (show == 0 && tag != nullptr)
    return;
  pascal_print_derivation(stream, t);
  fputs_paged("\n", stream);
  const int nbases = type_n_baseclasses(t);
  const int methods = has_class_data(t) ? type_cplus(t)->nfn_fields : 0;
  // Base classes are subtracted so that a class which only inherits still gets the "no data
  // fields" note. A stub type is reported as incomplete instead.
  if (type_nfields(t) - nbases <= 0 && methods <= 0) {
    print_spaces_paged_to(level + 4, stream);
    fputs_paged(type_stub(t) ? "<incomplete type>\n" : "<no data fields>\n", stream);
  }
  access current = access::none;
  bool label_printed = false;
  for (int i = nbases; i < type_nfields(t); i++) {
    check_quit();
    const type_field &field = type_field_at(t, i);
    const char *name = field.name != nullptr ? field.name : "";
    // The virtual table pointer is not a field the user declared, so it is left out. The marker
    // character is also checked, so that an ordinary field beginning with _vptr stays.
    if (std::strncmp(name, "_vptr", 5) == 0 && is_cxx_marker_char(name[5]))
      continue;
    if (has_class_data(t)) {
      access wanted = field_protected(t, i) ? access::is_protected
                      : field_private(t, i) ? access::is_private
                                            : access::is_public;
      print_label(wanted, current, level, stream, label_printed);
    }
    print_spaces_paged_to(level + 4, stream);
    const bool is_static = field.static_kind != field_not_static;
    if (is_static)
      fputs_paged("static ", stream);
    // Lowering show by one limits nesting: from show 1 a named record field prints as its name,
    // while an unnamed one is expanded, indented four columns further.
    pascal_print_declaration(field.field_type, name, stream, show - 1, level + 4);
    // A nonzero bitsize marks a packed field, and its width follows the type, as in "flag : byte :
    // 3". Static members skip this.
    if (!is_static && field.bitsize != 0)
      print_paged_to(stream, " : %d", static_cast<int>(field.bitsize));
    fputs_paged(";\n", stream);
  }
  print_methods(t, stream, level, current, label_printed);
  print_spaces_paged_to(level, stream);
  fputs_paged("end", stream);
}

}  // namespace

void pascal_print_declaration(type *t, const char *variable_name, ui_file *stream, int show,
                              int level)
{
  // Typedefs are removed only when expansion is wanted. At show 0 or below the alias's own name
  // must survive to be printed.
  if (show > 0 && t != nullptr)
    t = resolve_typedef(t);
  const char *name = variable_name != nullptr ? variable_name : "";
  const bool routine =
      t != nullptr && (type_code(t) == TYPE_CODE_FUNC || type_code(t) == TYPE_CODE_METHOD);
  // A routine puts its word before the name, as in "procedure run". Anything else puts the name
  // first, as in "a : array [0..9] of integer". An empty name drops the " : " too, which is how
  // parameter and element types are printed.
  if (routine) {
    pascal_type_print_varspec_prefix(t, stream, show, 0);
    fputs_paged(name, stream);
  } else {
    fputs_paged(name, stream);
    if (name[0] != '\0')
      fputs_paged(" : ", stream);
    pascal_type_print_varspec_prefix(t, stream, show, 0);
  }
  pascal_print_type_base(t, stream, show, level);
  // A "(" in the name means it already carries its parameters, so the suffix must not print them
  // again.
  pascal_type_print_varspec_suffix(t, stream, show, 0, std::strchr(name, '(') != nullptr);
}

// Writes what precedes the base type, following pointers in a loop. passed_a_ptr records that a
// pointer or reference was crossed, so an array or routine behind it opens a parenthesis that the
// suffix closes: "^(array [0..9] of integer)".
void pascal_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr)
{
  // The step limit ends the walk if the pointer chain loops back on itself.
  for (int steps = 0; t != nullptr && steps < 10000; steps++) {
    // A named type stops the walk because pascal_print_type_base will print that name. The suffix
    // makes the same test, which keeps the two passes matched.
    if (type_name(t) != nullptr && show <= 0)
      return;
    check_quit();
    switch (type_code(t)) {
    case TYPE_CODE_PTR:
      fputs_paged("^", stream);
      t = type_target(t);
      // From the target on, a name is enough, even if the outer type was to be expanded.
      show = 0;
      passed_a_ptr = 1;
      continue;
    case TYPE_CODE_ARRAY: {
      if (passed_a_ptr)
        fputs_paged("(", stream);
      fputs_paged("array ", stream);
      type *element = type_target(t);
      std::int64_t low = 0;
      std::int64_t high = 0;
      // Bounds are written only when the element has a size, the upper bound is known and the
      // index type yields limits. Otherwise the text is just "array of ".
      if (element != nullptr && element->length > 0 &&
          t->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED && type_nfields(t) > 0 &&
          discrete_bounds(type_field_at(t, 0).field_type, &low, &high) >= 0)
        print_paged_to(stream, "[%d..%d] ", static_cast<int>(low), static_cast<int>(high));
      fputs_paged("of ", stream);
      return;
    }
    case TYPE_CODE_FUNC:
      if (passed_a_ptr)
        fputs_paged("(", stream);
      fputs_paged(routine_word(t), stream);
      return;
    case TYPE_CODE_MEMBER: {
      if (passed_a_ptr)
        fputs_paged("(", stream);
      pascal_type_print_varspec_prefix(type_target(t), stream, 0, 0);
      fputs_paged(" ", stream);
      type *domain = type_domain_type(t);
      if (domain != nullptr && type_name(domain) != nullptr)
        fputs_paged(type_name(domain), stream);
      else if (domain != nullptr)
        pascal_print_type_base(domain, stream, 0, 0);
      fputs_paged("::", stream);
      return;
    }
    case TYPE_CODE_METHOD:
      if (passed_a_ptr)
        fputs_paged("(", stream);
      fputs_paged(routine_word(t), stream);
      // The class is named only behind a pointer, where no declared method name would tell which
      // class it belongs to.
      if (passed_a_ptr && type_domain_type(t) != nullptr) {
        fputs_paged(" ", stream);
        pascal_print_type_base(type_domain_type(t), stream, 0, 0);
        fputs_paged("::", stream);
      }
      return;
    case TYPE_CODE_REF:
      pascal_type_print_varspec_prefix(type_target(t), stream, 0, 1);
      fputs_paged("&", stream);
      return;
    default:
      if (type_code(t) > TYPE_CODE_TEMPLATE)
        report_error("type not handled in pascal_type_print_varspec_prefix()");
      return;
    }
  }
}

// Finishes what the prefix opened and adds parameters and results. A pointer to a function taking
// a char and returning integer becomes "^(function  )(char) : integer", with ")" and everything
// after it written here.
void pascal_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                      int demangled_args)
{
  for (int steps = 0; t != nullptr && steps < 10000; steps++) {
    if (type_name(t) != nullptr && show <= 0)
      return;
    check_quit();
    switch (type_code(t)) {
    case TYPE_CODE_ARRAY:
      if (passed_a_ptr)
        fputs_paged(")", stream);
      return;
    case TYPE_CODE_PTR:
    case TYPE_CODE_REF:
      t = type_target(t);
      show = 0;
      passed_a_ptr = 1;
      // Parameters found in the declared name belong to the outer type, not to a routine reached
      // through a pointer, so the flag is cleared.
      demangled_args = 0;
      continue;
    case TYPE_CODE_MEMBER:
      if (passed_a_ptr)
        fputs_paged(")", stream);
      t = type_target(t);
      show = 0;
      passed_a_ptr = 0;
      continue;
    case TYPE_CODE_FUNC:
    case TYPE_CODE_METHOD: {
      if (passed_a_ptr)
        fputs_paged(")", stream);
      if (type_code(t) == TYPE_CODE_METHOD)
        pascal_print_method_args("", "", stream);
      else if (!demangled_args)
        pascal_print_parameter_list(t, stream);
      type *result = type_target(t);
      // A missing result ends the text just as void does, so nothing follows the parameter list.
      if (result == nullptr || is_void(result))
        return;
      fputs_paged(" : ", stream);
      pascal_type_print_varspec_prefix(result, stream, 0, 0);
      pascal_print_type_base(result, stream, show, 0);
      // The result's prefix and base are already out. Looping with it as t adds its own suffix,
      // such as the closing parenthesis of a pointer to an array.
      t = result;
      show = 0;
      demangled_args = 0;
      continue;
    }
    default:
      if (type_code(t) > TYPE_CODE_TEMPLATE)
        report_error("type not handled in pascal_type_print_varspec_suffix()");
      return;
    }
  }
}

// A routine without parameters prints nothing, not an empty pair of parentheses. show is -1 for
// each parameter, so unnamed records appear as {...}.
void pascal_print_parameter_list(type *t, ui_file *stream)
{
  if (type_nfields(t) <= 0)
    return;
  fputs_paged("(", stream);
  for (int i = 0; i < type_nfields(t); i++) {
    if (i > 0) {
      fputs_paged(", ", stream);
      mark_wrap_point("    ");
    }
    pascal_print_declaration(type_field_at(t, i).field_type, "", stream, -1, 0);
  }
  fputs_paged(")", stream);
}

// Prints the method name, then the arguments spelled in the link name as length and text pairs:
// "3Foo3Bar" gives " (Foo, Bar)". An empty link name prints the method name alone.
void pascal_print_method_args(const char *physname, const char *method_name, ui_file *stream)
{
  if (std::strncmp(physname, "__ct__", 6) == 0 || std::strncmp(physname, "__dt__", 6) == 0)
    physname += 6;
  fputs_paged(method_name, stream);
  if (*physname == '\0')
    return;
  fputs_paged(" (", stream);
  const char *p = physname;
  const char *end = p + std::strlen(p);
  bool first = true;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    char *after = nullptr;
    unsigned long length = std::strtoul(p, &after, 0);
    // The loop test saw a digit, so strtoul consumes at least one character and each pass moves
    // forward.
    p = after;
    // A length past the end of the link name takes what is left, and the
    // list ends there.
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left == 0)
      break;
    if (length > left)
      length = left;
    if (!first)
      fputs_paged(", ", stream);
    first = false;
    // The piece is copied because it has no terminator of its own inside the link name.
    fputs_paged(std::string(p, length).c_str(), stream);
    p += length;
  }
  fputs_paged(")", stream);
}

// For bases A and virtual B this gives ": public A, public virtual B ". Protected bases are shown
// as private, and without bases nothing is printed.
void pascal_print_derivation(ui_file *stream, type *t)
{
  const int nbases = type_n_baseclasses(t);
  for (int i = 0; i < nbases; i++) {
    fputs_paged(i == 0 ? ": " : ", ", stream);
    print_paged_to(stream, "%s%s ",
                   field_private(t, i) || field_protected(t, i) ? "private" : "public",
                   field_virtual(t, i) ? " virtual" : "");
    const char *name = type_name(type_field_at(t, i).field_type);
    fputs_paged(name != nullptr ? name : "(null)", stream);
  }
  if (nbases > 0)
    fputs_paged(" ", stream);
}

void pascal_print_type_base(type *t, ui_file *stream, int show, int level)
{
  for (int steps = 0; steps < 10000; steps++) {
    check_quit();
    mark_wrap_point("    ");
    if (t == nullptr) {
      fputs_paged("<type unknown>", stream);
      return;
    }
    // An untyped pointer must be caught before the name and target steps; otherwise the walk would
    // go on to the target and print "void".
    if (type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr &&
        type_code(type_target(t)) == TYPE_CODE_VOID) {
      fputs_paged(type_name(t) != nullptr ? type_name(t) : "pointer", stream);
      return;
    }
    // This comes before typedefs are resolved, so the alias's name is printed rather than that of
    // the type behind it.
    if (show <= 0 && type_name(t) != nullptr) {
      fputs_paged(type_name(t), stream);
      return;
    }
    t = resolve_typedef(t);
    switch (type_code(t)) {
    case TYPE_CODE_UNDEF:
      fputs_paged("record <unknown>", stream);
      return;
    case TYPE_CODE_PTR:
    case TYPE_CODE_MEMBER:
    case TYPE_CODE_REF:
    case TYPE_CODE_TYPEDEF:
      // show is kept here, unlike in the prefix and suffix, so a pointer printed with show 1 still
      // expands the record it points to.
      t = type_target(t);
      continue;
    case TYPE_CODE_ARRAY:
      // The prefix wrote only "array ... of ", so the element is printed as a full nameless
      // declaration. That lets arrays of arrays nest.
      pascal_print_declaration(type_target(t), nullptr, stream, 0, 0);
      return;
    case TYPE_CODE_FUNC:
    case TYPE_CODE_METHOD:
      // The prefix already wrote the routine word and the suffix writes the rest, so the base has
      // nothing to add.
      return;
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      print_record(t, stream, show, level);
      return;
    case TYPE_CODE_ENUM:
      print_enum(t, stream, show);
      return;
    case TYPE_CODE_VOID:
      fputs_paged("void", stream);
      return;
    case TYPE_CODE_SET:
      fputs_paged("set of ", stream);
      // A set without an element field passes null, which ends up as "<type unknown>".
      pascal_print_declaration(type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr, "",
                               stream, show - 1, level);
      return;
    case TYPE_CODE_RANGE: {
      // The two bounds, held in the bitpos of fields 0 and 1, are printed as values of the target
      // type, so a range over char shows characters. Without a target they print as long.
      type *bounds = type_target(t) != nullptr ? type_target(t) : builtin_type_long;
      if (type_nfields(t) >= 2) {
        print_type_scalar(bounds, type_field_at(t, 0).bitpos, stream);
        fputs_paged("..", stream);
        print_type_scalar(bounds, type_field_at(t, 1).bitpos, stream);
      }
      return;
    }
    case TYPE_CODE_STRING:
      fputs_paged("String", stream);
      return;
    case TYPE_CODE_BITSTRING:
      fputs_paged("BitString", stream);
      return;
    case TYPE_CODE_ERROR:
      fputs_paged("<unknown type>", stream);
      return;
    default:
      if (type_name(t) != nullptr)
        fputs_paged(type_name(t), stream);
      else
        print_paged_to(stream, "<invalid unnamed pascal type code %d>",
                       static_cast<int>(type_code(t)));
      return;
    }
  }
}
