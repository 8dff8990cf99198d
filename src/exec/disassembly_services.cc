// What the disassembly output and the disassemble command, which sit below
// execution control, reach through their service records: target memory
// and the executable's sections, symbolic addresses, the function around a
// pc and the selected frame.

#include "exec/examine.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "core/ui_out.h"
#include "exec/disassembly_output.h"
#include "exec/exec_file.h"
#include "exec/frame.h"
#include "exec/target.h"
#include "exec/target_memory.h"
#include "symtab/symtab.h"

namespace {

// Connects the disassembly code to the active target, the executable and the selected frame by
// filling two service records. The small functions adapt existing calls to the signatures of the
// slots, and install_disassembly_services stores them. They read the target and frame when called,
// so a later change of either is seen.
const char *active_short_name()
{
  return active_target.short_name;
}

// Names exec_target explicitly, so the bytes come from the executable whichever target is active.
int read_exec_sections(core_addr address, unsigned char *buffer, int length)
{
  return exec_transfer_memory(address, buffer, length, 0, nullptr, &exec_target);
}

int describe_plainly(core_addr address, const char **name, int *offset)
{
  return describe_address_symbolically(address, 0, name, offset);
}

bool selected_frame_pc(unsigned *pc)
{
  // Without a selected frame or registers there is no pc to give; *pc is then left as it was.
  if (selected_frame == nullptr && !active_target.provides_registers)
    return false;
  *pc = frame_pc_of(get_selected_frame());
  return true;
}

unsigned function_start_offset()
{
  return static_cast<unsigned>(wyrarch_function_start_offset(current_wyrarch));
}

void disassemble_into_uiout(unsigned low, unsigned high)
{
  // Asks for no source lines and no instruction limit.
  disassemble_range(uiout, nullptr, 0, 0, -1, low, high);
}

}  // namespace

// Needed before the first disassembly: without target_short_name, prepare_record would settle on
// the executable file and keep to it. Slots not assigned here keep their values.
void install_disassembly_services()
{
  disassembly_services &output = disassembly_neighbours;
  output.read_target_memory = read_memory_for_disassembler;
  output.memory_error = report_memory_error_for_disassembler;
  output.print_address = print_address_for_disassembler;
  output.target_short_name = active_short_name;
  output.read_exec_file = read_exec_sections;
  output.describe_address = describe_plainly;

  disassemble_command_services &command = disassemble_services;
  command.function_bounds_for_pc = function_bounds_for_pc;
  command.selected_frame_pc = selected_frame_pc;
  command.function_start_offset = function_start_offset;
  command.print_address = print_address_with_symbol;
  command.disassemble_range = disassemble_into_uiout;
}
