// The generic method implementations that new_wyrarch installs as
// defaults (and that builders may install explicitly), with the hook the
// legacy disassembler entry calls.  Those that read registers, frames or
// types are execution control's (exec/arch_defaults.h).
#pragma once

#include "arch/arch.h"
#include "arch/reggroups.h"

// An internal error naming FUNCTION when REGNUM is not a register number
// (a raw one, or with WITH_PSEUDO a raw or pseudo one).
void check_register_number(const char *function, int regnum, bool with_pseudo);

int identity_register_number(int regnum);
core_addr identity_address(core_addr addr);
void frame_register_or_sp(core_addr pc, int *frame_regnum, long long *frame_offset);
const char *legacy_register_name(int regnum);
// The register's type: register_type when ARCH has it, else the virtual
// type.
type *register_type_of(wyrarch *arch, int regnum);
int legacy_register_sim_regno(int regnum);
int generic_prologue_frameless_p(core_addr pc);
const unsigned char *no_breakpoint_bytes(core_addr *pc, int *length);
void same_remote_address(core_addr wyr_addr, int wyr_len, core_addr *rem_addr, int *rem_len);
extern int (*legacy_disassembler_hook)(core_addr addr, disasm_info_record *info);
int legacy_print_insn(core_addr addr, disasm_info_record *info);
int default_pc_in_sigtramp(core_addr pc, const char *name);
// 1 when A is below B: a stack that grows down.
int address_less_than(core_addr a, core_addr b);
int convertible_register_p(int regnum);
void register_to_value_by_conversion(int regnum, type *value_type, char *from, char *to);
void value_to_register_by_conversion(type *value_type, int regnum, const char *from, char *to);
