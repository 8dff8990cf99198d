// Types found by name: through the symbol tables (typedefs, tags,
// templates), the current language's built-in types, and the members of
// classes and their bases; with the class queries that walk base classes.
// Damaged debugging information can make a class its own base, so every
// walk over bases stops at a class it has already visited.

#include "values/types.h"

#include "core/errors.h"
#include "core/names.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/execution_control.h"
#include "values/symbol_classes.h"
#include "values/cxx_abi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Classes already visited by one walk over base classes.
using visited_classes = std::vector<const type_core *>;

// Tests and records in one step, so asking twice about the same class gives a different answer.
// The core is compared, not the type record, so variants of a class that share a core count as one
// class.
bool first_visit(visited_classes &seen, const type *t)
{
  for (const type_core *core : seen)
    if (core == t->core)
      return false;
  seen.push_back(t->core);
  return true;
}

// Shared body of the struct, union and enum lookups. Both message texts are formats that take the
// name as their one argument. The symbol's address class is received but plays no part, since the
// type's code decides.
type *find_tag_of_kind(const char *name, const block *scope, type_kind code, const char *missing,
                       const char *wrong_kind)
{
  type *found = nullptr;
  int address_class = 0;
  if (!type_env.symbol_type(name, scope, struct_namespace, &found, &address_class))
    report_error(missing, name);
  if (found == nullptr || type_code(found) != code)
    report_error(wrong_kind, name);
  return found;
}

// Prints "Type ", T and the rest of a message to the error stream before
// the error itself, with the terminal the debugger's again.
void print_type_message_start(type *t)
{
  execution_control.target_terminal_ours();
  // Pending normal output is flushed first, so that it appears before the message on the error
  // stream.
  stream_flush(out_stream);
  fputs_paged("Type ", err_stream);
  type_env.print_type_for_message(t);
}

// Searches the class's own members from last to first, then its bases from last to first, each in
// full depth. With two bases and five fields, indexes 4, 3 and 2 are compared by name, then bases
// 1 and 0 are entered. Null means no match, or a class this walk has already visited.
type *member_type_in(type *t, const char *name, visited_classes &seen)
{
  if (!first_visit(seen, t))
    return nullptr;
  int bases = type_n_baseclasses(t);
  for (int i = type_nfields(t) - 1; i >= bases; i--) {
    const char *field_name = type_field_at(t, i).name;
    // Zero means that the names match, as with strcmp.
    if (field_name != nullptr && names_match_ignoring_spaces(field_name, name) == 0)
      return type_field_at(t, i).field_type;
  }
  for (int i = bases - 1; i >= 0; i--) {
    type *base = resolve_typedef(type_field_at(t, i).field_type);
    if (base == nullptr ||
        (type_code(base) != TYPE_CODE_STRUCT && type_code(base) != TYPE_CODE_UNION))
      continue;
    if (type *found = member_type_in(base, name, seen))
      return found;
  }
  return nullptr;
}

// A negative vptr_fieldno means not yet known. Bases are filled in first, and the first one in
// declaration order with a known number passes on its number and vptr_basetype. Results are stored
// in the cores, so a later call on the same class returns at once.
void fill_in_vptr(type *t, visited_classes &seen)
{
  if (t->core->vptr_fieldno >= 0 || !first_visit(seen, t))
    return;
  for (int i = 0; i < type_n_baseclasses(t); i++) {
    type *base = resolve_typedef(type_field_at(t, i).field_type);
    fill_in_vptr(base, seen);
    if (base->core->vptr_fieldno >= 0) {
      t->core->vptr_fieldno = base->core->vptr_fieldno;
      t->core->vptr_basetype = base->core->vptr_basetype;
      return;
    }
  }
}

}  // namespace

// The tag wins over the name; the result is null when the type has neither.
const char *type_tag_or_name(const type *t)
{
  return t->core->tagname != nullptr ? t->core->tagname : t->core->name;
}

// The table is a null-terminated list of addresses of type variables, so each lookup reads the
// variables' current values. A variable that is still null is skipped and does not end the search.
type *find_language_primitive_type(const char *name)
{
  type **const *variables = type_env.primitive_types();
  if (variables == nullptr)
    return nullptr;
  for (; *variables != nullptr; variables++) {
    type *candidate = **variables;
    if (candidate != nullptr && type_name(candidate) != nullptr &&
        std::strcmp(type_name(candidate), name) == 0)
      return candidate;
  }
  return nullptr;
}

