// What the value layer gives the layers below it: expression evaluation,
// the value chain, displays and pointer types to core, the command tables
// and the top level, and the architecture vector's defaults that work on
// values and pointers.

#include "values/values.h"

#include "arch/arch.h"
#include "core/value_layer.h"
#include "values/arch_method_standins.h"
#include "values/builtin_types.h"

void install_value_layer()
{
  value_layer = {
      .eval_text_as_integer = eval_text_as_integer,
      .eval_text_as_address = eval_text_as_address,
      .eval_text_up_to_comma = eval_text_up_to_comma,
      .free_all_chained_values = free_all_chained_values,
      .disable_display_in_progress = disable_display_in_progress,
      .is_dereferenceable_pointer = is_dereferenceable_pointer,
  };
  wyrarch_method_defaults defaults;
  defaults.pointer_to_address = unsigned_pointer_to_address;
  defaults.address_to_pointer = address_to_unsigned_pointer;
  defaults.push_arguments = push_arguments_in_reverse;
  defaults.use_struct_convention = default_struct_return_rule;
  install_method_defaults(defaults);
}
