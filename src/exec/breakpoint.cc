// The breakpoint commands' start-up: the kinds table is checked, the table
// commands registered, and the enable, disable and delete prefixes (whose
// sub-commands other files register, "mem" among them) made; until those
// commands act on the list they find no breakpoint for the numbers given.

#include "exec/exec.h"

#include "exec/breakpoint.h"
#include "exec/frame.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"

#include <cctype>
#include <cstdlib>

namespace {

// Each number or range N-M of TEXT names no breakpoint.
void report_breakpoint_numbers(const char *text)
{
  if (text == nullptr)
    error_argument_required("one or more breakpoint numbers");
  const char *p = text;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    char *end = nullptr;
    const long first = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtol(p, &end, 10) : 0;
    long last = first;
    if (first > 0 && *end == '-' && std::isdigit(static_cast<unsigned char>(end[1])))
      last = std::strtol(end + 1, &end, 10);
    if (first <= 0 || (*end != '\0' && *end != ' ' && *end != '\t')) {
      report_warning("bad breakpoint number at or near '%s'", p);
      while (*p != '\0' && *p != ' ' && *p != '\t')
        p++;
      continue;
    }
    for (long number = first; number <= last; number++) {
      check_quit();
      print_paged("No breakpoint number %ld.\n", number);
    }
    p = end;
  }
}

void enable_command(const char *args, int)
{
  if (args != nullptr)
    report_breakpoint_numbers(args);
}

void disable_command(const char *args, int)
{
  if (args != nullptr)
    report_breakpoint_numbers(args);
}

void delete_command(const char *args, int)
{
  suppress_command_repeat();
  if (args != nullptr)
    report_breakpoint_numbers(args);
}

}  // namespace

void init_breakpoint_module()
{
  check_breakpoint_kinds_table();
  register_breakpoint_table_commands();
  command_roots &roots = command_list_roots;
  register_prefix_command("enable", hc_breakpoints, enable_command, "Enable some breakpoints.",
                          &roots.enable_list, "enable ", 1, &roots.top_list);
  register_prefix_command("disable", hc_breakpoints, disable_command, "Disable some breakpoints.",
                          &roots.disable_list, "disable ", 1, &roots.top_list);
  register_prefix_command("delete", hc_breakpoints, delete_command,
                          "Delete some breakpoints or auto-display expressions.", &roots.delete_list,
                          "delete ", 1, &roots.top_list);
}
