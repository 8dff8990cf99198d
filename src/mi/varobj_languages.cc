// The language rows of variable objects: what the children of an object
// are, their names, values and types, and how a value is shown, for C, for
// C++ (base classes and the access classes "public", "private" and
// "protected" as pseudo-children) and for Java (C++ with "." in names shown
// as "-").

#include "mi/varobj.h"
#include "mi/varobj_internal.h"

#include "core/errors.h"
#include "core/language_id.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/value_print.h"
#include "values/value_wrappers.h"

#include <algorithm>
#include <cstring>

namespace {

// Supplies, for each language row, how many children a variable object has, their names, values
// and types, and how a value is shown. The C functions work from the object's typedef-free type.
// The C++ functions look through one pointer or reference to a class, list base classes first and
// then the access classes in use, and hand other types to the C functions; Java reuses them and
// alters names only. Count, name, value and type must agree on what an index means, since fields
// are fetched by the name that index gives.
type *target_of(type *t)
{
  return t != nullptr && type_target(t) != nullptr ? resolve_typedef(type_target(t)) : nullptr;
}

bool is_struct_or_union(const type *t)
{
  return t != nullptr && (type_code(t) == TYPE_CODE_STRUCT || type_code(t) == TYPE_CODE_UNION);
}

const char *field_name(type *t, int i)
{
  const char *name = type_field_at(t, i).name;
  return name != nullptr ? name : "";
}

// ---- C ----

int c_number_of_children(varobj *var)
{
  type *t = varobj_plain_type(var);
  type *target = target_of(t);
  if (t == nullptr)
    return 0;
  switch (type_code(t)) {
  case TYPE_CODE_ARRAY:
    // Divides only when both lengths are positive and the upper bound is known: int[10] of 40
    // bytes with 4-byte elements gives 40 / 4 = 10. Otherwise the count is -1, as distinct from 0
    // for no children.
    if (t->length > 0 && target != nullptr && target->length > 0 &&
        t->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED)
      return static_cast<int>(t->length / target->length);
    return -1;
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
    return type_nfields(t);
  case TYPE_CODE_PTR:
    // A pointer to a struct or union offers the target's fields directly, without a level for the
    // object itself, so the name, value and type functions must make this same test.
    if (is_struct_or_union(target))
      return type_nfields(target);
    if (target == nullptr || type_code(target) == TYPE_CODE_FUNC ||
        type_code(target) == TYPE_CODE_VOID)
      return 0;
    return 1;
  default:
    return 0;
  }
}

std::string c_name_of_variable(varobj *var)
{
  return var->expression;
}

std::string c_name_of_child(varobj *parent, int index)
{
  type *t = varobj_plain_type(parent);
  type *target = target_of(t);
  if (t == nullptr)
    return "???";
  switch (type_code(t)) {
  case TYPE_CODE_ARRAY:
    return std::to_string(index);
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
    return field_name(t, index);
  case TYPE_CODE_PTR:
    if (is_struct_or_union(target))
      return field_name(target, index);
    return "*" + parent->expression;
  default:
    return "???";
  }
}

value_object *c_value_of_root(varobj *var)
{
  varobj_root_record *root = var->root;
  // An expression tied to a block needs its own frame, so that frame is found again by its id and
  // selected before evaluation. An error while rebuilding the chain, or a frame that has gone,
  // returns null without touching var->error. The new selection is still in force on return.
  if (root->valid_block != nullptr) {
    frame_record *frame = nullptr;
    guarded_call(
        [&] {
          rebuild_frame_chain();
          frame = find_frame_with_id(root->frame);
          return 1;
        },
        "", RETURN_MASK_ERROR);
    if (frame == nullptr)
      return nullptr;
    set_selected_frame(frame);
  }
  value_object *value = nullptr;
  if (!catch_evaluate_expression(root->parsed_expression.get(), &value)) {
    var->error = 1;
    return nullptr;
  }
  unchain_value(value);
  // A failed fetch still returns the value, with var->error set to 1; a failed evaluation above
  // returns null with the same mark.
  var->error = value->lazy && !catch_fetch_lazy_value(value) ? 1 : 0;
  return value;
}

value_object *member_of(value_object *whole, const char *name, const char *what)
{
  value_object *member = nullptr;
  value_object *object = whole;
  if (catch_struct_member(&object, nullptr, name, nullptr, what, &member) < 0)
    return nullptr;
  return member;
}

value_object *c_value_of_child(varobj *parent, int index)
{
  value_object *whole = parent->value;
  type *t = varobj_plain_type(parent);
  if (whole == nullptr || t == nullptr)
    return nullptr;
  value_object *child = nullptr;
  switch (type_code(t)) {
  case TYPE_CODE_ARRAY: {
    value_object *position = value_from_integer(builtin_type_int, index);
    if (!catch_index_into_value(whole, position, &child))
      child = nullptr;
    break;
  }
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
    // Fields are looked up by name, not by position, so c_name_of_child has to give the field's
    // real name.
    child = member_of(whole, c_name_of_child(parent, index).c_str(), "vstructure");
    break;
  case TYPE_CODE_PTR:
    if (is_struct_or_union(target_of(t)))
      child = member_of(whole, c_name_of_child(parent, index).c_str(), "vstructure");
    else if (!catch_dereference_value(whole, &child))
      child = nullptr;
    break;
  default:
    break;
  }
  return varobj_keep_value(child);
}

type *c_type_of_child(varobj *parent, int index)
{
  type *t = varobj_plain_type(parent);
  type *target = target_of(t);
  type *child = nullptr;
  switch (t != nullptr ? type_code(t) : TYPE_CODE_UNDEF) {
  case TYPE_CODE_ARRAY:
    return target;
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
    // A lookup error is caught here and child keeps its initial null.
    guarded_call(
        [&] {
          child = member_type_by_name(t, c_name_of_child(parent, index).c_str(), 0);
          return 1;
        },
        "", RETURN_MASK_ERROR);
    return child;
  case TYPE_CODE_PTR:
    if (!is_struct_or_union(target))
      return target;
    guarded_call(
        [&] {
          child = member_type_by_name(target, c_name_of_child(parent, index).c_str(), 0);
          return 1;
        },
        "", RETURN_MASK_ERROR);
    return child;
  default:
    report_warning("Child of parent whose type does not allow children");
    return nullptr;
  }
}

int c_variable_editable(varobj *var)
{
  type *t = varobj_plain_type(var);
  if (t == nullptr)
    return 0;
  switch (type_code(t)) {
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_FUNC:
  case TYPE_CODE_MEMBER:
  case TYPE_CODE_METHOD:
    return 0;
  default:
    return 1;
  }
}

std::optional<std::string> c_value_of_variable(varobj *var)
{
  type *t = varobj_plain_type(var);
  // Arrays and structs are summed up from the type alone, before the value is looked at, so they
  // show text even when no value could be read: ten elements give "[10]".
  if (t != nullptr && type_code(t) == TYPE_CODE_ARRAY)
    return "[" + std::to_string(varobj_num_children(var)) + "]";
  if (is_struct_or_union(t))
    return std::string("{...}");
  value_object *value = var->value;
  if (value == nullptr)
    return std::nullopt;
  if (value->lazy && !catch_fetch_lazy_value(value))
    return std::nullopt;
  std::string text;
  int letter = varobj_format_letters[var->format];
  if (!guarded_call(
          [&] {
            // The text is assigned only once printing has finished, so a caught error gives
            // nullopt and not half a text.
            text = varobj_text_of([&](ui_file *stream) {
              core_addr address =
                  value->lval_kind == lv_memory ? value->location + value->offset : 0;
              print_typed_contents(value->type,
                                   reinterpret_cast<const char *>(value_contents_all(value)),
                                   value->embedded_offset, address, stream, letter, 1, 0, 0);
            });
            return 1;
          },
          "", RETURN_MASK_ERROR))
    return std::nullopt;
  return text;
}

// ---- C++ ----

enum access_class { access_public = 0, access_private = 1, access_protected = 2 };
// Indexed by access_class, so both must keep the same order, which is also the order in which a
// class lists these children.
const char *const access_names[] = {"public", "private", "protected"};

// The type itself, or what a pointer or reference leads to.
type *dereferenced_type(const varobj *var)
{
  // One level only: a pointer to a pointer to a class yields the inner pointer, and the callers
  // then fall back to the C functions.
  type *t = varobj_plain_type(var);
  if (t != nullptr && (type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF))
    return target_of(t);
  return t;
}

// The access class of field I of class T, or -1 for a base class or the
// virtual-table pointer.
int field_access(type *t, int i)
{
  if (i < type_n_baseclasses(t))
    return -1;
  type *vptr_owner = t->core->vptr_basetype;
  // Cores are compared, not type pointers, because separate type records can share one core. The
  // field number counts only when T itself owns the pointer, as another class numbers its fields
  // differently.
  if (vptr_owner != nullptr && vptr_owner->core == t->core && t->core->vptr_fieldno == i)
    return -1;
  cplus_stuff *cplus = type_cplus(t);
  // Protected is tested first and wins if both bits are set; a class without C++ data counts as
  // public throughout.
  if (cplus != nullptr && class_bit_set(cplus->protected_field_bits, i))
    return access_protected;
  if (cplus != nullptr && class_bit_set(cplus->private_field_bits, i))
    return access_private;
  return access_public;
}

void count_access_classes(type *t, int counts[3])
{
  counts[0] = counts[1] = counts[2] = 0;
  for (int i = 0; i < type_nfields(t); i++) {
    int access = field_access(t, i);
    if (access >= 0)
      counts[access]++;
  }
}

int access_of_pseudo_child(const varobj *var)
{
  for (int i = 0; i < 3; i++)
    if (var->expression == access_names[i])
      return i;
  return -1;
}

// The field of T that is the INDEX-th of access class ACCESS, or -1.
int field_in_access_class(type *t, int access, int index)
{
  for (int i = 0; i < type_nfields(t); i++)
    if (field_access(t, i) == access && index-- == 0)
      return i;
  return -1;
}

// The class whose fields a child of PARENT is among.
type *class_of_children(varobj *parent)
{
  return varobj_is_pseudo_child(parent) ? dereferenced_type(parent->parent)
                                        : dereferenced_type(parent);
}

int cplus_number_of_children(varobj *var)
{
  int counts[3];
  if (varobj_is_pseudo_child(var)) {
    type *t = dereferenced_type(var->parent);
    int access = access_of_pseudo_child(var);
    if (!is_struct_or_union(t) || access < 0)
      return 0;
    count_access_classes(t, counts);
    return counts[access];
  }
  type *t = dereferenced_type(var);
  if (!is_struct_or_union(t))
    return c_number_of_children(var);
  count_access_classes(t, counts);
  // One child per base and one per access class that has fields. One base, two public fields and a
  // private one give 1 + 1 + 1 + 0 = 3, while the "public" child itself counts 2.
  return type_n_baseclasses(t) + (counts[0] != 0) + (counts[1] != 0) + (counts[2] != 0);
}

std::string cplus_name_of_child(varobj *parent, int index)
{
  type *t = class_of_children(parent);
  if (!is_struct_or_union(t))
    return c_name_of_child(parent, index);
  if (varobj_is_pseudo_child(parent)) {
    int field = field_in_access_class(t, access_of_pseudo_child(parent), index);
    return field >= 0 ? field_name(t, field) : "???";
  }
  if (index < type_n_baseclasses(t))
    return field_name(t, index);
  int counts[3];
  count_access_classes(t, counts);
  int wanted = index - type_n_baseclasses(t);
  // Access classes without fields take no index. With one base and only private and protected
  // fields, index 2 makes wanted 1: public is passed over, private lowers it to 0 and "protected"
  // is the answer.
  for (int access = 0; access < 3; access++)
    if (counts[access] != 0 && wanted-- == 0)
      return access_names[access];
  return "???";
}

value_object *cplus_value_of_child(varobj *parent, int index)
{
  type *t = class_of_children(parent);
  if (!is_struct_or_union(t))
    return c_value_of_child(parent, index);
  if (varobj_is_pseudo_child(parent)) {
    // The member is read from the object above the pseudo-child, since the pseudo-child gets no
    // value of its own.
    value_object *whole = parent->parent->value;
    if (whole == nullptr)
      return nullptr;
    return varobj_keep_value(
        member_of(whole, cplus_name_of_child(parent, index).c_str(), "cplus_structure"));
  }
  // An access class is only a heading and gets a null value; past this test INDEX stands for a
  // base class.
  if (index >= type_n_baseclasses(t) || parent->value == nullptr)
    return nullptr;
  value_object *object = parent->value;
  value_object *base = nullptr;
  if (!guarded_call(
          [&] {
            type *own = varobj_plain_type(parent);
            // The cast goes to the base class itself, not to a pointer to it, so a pointer or
            // reference is followed first. Either step may raise an error, hence the guard around
            // both.
            if (own != nullptr && type_code(own) == TYPE_CODE_PTR)
              object = value_ind(object);
            else if (own != nullptr && type_code(own) == TYPE_CODE_REF)
              object = follow_reference(object);
            base = cast_value(type_field_at(t, index).field_type, object);
            return 1;
          },
          "", RETURN_MASK_ERROR))
    return nullptr;
  return varobj_keep_value(base);
}

type *cplus_type_of_child(varobj *parent, int index)
{
  type *t = class_of_children(parent);
  if (!is_struct_or_union(t))
    return c_type_of_child(parent, index);
  if (varobj_is_pseudo_child(parent)) {
    int field = field_in_access_class(t, access_of_pseudo_child(parent), index);
    return field >= 0 ? type_field_at(t, field).field_type : nullptr;
  }
  if (index < type_n_baseclasses(t))
    return type_field_at(t, index).field_type;
  return nullptr;
}

int cplus_variable_editable(varobj *var)
{
  return varobj_is_pseudo_child(var) ? 0 : c_variable_editable(var);
}

std::optional<std::string> cplus_value_of_variable(varobj *var)
{
  // An access class shows as empty text; nullopt is kept for a value that could not be read.
  if (varobj_is_pseudo_child(var))
    return std::string();
  return c_value_of_variable(var);
}

// ---- Java ----

std::string replaced(std::string text, char from, char to)
{
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string java_name_of_variable(varobj *var)
{
  // Runs opposite to java_name_of_child: a child java.lang is listed as java-lang, and java-lang
  // becomes java.lang here.
  return replaced(c_name_of_variable(var), '-', '.');
}

std::string java_name_of_child(varobj *parent, int index)
{
  // Only the displayed name changes: cplus_value_of_child calls cplus_name_of_child, so member
  // lookup still sees the dots.
  return replaced(cplus_name_of_child(parent, index), '.', '-');
}

constexpr varobj_language_ops c_row(int language, const char *name)
{
  return {language,          name,           c_number_of_children, c_name_of_variable,
          c_name_of_child,   c_value_of_root, c_value_of_child,    c_type_of_child,
          c_variable_editable, c_value_of_variable};
}

}  // namespace

// Rows are filled by position, so their order must follow the members of varobj_language_ops. The
// C++ and Java rows keep c_value_of_root, as a root is evaluated alike for them.
const varobj_language_ops varobj_languages[varobj_language_count] = {
    c_row(language_unknown, "unknown"),
    c_row(language_c, "C"),
    {language_cplus, "C++", cplus_number_of_children, c_name_of_variable, cplus_name_of_child,
     c_value_of_root, cplus_value_of_child, cplus_type_of_child, cplus_variable_editable,
     cplus_value_of_variable},
    {language_java, "Java", cplus_number_of_children, java_name_of_variable, java_name_of_child,
     c_value_of_root, cplus_value_of_child, cplus_type_of_child, cplus_variable_editable,
     cplus_value_of_variable},
};
