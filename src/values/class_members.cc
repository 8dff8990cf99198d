// Class-qualified members (A::x, &A::f) as member pointers or values, the
// complete object of a C++ value found from its run-time type, and the
// values of "this" and other names of the current method's frame.

#include "values/value_operations.h"

#include "core/errors.h"
#include "values/cxx_abi.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <string>

namespace {

// Damaged class data may make a class its own base.
constexpr int deepest_class_nesting = 256;

// A method the program has no function for (never called out of line)
// still has a type: the function it would be, its object the first
// parameter, as the method's symbol would have it.
type *function_type_of_method(type *method)
{
  // Only the varargs flag is carried over from the method; the prototyped flag is set regardless,
  // because the parameter list is known from the method's fields.
  type *function = create_type(TYPE_CODE_FUNC, 1,
                               TYPE_FLAG_PROTOTYPED | (type_flags(method) & TYPE_FLAG_VARARGS),
                               nullptr, type_objfile(method));
  function->core->target_type = type_target(method);
  function->core->fields = method->core->fields;
  function->core->nfields = method->core->nfields;
  return function;
}

// With TYPE_ONLY a virtual method gives its function, as a method bound to
// no object does: what whatis and ptype show of it.
value_object *member_by_reference(type *domain, int offset, type *t, const char *name,
                                  type *intype, bool type_only, int depth)
{
  // Depth is 0 for the class asked about and grows by one per base level, so a class that is its
  // own base ends in an error instead of endless recursion.
  if (depth > deepest_class_nesting)
    report_error("Class hierarchy is too deep (or circular) to search.");
  t = resolve_typedef(t);
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    report_error("Internal error: non-aggregate type to value_struct_elt_for_reference");
  const int nbases = type_n_baseclasses(t);
  // The first nbases fields are base-class subobjects, not named members, so the scan runs from
  // the last field down and stops before them.
  for (int i = type_nfields(t) - 1; i >= nbases; i--) {
    const type_field &field = type_field_at(t, i);
    if (field.name == nullptr || std::strcmp(field.name, name) != 0)
      continue;
    // A static member has no place inside the object, so its value is returned instead of an
    // offset.
    if (field.static_kind != field_not_static) {
      value_object *v = static_field_value(t, i);
      if (v == nullptr)
        report_error("static field %s has been optimized out", name);
      return v;
    }
    // A data member pointer is a whole byte offset and cannot express a bit position.
    if (field.bitsize != 0)
      report_error("pointers to bitfield members not allowed");
    // OFFSET is the sum of the base offsets on the way here. A field at bit 32 of a base placed at
    // byte 8 gives 8 + 32 / 8 = 12.
    return value_from_integer(reference_type_to(member_type_of(field.field_type, domain)),
                              offset + field.bitpos / 8);
  }
  if (name[0] == '~')
    report_error("member pointers to destructors not implemented yet");

  // The caller may pass a pointer to the method type; the variants hold the bare type, so pointer
  // levels are stripped before comparing.
  while (intype != nullptr && type_code(intype) == TYPE_CODE_PTR)
    intype = type_target(intype);
  cplus_stuff *cplus = type_cplus(t);
  const int nlists = cplus != nullptr && cplus->fn_fieldlists != nullptr ? cplus->nfn_fields : 0;
  for (int i = nlists - 1; i >= 0; i--) {
    method_list &list = cplus->fn_fieldlists[i];
    if (list.name == nullptr || comparable_method_name(list.name) != name || list.length <= 0 || list.variants == nullptr)
      continue;
    // Must come before the variants are read, as their types and physical names are used below.
    resolve_stub_method_group(t, i);
    int j = 0;
    if (intype == nullptr) {
      if (list.length > 1)
        report_error("non-unique member `%s' requires type instantiation", name);
    } else {
      // Types match by identity, not by structure, and j ends at -1 when none does.
      for (j = list.length - 1; j >= 0; j--)
        if (list.variants[j].method_type == intype)
          break;
      if (j < 0)
        report_error("no member function matches that type instantiation");
    }
    const method_variant &variant = list.variants[j];
    // A virtual method is given as its table slot with the high bit as a mark: voffset 2 becomes
    // 0x80000000 and voffset 5 becomes 0x80000003. The 64-bit cast keeps the sum from wrapping at
    // 32 bits. Offsets 0 and 1 go on to the symbol lookup.
    if (variant.voffset > 1 && !type_only)
      return value_from_integer(reference_type_to(member_type_of(variant.method_type, domain)),
                                static_cast<std::int64_t>(0x80000000u) + variant.voffset - 2);
    symbol *sym = value_env.lookup_variable(variant.physname);
    if (sym != nullptr)
      return value_env.symbol_value(sym, nullptr);
    // A null result ends the search of this class without trying its bases, though an enclosing
    // call still goes on to its next base.
    return type_only ? zero_value_of_type(function_type_of_method(variant.method_type), lv_memory)
                     : nullptr;
  }
  // Bases come after the class's own members, so a derived member hides one of the same name in a
  // base. The last base is tried first, and the first result wins.
  for (int i = nbases - 1; i >= 0; i--) {
    const type_field &field = type_field_at(t, i);
    const int base_offset = class_bit_set(cplus->virtual_field_bits, i) ? 0 : field.bitpos / 8;
    if (value_object *v = member_by_reference(domain, offset + base_offset, field.field_type, name,
                                              intype, type_only, depth + 1))
      return v;
  }
  return nullptr;
}

}  // namespace

