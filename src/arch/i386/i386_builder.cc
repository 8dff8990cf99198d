// The i386 builder and the start-up registration of everything i386: the
// builder for architecture 9, the two settings, the OS ABI sniffers and
// handlers, and the "sse" and "mmx" register groups.  The builder installs
// the methods first, then the groups, and lets the OS ABI handler have
// the last word.

#include "arch/i386/i386.h"
#include "arch/i386/i386_tdep.h"

#include "arch/i386/i387_tdep.h"
#include "arch/reggroups.h"
#include "arch/wyrarch_generic.h"
#include "exec/arch_defaults.h"
#include "objfile-lib/kaz_arch.h"
#include "support/floatformat.h"
#include "symtab/objfiles.h"

#include <memory>
#include <vector>

namespace {

// Vectors live as long as the registry keeps them, which is until exit;
// so do their private records.
std::vector<std::unique_ptr<i386_arch_private>> private_records;

void install_methods(wyrarch *arch)
{
  set_wyrarch_deprecated_init_frame_pc(arch, default_init_frame_pc);
  set_wyrarch_long_double_format(arch, &floatformat_i387_ext);
  // An x87 extended value has 10 significant bytes but occupies 12 in memory under the i386 ABI,
  // hence 96 bits here and not 80.
  set_wyrarch_long_double_bit(arch, 96);
  set_wyrarch_num_regs(arch, i386_num_regs);
  set_wyrarch_sp_regnum(arch, i386_esp_regnum);
  set_wyrarch_fp_regnum(arch, i386_ebp_regnum);
  set_wyrarch_pc_regnum(arch, i386_eip_regnum);
  set_wyrarch_ps_regnum(arch, i386_eflags_regnum);
  set_wyrarch_fp0_regnum(arch, i386_st0_regnum);
  // Stabs and SDB numbers share one map, the two DWARF versions share the other. An OS ABI whose
  // stabs follow the DWARF numbering replaces just the first of these four, as i386_elf_abi_setup
  // does.
  set_wyrarch_stab_reg_to_regnum(arch, i386_map_stabs_regnum);
  set_wyrarch_sdb_reg_to_regnum(arch, i386_map_stabs_regnum);
  set_wyrarch_dwarf_reg_to_regnum(arch, i386_map_dwarf_regnum);
  set_wyrarch_dwarf2_reg_to_regnum(arch, i386_map_dwarf_regnum);
  set_wyrarch_register_name(arch, i386_name_of_register);
  set_wyrarch_register_size(arch, 4);
  set_wyrarch_register_bytes(arch, i386_register_bytes);
  set_wyrarch_deprecated_max_register_raw_size(arch, 16);
  set_wyrarch_deprecated_max_register_virtual_size(arch, 16);
  set_wyrarch_register_virtual_type(arch, i386_register_value_type);
  set_wyrarch_print_float_info(arch, print_fpu_state);
  set_wyrarch_get_longjmp_target(arch, i386_longjmp_target);
  // No code is placed in the program for a call: the dummy has length 0 and no words, so there is
  // nothing to fix up either. i386_push_dummy_return pushes the entry point as the return address,
  // and breakpoint offset 0 puts the stop exactly there.
  set_wyrarch_call_dummy_address(arch, entry_point_address);
  set_wyrarch_call_dummy_start_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset_p(arch, 1);
  set_wyrarch_call_dummy_length(arch, 0);
  set_wyrarch_call_dummy_p(arch, 1);
  set_wyrarch_call_dummy_words(arch, nullptr);
  set_wyrarch_sizeof_call_dummy_words(arch, 0);
  set_wyrarch_call_dummy_stack_adjust_p(arch, 0);
  set_wyrarch_fix_call_dummy(arch, [](char *, core_addr, core_addr, int, value_object **, type *, int) {});
  set_wyrarch_register_convertible(arch, i386_fp_regnum_p);
  set_wyrarch_register_convert_to_virtual(arch, i386_register_convert_to_virtual);
  set_wyrarch_register_convert_to_raw(arch, i386_register_convert_to_raw);
  set_wyrarch_parm_boundary(arch, 32);
  set_wyrarch_extract_return_value(arch, i386_fetch_return_value);
  set_wyrarch_push_arguments(arch, i386_push_call_arguments);
  set_wyrarch_push_return_address(arch, i386_push_dummy_return);
  set_wyrarch_deprecated_pop_frame(arch, i386_pop_innermost_frame);
  // Nothing is left to store, since i386_push_call_arguments has already pushed the structure
  // address on the stack.
  set_wyrarch_store_struct_return(arch, [](core_addr, core_addr) {});
  set_wyrarch_store_return_value(arch, i386_set_return_value);
  set_wyrarch_extract_struct_value_address(arch, i386_struct_return_address);
  set_wyrarch_use_struct_convention(arch, i386_struct_return_in_memory);
  set_wyrarch_deprecated_frame_init_saved_regs(arch, i386_find_saved_registers);
  set_wyrarch_skip_prologue(arch, i386_after_prologue);
  set_wyrarch_inner_than(arch, address_less_than);
  set_wyrarch_breakpoint_from_pc(arch, i386_breakpoint_bytes);
  // The int3 from i386_breakpoint_bytes is one byte long and the trap leaves the pc after it: a
  // breakpoint at 0x1000 stops with 0x1001, and taking off 1 gives the address back.
  set_wyrarch_decr_pc_after_break(arch, 1);
  set_wyrarch_function_start_offset(arch, 0);
  // Arguments start 8 bytes above the frame base, past the saved %ebp (4 bytes) and the return
  // address (4 bytes).
  set_wyrarch_frame_args_skip(arch, 8);
  set_wyrarch_frameless_function_invocation(arch, i386_frame_has_no_setup);
  set_wyrarch_in_function_epilogue_p(arch, i386_frame_torn_down_at);
  set_wyrarch_frame_chain(arch, i386_caller_frame_base);
  set_wyrarch_deprecated_frame_saved_pc(arch, i386_return_address_of_frame);
  set_wyrarch_saved_pc_after_call(arch, i386_return_address_after_call);
  set_wyrarch_frame_num_args(arch, [](frame_record *) { return -1; });
  set_wyrarch_pc_in_sigtramp(arch, i386_in_signal_trampoline);
  set_wyrarch_num_pseudo_regs(arch, i386_num_mmx_regs);
  set_wyrarch_pseudo_register_read(arch, i386_read_pseudo_register);
  set_wyrarch_pseudo_register_write(arch, i386_write_pseudo_register);
  set_wyrarch_print_insn(arch, i386_print_insn);
}

}  // namespace

wyrarch *i386_build_wyrarch(arch_selection_info info, arch_list_entry *arches)
{
  // A vector already built for the same selection is handed back, so neither a second vector nor a
  // second private record is made for it.
  if (arch_list_entry *found = find_arch_in_list(arches, &info))
    return found->vector;
  // The new vector gets a bare pointer while private_records keeps ownership. Growth of the
  // container moves the unique_ptr but not the record, so the pointers given to earlier
  // architectures stay valid.
  private_records.push_back(std::make_unique<i386_arch_private>());
  wyrarch *arch = new_wyrarch(&info, private_records.back().get());
  install_methods(arch);
  add_i386_register_groups(arch);
  set_wyrarch_register_reggroup_p(arch, i386_register_in_group);
  // The OS ABI handlers write through i386_private_of(arch), so the record has to be attached and
  // the default methods set before this call; set later, the defaults would wipe out the
  // overrides.
  apply_osabi_handler(info, arch);
  return arch;
}

void init_i386_architecture()
{
  register_wyrarch_init_no_dump(kaz_arch_i386, i386_build_wyrarch);
  register_i386_settings();
  register_i386_osabis();
  create_i386_register_groups();
}
