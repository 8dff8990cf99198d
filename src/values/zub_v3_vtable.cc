// The layout through which the V3 ABI's code reads a virtual table: a
// structure made once per architecture, never shown to users, whose
// "virtual_functions" field is where an object's vptr points; and what the
// V3 ABI reads through it: the run-time type of an object (the class the
// table's linker symbol names, and the offset to the top of the object), a
// virtual function's address and the position of a virtual base.

#include "values/cxx_abi.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"

#include "support/demangle.h"
#include "values/symbol_classes.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads virtual tables in the program's memory through a structure type built for each
// architecture. The key below is set by register_zub_v3_vtable_type, which has to run before
// anything else here asks for a field position. The run-time type and virtual function lookups
// both cast the object to the class that holds the vptr, then step from the vptr back to the
// table's start; the virtual base lookup reads the vptr straight from the object's address.
// Positions come from the structure's fields, so they follow the architecture's pointer size.
const wyrarch_data_key *vtable_type_key;

// Both arrays have the range 0 to -1 and so take no room. With 4-byte pointers offset_to_top is at
// byte 0, type_info at 4 and virtual_functions at 8, which makes 8 the address point.
void *build_vtable_type(wyrarch *arch)
{
  const int pointer_bytes = wyrarch_ptr_bit(arch) / 8;
  type *ptrdiff = create_type(TYPE_CODE_INT, pointer_bytes, 0, "ptrdiff_t", nullptr);
  type *empty_range = make_range_type(nullptr, builtin_type_int, 0, -1);
  type *function_pointer = pointer_type_to(function_type_returning(builtin_type_void));
  type *t = init_composite_type("wyr_zub_v3_abi_vtable", TYPE_CODE_STRUCT);
  add_composite_field(t, "vcall_and_vbase_offsets", make_array_type(nullptr, ptrdiff, empty_range));
  add_composite_field(t, "offset_to_top", ptrdiff);
  add_composite_field(t, "type_info", pointer_type_to(builtin_type_void));
  add_composite_field(t, "virtual_functions",
                      make_array_type(nullptr, function_pointer, empty_range));
  return t;
}

type *vtable_type()
{
  return static_cast<type *>(wyrarch_data(current_wyrarch, vtable_type_key));
}

// These two count from 0 in the order in which build_vtable_type adds the fields, so a change
// there must be matched here.
constexpr int vtable_field_offset_to_top = 1;
constexpr int vtable_field_virtual_functions = 3;

int pointer_bytes()
{
  return wyrarch_ptr_bit(current_wyrarch) / 8;
}

// The signed pointer-sized word of the program at ADDRESS.
std::int64_t program_word(core_addr address)
{
  std::vector<unsigned char> word(static_cast<std::size_t>(pointer_bytes()));
  program_access.read_memory(address, word.data(), pointer_bytes());
  return target_bytes_to_signed(word.data(), pointer_bytes());
}

// Where the virtual table of V (an object of a class with a vptr) starts:
// the address its vptr holds, less the address point.
core_addr vtable_start(value_object *v, type *vptr_class)
{
  value_object *vptr = component_value(v, 0, vptr_class->core->vptr_fieldno, vptr_class);
  return value_to_address(vptr) - static_cast<core_addr>(v3_vtable_address_point_offset());
}

// A negative number means that no vptr field has been recorded; the upper bound keeps later field
// lookups within the type.
bool has_vptr_field(type *t)
{
  return t != nullptr && t->core->vptr_fieldno >= 0 && t->core->vptr_fieldno < type_nfields(t);
}

}  // namespace

