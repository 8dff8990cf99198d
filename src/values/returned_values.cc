// The value a called function returned, found through the architecture's
// return conventions in the registers at the return (or in memory at the
// address they hold), the choice of returning a structure in memory, and
// the storing of a value as the current function's return value.

#include "values/value_object.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/arch_method_standins.h"
#include "values/types.h"
#include "values/value_environment.h"

value_object *fetch_returned_value(type *value_type, regcache *cache, int struct_return)
{
  wyrarch *arch = current_wyrarch;
  if (struct_return && (wyrarch_extract_struct_value_address_p(arch) ||
                        wyrarch_deprecated_extract_struct_value_address_p(arch))) {
    const core_addr address =
        wyrarch_extract_struct_value_address_p(arch)
            ? wyrarch_extract_struct_value_address(arch, cache)
            : wyrarch_deprecated_extract_struct_value_address(
                  arch, reinterpret_cast<char *>(program_access.register_cache_bytes(cache)));
    if (address == 0)
      report_error("Function return value unknown.");
    return value_at_address(value_type, address, nullptr);
  }
  value_object *v = new_value_of_type(value_type);
  wyrarch_extract_return_value(arch, value_type, cache, value_contents_raw(v));
  return v;
}

int returns_struct_in_memory(value_object *, core_addr, type *value_type, int compiler_flag)
{
  type *resolved = resolve_typedef(value_type);
  const type_kind code = type_code(resolved);
  if (code == TYPE_CODE_ERROR)
    report_error("Function return type unknown.");
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_ARRAY ||
      wyrarch_return_value_on_stack(current_wyrarch, resolved))
    return wyrarch_use_struct_convention(current_wyrarch, compiler_flag, resolved);
  return 0;
}

int default_struct_return_rule(int compiler_flag, type *value_type)
{
  const unsigned length = value_type->length;
  return !(compiler_flag == 1 && (length == 1 || length == 2 || length == 4 || length == 8));
}

void write_function_return_value(value_object *v)
{
  type *resolved = resolve_typedef(v->type);
  const type_kind code = type_code(resolved);
  if (code == TYPE_CODE_ERROR)
    report_error("Function return type unknown.");
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)
    report_error("WYR does not support specifying a struct or union return value.");
  wyrarch_store_return_value(current_wyrarch, resolved, program_access.current_regcache(),
                             value_contents(v));
}
