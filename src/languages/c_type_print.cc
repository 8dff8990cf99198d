// The C and C++ type printer.  A declaration prints in four pieces, as C
// declares it: the base type, the declarator's part before the name (stars,
// ampersands, opening brackets, class qualifiers), the name, and the part
// after it (array bounds, parameter lists, closing brackets).  Aggregates
// print their members, access labels, base classes and methods.

#include "languages/c_printers.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "support/demangle.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The names that demangle_name and type_env.method_physname hand to print_methods must be released
// with free, which unique_ptr's default delete would not do.
struct malloc_deleter {
  void operator()(char *p) const { std::free(p); }
};
using malloc_text = std::unique_ptr<char, malloc_deleter>;

// A type may hold null here or point at the shared default_cplus_stuff, and both count as no
// class. The helpers below ask this before they read through type_cplus(t).
bool is_cplus_class(const type *t)
{
  return type_cplus(t) != nullptr && type_cplus(t) != &default_cplus_stuff;
}

bool is_language_cplus()
{
  return current_language_id() == language_cplus;
}

// The declared kinds of a class.
constexpr int declared_class = 0;
constexpr int declared_union = 1;
constexpr int declared_struct = 2;
constexpr int declared_template = 3;

bool field_private(const type *t, int i)
{
  return is_cplus_class(t) && class_bit_set(type_cplus(t)->private_field_bits, i);
}
bool field_protected(const type *t, int i)
{
  return is_cplus_class(t) && class_bit_set(type_cplus(t)->protected_field_bits, i);
}
bool field_virtual(const type *t, int i)
{
  return is_cplus_class(t) && class_bit_set(type_cplus(t)->virtual_field_bits, i);
}

int method_list_count(const type *t)
{
  return is_cplus_class(t) ? type_cplus(t)->nfn_fields : 0;
}

const char *tag_name(const type *t)
{
  return t->core->tagname;
}

// Eight is the length of "{unnamed", so a longer tag with that beginning counts as none too. Null
// has to be tested first, because strncmp must not be given it.
bool is_unnamed(const char *tag)
{
  return tag == nullptr || std::strncmp(tag, "{unnamed", 8) == 0;
}

// The access a label stands for.
enum class access { none, is_public, is_protected, is_private };

// CURRENT belongs to the caller and lasts from the first field to the last method, so a run of
// members with equal access gets one label. Starting from none, the accesses private, private,
// public print "private:" before the first member and "public:" before the third. Labels stand two
// columns to the left of the members.
void print_label(access wanted, access &current, int level, ui_file *stream)
{
  if (wanted == current)
    return;
  current = wanted;
  print_spaces_paged_to(level + 2, stream);
  fputs_paged(wanted == access::is_protected ? "protected:\n"
              : wanted == access::is_private ? "private:\n"
                                             : "public:\n",
              stream);
}

// Protected wins when both flags are set; neither flag means public.
access access_of(bool is_private, bool is_protected)
{
  return is_protected ? access::is_protected : is_private ? access::is_private : access::is_public;
}

// Whether the members of T need access labels: a struct or union when any
// member is not public, a class when any member is not private.
bool needs_access_labels(const type *t)
{
  if (!is_cplus_class(t))
    return false;
  int kind = type_cplus(t)->declared_type;
  // Members of a class or template are private unless a label says otherwise, so there a single
  // protected or public member calls for labels. In a struct or union a single private or
  // protected member does.
  bool want_private = kind == declared_class || kind == declared_template;
  if (kind != declared_union && kind != declared_struct && !want_private)
    return false;
  // Base classes fill the front of the field list and show their access in the class header, so
  // the search starts behind them.
  for (int i = type_n_baseclasses(t); i < type_nfields(t); i++) {
    bool hidden = field_private(t, i) || field_protected(t, i);
    if (want_private ? !field_private(t, i) : hidden)
      return true;
  }
  for (int i = 0; i < method_list_count(t); i++) {
    const method_list &list = type_cplus(t)->fn_fieldlists[i];
    for (int j = 0; j < list.length; j++) {
      const method_variant &m = list.variants[j];
      bool hidden = m.is_private || m.is_protected;
      if (want_private ? !m.is_private : hidden)
        return true;
    }
  }
  return false;
}

