// Addresses in their symbolic form "<NAME+OFFSET>": the nearest minimal
// symbol at or below the address, or the function holding it when that
// starts later.  Until the value printers bring the full form (offset
// limits, file names and lines, overlays), this is the whole of it.

#include "symtab/symtab.h"

#include "core/pager.h"
#include "languages/languages.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

int describe_address_symbolically(core_addr address, int do_demangle, const char **name, int *offset)
{
  minimal_symbol *msym = minimal_symbol_at_pc_in_section(address, mapped_section_at_pc(address));
  symbol *function = nullptr;
  if (block *b = innermost_block_at_pc(address))
    function = enclosing_function_of_block(b);
  const char *found = nullptr;
  core_addr location = 0;
  if (msym != nullptr && (function == nullptr || msymbol_address(msym) > function->value.block->start)) {
    location = msymbol_address(msym);
    found = (do_demangle || asm_demangle) && demangle && msym->demangled_name != nullptr
                ? msym->demangled_name
                : msym->name;
  } else if (function != nullptr) {
    location = function->value.block->start;
    found = (do_demangle || asm_demangle) && demangle && function->demangled_name != nullptr
                ? function->demangled_name
                : function->name;
  }
  if (found == nullptr)
    return 1;
  *name = found;
  *offset = static_cast<int>(address - location);
  return 0;
}

void print_address_with_symbol(core_addr address, ui_file *stream)
{
  fputs_paged(local_hex_string_default(address), stream);
  const char *name = nullptr;
  int offset = 0;
  if (describe_address_symbolically(address, 0, &name, &offset) != 0)
    return;
  fputs_paged(" <", stream);
  fputs_paged(name, stream);
  if (offset != 0)
    print_paged_to(stream, "+%u", static_cast<unsigned>(offset));
  fputs_paged(">", stream);
}
