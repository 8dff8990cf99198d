// What the value layer gives the layers below it: expression evaluation,
// the value chain, displays and pointer types to core, the command tables
// and the top level, and the architecture vector's defaults that work on
// values and pointers.

#include "values/values.h"

#include "arch/arch.h"
#include "cli/dump_services.h"
#include "core/value_layer.h"
#include "values/arch_method_standins.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_object.h"

namespace {

// The bytes of the expression TEXT's value, as many as its type is long,
// and where it lives.
bool evaluate_for_dump(const char *text, dump_value *result)
{
  owned_expression expression = parse_whole_expression(text);
  value_object *v = evaluate_parsed_expression(expression.get());
  if (!v)
    return false;
  if (v->lazy)
    fetch_lazy_contents(v);
  const unsigned char *bytes = value_contents(v);
  result->contents.assign(bytes, bytes + resolve_typedef(v->type)->length);
  result->has_address = v->lval_kind != lv_none;
  result->address = v->location + static_cast<core_addr>(v->offset);
  return true;
}

}  // namespace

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
  dump_services.evaluate = evaluate_for_dump;
  wyrarch_method_defaults defaults;
  defaults.pointer_to_address = unsigned_pointer_to_address;
  defaults.address_to_pointer = address_to_unsigned_pointer;
  defaults.push_arguments = push_arguments_in_reverse;
  defaults.use_struct_convention = default_struct_return_rule;
  install_method_defaults(defaults);
}
