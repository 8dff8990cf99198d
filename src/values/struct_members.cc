// The members of structure values: a data member or base-class subobject
// found by name through anonymous unions, base classes and virtual base
// classes (placed by the C++ ABI), and a method found by name and argument
// types; value_struct_elt puts the two together for "." and "->".

#include "values/value_operations.h"

#include "core/errors.h"
#include "core/names.h"
#include "values/cxx_abi.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <string>

namespace {

// A field without a name matches nothing. The comparison returns 0 for equal names, as strcmp
// does.
bool name_matches(const char *field_name, const char *name)
{
  return field_name != nullptr && names_match_ignoring_spaces(field_name, name) == 0;
}

bool is_virtual_base(type *t, int i)
{
  cplus_stuff *cplus = type_cplus(t);
  return cplus != nullptr && class_bit_set(cplus->virtual_field_bits, i);
}

// The object OBJECT is or points at, through pointers and references.
value_object *object_through_pointers(value_object *object)
{
  object = usual_coercions(object);
  // Loops until neither a pointer nor a reference is left, so a pointer to a pointer to a
  // structure also ends at the structure. A function is left uncoerced and ends the loop.
  while (value_type_code(object) == TYPE_CODE_PTR || value_type_code(object) == TYPE_CODE_REF) {
    object = value_ind(object);
    if (value_type_code(object) != TYPE_CODE_FUNC)
      object = usual_coercions(object);
  }
  return object;
}

// The base BASE_TYPE read from the program at ADDRESS (a virtual base that
// lies outside the bytes at hand); a failed read is damaged class data.
value_object *base_read_from_memory(type *base_type, core_addr address)
{
  // An empty base has no bytes to read, so it is made without touching the program. The result is
  // marked as living in memory at ADDRESS.
  value_object *base = new_value_of_type(base_type);
  if (base->contents_size > 0 &&
      program_access.read_memory_quietly(address, value_contents_raw(base),
                                         static_cast<int>(base->contents_size)) != 0)
    report_error("virtual baseclass botch");
  base->lval_kind = lv_memory;
  base->location = address;
  return base;
}

// The byte position of virtual base I of T in the object whose bytes
// start at CONTENTS at ADDRESS.
int virtual_base_position(type *t, int i, const unsigned char *contents, core_addr address)
{
  // The result counts from the start of T, not of the enclosing value, so callers add their own
  // byte offset. The -1 that signals failure never reaches them.
  const int position =
      baseclass_offset(t, i, reinterpret_cast<const char *>(contents), address);
  if (position == -1)
    report_error("virtual baseclass botch");
  return position;
}

// Class data damaged into a cycle (a class that is its own base) would
// recurse without end; no real class nests this deep.
struct search_depth {
  // One counter serves all the recursive searches that create a guard. With 256 guards alive, the
  // next one raises the error.
  static inline int depth = 0;
  search_depth()
  {
    // Tested before counting, because a constructor that does not finish gets no destructor call
    // to take the count back.
    if (depth >= 256)
      report_error("Class hierarchy is too deep (or circular) to search.");
    ++depth;
  }
  ~search_depth() { --depth; }
  // A copy would lower the count on destruction without having raised it.
  search_depth(const search_depth &) = delete;
  search_depth &operator=(const search_depth &) = delete;
};

}  // namespace