bool skipped_field(const type *t, int i)
{
  const char *name = type_field_at(t, i).name;
  // A field without a name is kept, and the body prints it with an empty name.
  if (name == nullptr)
    return false;
  // Once the first five characters match, name[5] is at worst the terminating null, so reading it
  // stays inside the string.
  if (std::strncmp(name, "_vptr", 5) == 0 && is_cxx_marker_char(name[5]))
    return true;
  return class_has_vtable(const_cast<type *>(t)) && std::strncmp(name, "__vfp", 5) == 0;
}

// A public virtual base A and a private base B give ": public virtual A, private B ". The blank at
// the end parts the list from the "{" that print_aggregate_body adds; without bases nothing is
// printed.
void print_base_classes(ui_file *stream, type *t)
{
  int count = type_n_baseclasses(t);
  for (int i = 0; i < count; i++) {
    fputs_paged(i == 0 ? ": " : ", ", stream);
    const char *how = field_protected(t, i) ? "protected" : field_private(t, i) ? "private" : "public";
    print_paged_to(stream, "%s%s ", how, field_virtual(t, i) ? " virtual" : "");
    const char *name = type_name(type_field_at(t, i).field_type);
    fputs_paged(name != nullptr ? name : "(null)", stream);
  }
  if (count > 0)
    fputs_paged(" ", stream);
}