// Null means that the run-time type could not be told, and FULL and TOP are then left unset.
// USING_ENC may already have been written by that time. All three pointers may be null.
type *zub_v3_rtti_type(value_object *v, int *full, int *top, int *using_enc)
{
  type *values_type = resolve_typedef(v->type);
  if (type_code(values_type) != TYPE_CODE_STRUCT)
    return nullptr;
  // This has to come before vptr_basetype is read, as the search for the vptr is what settles
  // both.
  if (values_type->core->vptr_fieldno < 0)
    fill_in_vptr_field_number(values_type);
  type *vptr_class = values_type->core->vptr_basetype;
  if (vptr_class == nullptr || !has_vptr_field(values_type))
    return nullptr;
  vptr_class = resolve_typedef(vptr_class);
  if (using_enc != nullptr)
    *using_enc = 0;
  if (vptr_class != values_type) {
    // From here on V is the part of the object that holds the vptr, so the embedded_offset
    // compared further down is that part's offset, not the original value's.
    v = cast_value(vptr_class, v);
    if (using_enc != nullptr)
      *using_enc = 1;
  }
  if (!has_vptr_field(vptr_class))
    return nullptr;

  const core_addr table = vtable_start(v, vptr_class);
  core_addr symbol_start = 0;
  const char *linkage = value_env.minimal_symbol_at_address(table, &symbol_start);
  if (linkage == nullptr)
    return nullptr;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      demangle_name(linkage, demangle_params | demangle_ansi), &std::free);
  constexpr char vtable_prefix[] = "vtable for ";
  // The symbol _ZTV1A demangles to "vtable for A", which leaves "A" as the class name. Any other
  // symbol at the table's start draws a warning, while having no symbol at all returns null
  // silently.
  if (demangled == nullptr ||
      std::strncmp(demangled.get(), vtable_prefix, sizeof vtable_prefix - 1) != 0) {
    const char *name = type_name(values_type) != nullptr ? type_name(values_type) : "";
    report_warning("can't find linker symbol for virtual table for `%s' value", name);
    if (demangled != nullptr)
      report_warning("  found `%s' instead", demangled.get());
    return nullptr;
  }
  // Points into the demangled buffer, which must therefore outlive the lookup and the warnings
  // below.
  const char *class_name = demangled.get() + sizeof vtable_prefix - 1;
  type *run_time_type = nullptr;
  int address_class = 0;
  if (!type_env.symbol_type(class_name, nullptr, struct_namespace, &run_time_type,
                            &address_class)) {
    report_warning("can't find class named `%s', as given by C++ RTTI", class_name);
    return nullptr;
  }
  if (address_class != loc_typedef || run_time_type == nullptr ||
      type_code(resolve_typedef(run_time_type)) != TYPE_CODE_STRUCT) {
    report_warning("C++ RTTI gives a class name of `%s', but that isn't a type name", class_name);
    return nullptr;
  }
  run_time_type = resolve_typedef(run_time_type);

  const std::int64_t offset_to_top =
      program_word(table + static_cast<core_addr>(
                               type_field_at(vtable_type(), vtable_field_offset_to_top).bitpos / 8));
  // For a part 8 bytes into the object the table holds -8, so TOP becomes 8. FULL is true only if
  // V is also embedded at 8 and its enclosing type is at least as long as the run-time type.
  if (full != nullptr)
    *full = -offset_to_top == v->embedded_offset &&
            resolve_typedef(v->enclosing_type)->length >= run_time_type->length;
  if (top != nullptr)
    *top = static_cast<int>(-offset_to_top);
  return run_time_type;
}

