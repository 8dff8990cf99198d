// The function around a code address from the symbol tables: a function
// block when its unit is read in, a partial function symbol when not, and
// otherwise the minimal symbol at or below the pc, which ends at the next
// minimal symbol of its section.

#include "symtab/function_bounds.h"

#include "symtab/buildsym.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"

int (*function_bounds_hook)(core_addr pc, const char **name, core_addr *start,
                            core_addr *end) = function_bounds_from_symbols;

namespace {

// The objfile whose minimal-symbol table holds M.
objfile *msymbol_owner(const minimal_symbol *m)
{
  for (objfile *file : all_objfiles())
    if (m >= file->msymbols && m < file->msymbols + file->minimal_symbol_count)
      return file;
  return nullptr;
}

// Where the function of minimal symbol M ends: at the next minimal symbol
// of its section at another address, within the section.
core_addr msymbol_function_end(const minimal_symbol *m, const objfile_section *section)
{
  const objfile *file = msymbol_owner(m);
  if (file != nullptr)
    for (const minimal_symbol *next = m + 1; next < file->msymbols + file->minimal_symbol_count;
         ++next)
      if (msymbol_address(next) != msymbol_address(m) &&
          next->the_kaz_section == m->the_kaz_section)
        return msymbol_address(next) < section->endaddr ? msymbol_address(next)
                                                        : section->endaddr;
  return section->endaddr;
}

}  // namespace

symbol *function_symbol_for_pc_section(core_addr pc, kaz_section *section)
{
  return enclosing_function_of_block(innermost_block_at_pc_in_section(pc, section));
}

symbol *function_symbol_for_pc(core_addr pc)
{
  return function_symbol_for_pc_section(pc, mapped_section_at_pc(pc));
}

int function_bounds_from_symbols(core_addr pc, const char **name, core_addr *start,
                                 core_addr *end)
{
  kaz_section *section = overlay_section_at_pc(pc);
  const bool in_load_range = section != nullptr && pc_in_load_range(pc, section);
  const core_addr mapped_pc = in_load_range ? to_mapped_address(pc, section) : pc;

  const char *found_name = nullptr;
  core_addr low = 0;
  core_addr high = 0;
  const minimal_symbol *m = minimal_symbol_at_pc_in_section(mapped_pc, section);
  bool found = false;
  if (psymtab *p = psymtab_for_pc_in_section(mapped_pc, section)) {
    if (end != nullptr && !p->readin)
      full_symtab_of_psymtab(p);
    if (p->readin) {
      symbol *f = function_symbol_for_pc_section(mapped_pc, section);
      if (f != nullptr && (m == nullptr || f->value.block->start >= msymbol_address(m))) {
        low = f->value.block->start;
        high = f->value.block->end;
        found_name = f->name;
        found = true;
      }
    } else {
      const psymbol *function = psymbol_for_pc_in_section(p, mapped_pc, section);
      if (function != nullptr && (m == nullptr || function->value.address >= msymbol_address(m))) {
        // Known from the partial symbols only: no end.
        if (name != nullptr)
          *name = function->name;
        if (start != nullptr)
          *start = function->value.address;
        return 1;
      }
    }
  }
  if (!found) {
    const objfile_section *osect = objfile_section_for_pc_in_section(mapped_pc, section);
    if (m == nullptr || osect == nullptr) {
      if (name != nullptr)
        *name = nullptr;
      if (start != nullptr)
        *start = 0;
      if (end != nullptr)
        *end = 0;
      return 0;
    }
    low = msymbol_address(m);
    high = msymbol_function_end(m, osect);
    found_name = m->name;
  }
  if (in_load_range) {
    low = to_load_address(low, section);
    high = to_load_address(high - 1, section) + 1;
  }
  if (name != nullptr)
    *name = found_name;
  if (start != nullptr)
    *start = low;
  if (end != nullptr)
    *end = high;
  return 1;
}