bool is_identifier_char(char c)
{
  // isalnum is undefined for negative values, which a plain char above 127 can have, hence the
  // cast.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// "operator" and blanks, then a type's name (not new or delete).
bool is_conversion_operator(const char *name)
{
  if (std::strncmp(name, "operator", 8) != 0)
    return false;
  const char *p = name + 8;
  // strchr also finds the null that ends its set, so the end of the name needs a test of its own;
  // without it, "operator" alone would pass as followed by a blank. "operator+" is turned away
  // here as well.
  if (!std::strchr(" \t\f\n\r", *p) || *p == '\0')
    return false;
  while (*p != '\0' && std::strchr(" \t\f\n\r", *p))
    p++;
  if (!is_identifier_char(*p) || std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  // The keyword must be a whole word: "operator new" is refused, while "operator newtype" is a
  // conversion to a type whose name merely begins that way.
  for (const char *word : {"new", "delete"}) {
    std::size_t length = std::strlen(word);
    if (std::strncmp(p, word, length) == 0 && !is_identifier_char(p[length]))
      return false;
  }
  return true;
}

// Writes a signature from the method's type, for names that did not demangle. Parameter 0 of a
// non-static method is the object itself and is left out, so the fields {A *, int} give "(int)".
void print_method_params(type *method_type, const char *prefix, const char *name, bool is_static,
                         ui_file *stream)
{
  print_symbol_name_to(stream, prefix, language_cplus, demangle_ansi);
  print_symbol_name_to(stream, name, language_cplus, demangle_ansi);
  fputs_paged("(", stream);
  int first = is_static ? 0 : 1;
  int count = method_type != nullptr ? type_nfields(method_type) : 0;
  bool varargs = method_type != nullptr && (type_flags(method_type) & TYPE_FLAG_VARARGS) != 0;
  if (count > first) {
    for (int i = first; i < count; i++) {
      if (i > first)
        fputs_paged(", ", stream);
      c_print_type_declaration(type_field_at(method_type, i).field_type, "", stream, 0, 0);
    }
    if (varargs)
      fputs_paged(", ...", stream);
  } else if (varargs) {
    fputs_paged("...", stream);
  } else if (is_language_cplus()) {
    // With nothing to list, C++ says "(void)" and other languages get "()".
    fputs_paged("void", stream);
  }
  fputs_paged(")", stream);
}

// The outer loop goes through the method names, the inner one through the overloads of a name.
// CURRENT arrives in the state the fields left it, so methods that continue the last field's
// access do not repeat its label.
void print_methods(type *t, ui_file *stream, int show, int level, access &current)
{
  const char *class_name = type_name(t);
  for (int i = 0; i < method_list_count(t); i++) {
    method_list &list = type_cplus(t)->fn_fieldlists[i];
    bool is_constructor = class_name != nullptr && list.name != nullptr &&
                          std::strcmp(list.name, class_name) == 0;
    for (int j = 0; j < list.length; j++) {
      method_variant &m = list.variants[j];
      // Tested ahead of the label, so a skipped method neither prints one nor changes CURRENT.
      if (m.is_artificial)
        continue;
      check_quit();
      print_label(access_of(m.is_private, m.is_protected), current, level, stream);
      print_spaces_paged_to(level + 4, stream);
      // voffset also serves as a marker: 1 stands for a static method, and a value above 1 for a
      // virtual one.
      if (m.voffset > 1)
        fputs_paged("virtual ", stream);
      else if (m.voffset == 1)
        fputs_paged("static ", stream);
      if (m.method_type == nullptr || type_target(m.method_type) == nullptr) {
        print_paged_to(stream, "<undefined type> %s;\n", m.physname ? m.physname : "");
        // Leaves the remaining overloads of this name too; the outer loop goes on with the next
        // name.
        break;
      }
      // Declared outside the block below because physname may point into its text until the end of
      // this round.
      malloc_text stub_name;
      const char *physname = m.physname != nullptr ? m.physname : "";
      if (m.is_stub) {
        // A stub's mangled name is built on demand from the class and the two indexes. When that
        // yields null, the stored name stays in use.
        stub_name.reset(type_env.method_physname(t, i, j));
        if (stub_name != nullptr)
          physname = stub_name.get();
      }
      const char *method_name = list.name != nullptr ? list.name : "";
      bool full_constructor = is_constructor_name(physname) || is_destructor_name(physname) ||
                              method_name[0] == '~';
      // Constructors, destructors and conversion operators are declared without a return type, so
      // the target type is printed for the other methods alone.
      if (!is_constructor && !full_constructor && !is_conversion_operator(method_name)) {
        c_print_type_declaration(type_target(m.method_type), "", stream, -1, 0);
        fputs_paged(" ", stream);
      }
      malloc_text demangled(demangle_name(physname, demangle_ansi | demangle_params));
      if (demangled == nullptr) {
        if (m.is_stub)
          print_paged_to(stream, "<badly mangled name '%s'>", physname);
        else
          print_method_params(m.method_type, "", method_name, m.voffset == 1, stream);
      } else {
        // The class is already known from the surrounding braces, so its qualifier goes, and so
        // does the demangler's marker, since "static " was printed above: "A::f(int) static"
        // becomes "f(int)". When the marker is absent, find gives npos and substr keeps the whole
        // text.
        std::string text = strip_qualifiers(demangled.get());
        std::string::size_type at = text.find(" static");
        fputs_paged(text.substr(0, at).c_str(), stream);
      }
      fputs_paged(";\n", stream);
    }
  }
  (void)show;
}

// The tag of an aggregate or enum; true when its members follow: when
// SHOW asks for them, or the type has no tag to stand for them.
bool print_tag_then_members(type *t, ui_file *stream, int show)
{
  const char *tag = tag_name(t);
  if (!is_unnamed(tag)) {
    fputs_paged(tag, stream);
    // The blank sets the tag off from the base list or the "{", one of which comes next when SHOW
    // is above 0.
    if (show > 0)
      fputs_paged(" ", stream);
  }
  mark_wrap_point("    ");
  // Below 0 no members are listed; a type with a null tag shows "{...}" in their place.
  if (show < 0) {
    if (tag == nullptr)
      fputs_paged("{...}", stream);
    return false;
  }
  // At 0 the tag stands for the type. With a null tag there is nothing to stand for it, so the
  // members follow even then.
  return show > 0 || tag == nullptr;
}

void print_aggregate_body(type *t, ui_file *stream, int show, int level)
{
  if (!print_tag_then_members(t, stream, show))
    return;

  print_base_classes(stream, t);
  fputs_paged("{\n", stream);
  // Both lists must be empty for this line; a class that has just methods does not get it. For a
  // stub the members are unknown, which is different from having none.
  if (type_nfields(t) == 0 && method_list_count(t) == 0) {
    print_spaces_paged_to(level + 4, stream);
    fputs_paged(type_stub(t) ? "<incomplete type>\n" : "<no data fields>\n", stream);
  }

  bool labels = needs_access_labels(t);
  // Starting at none makes the first labelled member print its label, whatever its access is.
  access current = access::none;
  // A class whose members are all private says so for none of them.
  if (!labels && is_cplus_class(t) &&
      (type_cplus(t)->declared_type == declared_class ||
       type_cplus(t)->declared_type == declared_template))
    current = access::is_private;
  for (int i = type_n_baseclasses(t); i < type_nfields(t); i++) {
    check_quit();
    if (skipped_field(t, i))
      continue;
    if (labels)
      print_label(access_of(field_private(t, i), field_protected(t, i)), current, level, stream);
    const type_field &field = type_field_at(t, i);
    print_spaces_paged_to(level + 4, stream);
    bool is_static = field.static_kind != field_not_static;
    if (is_static)
      fputs_paged("static ", stream);
    // SHOW drops by one for each nesting: at show 1 a member of a named type prints by that name,
    // while a struct with a null tag, now at 0, still lists its members. LEVEL + 4 puts the
    // closing brace of such a nested body under the start of its own member.
    c_print_type_declaration(field.field_type, field.name != nullptr ? field.name : "", stream,
                             show - 1, level + 4);
    // A nonzero bitsize marks a bit-field, printed as "flags : 3". Static members are not stored
    // in the object and get no width.
    if (!is_static && field.bitsize != 0)
      print_paged_to(stream, " : %d", static_cast<int>(field.bitsize));
    fputs_paged(";\n", stream);
  }

  // Artificial methods do not count, because print_methods prints nothing for them and the blank
  // line would then part the fields from nothing.
  bool any_method = false;
  for (int i = 0; i < method_list_count(t) && !any_method; i++) {
    const method_list &list = type_cplus(t)->fn_fieldlists[i];
    for (int j = 0; j < list.length; j++)
      any_method = any_method || !list.variants[j].is_artificial;
  }
  if (any_method && labels)
    fputs_paged("\n", stream);
  print_methods(t, stream, show, level, current);

  // An empty string padded to LEVEL columns makes the indentation. No newline follows, as the
  // declared name may come after the brace.
  print_paged_to(stream, "%*s}", level, "");
}

void print_enum(type *t, ui_file *stream, int show)
{
  c_type_print_qualifiers(t, stream, 0, 1);
  fputs_paged("enum ", stream);
  if (!print_tag_then_members(t, stream, show))
    return;
  fputs_paged("{", stream);
  // An enumerator's value is kept in bitpos and is written out just where it breaks the count. The
  // values 0, 1, 5, 6 print as "A, B, C = 5, D": at C the expected value is 2, so it is reset to
  // 5, and D then matches 6.
  std::int64_t expected = 0;
  for (int i = 0; i < type_nfields(t); i++) {
    check_quit();
    if (i > 0)
      fputs_paged(", ", stream);
    mark_wrap_point("    ");
    const type_field &field = type_field_at(t, i);
    fputs_paged(field.name != nullptr ? field.name : "", stream);
    if (field.bitpos != expected) {
      expected = field.bitpos;
      print_paged_to(stream, " = %d", field.bitpos);
    }
    expected++;
  }
  fputs_paged("}", stream);
}

void print_function_params(type *t, ui_file *stream)
{
  fputs_paged("(", stream);
  int count = type_nfields(t);
  // In C an empty list without a prototype leaves the parameters unsaid, so it stays "()"; a
  // prototype, or C++, makes it "(void)".
  if (count == 0 && ((type_flags(t) & TYPE_FLAG_PROTOTYPED) != 0 || is_language_cplus())) {
    fputs_paged("void", stream);
  } else {
    for (int i = 0; i < count; i++) {
      if (i > 0) {
        fputs_paged(", ", stream);
        mark_wrap_point("    ");
      }
      // SHOW of -1 keeps a parameter of an untagged struct type down to "{...}" instead of listing
      // its members here.
      c_print_type_declaration(type_field_at(t, i).field_type, "", stream, -1, 0);
    }
  }
  fputs_paged(")", stream);
}

// Argument 0 is the object the method is called on and stays out: {A *, int, char} lists int and
// char.
void print_method_pointer_args(type *method_type, ui_file *stream)
{
  fputs_paged("(", stream);
  int count = type_nfields(method_type);
  if (count > 1) {
    for (int i = 1; i < count; i++) {
      c_print_type_declaration(type_field_at(method_type, i).field_type, "", stream, -1, 0);
      if (i + 1 < count) {
        fputs_paged(",", stream);
        mark_wrap_point(" ");
      }
    }
  } else if ((type_flags(method_type) & TYPE_FLAG_VARARGS) != 0) {
    fputs_paged("...", stream);
  } else if (is_language_cplus()) {
    fputs_paged("void", stream);
  }
  fputs_paged(")", stream);
}

}  // namespace

// A const pointer asks for the leading blank and gives "* const"; a base type asks for the
// trailing one and gives "const int". Without a qualifier no blank is printed, whichever was asked
// for. A reference cannot be made to refer elsewhere, so its const is not shown.
void c_type_print_qualifiers(type *t, ui_file *stream, int need_pre_space, int need_post_space)
{
  bool printed = false;
  if (type_const(t) && type_code(t) != TYPE_CODE_REF) {
    if (need_pre_space)
      fputs_paged(" ", stream);
    fputs_paged("const", stream);
    printed = true;
  }
  if (type_volatile(t)) {
    if (printed || need_pre_space)
      fputs_paged(" ", stream);
    fputs_paged("volatile", stream);
    printed = true;
  }
  if (const char *space = address_space_flags_to_name(t->instance_flags)) {
    if (printed || need_pre_space)
      fputs_paged(" ", stream);
    print_paged_to(stream, "@%s", space);
    printed = true;
  }
  if (printed && need_post_space)
    fputs_paged(" ", stream);
}

// Goes to the target before printing its own sign, so the outermost star ends up next to the name.
// For a pointer x to an array of three ints, the pointer calls the array with PASSED_A_PTR set,
// which prints "(", and then adds "*". The suffix printer supplies ")" and "[3]", giving "int
// (*x)[3]".
void c_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int need_post_space)
{
  // A type printed by its name has its stars and brackets inside that name, so none are added. The
  // circular test keeps the recursion from running without end. The suffix printer begins with the
  // same test.
  if (t == nullptr || (type_name(t) != nullptr && show <= 0) || target_chain_is_circular(t))
    return;
  check_quit();
  type *target = type_target(t);
  switch (type_code(t)) {
  case TYPE_CODE_PTR:
    c_type_print_varspec_prefix(target, stream, show, 1, 1);
    fputs_paged("*", stream);
    c_type_print_qualifiers(t, stream, 1, need_post_space);
    break;
  case TYPE_CODE_REF:
    c_type_print_varspec_prefix(target, stream, 0, 1, 0);
    fputs_paged("&", stream);
    c_type_print_qualifiers(t, stream, 1, need_post_space);
    break;
  // A pointer x to an int member of class A comes out as "int ( A::*x)": this case prints the
  // bracket, the blank and "A::", and the pointer that called it adds the star.
  case TYPE_CODE_MEMBER: {
    if (passed_a_ptr)
      fputs_paged("(", stream);
    c_type_print_varspec_prefix(target, stream, 0, 0, 0);
    fputs_paged(" ", stream);
    type *domain = type_domain_type(t);
    const char *name = domain != nullptr ? type_name(domain) : nullptr;
    if (name != nullptr)
      fputs_paged(name, stream);
    else
      c_type_print_base_type(domain, stream, 0, passed_a_ptr);
    fputs_paged("::", stream);
    break;
  }
  case TYPE_CODE_METHOD:
    if (passed_a_ptr)
      fputs_paged("(", stream);
    c_type_print_varspec_prefix(target, stream, 0, 0, 0);
    // The class is part of the text just when a pointer to the method is declared. The suffix
    // printer ties the argument list to the same flag.
    if (passed_a_ptr) {
      fputs_paged(" ", stream);
      c_type_print_base_type(type_domain_type(t), stream, 0, passed_a_ptr);
      fputs_paged("::", stream);
    }
    break;
  case TYPE_CODE_FUNC:
  case TYPE_CODE_ARRAY:
    // The stars of a return or element type belong ahead of the bracket: a pointer f to a function
    // returning char * begins "char *(*f)".
    c_type_print_varspec_prefix(target, stream, 0, 0, 0);
    if (passed_a_ptr)
      fputs_paged("(", stream);
    break;
  case TYPE_CODE_TYPEDEF:
    c_type_print_varspec_prefix(target, stream, 0, 0, 0);
    break;
  default:
    // Kinds up to TYPE_CODE_TEMPLATE without a case of their own, such as structures, add nothing
    // to a declarator. A higher code is an error.
    if (type_code(t) > TYPE_CODE_TEMPLATE)
      report_error("type not handled in c_type_print_varspec_prefix()");
    break;
  }
}

