// The i386 architecture description: register numbering and maps, the
// private record hung on every i386 vector, prologue and frame analysis,
// return values, the OS ABI variants and the two settings.  The builder
// installs these as the vector's methods; tests call them directly.
#pragma once

#include "arch/arch.h"

// Raw register numbers; the x87 unit starts at i386_st0_regnum (the
// vector's fp0_regnum), the MMX pseudo registers follow the raw ones.
inline constexpr int i386_eax_regnum = 0;
inline constexpr int i386_ecx_regnum = 1;
inline constexpr int i386_edx_regnum = 2;
inline constexpr int i386_ebx_regnum = 3;
inline constexpr int i386_esp_regnum = 4;
inline constexpr int i386_ebp_regnum = 5;
inline constexpr int i386_esi_regnum = 6;
inline constexpr int i386_edi_regnum = 7;
inline constexpr int i386_eip_regnum = 8;
inline constexpr int i386_eflags_regnum = 9;
inline constexpr int i386_st0_regnum = 16;
inline constexpr int i386_fctrl_regnum = 24;
inline constexpr int i386_fstat_regnum = 25;
inline constexpr int i386_ftag_regnum = 26;
inline constexpr int i386_num_regs = 32;
inline constexpr int i386_num_mmx_regs = 8;
// The raw register image: 16 words, 8 x87 registers of 10 bytes, 8 words.
inline constexpr int i386_register_bytes = 176;

// What differs between i386 vectors of different OS ABIs.
struct i386_arch_private {
  int num_xmm_regs = 0;
  // Offset of the saved pc inside a jmp_buf; -1 unknown.
  int jb_pc_offset = -1;
  // 0: small structures through memory ("pcc"); 1: in registers ("reg").
  int struct_return = 0;
  // Address of the signal context of a trampoline frame; null when none.
  core_addr (*sigcontext_addr)(frame_record *frame) = nullptr;
  int sc_pc_offset = -1;
  int sc_sp_offset = -1;
};
i386_arch_private *i386_private_of(wyrarch *arch);

// Register classes of the current vector: 0 or 1.
int i386_fp_regnum_p(int regnum);
int i386_is_fpu_control_regnum(int regnum);
int i386_is_sse_regnum(int regnum);
int i386_is_mxcsr_regnum(int regnum);
int i386_is_mmx_regnum(int regnum);

// Names and debug-format numbers.  Both maps answer num_regs +
// num_pseudo_regs, which names no register, for a number they do not know.
const char *i386_name_of_register(int regnum);
int i386_map_stabs_regnum(int regnum);
int i386_map_dwarf_regnum(int regnum);

type *i386_register_value_type(int regnum);
void i386_register_convert_to_virtual(int regnum, type *value_type, char *from, char *to);
void i386_register_convert_to_raw(type *value_type, int regnum, const char *from, char *to);

// MMX registers alias the physical x87 register of their number; the data
// registers are numbered from the top of the stack.
int i386_mmx_to_fp_regnum(regcache *cache, int regnum);
void i386_read_pseudo_register(wyrarch *arch, regcache *cache, int regnum, void *buf);
void i386_write_pseudo_register(wyrarch *arch, regcache *cache, int regnum, const void *buf);

// The groups "sse" and "mmx" (made once at start-up) and the membership
// rule of i386 vectors.
extern register_group *i386_sse_reggroup;
extern register_group *i386_mmx_reggroup;
void create_i386_register_groups();
void add_i386_register_groups(wyrarch *arch);
int i386_register_in_group(wyrarch *arch, int regnum, register_group *group);

// The code-reading cache over target memory; every fill reads one byte
// with read_memory_checked, so a read error ends the command that asked.
struct insn_byte_reader {
  core_addr next_fetch = 0;
  core_addr base = 0;
  int offset = 0;
  int count = 0;
  unsigned char buffer[1] = {0};
};
unsigned char insn_reader_get(insn_byte_reader &reader);
unsigned char insn_reader_peek(insn_byte_reader &reader);
void insn_reader_seek(insn_byte_reader &reader, core_addr address);
void insn_reader_read(insn_byte_reader &reader, unsigned char *buffer, int length);
core_addr insn_reader_tell(const insn_byte_reader &reader);

// Moves the reader past an unconditional jump at its position, if any.
void i386_skip_jump(insn_byte_reader &reader);
bool i386_is_register_push(unsigned char op);
// The size of the locals area the function at START sets up, or -1 when
// it sets up no frame; READER is left just after the recognised setup.
int i386_analyze_frame_setup(insn_byte_reader &reader, core_addr start);
int i386_analyze_frame_setup(core_addr start);
core_addr i386_after_prologue(core_addr pc);
void i386_find_saved_registers(frame_record *frame);

// Frames and signal trampolines.
int i386_frameless_in_signal(frame_record *frame);
core_addr i386_caller_frame_base(frame_record *frame);
int i386_frame_has_no_setup(frame_record *frame);
// Whether PC is the return instruction of a function whose frame has
// already been taken down (the in_function_epilogue_p method).
int i386_frame_torn_down_at(wyrarch *arch, core_addr pc);
core_addr i386_return_address_of_frame(frame_record *frame);
core_addr i386_return_address_after_call(frame_record *frame);
int i386_in_signal_trampoline(core_addr pc, const char *name);
int i386_svr4_in_signal_trampoline(core_addr pc, const char *name);
core_addr i386_svr4_sigcontext_addr(frame_record *frame);
const unsigned char *i386_breakpoint_bytes(core_addr *pc, int *length);

// Calls into the program.
core_addr i386_push_call_arguments(int nargs, value_object **args, core_addr sp, int struct_return,
                                   core_addr struct_addr);
core_addr i386_push_dummy_return(core_addr pc, core_addr sp);
void i386_pop_innermost_frame();
int i386_longjmp_target(core_addr *pc);

// Return values.
void i386_fetch_return_value(type *value_type, regcache *cache, void *valbuf);
void i386_set_return_value(type *value_type, regcache *cache, const void *valbuf);
core_addr i386_struct_return_address(regcache *cache);
int i386_struct_return_in_memory(int jov_p, type *value_type);

// OS ABIs.
void i386_elf_abi_setup(arch_selection_info info, wyrarch *arch);
void i386_svr4_abi_setup(arch_selection_info info, wyrarch *arch);
void i386_djgpp_abi_setup(arch_selection_info info, wyrarch *arch);
void i386_netware_abi_setup(arch_selection_info info, wyrarch *arch);
int i386_djgpp_osabi_sniffer(kaz_file *file);
int i386_nlm_osabi_sniffer(kaz_file *file);
void register_i386_osabis();

// The settings "disassembly-flavor" and "struct-convention"; each variable
// points at one word of its table and is compared by identity.
extern const char att_flavor[];
extern const char intel_flavor[];
extern const char *disassembly_flavor;
extern const char default_struct_convention[];
extern const char pcc_struct_convention[];
extern const char reg_struct_convention[];
extern const char *struct_return_convention;
void register_i386_settings();

int i386_print_insn(core_addr pc, disasm_info_record *info);
// Recognises a jump through an import-address slot: 0 when PC is none,
// else 1 (NAME_WANTED) or the slot's target.
core_addr i386_skip_import_stub(core_addr pc, int name_wanted);

wyrarch *i386_build_wyrarch(arch_selection_info info, arch_list_entry *arches);
