// Macro positions: the place in a unit's inclusion tree that a line
// location, the selected frame or the current source line stands for, and
// the lookup the expander is handed for one.

#include "symtab/macro_table.h"

#include "core/complaints.h"
#include "support/checked_memory.h"
#include "symtab/current_source.h"
#include "symtab/line_locations.h"
#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/value_environment.h"

namespace {

macro_position *new_position(macro_source *source, int line)
{
  auto *position = static_cast<macro_position *>(alloc_or_die(sizeof(macro_position)));
  *position = macro_position{source, line};
  return position;
}

}  // namespace

macro_position *macro_position_for_line(const line_location &location)
{
  if (location.symtab == nullptr || location.symtab->macro_table == nullptr)
    return nullptr;
  macro_dictionary *d = location.symtab->macro_table;
  macro_source *main = macro_main(d);
  if (macro_source *source = find_included_source(main, location.symtab->filename))
    return new_position(source, location.line);
  // Line -1 of the main file is before every definition, so nothing is
  // found there.
  report_complaint(&symfile_complaints,
                   "symtab found for `%s', but that file\n"
                   "is not covered in the compilation unit's macro information",
                   location.symtab->filename);
  return new_position(main, -1);
}

macro_position *default_macro_position()
{
  line_location location{};
  if (program_access.selected_frame() != nullptr) {
    core_addr pc = 0;
    expression_env.selected_frame_block(&pc);
    location = line_location_for_pc(pc, 0);
  } else if (program_access.target_has_execution()) {
    location = line_location_for_pc(program_access.current_pc(), 0);
  } else {
    location.symtab = current_source_symtab;
    location.line = current_source_line;
  }
  return macro_position_for_line(location);
}

macro_body *lookup_macro_at_position(const char *name, void *position)
{
  auto *where = static_cast<macro_position *>(position);
  return lookup_macro_body(where->source, where->line, name);
}