// On success *OBJP is replaced by the address of the original object cast to T, not of the part
// whose vptr was used. That is the last step, so an error leaves *OBJP as it was.
value_object *zub_v3_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                      type *t, int)
{
  value_object *v = *objp;
  type *values_type = resolve_typedef(v->type);
  if (type_code(values_type) != TYPE_CODE_STRUCT)
    report_error("Only classes can have virtual functions.");
  const method_variant &method = list->variants[variant_index];
  type *vfn_base = method.fcontext != nullptr ? method.fcontext : t->core->vptr_basetype;
  if (vfn_base == nullptr)
    report_error("Could not find virtual table pointer for class \"%s\".", "<unknown>");
  if (vfn_base->core->vptr_fieldno < 0)
    fill_in_vptr_field_number(vfn_base);
  if (!has_vptr_field(vfn_base)) {
    const char *tag = vfn_base->core->tagname;
    report_error("Could not find virtual table pointer for class \"%s\".",
                 tag != nullptr ? tag : "<unknown>");
  }
  if (vfn_base != values_type)
    v = cast_value(vfn_base, v);
  // The class that declares the function may itself inherit its vptr, which calls for a second
  // cast to reach the part where the vptr is stored.
  type *vptr_class = vfn_base->core->vptr_basetype;
  if (vptr_class != nullptr && vptr_class != vfn_base)
    v = cast_value(vptr_class, v);
  else
    vptr_class = vfn_base;
  if (!has_vptr_field(vptr_class))
    report_error("Could not find virtual table pointer for class \"%s\".",
                 vptr_class->core->tagname != nullptr ? vptr_class->core->tagname : "<unknown>");

  // The table's function words start at the address point; the entry is
  // read from the program, never from the empty array's host bytes.
  const core_addr functions =
      vtable_start(v, vptr_class) + static_cast<core_addr>(v3_vtable_address_point_offset());
  // The recorded voffset is 2 more than the slot number: 5 means slot 3, which is 12 bytes past
  // the address point with 4-byte pointers.
  const int index = static_cast<int>(method.voffset) - 2;
  const std::int64_t entry =
      program_word(functions + static_cast<core_addr>(index) * static_cast<core_addr>(pointer_bytes()));
  value_object *function = value_from_target_address(pointer_type_to(method.method_type),
                                                     static_cast<core_addr>(entry));
  *objp = address_of_value(cast_value(t, *objp));
  return function;
}

int v3_vtable_address_point_offset()
{
  return type_field_at(vtable_type(), vtable_field_virtual_functions).bitpos / 8;
}

void register_zub_v3_vtable_type()
{
  vtable_type_key = new_wyrarch_data_key(build_vtable_type, nullptr);
}

// For an ordinary base, bitpos is the answer in bits. For a virtual base it instead gives the
// place, relative to the address point, of the table word that holds the offset, and the object at
// ADDRESS must be readable.
int zub_v3_baseclass_offset(type *t, int base_index, const char *, core_addr address)
{
  const type_field &base = type_field_at(t, base_index);
  int cur = base.bitpos / 8;
  if (!class_bit_set(type_cplus(t)->virtual_field_bits, base_index))
    return cur;

  const int address_point = v3_vtable_address_point_offset();
  const int word_bytes = pointer_bytes();
  // With 4-byte pointers the address point is 8, so -12 is accepted and gives index -1, the word
  // just before the table's start. Anything from -8 up would fall on the table's fixed fields or
  // functions.
  if (cur >= -address_point)
    report_error("Expected a negative vbase offset (old compiler?)");
  if ((cur + address_point) % word_bytes != 0)
    report_error("Misaligned vbase offset.");
  const int index = (cur + address_point) / word_bytes;

  type *vptr_base = t->core->vptr_basetype;
  // The vptr is read from ADDRESS itself below, which is right only when its field is at bit 0 of
  // its class.
  if (vptr_base == nullptr || vptr_base->core->vptr_fieldno < 0 ||
      type_field_at(vptr_base, vptr_base->core->vptr_fieldno).bitpos != 0) {
    const char *name = vptr_base != nullptr ? type_name(vptr_base) : nullptr;
    report_error("Illegal vptr offset in class %s", name != nullptr ? name : "<unknown>");
  }

  // The vptr at the object, the table's start before its address point,
  // and the offset INDEX words before that start, in the program's memory.
  std::vector<unsigned char> word(static_cast<std::size_t>(word_bytes));
  program_access.read_memory(address, word.data(), word_bytes);
  core_addr vtable = target_bytes_to_address(word.data(), word_bytes) - address_point;
  return static_cast<int>(program_word(vtable + static_cast<core_addr>(index * word_bytes)));
}