value_object *value_struct_elt_for_reference(type *domain, int offset, type *class_type,
                                             const char *name, type *method_type)
{
  return member_by_reference(domain, offset, class_type, name, method_type, false, 0);
}

// No signature is given, so an overloaded name is an error here.
value_object *class_member_for_type(type *class_type, const char *name)
{
  return member_by_reference(class_type, 0, class_type, name, nullptr, true, 0);
}

type *rtti_target_type_of_pointer(value_object *pointer, int *full, int *top, int *using_enc)
{
  return cxx_runtime_type(value_ind(pointer), full, top, using_enc);
}

value_object *full_object_value(value_object *v, type *rtype, int full, int top, int using_enc)
{
  // A caller that already knows the run-time type passes it with the three matching results; with
  // a null type they are computed here and the passed ones are overwritten.
  if (rtype == nullptr)
    rtype = cxx_runtime_type(v, &full, &top, &using_enc);
  if (rtype == nullptr || rtype == v->enclosing_type)
    return v;
  // A top offset read from the program that puts the value outside the
  // object of the run-time type is not believed.
  const std::int64_t value_length = resolve_typedef(v->type)->length;
  // An 8-byte value at top offset 16 needs a run-time type of at least 24 bytes.
  if (top < 0 || top + value_length > static_cast<std::int64_t>(resolve_typedef(rtype)->length))
    return v;
  // The contents already cover the whole object, so only the enclosing type changes.
  if (full)
    return change_enclosing_type(v, rtype);
  // The complete object has to be fetched from around the value, which is possible only in memory.
  if (v->lval_kind != lv_memory) {
    const char *name = type_name(rtype) != nullptr ? type_name(rtype) : "";
    report_warning("Couldn't retrieve complete object of RTTI type %s; object may be in register(s).",
                   name);
    return v;
  }
  // Take location 0x1010, top 16 and embedded offset 8. With using_enc the whole starts at 0x1000
  // and the value lies 24 bytes in; without it the whole starts at 0x1008 and the value lies 16
  // in. Both place the value at 0x1018, so the address and the embedded offset below must change
  // together.
  core_addr address = v->location - static_cast<core_addr>(top);
  if (!using_enc)
    address += static_cast<core_addr>(v->embedded_offset);
  value_object *whole = lazy_value_at_address(rtype, address, v->section);
  // The value keeps its declared type; only its enclosing type becomes the run-time type.
  whole->type = v->type;
  whole->embedded_offset = using_enc ? top + v->embedded_offset : top;
  return whole;
}

// Every failure follows one pattern: an error when COMPLAIN is nonzero, otherwise null, which
// callers that pass 0 must check for.
value_object *value_of_local_name(const char *name, int complain)
{
  frame_record *frame = program_access.selected_frame();
  if (frame == nullptr) {
    if (complain)
      report_error("no frame selected");
    return nullptr;
  }
  symbol *function = program_access.frame_function(frame);
  if (function == nullptr) {
    if (complain)
      report_error("no `%s' in nameless context", name);
    return nullptr;
  }
  symbol *sym = nullptr;
  // Negative means the function has no block or an empty one, zero that its block lacks the name;
  // the two get different messages.
  const int found = value_env.function_local_symbol(function, name, &sym);
  if (found < 0) {
    if (complain)
      report_error("no args, no `%s'", name);
    return nullptr;
  }
  if (found == 0) {
    if (complain)
      report_error("current stack frame does not contain a variable named `%s'", name);
    return nullptr;
  }
  value_object *v = value_env.symbol_value(sym, frame);
  if (v == nullptr && complain)
    report_error("`%s' argument unreadable", name);
  return v;
}

value_object *value_of_this_pointer(int complain)
{
  return value_of_local_name("this", complain);
}
