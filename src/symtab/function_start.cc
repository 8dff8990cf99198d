// Where a function's body begins: its block's start, past the prologue
// the architecture recognises and on to the next line boundary when that
// lands mid-line; and whether a pc may still lie in a prologue.

#include "symtab/line_locations.h"

#include "arch/arch.h"
#include "symtab/function_bounds.h"
#include "symtab/overlays.h"
#include "symtab/symbols.h"

line_location function_start_location(symbol *function, int skip_prologue)
{
  const block *body = function->value.block;
  core_addr pc = body->start;
  ensure_symbol_section(function, nullptr);
  kaz_section *section = function->the_kaz_section;
  if (skip_prologue) {
    // The prologue is read where the code is stored now.
    if (is_overlay_section(section) && !is_overlay_section_mapped(section))
      pc = to_load_address(pc, section);
    pc += wyrarch_function_start_offset(current_wyrarch);
    pc = wyrarch_skip_prologue(current_wyrarch, pc);
    pc = to_mapped_address(pc, section);
  }
  line_location location = line_location_for_pc_in_section(pc, section, 0);
  // Mid-line after the prologue: the next line of the function begins the body.
  if (location.pc != pc && body->start <= location.end && location.end < body->end) {
    pc = location.end;
    location = line_location_for_pc_in_section(pc, section, 0);
  }
  location.pc = pc;
  return location;
}

int pc_is_in_prologue(core_addr pc, core_addr function_start)
{
  core_addr start = 0;
  core_addr end = 0;
  if (function_bounds_hook(pc, nullptr, &start, &end)) {
    const line_location first = line_location_for_pc(start, 0);
    if (first.line != 0 && start < first.end && first.end < end)
      return start <= pc && pc < first.end;
    return start <= pc && pc < wyrarch_skip_prologue(current_wyrarch, start);
  }
  if (function_start == 0)
    return 1;
  return function_start <= pc && pc < wyrarch_skip_prologue(current_wyrarch, function_start);
}
