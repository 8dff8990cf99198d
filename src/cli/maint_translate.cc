// "maintenance translate-address [SECTION] ADDRESS": the minimal symbol at
// or below an address, looked up in one section of the object files when a
// section is named.

#include "cli/maint.h"

#include "cli/maint_standins.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "values/values.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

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

  std::vector<section_file_view> objfiles;
  const section_view *section = nullptr;
  std::string section_name;
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    std::size_t length = std::strcspn(p, " \t");
    if (!p[length])
      report_error("Need to specify <section-name> and <address>");
    section_name.assign(p, length);
    objfiles = maint_standin::objfile_sections();
    for (const section_file_view &objfile : objfiles) {
      for (const section_view &candidate : objfile.sections)
        if (section_name == candidate.name) {
          section = &candidate;
          break;
        }
      if (section)
        break;
    }
    if (!section)
      report_error("Unknown section %s.", section_name.c_str());
    p = skip_blanks(p + length);
  }

  core_addr address = eval_text_as_address(p);
  const maint_standin::minimal_symbol_view *symbol =
      section ? maint_standin::minimal_symbol_at_pc_in_section(address, section)
              : maint_standin::minimal_symbol_at_pc(address);
  if (symbol) {
    const char *name =
        asm_demangle && symbol->demangled_name ? symbol->demangled_name : symbol->name;
    print_paged("%s+%s\n", name, decimal_unsigned(address - symbol->address));
  } else if (section) {
    print_paged("no symbol at %s:0x%s\n", section->name, hex_short(address, 4));
  } else {
    print_paged("no symbol at 0x%s\n", hex_short(address, 4));
  }
}