// Works from the outside in, the reverse of the prefix printer: a type prints its own closing
// part, then calls for its target. For int x[2][3] with 4-byte ints, the outer array prints "[2]"
// from 24 / 12 and the inner one "[3]" from 12 / 4.
void c_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int demangled_args)
{
  if (t == nullptr || (type_name(t) != nullptr && show <= 0) || target_chain_is_circular(t))
    return;
  check_quit();
  type *target = type_target(t);
  switch (type_code(t)) {
  case TYPE_CODE_ARRAY:
    if (passed_a_ptr)
      fputs_paged(")", stream);
    fputs_paged("[", stream);
    // The bound is worked out from the two lengths. A target of length 0 would divide by zero, and
    // an undetermined upper bound has no count to show; both leave "[]".
    if (target != nullptr && target->length > 0 &&
        t->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED)
      print_paged_to(stream, "%d", static_cast<int>(t->length / target->length));
    fputs_paged("]", stream);
    c_type_print_varspec_suffix(target, stream, 0, 0, 0);
    break;
  case TYPE_CODE_MEMBER:
    if (passed_a_ptr)
      fputs_paged(")", stream);
    c_type_print_varspec_suffix(target, stream, 0, 0, 0);
    break;
  case TYPE_CODE_METHOD:
    if (passed_a_ptr)
      fputs_paged(")", stream);
    c_type_print_varspec_suffix(target, stream, 0, 0, 0);
    if (passed_a_ptr)
      print_method_pointer_args(t, stream);
    break;
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    // Passing 1 makes a function or array target close the bracket that the prefix printer opened
    // for it.
    c_type_print_varspec_suffix(target, stream, 0, 1, 0);
    break;
  case TYPE_CODE_FUNC:
    if (passed_a_ptr)
      fputs_paged(")", stream);
    // Calls for targets pass 0 for this flag, so it suppresses the list of the outermost function
    // alone; a returned function pointer still gets its parameters.
    if (!demangled_args)
      print_function_params(t, stream);
    c_type_print_varspec_suffix(target, stream, 0, passed_a_ptr, 0);
    break;
  case TYPE_CODE_TYPEDEF:
    c_type_print_varspec_suffix(target, stream, 0, passed_a_ptr, 0);
    break;
  default:
    if (type_code(t) > TYPE_CODE_TEMPLATE)
      report_error("type not handled in c_type_print_varspec_suffix()");
    break;
  }
}

