// Values in target memory: reading a lazy value's bytes, values made at an
// address (read at once or on first use), and the coercions of arrays and
// functions in memory to pointers.

#include "values/value_object.h"

#include "core/errors.h"
#include "values/types.h"
#include "values/value_environment.h"

void fetch_lazy_contents(value_object *v)
{
  // The whole enclosing object is read, not just the declared type, but never more than the buffer
  // holds. A value with no enclosing type reads nothing and still stops being lazy.
  std::size_t length = v->enclosing_type != nullptr ? resolve_typedef(v->enclosing_type)->length : 0;
  if (length > v->contents_size)
    length = v->contents_size;
  if (length > 0)
    program_access.read_memory(v->location + v->offset, v->contents, static_cast<int>(length));
  v->lazy = 0;
}

namespace {

value_object *memory_value(type *t, core_addr address, kaz_section *section, bool lazy)
{
  // Void has no contents to read, so it is refused for the lazy form too.
  if (type_code(resolve_typedef(t)) == TYPE_CODE_VOID)
    report_error("Attempt to dereference a generic pointer.");
  value_object *v = new_value_of_type(t);
  v->lval_kind = lv_memory;
  v->location = address;
  v->section = section;
  // Only the flag is set; the location stored above is what fetch_lazy_contents reads from later.
  if (lazy)
    v->lazy = 1;
  else if (v->contents_size > 0)
    program_access.read_memory(address, v->contents, static_cast<int>(v->contents_size));
  return v;
}

// A value in a register or made by the debugger has no target address, so neither coercion can
// give a pointer to it.
void require_memory_value(const value_object *v)
{
  if (v->lval_kind != lv_memory)
    report_error("Attempt to take address of value not located in memory.");
}

}  // namespace

value_object *value_at_address(type *t, core_addr address, kaz_section *section)
{
  return memory_value(t, address, section, false);
}

value_object *lazy_value_at_address(type *t, core_addr address, kaz_section *section)
{
  return memory_value(t, address, section, true);
}

// Only the address is used, so a lazy array is not read just to become a pointer to its first
// element.
value_object *coerce_array_to_pointer(value_object *v)
{
  require_memory_value(v);
  type *element = type_target(resolve_typedef(v->type));
  return value_from_target_address(pointer_type_to(element), v->location + v->offset);
}

value_object *coerce_function_to_pointer(value_object *v)
{
  require_memory_value(v);
  value_object *pointer = value_from_target_address(pointer_type_to(v->type), v->location + v->offset);
  // Carried over so that the pointer still tells which section the function lies in.
  pointer->section = v->section;
  return pointer;
}