// BYTE_OFFSET is where T starts inside V. The class's own members are tried before its bases, the
// bases in order and depth first, and the first hit wins. With BASE_ONLY set, data members are
// skipped and NAME is compared with base classes only. Null means nothing was found.
value_object *find_struct_field_value(const char *name, value_object *v, int byte_offset, type *t,
                                      int base_only)
{
  search_depth guard;
  t = resolve_typedef(t);
  const int nbases = type_n_baseclasses(t);
  if (!base_only) {
    // The first fields are the base subobjects and are left to the second loop. With 2 bases and 5
    // fields this visits 4, 3 and 2.
    for (int i = type_nfields(t) - 1; i >= nbases; i--) {
      const type_field &field = type_field_at(t, i);
      if (name_matches(field.name, name)) {
        // A static member has no bytes in the object, so it is looked up on its own. If the lookup
        // fails, the search ends in an error instead of going on to the bases, since the name did
        // match.
        if (field.static_kind != field_not_static) {
          value_object *member = static_field_value(t, i);
          if (member == nullptr)
            report_error("field %s is nonexistent or has been optimised out", name);
          return member;
        }
        value_object *member = component_value(v, byte_offset, i, t);
        if (member == nullptr)
          report_error("there is no field named %s", name);
        return member;
      }
      // The members of a nameless structure or union are reached as if they belonged to T, so the
      // search goes into it.
      const bool anonymous = field.name == nullptr || field.name[0] == '\0' ||
                             (type_code(t) == TYPE_CODE_UNION &&
                              std::strcmp(field.name, "else") == 0);
      type *inner = field.field_type;
      if (anonymous && inner != nullptr &&
          (type_code(inner) == TYPE_CODE_STRUCT || type_code(inner) == TYPE_CODE_UNION)) {
        // A union whose first member has a nonzero position is taken to count its positions from
        // the outer type already. For a union at bit 64, a first member at 0 adds 8 bytes, while
        // one at 64 adds nothing.
        int inner_offset = byte_offset;
        if (type_code(inner) == TYPE_CODE_STRUCT ||
            (type_nfields(inner) > 0 && type_field_at(inner, 0).bitpos == 0))
          inner_offset += field.bitpos / 8;
        if (value_object *found = find_struct_field_value(name, v, inner_offset, inner, 0))
          return found;
      }
    }
  }

  for (int i = 0; i < nbases; i++) {
    const type_field &field = type_field_at(t, i);
    type *base_type = resolve_typedef(field.field_type);
    const bool sought = base_only && name_matches(field.name, name);
    if (is_virtual_base(t, i)) {
      const unsigned char *contents = value_contents(v);
      // Finding a virtual base needs the data of T itself, so T must lie wholly within the bytes
      // of V. With 24 bytes and an embedded offset of 8, 16 are left: a 12-byte T fits at offset 4
      // but not at 8.
      if (byte_offset < 0 || static_cast<std::int64_t>(byte_offset) + t->length >
                                 static_cast<std::int64_t>(v->contents_size) - v->embedded_offset)
        report_error("virtual baseclass botch");
      // The bytes and the address are both moved by the same offset, so that they describe the
      // same T.
      int position = virtual_base_position(t, i, contents + byte_offset,
                                           v->location + v->offset + byte_offset);
      // From here on the position counts from V, as place_inside and the address below need it.
      position += byte_offset;
      value_object *base;
      const std::int64_t end = static_cast<std::int64_t>(position) + base_type->length;
      // A virtual base may lie outside the part of the object held in V. In that case it is read
      // from the program at its own address.
      if (position < 0 || position >= static_cast<int>(t->length) ||
          end > static_cast<std::int64_t>(v->contents_size) - v->embedded_offset) {
        base = base_read_from_memory(base_type, v->location + v->offset + position);
      } else {
        base = new_value_of_type(base_type);
        place_inside(base, v, position);
        if (v->lazy)
          base->lazy = 1;
        else
          std::memcpy(value_contents_raw(base), contents + position, base->contents_size);
      }
      if (sought)
        return base;
      // The base is now a value of its own, so the search in it starts at offset 0.
      if (value_object *found = find_struct_field_value(name, base, 0, field.field_type, base_only))
        return found;
    } else if (sought) {
      return component_value(v, byte_offset, i, t);
    } else if (value_object *found = find_struct_field_value(
                   name, v, byte_offset + field.bitpos / 8, base_type, base_only)) {
      return found;
    }
  }
  return nullptr;
}

