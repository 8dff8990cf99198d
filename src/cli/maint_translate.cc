// "maintenance translate-address [SECTION] ADDRESS": the minimal symbol at
// or below an address, looked up in one section of the object files when a
// section is named.

#include "cli/maint.h"

#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/value_layer.h"
#include "objfile-lib/kaz.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Splits the argument into an optional section name and an address expression, then asks
// maint_hooks for the nearest minimal symbol. The section is resolved before the address is
// evaluated, so an unknown section is reported first. Skipping blanks stops at the closing null,
// which lets an all-blank argument count as empty.
const char *skip_blanks(const char *text)
{
  while (*text == ' ' || *text == '\t')
    text++;
  return text;
}

}  // namespace

void maintenance_translate_address(const char *arg, int /*from_tty*/)
{
  const char *p = arg ? skip_blanks(arg) : "";
  if (!*p)
    report_error("requires argument (address or section + address)");

  kaz_section *section = nullptr;
  // The first character decides: a digit starts an address, anything else a section name. An
  // address such as "main" therefore needs a section before it.
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    std::size_t length = std::strcspn(p, " \t");
    if (!p[length])
      report_error("Need to specify <section-name> and <address>");
    std::string section_name(p, length);
    for (const section_file_view &objfile : maint_hooks.objfile_sections()) {
      // The first object file with a section of this name wins; later ones are not searched.
      if (objfile.file)
        section = kaz_find_section(objfile.file, section_name.c_str());
      if (section)
        break;
    }
    if (!section)
      report_error("Unknown section %s.", section_name.c_str());
    p = skip_blanks(p + length);
  }

  core_addr address = value_layer.eval_text_as_address(p);
  minimal_symbol_view symbol{};
  // A null section leaves the search unrestricted.
  bool found = maint_hooks.minimal_symbol_at(address, section, &symbol);
  if (found) {
    const char *name =
        asm_demangle && symbol.demangled_name ? symbol.demangled_name : symbol.name;
    // The offset is decimal: address 0x1010 with a symbol at 0x1000 prints +16.
    print_paged("%s+%s\n", name, decimal_unsigned(address - symbol.address));
  } else if (section) {
    print_paged("no symbol at %s:0x%s\n", section->section_name, hex_short(address, 4));
  } else {
    print_paged("no symbol at 0x%s\n", hex_short(address, 4));
  }
}
