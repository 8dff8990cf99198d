// A provisional i386 builder, so that start-up can select i386 before the
// full i386 description exists.  It sets every value verification and the
// dump need to their i386 values and accepts every byte order.

#include "arch/i386_provisional.h"

#include "arch/arch.h"

#include "objfile-lib/kaz_arch.h"

wyrarch *provisional_i386_init(arch_selection_info info, arch_list_entry *arches)
{
  if (arch_list_entry *found = find_arch_in_list(arches, &info))
    return found->vector;
  wyrarch *arch = new_wyrarch(&info, nullptr);
  set_wyrarch_num_regs(arch, 32);
  set_wyrarch_register_size(arch, 4);
  set_wyrarch_register_bytes(arch, 176);
  set_wyrarch_call_dummy_start_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset_p(arch, 1);
  set_wyrarch_call_dummy_length(arch, 0);
  set_wyrarch_call_dummy_p(arch, 1);
  set_wyrarch_call_dummy_words(arch, nullptr);
  set_wyrarch_sizeof_call_dummy_words(arch, 0);
  set_wyrarch_call_dummy_stack_adjust_p(arch, 0);
  set_wyrarch_decr_pc_after_break(arch, 1);
  set_wyrarch_function_start_offset(arch, 0);
  set_wyrarch_frame_args_skip(arch, 8);
  apply_osabi_handler(info, arch);
  return arch;
}

void init_i386_architecture()
{
  register_wyrarch_init_no_dump(kaz_arch_i386, provisional_i386_init);
}