// Returns 0 when ARGS suit the parameters, otherwise the position of the first misfit counted from
// 1. A null entry ends ARGS, and its first entry is the object.
int argument_types_differ(int is_static, int varargs, int parm_count, type_field *parms,
                          value_object **args)
{
  if (args == nullptr)
    report_internal_error(__FILE__, __LINE__, "typecmp: no argument list");
  // A static method has no parameter for the object, so the object is skipped to line the two
  // lists up.
  if (is_static)
    args++;
  int i = 0;
  // A void parameter ends the list, so a method declared with (void) takes no arguments.
  for (; i < parm_count && type_code(resolve_typedef(parms[i].field_type)) != TYPE_CODE_VOID;
       i++) {
    if (args[i] == nullptr)
      return i + 1;
    type *t1 = resolve_typedef(parms[i].field_type);
    type *t2 = resolve_typedef(args[i]->type);
    if (type_code(t1) == TYPE_CODE_REF &&
        type_code(resolve_typedef(type_target(t1))) == type_code(t2)) {
      // An argument for a reference parameter is replaced by its address, or an array by a
      // pointer, in the caller's own array, where the call will find it.
      args[i] = type_code(t2) == TYPE_CODE_ARRAY ? coerce_array_to_pointer(args[i])
                                                 : address_of_value(args[i]);
      continue;
    }
    // Both sides are stripped to what they finally refer to and only the type codes are compared,
    // so neither the number of pointer levels nor the exact type counts.
    while (type_code(t1) == TYPE_CODE_REF || type_code(t1) == TYPE_CODE_PTR)
      t1 = resolve_typedef(type_target(t1));
    while (type_code(t2) == TYPE_CODE_ARRAY || type_code(t2) == TYPE_CODE_PTR ||
           type_code(t2) == TYPE_CODE_REF)
      t2 = resolve_typedef(type_target(t2));
    if (type_code(t1) == type_code(t2))
      continue;
    // Equal outer codes are enough as a last resort: a pointer to a structure is accepted where a
    // pointer to char is wanted.
    if (type_code(parms[i].field_type) != type_code(args[i]->type))
      return i + 1;
  }
  // All parameters are used up, so a further argument is allowed only for a method with variable
  // arguments.
  if (varargs || args[i] == nullptr)
    return 0;
  return i + 1;
}

// There are three outcomes: the method, null when the name occurs nowhere, and
// method_name_unmatched_args when the name was seen but nothing suitable was found. ARGS may be
// null when no call is meant. STATIC_OUT is only ever set to 1 here, so the caller clears it
// first.
value_object *find_struct_method_value(const char *name, value_object **objp, value_object **args,
                                       int byte_offset, int *static_out, type *t)
{
  search_depth guard;
  t = resolve_typedef(t);
  cplus_stuff *cplus = type_cplus(t);
  bool name_matched = false;
  const int nlists = cplus != nullptr && cplus->fn_fieldlists != nullptr ? cplus->nfn_fields : 0;
  for (int i = nlists - 1; i >= 0; i--) {
    method_list &list = cplus->fn_fieldlists[i];
    if (list.name == nullptr || names_match_ignoring_spaces(comparable_method_name(list.name).c_str(), name) != 0)
      continue;
    name_matched = true;
    if (list.length <= 0 || list.variants == nullptr)
      continue;
    resolve_stub_method_group(t, i);
    const int last = list.length - 1;
    // Without arguments there is nothing to choose between several variants by.
    if (last > 0 && args == nullptr)
      report_error("cannot resolve overloaded method `%s': no arguments supplied", name);
    // A single variant needs no choice, so it is taken without looking at its parameters.
    if (last == 0 && args == nullptr) {
      if (value_object *method = method_value(objp, &list, 0, t))
        return method;
      continue;
    }
    // Variants are tried from the last to the first, and the first that fits is taken; there is no
    // ranking of better and worse fits.
    for (int j = last; j >= 0; j--) {
      method_variant &variant = list.variants[j];
      type *method_type = variant.method_type;
      if (method_type == nullptr)
        continue;
      if (argument_types_differ(variant.voffset == 1,
                                (type_flags(method_type) & TYPE_FLAG_VARARGS) != 0,
                                type_nfields(method_type), method_type->core->fields, args) != 0)
        continue;
      // The offset field also tells the kind of method: above 1 it is virtual and is resolved
      // through the C++ ABI for this object, and exactly 1 means static.
      if (variant.voffset > 1)
        return cxx_virtual_function_value(objp, &list, j, t, byte_offset);
      if (variant.voffset == 1 && static_out != nullptr)
        *static_out = 1;
      if (value_object *method = method_value(objp, &list, j, t))
        return method;
    }
  }

  for (int i = type_n_baseclasses(t) - 1; i >= 0; i--) {
    const type_field &field = type_field_at(t, i);
    int position;
    if (is_virtual_base(t, i)) {
      value_object *object = *objp;
      const core_addr address = object->location + object->offset + byte_offset;
      const std::int64_t available =
          static_cast<std::int64_t>(object->contents_size) - object->embedded_offset;
      if (byte_offset < 0 || byte_offset >= static_cast<int>(t->length) ||
          byte_offset + static_cast<std::int64_t>(t->length) > available) {
        value_object *bytes = base_read_from_memory(resolve_typedef(field.field_type), address);
        position = virtual_base_position(t, i, value_contents_raw(bytes), address);
      } else {
        position = virtual_base_position(t, i, value_contents(object) + byte_offset, address);
      }
    } else {
      position = field.bitpos / 8;
    }
    value_object *found = find_struct_method_value(name, objp, args, byte_offset + position,
                                                   static_out, field.field_type);
    // A name match with unsuitable arguments in one base does not end the search, because another
    // base may still have a variant that fits. It is remembered for the final result.
    if (found == method_name_unmatched_args)
      name_matched = true;
    else if (found != nullptr)
      return found;
  }
  return name_matched ? method_name_unmatched_args : nullptr;
}

