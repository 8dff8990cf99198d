// What the maintenance commands see before the subsystems above the command
// tables install their operations: no file is open, no objfile is loaded
// and every dump is empty.

#include "cli/maint.h"

namespace {

kaz_file *no_file()
{
  return nullptr;
}

std::vector<section_file_view> no_objfiles()
{
  return {};
}

bool no_minimal_symbol(core_addr, kaz_section *, minimal_symbol_view *)
{
  return false;
}

void nothing_to_dump(const char *) {}

void nothing_to_report() {}

void no_architecture(ui_file *) {}

}  // namespace

maintenance_hooks maint_hooks = {
    no_file,         no_file,         no_objfiles,       no_minimal_symbol,
    nothing_to_dump, nothing_to_dump, nothing_to_dump,   nothing_to_dump,
    nothing_to_report, nothing_to_report, nothing_to_report, no_architecture,
};