// Follows the targets down to the type that a declaration starts with, such as int for an array of
// pointers to int. What it passes on the way is left to the prefix and suffix printers.
void c_type_print_base_type(type *t, ui_file *stream, int show, int level)
{
  check_quit();
  mark_wrap_point("    ");
  if (t == nullptr) {
    fputs_paged("<type unknown>", stream);
    return;
  }
  // Tested ahead of the circular check, so a named type that leads back to itself can still print
  // its name.
  if (show <= 0 && type_name(t) != nullptr) {
    c_type_print_qualifiers(t, stream, 0, 1);
    fputs_paged(type_name(t), stream);
    return;
  }
  // A type that leads back to itself has no declaration to print: it
  // prints as what it is, an unknown type, and its declarator is left out.
  if (target_chain_is_circular(t)) {
    fputs_paged("<unknown type>", stream);
    return;
  }
  t = resolve_typedef(t);
  switch (type_code(t)) {
  case TYPE_CODE_TYPEDEF:
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_PTR:
  case TYPE_CODE_MEMBER:
  case TYPE_CODE_REF:
  case TYPE_CODE_FUNC:
  case TYPE_CODE_METHOD:
    c_type_print_base_type(type_target(t), stream, show, level);
    break;
  case TYPE_CODE_STRUCT:
    c_type_print_qualifiers(t, stream, 0, 1);
    // Without C++ information the keyword is "struct"; with it the declared kind decides, and a
    // declared template shares "class".
    if (!is_cplus_class(t))
      fputs_paged("struct ", stream);
    else if (type_cplus(t)->declared_type == declared_union)
      fputs_paged("union ", stream);
    else if (type_cplus(t)->declared_type == declared_struct)
      fputs_paged("struct ", stream);
    else
      fputs_paged("class ", stream);
    print_aggregate_body(t, stream, show, level);
    break;
  case TYPE_CODE_UNION:
    c_type_print_qualifiers(t, stream, 0, 1);
    fputs_paged("union ", stream);
    print_aggregate_body(t, stream, show, level);
    break;
  case TYPE_CODE_ENUM:
    print_enum(t, stream, show);
    break;
  case TYPE_CODE_VOID:
    fputs_paged("void", stream);
    break;
  case TYPE_CODE_UNDEF:
    fputs_paged("struct <unknown>", stream);
    break;
  case TYPE_CODE_ERROR:
    fputs_paged("<unknown type>", stream);
    break;
  case TYPE_CODE_RANGE:
    fputs_paged("<range type>", stream);
    break;
  case TYPE_CODE_TEMPLATE:
    c_type_print_qualifiers(t, stream, 0, 1);
    fputs_paged("template <", stream);
    fputs_paged("> class ", stream);
    print_aggregate_body(t, stream, show, level);
    break;
  default:
    // Named scalar types come here when SHOW is above 0, since the early return for names was then
    // passed by: int at show 1 prints its name at this point.
    if (type_name(t) != nullptr) {
      c_type_print_qualifiers(t, stream, 0, 1);
      fputs_paged(type_name(t), stream);
    } else {
      print_paged_to(stream, "<invalid type code %d>", static_cast<int>(type_code(t)));
    }
    break;
  }
}

