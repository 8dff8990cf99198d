// Types in Java notation: references as their class, descriptors such as
// "[I" as "int[]", and classes with their modifiers, superclass and
// interfaces, fields and methods; other types as C prints them.

#include "languages/c_printers.h"
#include "languages/java.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "support/demangle.h"
#include "values/cxx_abi.h"
#include "values/types.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints types in Java notation, with C's printers for whatever is not a class.
// java_print_type_with_name is the entry point for a type with an optional variable name;
// java_print_type_core strips references and typedefs and prints the type proper. For a class
// shown in full, the body lists superclass and interfaces, then fields, then methods. Fields go
// back through java_print_type_with_name with SHOW reduced by one, which is what ends the nesting.
// The base classes take up the first field slots of a type, so the data fields are counted from
// there.
void print_class_derivation(ui_file *stream, type *t)
{
  const int bases = type_n_baseclasses(t);
  // Equal to neither kind, so the first base always gets its keyword. One superclass and two
  // interfaces come out as "extends A implements B, C ".
  int previous_kind = -1;
  for (int i = 0; i < bases; i++) {
    cplus_stuff *cplus = type_cplus(t);
    const int interface = cplus != nullptr && class_bit_set(cplus->virtual_field_bits, i) ? 1 : 0;
    // The blank after the class name stands before the first keyword.
    if (interface == previous_kind)
      fputs_paged(", ", stream);
    else
      fputs_paged(interface ? (i == 0 ? "implements " : " implements ")
                            : (i == 0 ? "extends " : " extends "),
                  stream);
    previous_kind = interface;
    type *base = type_field_at(t, i).field_type;
    const char *name = base != nullptr ? type_name(base) : nullptr;
    print_paged_to(stream, "%s", name != nullptr ? name : "(null)");
  }
  // Separates the last base from the brace that print_class_body writes next.
  if (bases > 0)
    fputs_paged(" ", stream);
}

// Either bit vector may be null, meaning no field is marked in it. Without class details nothing
// is claimed, and a field marked in neither vector is public.
const char *access_of(cplus_stuff *cplus, int field)
{
  if (cplus == nullptr)
    return "";
  if (cplus->protected_field_bits != nullptr && class_bit_set(cplus->protected_field_bits, field))
    return "protected ";
  if (cplus->private_field_bits != nullptr && class_bit_set(cplus->private_field_bits, field))
    return "private ";
  return "public ";
}

// Decides whether print_methods leaves out the return type. For class java.lang.String the names
// "String" and "java.lang.String" both count. If the name does not settle it, the link name is
// asked, and destructors pass as well.
bool is_constructor(type *t, const char *method_name, const char *link_name)
{
  const char *class_name = type_name(t);
  if (class_name != nullptr) {
    const char *dot = std::strrchr(class_name, '.');
    const char *own = dot != nullptr ? dot + 1 : class_name;
    // The constructors of a class read from the program's class objects
    // are listed under the name from the class name's last dot on.
    if (std::strcmp(method_name, own) == 0 || std::strcmp(method_name, class_name) == 0 ||
        (dot != nullptr && std::strcmp(method_name, dot) == 0))
      return true;
  }
  return link_name != nullptr && (is_constructor_name(link_name) || is_destructor_name(link_name));
}

void print_methods(type *t, ui_file *stream, int level)
{
  cplus_stuff *cplus = type_cplus(t);
  if (cplus == nullptr || cplus->nfn_fields == 0)
    return;
  fputs_paged("\n", stream);
  for (int list = 0; list < cplus->nfn_fields; list++) {
    const method_list &methods = cplus->fn_fieldlists[list];
    for (int k = 0; k < methods.length; k++) {
      check_quit();
      const method_variant &method = methods.variants[k];
      print_spaces_paged_to(level + 4, stream);
      fputs_paged(method.is_protected ? "protected " : method.is_private ? "private " : "public ",
                  stream);
      // A voffset of 1 marks a static method.
      if (method.voffset == 1)
        fputs_paged("static ", stream);
      const char *link_name = method.physname != nullptr ? method.physname : "";
      type *return_type = method.method_type != nullptr ? type_target(method.method_type) : nullptr;
      if (return_type == nullptr) {
        print_paged_to(stream, "<undefined type> %s;\n", link_name);
        // Gives up only the remaining variants of this list; the outer loop goes on with the next
        // one.
        break;
      }
      if (!is_constructor(t, methods.name != nullptr ? methods.name : "", link_name)) {
        print_type_via_language(return_type, "", stream, -1);
        fputs_paged(" ", stream);
      }
      char *demangled = demangle_name(link_name, demangle_params | demangle_ansi | demangle_java);
      const char *text = demangled != nullptr ? demangled : link_name;
      // A method without a link name (as class objects give them) goes
      // by its list's name.
      if (*text == '\0' && methods.name != nullptr)
        text = methods.name;
      // Only dots before the parenthesis are cut at, since parameter types have dots too:
      // "java.lang.String.indexOf(java.lang.String)" is printed as "indexOf(java.lang.String)".
      const char *paren = std::strchr(text, '(');
      const char *start = text;
      for (const char *p = text; *p != '\0' && (paren == nullptr || p < paren); p++)
        if (*p == '.')
          start = p + 1;
      print_paged_to(stream, "%s;\n", start);
      // Must follow the printing, because text and start may point into this buffer. It may be
      // null, which free accepts.
      std::free(demangled);
    }
  }
}