// Typedefs from the symbol tables come first, then the language's own types. With no_error set, a
// failed search returns null instead of raising the error.
type *find_type_by_name(const char *name, const block *scope, int no_error)
{
  type *found = nullptr;
  int address_class = 0;
  // A symbol of another class, such as a variable with the same name, does not count as a type,
  // and the search goes on to the language's types.
  if (type_env.symbol_type(name, scope, var_namespace, &found, &address_class) &&
      address_class == loc_typedef)
    return found;
  found = find_language_primitive_type(name);
  if (found != nullptr || no_error)
    return found;
  report_error("No type named %s.", name);
}

type *find_unsigned_type_by_name(const char *name)
{
  return find_type_by_name(("unsigned " + std::string(name)).c_str(), nullptr, 0);
}

// The first search is quiet: for "int" it tries "signed int", and only a failure of the plain
// "int" after it raises an error.
type *find_signed_type_by_name(const char *name)
{
  if (type *found = find_type_by_name(("signed " + std::string(name)).c_str(), nullptr, 1))
    return found;
  return find_type_by_name(name, nullptr, 0);
}

type *find_struct_type(const char *name, const block *scope)
{
  return find_tag_of_kind(name, scope, TYPE_CODE_STRUCT, "No struct type named %s.",
                          "This context has class, union or enum %s, not a struct.");
}

type *find_union_type(const char *name, const block *scope)
{
  return find_tag_of_kind(name, scope, TYPE_CODE_UNION, "No union type named %s.",
                          "This context has class, struct or enum %s, not a union.");
}

type *find_enum_type(const char *name, const block *scope)
{
  return find_tag_of_kind(name, scope, TYPE_CODE_ENUM, "No enum type named %s.",
                          "This context has class, struct or union %s, not an enum.");
}

// The instance is looked up by its full name, which must match the symbol's spelling, including
// the space before the bracket: "List" with "int" becomes "List<int >". Error messages give only
// the template's name.
type *find_template_type(const char *name, type *argument_type, const block *scope)
{
  const char *argument_name = type_name(argument_type) != nullptr ? type_name(argument_type) : "";
  std::string full = std::string(name) + "<" + argument_name + " >";
  type *found = nullptr;
  int address_class = 0;
  if (!type_env.symbol_type(full.c_str(), scope, var_namespace, &found, &address_class))
    report_error("No template type named %s.", name);
  if (found == nullptr || type_code(found) != TYPE_CODE_STRUCT)
    report_error("This context has class, union or enum %s, not a struct.", name);
  return found;
}

// Strips typedefs, pointers and references at any depth before searching, so a pointer to a
// pointer to a class works like the class.
type *member_type_by_name(type *t, const char *name, int no_error)
{
  t = resolve_typedef(t);
  // A pointer to itself, from damaged information, ends the steps.
  std::vector<const type *> stepped;
  while ((type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF) &&
         type_target(t) != nullptr &&
         std::find(stepped.begin(), stepped.end(), t) == stepped.end()) {
    stepped.push_back(t);
    t = resolve_typedef(type_target(t));
  }
  // Also reached by a pointer without a target or one that loops, as the steps above stop while
  // the type is still a pointer.
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION) {
    print_type_message_start(t);
    report_error(" is not a structure or union type.");
  }
  visited_classes seen;
  if (type *found = member_type_in(t, name, seen))
    return found;
  if (no_error)
    return nullptr;
  print_type_message_start(t);
  fputs_paged(" has no component named ", err_stream);
  fputs_paged(name, err_stream);
  // The sentence is already on the error stream, so the error itself adds only the full stop.
  report_error(".");
}

// Leaves the class unchanged when neither it nor a base has a known number.
void fill_in_vptr_field_number(type *t)
{
  visited_classes seen;
  fill_in_vptr(t, seen);
}

// Returns 1 with the position of the first destructor found, as a list index and a variant index
// within that list. On 0 both outputs are left untouched, so callers must test the result first.
int find_destructor_method(type *class_type, int *list_index, int *variant_index)
{
  cplus_stuff *data = type_cplus(class_type);
  if (data == nullptr)
    return 0;
  for (int list = 0; list < data->nfn_fields; list++) {
    const method_list &methods = data->fn_fieldlists[list];
    for (int variant = 0; variant < methods.length; variant++) {
      const char *physname = methods.variants[variant].physname;
      if (physname != nullptr && is_destructor_name(physname)) {
        *list_index = list;
        *variant_index = variant;
        return 1;
      }
    }
  }
  return 0;
}
