// The layout through which the V3 ABI's code reads a virtual table: a
// structure made once per architecture, never shown to users, whose
// "virtual_functions" field is where an object's vptr points; and the V3
// position of a base class, read from the table for a virtual base.

#include "values/cxx_abi.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <vector>

namespace {

const wyrarch_data_key *vtable_type_key;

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

constexpr int vtable_field_virtual_functions = 3;

}  // namespace

int v3_vtable_address_point_offset()
{
  return type_field_at(vtable_type(), vtable_field_virtual_functions).bitpos / 8;
}

void register_zub_v3_vtable_type()
{
  vtable_type_key = new_wyrarch_data_key(build_vtable_type, nullptr);
}

int zub_v3_baseclass_offset(type *t, int base_index, const char *, core_addr address)
{
  const type_field &base = type_field_at(t, base_index);
  int cur = base.bitpos / 8;
  if (!class_bit_set(type_cplus(t)->virtual_field_bits, base_index))
    return cur;

  const int address_point = v3_vtable_address_point_offset();
  const int pointer_bytes = wyrarch_ptr_bit(current_wyrarch) / 8;
  if (cur >= -address_point)
    report_error("Expected a negative vbase offset (old compiler?)");
  if ((cur + address_point) % pointer_bytes != 0)
    report_error("Misaligned vbase offset.");
  const int index = (cur + address_point) / pointer_bytes;

  type *vptr_base = t->core->vptr_basetype;
  if (vptr_base == nullptr || vptr_base->core->vptr_fieldno < 0 ||
      type_field_at(vptr_base, vptr_base->core->vptr_fieldno).bitpos != 0) {
    const char *name = vptr_base != nullptr ? type_name(vptr_base) : nullptr;
    report_error("Illegal vptr offset in class %s", name != nullptr ? name : "<unknown>");
  }

  // The vptr at the object, the table's start before its address point,
  // and the offset INDEX words before that start, in the program's memory.
  std::vector<unsigned char> word(static_cast<std::size_t>(pointer_bytes));
  program_access.read_memory(address, word.data(), pointer_bytes);
  core_addr vtable = target_bytes_to_address(word.data(), pointer_bytes) - address_point;
  program_access.read_memory(vtable + static_cast<core_addr>(index * pointer_bytes), word.data(),
                             pointer_bytes);
  return static_cast<int>(target_bytes_to_signed(word.data(), pointer_bytes));
}
