// "info float": the floating-point unit of the selected frame, printed by
// the architecture's own printer or as the registers of its "float" group.
// Its initialiser is the one the other program-argument and
// register-display commands will join.

#include "arch/arch.h"
#include "arch/reggroups.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target.h"

namespace {

void float_info_command(const char *args, int)
{
  if (!active_target.provides_registers)
    report_error("The program has no registers now.");
  frame_record *frame = get_selected_frame();
  if (frame == nullptr)
    report_error("No selected frame.");
  if (wyrarch_print_float_info_p(current_wyrarch)) {
    wyrarch_print_float_info(current_wyrarch, out_stream, frame, args);
    return;
  }
  // Without a printer of its own the vector shows its "float" group.
  wyrarch *arch = current_wyrarch;
  int shown = 0;
  for (int regnum = 0; regnum < wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch); regnum++) {
    if (wyrarch_register_reggroup_p(arch, regnum, reggroup_float)) {
      wyrarch_print_registers_info(arch, out_stream, frame, regnum, 1);
      shown = 1;
    }
  }
  if (!shown)
    print_paged("No floating-point info available for this processor.\n");
}

}  // namespace

void init_inferior_commands_module()
{
  register_program_commands();
  register_info_command("float", float_info_command, "Print the status of the floating point unit\n");
}