// OBJP is changed to the object behind any pointers, which the caller can then use for the call.
// Without ARGS, data members are tried before methods; with ARGS, methods come first.
value_object *value_struct_elt(value_object **objp, value_object **args, const char *name,
                               int *static_out, const char *err)
{
  value_object *object = object_through_pointers(*objp);
  *objp = object;
  type *t = resolve_typedef(object->type);
  if (type_code(t) == TYPE_CODE_MEMBER)
    report_error("not implemented: member type in value_struct_elt");
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    report_error("Attempt to extract a component of a value that is not a %s.", err);
  // Cleared here because the method search reports static methods but never resets the flag.
  if (static_out != nullptr)
    *static_out = 0;

  if (args == nullptr) {
    if (value_object *field = find_struct_field_value(name, object, 0, t, 0))
      return field;
    // A name starting with "~" that does not belong to the class raises its own error inside this
    // test.
    if (is_destructor_of_class(name, t))
      report_error("Cannot get value of destructor");
    value_object *method = find_struct_method_value(name, objp, nullptr, 0, static_out, t);
    if (method == method_name_unmatched_args)
      report_error("Cannot take address of a method");
    if (method == nullptr) {
      // The wording depends on whether the class has any methods at all.
      cplus_stuff *cplus = type_cplus(t);
      if (cplus != nullptr && cplus->nfn_fields > 0)
        report_error("There is no member or method named %s.", name);
      report_error("There is no member named %s.", name);
    }
    return method;
  }

  if (is_destructor_of_class(name, t)) {
    // The first entry is the object itself, so a second one would be a real argument.
    if (args[0] != nullptr && args[1] != nullptr)
      report_error("destructor should not have any argument");
    int list = 0;
    int variant = 0;
    if (!find_destructor_method(t, &list, &variant))
      report_error("could not find destructor function named %s.", name);
    return method_value(nullptr, &type_cplus(t)->fn_fieldlists[list], variant, nullptr);
  }
  value_object *method = find_struct_method_value(name, objp, args, 0, static_out, t);
  if (method == method_name_unmatched_args)
    report_error("One of the arguments you tried to pass to %s could not be converted to what the "
                 "function wants.",
                 name);
  if (method == nullptr) {
    // A call may also go through a data member, such as a pointer to a function.
    method = find_struct_field_value(name, *objp, 0, t, 0);
    if (method == nullptr)
      report_error("Structure has no component named %s.", name);
  }
  return method;
}

