// The disassemble command: the function around the selected frame's pc or
// around an address, or a range given by two addresses, printed through
// the disassembler between a heading and a closing line.

#include "cli/builtin_commands.h"
#include "cli/cli.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/value_layer.h"

#include <cstring>
#include <string>

disassemble_command_services disassemble_services;

namespace {

struct disassembly_range {
  unsigned low = 0;
  unsigned high = 0;
  const char *function = nullptr;  // null when the range was given
};

disassembly_range function_range(unsigned pc, const char *missing)
{
  disassembly_range range;
  const disassemble_command_services &services = disassemble_services;
  if (services.function_bounds_for_pc == nullptr ||
      !services.function_bounds_for_pc(pc, &range.function, &range.low, &range.high))
    report_error("%s", missing);
  if (services.function_start_offset != nullptr)
    range.low += services.function_start_offset();
  return range;
}

disassembly_range range_from_arguments(const char *args)
{
  if (!args) {
    unsigned pc = 0;
    if (disassemble_services.selected_frame_pc == nullptr || !disassemble_services.selected_frame_pc(&pc))
      report_error("No frame selected.\n");
    return function_range(pc, "No function contains program counter for selected frame.\n");
  }
  const char *blank = std::strchr(args, ' ');
  if (!blank)
    return function_range(value_layer.eval_text_as_address(args), "No function contains specified address.\n");
  disassembly_range range;
  range.low = value_layer.eval_text_as_address(std::string(args, blank).c_str());
  range.high = value_layer.eval_text_as_address(blank + 1);
  return range;
}

void print_address(unsigned address)
{
  if (disassemble_services.print_address != nullptr)
    disassemble_services.print_address(address, out_stream);
  else
    print_paged("0x%x", address);
}

}  // namespace

void disassemble_command(const char *args, int /*from_tty*/)
{
  disassembly_range range = range_from_arguments(args);
  print_paged("Dump of assembler code ");
  if (range.function) {
    print_paged("for function %s:\n", range.function);
  } else {
    print_paged("from ");
    print_address(range.low);
    print_paged(" to ");
    print_address(range.high);
    print_paged(":\n");
  }
  if (range.low < range.high) {
    if (disassemble_services.disassemble_range == nullptr)
      report_error("Cannot access memory at address 0x%x", range.low);
    disassemble_services.disassemble_range(range.low, range.high);
  }
  print_paged("End of assembler dump.\n");
  stream_flush(out_stream);
}
