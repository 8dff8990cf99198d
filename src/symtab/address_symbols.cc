// Addresses in their symbolic form: the nearest minimal symbol at or below
// the address, or the function holding it when that starts later, within
// the largest offset the print settings allow, with the source file and
// line when asked; and "info symbol", which names the minimal symbol and
// section of an address in every object file.

#include "symtab/symtab.h"

#include "core/errors.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "objfile-lib/kaz_section.h"
#include "symtab/buildsym.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"
#include "values/print_settings.h"

namespace {

const char *chosen_name(const char *linkage, const char *demangled, int do_demangle)
{
  return (do_demangle || asm_demangle) && demangle && demangled != nullptr ? demangled : linkage;
}

}  // namespace

int describe_address_symbolically(core_addr address, int do_demangle, const char **name,
                                  int *offset, const char **file_name, int *line, int *unmapped)
{
  if (unmapped != nullptr)
    *unmapped = 0;
  kaz_section *section = nullptr;
  if (overlay_mode != overlay_off) {
    section = overlay_section_at_pc(address);
    if (section != nullptr && pc_in_load_range(address, section)) {
      if (unmapped != nullptr)
        *unmapped = 1;
      address = to_mapped_address(address, section);
    }
  }
  if (section == nullptr)
    section = mapped_section_at_pc(address);
  minimal_symbol *msym = minimal_symbol_at_pc_in_section(address, section);
  symbol *function = nullptr;
  if (block *b = innermost_block_at_pc(address))
    function = enclosing_function_of_block(b);
  const char *found = nullptr;
  core_addr location = 0;
  if (msym != nullptr && (function == nullptr || msymbol_address(msym) > function->value.block->start)) {
    location = msymbol_address(msym);
    found = chosen_name(msym->name, msym->demangled_name, do_demangle);
  } else if (function != nullptr) {
    location = function->value.block->start;
    found = chosen_name(function->name, function->demangled_name, do_demangle);
  }
  if (found == nullptr)
    return 1;
  // An offset past the limit is no symbolic form; a limit whose sum wraps
  // around the address space stands for none.
  const core_addr limit = static_cast<core_addr>(max_symbolic_offset);
  if (location + limit < address && location + limit >= location)
    return 1;
  *name = found;
  *offset = static_cast<int>(address - location);
  if (file_name != nullptr)
    *file_name = nullptr;
  if (print_symbol_filename && file_name != nullptr && line != nullptr) {
    line_location where = line_location_for_pc_in_section(address, section, 0);
    if (where.symtab != nullptr) {
      *file_name = where.symtab->filename;
      *line = where.line != 0 ? where.line : -1;
    }
  }
  return 0;
}

int describe_sections_at_address(core_addr address)
{
  int printed = 0;
  for (objfile *file : all_objfiles()) {
    for (objfile_section *s = file->sections; s != nullptr && s < file->sections_end; s++) {
      check_quit();
      kaz_section *section = s->the_kaz_section;
      core_addr at = address;
      bool in_load_range = false;
      if (overlay_mode != overlay_off && is_overlay_section(section) &&
          pc_in_load_range(address, section)) {
        in_load_range = true;
        at = to_mapped_address(address, section);
      }
      if (at < s->addr || at >= s->endaddr)
        continue;
      minimal_symbol *msym = minimal_symbol_at_pc_in_section(at, section);
      if (msym == nullptr)
        continue;
      const unsigned offset = static_cast<unsigned>(at - msymbol_address(msym));
      const char *name = demangle && msym->demangled_name != nullptr ? msym->demangled_name
                                                                      : msym->name;
      if (offset != 0)
        print_paged("%s + %u in ", name, offset);
      else
        print_paged("%s in ", name);
      if (in_load_range)
        print_paged("load address range of ");
      if (overlay_mode != overlay_off && is_overlay_section(section))
        print_paged("%s overlay ", is_overlay_section_mapped(section) ? "mapped" : "unmapped");
      print_paged("section %s\n", section->section_name);
      printed = 1;
    }
  }
  return printed;
}