// Returns all variants of the first matching method list and leaves the choice to the caller. A
// class is searched before its bases, so its methods hide those of the same name in a base, as in
// C++. The three outputs are written only on success.
method_variant *find_method_list(value_object **objp, const char *name, int byte_offset, type *t,
                                 int *count, type **class_out, int *offset_out)
{
  search_depth guard;
  t = resolve_typedef(t);
  cplus_stuff *cplus = type_cplus(t);
  const int nlists = cplus != nullptr && cplus->fn_fieldlists != nullptr ? cplus->nfn_fields : 0;
  for (int i = nlists - 1; i >= 0; i--) {
    method_list &list = cplus->fn_fieldlists[i];
    if (list.name == nullptr || names_match_ignoring_spaces(list.name, name) != 0)
      continue;
    if (list.length <= 0 || list.variants == nullptr)
      continue;
    *count = list.length;
    *class_out = t;
    *offset_out = byte_offset;
    resolve_stub_method_group(t, i);
    return list.variants;
  }
  for (int i = type_n_baseclasses(t) - 1; i >= 0; i--) {
    const type_field &field = type_field_at(t, i);
    int position;
    if (is_virtual_base(t, i)) {
      value_object *object = *objp;
      // T has to be wholly inside the object's bytes, as its data is needed to locate the virtual
      // base.
      if (byte_offset < 0 || static_cast<std::int64_t>(byte_offset) + t->length >
                                 static_cast<std::int64_t>(object->contents_size) -
                                     object->embedded_offset)
        report_error("virtual baseclass botch");
      position = virtual_base_position(t, i, value_contents(object) + byte_offset,
                                       object->location + object->offset + byte_offset);
    } else {
      position = field.bitpos / 8;
    }
    if (method_variant *found = find_method_list(objp, name, byte_offset + position,
                                                 field.field_type, count, class_out, offset_out))
      return found;
  }
  return nullptr;
}

method_variant *find_overload_method_list(value_object **objp, const char *name, int byte_offset,
                                          int *count, type **class_out, int *offset_out)
{
  // OBJP is left at the structure behind any pointers, and the offset reported by find_method_list
  // counts from that structure.
  value_object *object = object_through_pointers(*objp);
  *objp = object;
  type *t = resolve_typedef(object->type);
  if (type_code(t) == TYPE_CODE_MEMBER)
    report_error("Not implemented: member type in value_find_oload_lis");
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    report_error("Attempt to extract a component of a value that is not a struct or union");
  return find_method_list(objp, name, byte_offset, t, count, class_out, offset_out);
}

// False means that NAME is no destructor name at all. A name with "~" either matches the class or
// raises an error, so callers need not handle a wrong one.
bool is_destructor_of_class(const char *name, type *class_type)
{
  if (name[0] != '~')
    return false;
  const char *class_name = type_tag_or_name(class_type);
  if (class_name == nullptr)
    class_name = "";
  std::size_t length = std::strlen(class_name);
  // Template arguments are left out of the comparison: for the class "Stack<int>" the length is 5,
  // and "~Stack" matches.
  if (const char *bracket = std::strchr(class_name, '<'))
    length = static_cast<std::size_t>(bracket - class_name);
  if (std::strlen(name + 1) == length && std::strncmp(class_name, name + 1, length) == 0)
    return true;
  report_error("name of destructor must equal name of class");
}

// Answers from the type alone, without an object. Data members are checked first, then methods,
// then the bases by recursion.
bool class_has_member_named(type *t, const char *name)
{
  search_depth guard;
  t = resolve_typedef(t);
  const int nbases = type_n_baseclasses(t);
  for (int i = type_nfields(t) - 1; i >= nbases; i--)
    if (name_matches(type_field_at(t, i).name, name))
      return true;
  // A destructor name is settled by this class alone; its bases are not asked.
  if (name[0] == '~') {
    int list = 0;
    int variant = 0;
    return find_destructor_method(t, &list, &variant) != 0;
  }
  cplus_stuff *cplus = type_cplus(t);
  const int nlists = cplus != nullptr && cplus->fn_fieldlists != nullptr ? cplus->nfn_fields : 0;
  for (int i = nlists - 1; i >= 0; i--)
    if (name_matches(cplus->fn_fieldlists[i].name, name))
      return true;
  for (int i = nbases - 1; i >= 0; i--)
    if (class_has_member_named(type_field_at(t, i).field_type, name))
      return true;
  return false;
}

bool check_field(value_object *v, const char *name)
{
  v = usual_coercions(v);
  type *t = resolve_typedef(v->type);
  // Only the types are followed from here, so the object behind the pointer need not be read.
  while (type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF)
    t = resolve_typedef(type_target(t));
  if (type_code(t) == TYPE_CODE_MEMBER)
    report_error("not implemented: member type in check_field");
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    report_error("Internal error: `this' is not an aggregate");
  return class_has_member_named(t, name);
}
