// info scope: the symbols of the blocks around a location, up to its
// function's, with where each one lives; what collecting $locals or $args
// at a tracepoint there records.

#include "remote/tracepoint.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/breakpoint_commands.h"
#include "symtab/block_symbols.h"
#include "symtab/buildsym.h"
#include "symtab/location_specs.h"
#include "symtab/minsyms.h"
#include "symtab/symbols.h"
#include "values/types.h"

namespace {

// Returns an empty string for a negative number or a register without a name, so callers can hand
// the result straight to "%s".
const char *register_name_of(int regnum)
{
  const char *name = regnum >= 0 ? wyrarch_register_name(current_wyrarch, regnum) : nullptr;
  return name != nullptr ? name : "";
}

void print_address_hex(core_addr address)
{
  print_paged("0x%s", address_hex_short(address));
}

// Says where SYM lives; false for the symbols that are not counted (and
// are printed without a length).
bool describe_symbol_location(symbol *sym, bool *with_length)
{
  *with_length = true;
  // Depending on the class this is a constant, an offset or a register number. Classes described
  // by an address, a block or bytes read those members instead.
  const long value = sym->value.ivalue;
  switch (sym->aclass) {
  case loc_const:
    print_paged("a constant with value %ld (0x%lx)", value, static_cast<unsigned long>(value));
    break;
  case loc_static:
    print_paged("in static storage at address ");
    print_address_hex(sym->value.address);
    break;
  case loc_register:
    print_paged("a local variable in register $%s", register_name_of(sym->value.ivalue));
    break;
  case loc_arg:
  case loc_local_arg:
    print_paged("an argument at stack/frame offset %ld", value);
    break;
  case loc_ref_arg:
    print_paged("a reference argument at offset %ld", value);
    break;
  case loc_regparm:
    print_paged("an argument in register $%s", register_name_of(sym->value.ivalue));
    break;
  case loc_regparm_addr:
    print_paged("the address of an argument, in register $%s",
                register_name_of(sym->value.ivalue));
    break;
  case loc_local:
    print_paged("a local variable at frame offset %ld", value);
    break;
  // Ends its own line and suppresses the length, yet is still counted, as is an optimized-out
  // symbol. Only the bogus class returns false.
  case loc_typedef:
    print_paged("a typedef.\n");
    *with_length = false;
    break;
  case loc_label:
    print_paged("a label at address ");
    print_address_hex(sym->value.address);
    break;
  case loc_block:
    print_paged("a function at address ");
    print_address_hex(sym->value.block->start);
    break;
  case loc_const_bytes: {
    print_paged("constant bytes: ");
    // The byte count comes from the type behind any typedef, so nothing is printed without a type
    // or without bytes.
    if (sym->type != nullptr && sym->value.bytes != nullptr)
      for (unsigned i = 0; i < resolve_typedef(sym->type)->length; i++)
        print_paged(" %02x", sym->value.bytes[i]);
    break;
  }
  // Two values are needed here: the offset from the symbol's value, and the number of the base
  // register from aux_value.
  case loc_basereg:
    print_paged("a variable at offset %ld from register $%s", value,
                register_name_of(sym->aux_value.basereg));
    break;
  case loc_basereg_arg:
    print_paged("an argument at offset %ld from register $%s", value,
                register_name_of(sym->aux_value.basereg));
    break;
  case loc_unresolved:
    // The symbol itself has no address yet, so the linker-level symbol of the same name supplies
    // it when there is one.
    if (minimal_symbol *m = find_minimal_symbol(sym->name, nullptr, nullptr)) {
      print_paged("static storage at address ");
      print_address_hex(msymbol_address(m));
    } else {
      print_paged("Unresolved Static");
    }
    break;
  case loc_optimized_out:
    print_paged("optimized out.\n");
    *with_length = false;
    break;
  case loc_computed:
  case loc_computed_arg:
    // The debugging information's own description of the location.
    if (sym->ops != nullptr && sym->ops->location_text != nullptr) {
      sym->ops->location_text(sym, out_stream);
      break;
    }
    // A computed symbol that cannot describe its own location is reported as bogus and not
    // counted.
    [[fallthrough]];
  default:
    print_paged("a bogus symbol, class %d.\n", static_cast<int>(sym->aclass));
    *with_length = false;
    return false;
  }
  return true;
}

void list_scope_command(const char *text, int)
{
  if (text == nullptr || *text == '\0')
    report_error("requires an argument (function, line or *addr) to define a scope");
  const char *cursor = text;
  // The specification may match several places, but only the first is used. An empty result ends
  // the command without output.
  line_location_list locations = resolve_line_spec(&cursor, 1, nullptr, 0, nullptr);
  if (locations.empty())
    return;
  // Must come before the block lookup, which reads the pc of this location.
  resolve_location_pc(&locations[0]);
  int counted = 0;
  bool header = false;
  // Goes from the innermost block outwards. For a pc in a loop body inside a function, the loop's
  // block comes first, then the enclosing ones, and the function's own block last. With no block
  // at the pc the loop is skipped and the closing message is printed.
  for (const block *b = innermost_block_at_pc(locations[0].pc); b != nullptr; b = b->superblock) {
    check_quit();
    find_block_symbol(b, [&](symbol *sym) {
      check_quit();
      // The heading waits for the first symbol, so a scope without symbols prints just the closing
      // message.
      if (!header) {
        print_paged("Scope for %s:\n", text);
        header = true;
      }
      const char *name = symbol_readable_name(sym);
      // Returning false keeps the search going, and every path of this callback does so, because
      // the aim is to visit all symbols rather than find one.
      if (name == nullptr || *name == '\0')
        return false;
      print_paged("Symbol %s is ", name);
      bool with_length = true;
      if (describe_symbol_location(sym, &with_length))
        counted++;
      // Completes the line that describe_symbol_location left open. Typedefs are resolved so that
      // the length is that of the underlying type.
      if (with_length && sym->type != nullptr)
        print_paged(", length %d.\n", static_cast<int>(resolve_typedef(sym->type)->length));
      return false;
    });
    // Tested after the block was listed, so the function's own symbols are included while the
    // file-level blocks around it are not.
    if (b->function != nullptr)
      break;
  }
  // Counts described symbols over all visited blocks, not just the innermost.
  if (counted == 0)
    print_paged("Scope for %s contains no locals or arguments.\n", text);
}

}  // namespace

void register_scope_listing_command()
{
  // Makes the listing available as "info scope".
  register_info_command("scope", list_scope_command,
                        "List the variables local to a scope");
}
