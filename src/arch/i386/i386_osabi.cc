// The OS ABI variants of i386 (SVR4, DJGPP, NetWare) and the sniffers that
// recognise DJGPP COFF executables and NetWare modules.  Each handler runs
// after the builder and overrides what its OS ABI does differently.

#include "arch/i386/i386_tdep.h"

#include "arch/osabi.h"
#include "objfile-lib/kaz.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <cstring>

void i386_elf_abi_setup(arch_selection_info, wyrarch *arch)
{
  // Stabs number 11 now means st0; under the default i386_map_stabs_regnum it names no register
  // and st0 is 12.
  set_wyrarch_stab_reg_to_regnum(arch, i386_map_dwarf_regnum);
}

void i386_svr4_abi_setup(arch_selection_info info, wyrarch *arch)
{
  i386_elf_abi_setup(info, arch);
  set_wyrarch_in_solib_call_trampoline(
      arch, [](core_addr pc, const char *) { return pc_in_plt_section(pc) ? 1 : 0; });
  set_wyrarch_skip_trampoline_code(arch, trampoline_target);
  set_wyrarch_pc_in_sigtramp(arch, i386_svr4_in_signal_trampoline);
  i386_arch_private *tdep = i386_private_of(arch);
  tdep->sigcontext_addr = i386_svr4_sigcontext_addr;
  // These two offsets are added to the address from sigcontext_addr: a trampoline's return address
  // is read at +56 and the interrupted stack pointer at +28. Without the function set above, the
  // frame code ignores both.
  tdep->sc_pc_offset = 56;
  tdep->sc_sp_offset = 28;
  tdep->jb_pc_offset = 20;
}

void i386_djgpp_abi_setup(arch_selection_info, wyrarch *arch)
{
  // Replaces the default test for the name "_sigtramp", so no function is taken for a signal
  // trampoline.
  set_wyrarch_pc_in_sigtramp(arch, [](core_addr, const char *) { return 0; });
  i386_private_of(arch)->jb_pc_offset = 36;
}

void i386_netware_abi_setup(arch_selection_info, wyrarch *arch)
{
  i386_private_of(arch)->jb_pc_offset = 24;
}

int i386_djgpp_osabi_sniffer(kaz_file *file)
{
  const char *name = file->file_vector->vector_name;
  if (std::strcmp(name, "coff-go32-exe") == 0 || std::strcmp(name, "coff-go32") == 0)
    return osabi_djgpp;
  return osabi_none;
}

// The file itself is not examined: the sniffer is registered for the nlm family alone, and that
// family is enough to decide.
int i386_nlm_osabi_sniffer(kaz_file *)
{
  return osabi_netware;
}

void register_i386_osabis()
{
  add_osabi_sniffer(kaz_arch_i386, kaz_format_family::coff,
                    i386_djgpp_osabi_sniffer);
  add_osabi_sniffer(kaz_arch_i386, kaz_format_family::nlm,
                    i386_nlm_osabi_sniffer);
  wyrarch_register_osabi(kaz_arch_i386, 0, osabi_svr4, i386_svr4_abi_setup);
  wyrarch_register_osabi(kaz_arch_i386, 0, osabi_djgpp, i386_djgpp_abi_setup);
  wyrarch_register_osabi(kaz_arch_i386, 0, osabi_netware, i386_netware_abi_setup);
}
