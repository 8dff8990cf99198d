// The vector's disassembler method: the flavor setting and the vector's
// machine reach the decoder through the record, so "set architecture
// i8086" decodes 16-bit code and "set disassembly-flavor" the syntax.

#include "arch/i386/i386_tdep.h"

#include "core/errors.h"
#include "disasm/disasm.h"
#include "objfile-lib/kaz_arch.h"

int i386_print_insn(core_addr pc, disasm_info_record *info)
{
  wyr_assert(disassembly_flavor == att_flavor || disassembly_flavor == intel_flavor);
  info->disassembler_options = disassembly_flavor;
  info->machine = wyrarch_kaz_arch_info(current_wyrarch)->machine_code;
  return i386_disasm_by_options(pc, *info);
}
