// Addresses held in pointer and reference bytes, converted through the
// architecture's pointer methods, and those methods' defaults: a pointer
// is the address itself as an unsigned integer of the pointer's length.

#include "values/target_integers.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/arch_method_standins.h"
#include "values/types.h"

namespace {

bool is_pointer_or_reference(const type *t)
{
  return type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF;
}

}  // namespace

core_addr extract_typed_address(const void *bytes, type *pointer_type)
{
  if (!is_pointer_or_reference(pointer_type))
    report_internal_error("findvar", __LINE__,
                          "extract_typed_address: type is not a pointer or reference");
  return wyrarch_pointer_to_address(current_wyrarch, pointer_type, bytes);
}

void store_typed_address(void *bytes, type *pointer_type, core_addr address)
{
  if (!is_pointer_or_reference(pointer_type))
    report_internal_error("findvar", __LINE__,
                          "store_typed_address: type is not a pointer or reference");
  wyrarch_address_to_pointer(current_wyrarch, pointer_type, bytes, address);
}

core_addr unsigned_pointer_to_address(type *value_type, const void *buf)
{
  return target_bytes_to_address(buf, static_cast<int>(value_type->length));
}

void address_to_unsigned_pointer(type *value_type, void *buf, core_addr addr)
{
  address_to_target_bytes(buf, static_cast<int>(value_type->length), addr);
}