void c_print_type_declaration(type *t, const char *varstring, ui_file *stream, int show,
                              int level)
{
  // Resolving up front gives the base, prefix and suffix printers the same type to work on.
  if (show > 0 && t != nullptr)
    t = resolve_typedef(t);
  c_type_print_base_type(t, stream, show, level);
  bool has_name = varstring != nullptr && *varstring != '\0';
  if (t != nullptr) {
    type_kind code = type_code(t);
    bool declarator = !target_chain_is_circular(t) &&
                      (code == TYPE_CODE_PTR || code == TYPE_CODE_FUNC ||
                       code == TYPE_CODE_METHOD || code == TYPE_CODE_ARRAY ||
                       code == TYPE_CODE_MEMBER || code == TYPE_CODE_REF);
    // Without a name the blank is needed just before a declarator: a pointer to int gives "int *",
    // a plain int gives "int" with nothing after it. At SHOW 0 a pointer type with a name of its
    // own has no declarator to set off.
    if (has_name || ((show > 0 || type_name(t) == nullptr) && declarator))
      fputs_paged(" ", stream);
  }
  // The presence of a name is passed as need_post_space, so that a const pointer prints "* const
  // p" with the last blank in place.
  c_type_print_varspec_prefix(t, stream, show, 0, has_name);
  // A null VARSTRING ends the text after the prefix. An empty one still gets the suffix, which a
  // bare type such as "int [3]" needs.
  if (varstring != nullptr) {
    fputs_paged(varstring, stream);
    // A demangled name already carries its parameter list.
    c_type_print_varspec_suffix(t, stream, show, 0, std::strchr(varstring, '(') != nullptr);
  }
}

// Remembers the place after the latest "::" at depth 0. In "A::B<C::D>::f(E::F)" the ones inside
// the angle and round brackets are passed over, and the result is "f(E::F)". The result points
// into TEXT and lives as long as it does.
const char *strip_qualifiers(const char *text)
{
  const char *last = nullptr;
  int depth = 0;
  char quote = '\0';
  for (const char *p = text; *p != '\0'; p++) {
    if (quote != '\0') {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // literal. A backslash at the very end skips nothing, which keeps p from stepping past the
      // null.
      if (*p == '\\' && p[1] != '\0')
        p++;
      else if (*p == quote)
        quote = '\0';
      continue;
    }
    switch (*p) {
    case '"':
    case '\'':
      quote = *p;
      break;
    case '(':
    case '<':
    case '[':
      depth++;
      break;
    case ')':
    case '>':
    case ']':
      // A closing bracket without a partner, as in "operator->", must not take the depth below 0,
      // or a later "::" would be missed.
      if (depth > 0)
        depth--;
      break;
    case ':':
      if (depth == 0 && p[1] == ':') {
        last = p + 2;
        p++;
      }
      break;
    default:
      break;
    }
  }
  return last != nullptr ? last : text;
}
