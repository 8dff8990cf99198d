// The operations of symbols whose DWARF location is computed, until the
// expression machine evaluates them: finding such a variable is taken to
// need a frame, and the other operations say they cannot be done yet.

#include "readers/dwarf2.h"

#include "core/errors.h"

namespace {

[[noreturn]] void not_yet(symbol *sym)
{
  report_error("Cannot evaluate the DWARF location of \"%s\" yet.", symbol_readable_name(sym));
}

value_object *standin_value_in_frame(symbol *sym, frame_record *)
{
  not_yet(sym);
}

int standin_frame_needed(symbol *)
{
  return 1;
}

int standin_location_text(symbol *sym, ui_file *)
{
  not_yet(sym);
}

void standin_emit_bytecode(symbol *sym, agent_expr *, agent_value *)
{
  not_yet(sym);
}

}  // namespace

const computed_location_ops dwarf2_computed_location_ops = {
    standin_value_in_frame,
    standin_frame_needed,
    standin_location_text,
    standin_emit_bytecode,
};
