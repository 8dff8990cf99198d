// "info address": where a symbol seen from the selected frame lives, by
// its address class, or a minimal symbol's address for a file without
// debugging information.  Overlays come with their own subsystem; until
// then an address is given as the symbol holds it.

#include "symtab/symtab.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "values/expression.h"

namespace {

// Prints one sentence saying where a named symbol is stored. info_address looks the name up from
// the selected frame's block, prints the opening words, lets describe_symbol_place add a phrase
// chosen by address class, and then prints the period. A name without a full symbol is tried as a
// field of the current object and then as a minimal symbol, before an error is raised. Register
// numbers become names through the current architecture, with "?" when there is no architecture or
// no name, so the format never receives null.
const char *register_name(int regnum)
{
  const char *name = current_wyrarch != nullptr ? wyrarch_register_name(current_wyrarch, regnum)
                                                : nullptr;
  return name != nullptr ? name : "?";
}

// Where SYM lives, after "is ", without the final period.
void describe_symbol_place(symbol *sym, const symtab *found_in)
{
  // Read before the class is known, but used only by the classes whose value is an offset; the
  // others read the address, the block or a register number instead.
  long offset = sym->value.ivalue;
  switch (sym->aclass) {
  case loc_const:
  case loc_const_bytes:
    print_paged("constant");
    return;
  case loc_static:
    print_paged("static storage at address 0x%s", address_hex_short(sym->value.address));
    return;
  case loc_register:
    print_paged("a variable in register %s", register_name(sym->value.ivalue));
    return;
  case loc_arg:
    print_paged("an argument at offset %ld", offset);
    return;
  case loc_ref_arg:
    print_paged("a reference argument at offset %ld", offset);
    return;
  case loc_regparm:
    print_paged("an argument in register %s", register_name(sym->value.ivalue));
    return;
  case loc_regparm_addr:
    print_paged("address of an argument in register %s", register_name(sym->value.ivalue));
    return;
  case loc_local:
    print_paged("a local variable at frame offset %ld", offset);
    return;
  case loc_typedef:
    print_paged("a typedef");
    return;
  case loc_label:
    print_paged("a label at address 0x%s", address_hex_short(sym->value.address));
    return;
  // A function's address is not in the symbol itself but is the start of its block.
  case loc_block:
    print_paged("a function at address 0x%s", address_hex_short(sym->value.block->start));
    return;
  case loc_local_arg:
    print_paged("an argument at frame offset %ld", offset);
    return;
  // Two fields are combined: the value gives the offset and aux_value the register. An offset of
  // -16 with a register named fp prints "a variable at offset -16 from register fp".
  case loc_basereg:
    print_paged("a variable at offset %ld from register %s", offset,
                register_name(sym->aux_value.basereg));
    return;
  case loc_basereg_arg:
    print_paged("an argument at offset %ld from register %s", offset,
                register_name(sym->aux_value.basereg));
    return;
  // The symbol holds no usable address of its own, so the minimal symbol of the same name supplies
  // it at the time of the command.
  case loc_unresolved: {
    minimal_symbol *msym = find_minimal_symbol(sym->name, nullptr, nullptr);
    if (msym == nullptr)
      print_paged("unresolved");
    else
      print_paged("static storage at address 0x%s", address_hex_short(msymbol_address(msym)));
    return;
  }
  case loc_thread_local_reg:
    print_paged("a thread-local variable at offset %ld from the thread base register %s", offset,
                register_name(sym->aux_value.basereg));
    return;
  // The storage belongs to an object file, which is named from the symtab the lookup reported;
  // without one, the name is printed empty.
  case loc_thread_local:
    print_paged("a thread-local variable at offset %ld in the thread-local storage for `%s'",
                offset,
                found_in != nullptr && found_in->objfile != nullptr ? found_in->objfile->name : "");
    return;
  case loc_optimized_out:
    print_paged("optimized out");
    return;
  // The address is that of a pointer to the variable, not of the variable, hence the *( ) in the
  // text.
  case loc_indirect:
    print_paged("external global (indirect addressing), at address *(0x%s)",
                address_hex_short(sym->value.address));
    return;
  case loc_computed:
  case loc_computed_arg:
    // The reader that computes the location describes it.
    if (sym->ops != nullptr && sym->ops->location_text != nullptr) {
      // The callback writes to the output stream itself and must, like the other cases, leave out
      // the final period, which info_address adds.
      sym->ops->location_text(sym, out_stream);
      return;
    }
    print_paged("of unknown (botched) type");
    return;
  // A class without a case still completes the sentence, since its opening words have already been
  // printed.
  default:
    print_paged("of unknown (botched) type");
    return;
  }
}

}  // namespace

void info_address(const char *args)
{
  int is_a_field_of_this = 0;
  symtab *found_in = nullptr;
  const block *scope = expression_env.selected_frame_block(nullptr);
  // The lookup gives two further results: whether the name is a field of the current object, and
  // the symtab it was found in, which only the thread-local case uses.
  symbol *sym = find_symbol(args, scope, var_namespace, &is_a_field_of_this, &found_in);
  if (sym == nullptr) {
    // This must be tested before the minimal symbols, or an unrelated linker symbol of the same
    // name would be reported instead of the field.
    if (is_a_field_of_this) {
      print_paged("Symbol \"%s\" is a field of the local class variable %s\n", args,
                  current_language_id() == language_objc ? "`self'" : "`this'");
      return;
    }
    minimal_symbol *msym = find_minimal_symbol(args, nullptr, nullptr);
    if (msym == nullptr)
      report_error("No symbol \"%s\" in current context.", args);
    print_paged("Symbol \"%s\" is at 0x%s in a file compiled without debugging.\n", args,
                address_hex_short(msymbol_address(msym)));
    return;
  }
  // The demangled name is preferred whatever the demangle setting says. For a function main whose
  // block starts at 0x1040, the whole line reads: Symbol "main" is a function at address 0x1040.
  print_paged("Symbol \"%s\" is ", sym->demangled_name != nullptr ? sym->demangled_name : sym->name);
  describe_symbol_place(sym, found_in);
  print_paged(".\n");
}

