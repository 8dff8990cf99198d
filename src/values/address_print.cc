// Addresses as the printers show them: hexadecimal in the language's
// notation and the symbolic form "<NAME+OFFSET>" that the symbol tables
// find for them.

#include "values/value_print.h"

#include "core/pager.h"
#include "values/print_settings.h"

namespace {

// Nonzero means "nothing found" to the caller; the output arguments stay as they were, so a
// describer that returns 1 need not set them.
int no_symbolic_form(core_addr, int, const char **, int *, const char **, int *, int *)
{
  return 1;
}

}  // namespace

address_symbol_services address_symbols = {
    .describe = no_symbolic_form,
};

void print_address_as_symbol(core_addr address, ui_file *stream, int do_demangle,
                             const char *lead_in)
{
  const char *name = nullptr;
  const char *file_name = nullptr;
  int offset = 0;
  int line = 0;
  int unmapped = 0;
  // The lookup comes before any output, so an address without a symbol prints nothing, not even
  // the lead-in.
  if (address_symbols.describe(address, do_demangle, &name, &offset, &file_name, &line,
                               &unmapped) != 0)
    return;
  fputs_paged(lead_in, stream);
  fputs_paged(unmapped ? "<*" : "<", stream);
  fputs_paged(name, stream);
  // An exact hit prints as "<main>"; four bytes further on it is "<main+4>", or "<*main+4*>" when
  // the describer sets the unmapped flag.
  if (offset != 0)
    print_paged_to(stream, "+%u", static_cast<unsigned>(offset));
  if (print_symbol_filename && file_name != nullptr) {
    // A line of -1 means the file is known but the line is not.
    if (line == -1)
      print_paged_to(stream, " in %s", file_name);
    else
      print_paged_to(stream, " at %s:%d", file_name, line);
  }
  fputs_paged(unmapped ? "*>" : ">", stream);
}

void print_address_with_symbol(core_addr address, ui_file *stream)
{
  print_address_hex(address, 1, stream);
  print_address_as_symbol(address, stream, asm_demangle, " ");
}

void print_address_demangled(core_addr address, ui_file *stream, int do_demangle)
{
  // Zero prints as a bare "0" whatever the print_addresses setting, and no symbol is looked up for
  // it.
  if (address == 0) {
    fputs_paged("0", stream);
    return;
  }
  if (print_addresses) {
    print_address_hex(address, 1, stream);
    print_address_as_symbol(address, stream, do_demangle, " ");
  } else {
    print_address_as_symbol(address, stream, do_demangle, "");
  }
}
