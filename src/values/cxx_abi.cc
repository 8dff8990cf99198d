// The dispatchers of the C++ ABI questions to the current ABI's words.

#include "values/cxx_abi.h"

#include "core/errors.h"

namespace {

// Fills the four name-test slots of the initial record, so those dispatchers can be called before
// any ABI is selected without raising an error.
int no_such_name(const char *)
{
  return 0;
}

// Does not return, so each dispatcher below may call through its pointer right after the null test
// without an else branch.
[[noreturn]] void missing_operation(const char *name)
{
  report_error("ABI doesn't define required function %s", name);
}

}  // namespace

cxx_abi_record current_cxx_abi = {
    .short_name = "",
    .longname = "",
    .doc = "",
    .is_constructor_name = no_such_name,
    .is_destructor_name = no_such_name,
    .is_vtable_name = no_such_name,
    .is_operator_name = no_such_name,
    .virtual_function_value = nullptr,
    .runtime_type = nullptr,
    .baseclass_offset = nullptr,
};

int is_constructor_name(const char *name)
{
  // Null is possible here: the "auto" record starts with empty slots, and selecting it copies them
  // in until a default ABI is set.
  if (current_cxx_abi.is_constructor_name == nullptr)
    missing_operation("is_constructor_name");
  return current_cxx_abi.is_constructor_name(name);
}

// Passes the ABI's own nonzero value through; zub-v2 and hpaCC answer 2, so test for nonzero, not
// for 1.
int is_destructor_name(const char *name)
{
  if (current_cxx_abi.is_destructor_name == nullptr)
    missing_operation("is_destructor_name");
  return current_cxx_abi.is_destructor_name(name);
}

int is_vtable_name(const char *name)
{
  if (current_cxx_abi.is_vtable_name == nullptr)
    missing_operation("is_vtable_name");
  return current_cxx_abi.is_vtable_name(name);
}

int is_operator_name(const char *name)
{
  if (current_cxx_abi.is_operator_name == nullptr)
    missing_operation("is_operator_name");
  return current_cxx_abi.is_operator_name(name);
}

int baseclass_offset(type *t, int base_index, const char *contents, core_addr address)
{
  if (current_cxx_abi.baseclass_offset == nullptr)
    missing_operation("baseclass_offset");
  return current_cxx_abi.baseclass_offset(t, base_index, contents, address);
}

value_object *cxx_virtual_function_value(value_object **objp, method_list *list, int variant_index,
                                         type *t, int offset)
{
  // With no operation, *objp stays untouched; otherwise the ABI may replace it with an adjusted
  // object.
  if (current_cxx_abi.virtual_function_value == nullptr)
    return nullptr;
  return current_cxx_abi.virtual_function_value(objp, list, variant_index, t, offset);
}

type *cxx_runtime_type(value_object *v, int *full, int *top, int *using_enc)
{
  // On this path full, top and using_enc are not written.
  if (current_cxx_abi.runtime_type == nullptr)
    return nullptr;
  return current_cxx_abi.runtime_type(v, full, top, using_enc);
}
