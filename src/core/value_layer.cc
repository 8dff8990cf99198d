// The value layer's operations as a debugger without that layer answers.

#include "core/value_layer.h"

#include "core/errors.h"

namespace {

// Provides the starting table of value operations: the three evaluating slots end in this error
// and do not return, while the others do nothing or answer 0.
[[noreturn]] void no_evaluator()
{
  report_error("Expressions cannot be evaluated here.");
}

long long no_integer(const char *)
{
  no_evaluator();
}

unsigned no_address(const char *)
{
  no_evaluator();
}

long long no_value_up_to_comma(const char **)
{
  no_evaluator();
}

void no_values()
{
}

int not_a_pointer(type *)
{
  return 0;
}

}  // namespace

// Every slot is filled, so callers need no null test.
value_layer_operations value_layer = {
    .eval_text_as_integer = no_integer,
    .eval_text_as_address = no_address,
    .eval_text_up_to_comma = no_value_up_to_comma,
    .free_all_chained_values = no_values,
    .disable_display_in_progress = no_values,
    .is_dereferenceable_pointer = not_a_pointer,
};