void print_class_body(type *t, ui_file *stream, int show, int level)
{
  print_class_derivation(stream, t);
  fputs_paged("{\n", stream);
  cplus_stuff *cplus = type_cplus(t);
  const int bases = type_n_baseclasses(t);
  // Nothing beyond the base classes and no methods: a stub is reported as incomplete, a complete
  // type as having no fields.
  if (type_nfields(t) <= bases && (cplus == nullptr || cplus->nfn_fields == 0)) {
    print_spaces_paged_to(level + 4, stream);
    fputs_paged(type_stub(t) ? "<incomplete type>\n" : "<no data fields>\n", stream);
  }
  for (int i = bases; i < type_nfields(t); i++) {
    const type_field &field = type_field_at(t, i);
    const char *name = field.name != nullptr ? field.name : "";
    // name[5] is read only after five characters have matched, so the test stays within the
    // string.
    if ((std::strncmp(name, "_vptr", 5) == 0 && is_cxx_marker_char(name[5])) ||
        std::strncmp(name, "class", 5) == 0)
      continue;
    print_spaces_paged_to(level + 4, stream);
    fputs_paged(access_of(cplus, i), stream);
    if (field.static_kind != 0)
      fputs_paged("static ", stream);
    // With SHOW at 1 the field's type is printed at 0, where a named class appears by name only.
    java_print_type_with_name(field.field_type, name, stream, show - 1, level + 4);
    fputs_paged(";\n", stream);
  }
  print_methods(t, stream, level);
  print_spaces_paged_to(level, stream);
  fputs_paged("}", stream);
}

}  // namespace

// A SHOW of 0 or less prints a named type by its name alone, and a positive one opens up a class.
// LEVEL is the indentation of the closing brace, and members stand 4 further in.
void java_print_type_core(type *t, ui_file *stream, int show, int level)
{
  for (;;) {
    check_quit();
    mark_wrap_point("    ");
    if (t == nullptr) {
      fputs_paged("<type unknown>", stream);
      return;
    }
    // Checked before the typedef is resolved, so a typedef appears under its own name and not as
    // what it stands for.
    if (show <= 0 && type_name(t) != nullptr) {
      fputs_paged(type_name(t), stream);
      return;
    }
    t = resolve_typedef(t);
    if (type_code(t) != TYPE_CODE_PTR)
      break;
    // Java does not write references as pointers, so the pointer is dropped and the loop looks at
    // its target. A null target is caught at the top of the next round.
    t = type_target(t);
  }
  if (type_code(t) != TYPE_CODE_STRUCT) {
    c_type_print_base_type(t, stream, show, level);
    return;
  }
  const char *name = type_name(t);
  if (name != nullptr && name[0] == '[') {
    char *demangled = java_demangle_type_descriptor(name);
    fputs_paged(demangled, stream);
    // The text came from malloc and is released here once printed.
    std::free(demangled);
    return;
  }
  if (show >= 0)
    fputs_paged("class ", stream);
  if (name != nullptr) {
    fputs_paged(name, stream);
    if (show > 0)
      fputs_paged(" ", stream);
  }
  mark_wrap_point("    ");
  // Below 0 the body is never opened, and a class without a name is reduced to "{...}". At 0 a
  // nameless class still gets its body, as there is no name to show instead.
  if (show < 0) {
    if (name == nullptr)
      fputs_paged("{...}", stream);
  } else if (show > 0 || name == nullptr) {
    print_class_body(t, stream, show, level);
  }
}

void java_print_type_with_name(type *t, const char *variable_name, ui_file *stream, int show,
                               int level)
{
  java_print_type_core(t, stream, show, level);
  const bool has_name = variable_name != nullptr && *variable_name != '\0';
  if (has_name) {
    fputs_paged(" ", stream);
    fputs_paged(variable_name, stream);
  }
  // A name with a '(' already shows its arguments, and the flag passes this on to C's suffix
  // printer.
  const bool demangled_args = has_name && std::strchr(variable_name, '(') != nullptr;
  c_type_print_varspec_suffix(t, stream, show, 0, demangled_args ? 1 : 0);
}
