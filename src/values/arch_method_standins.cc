// Stand-in bodies of the value layer's architecture defaults.  Nothing
// calls them until values exist; a call before then is a plain error.

#include "values/arch_method_standins.h"

#include "core/errors.h"

core_addr unsigned_pointer_to_address(type *, const void *)
{
  report_error("unsigned_pointer_to_address: values are not available yet.");
}

void address_to_unsigned_pointer(type *, void *, core_addr)
{
  report_error("address_to_unsigned_pointer: values are not available yet.");
}

core_addr push_arguments_in_reverse(int, value **, core_addr, int, core_addr)
{
  report_error("push_arguments_in_reverse: values are not available yet.");
}

int default_struct_return_rule(int, type *)
{
  report_error("default_struct_return_rule: values are not available yet.");
}
