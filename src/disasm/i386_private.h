// The i386 decoder's private records: the per-call decoder state, the rows
// of the opcode tables and the operand decoders those rows name.  The
// tables are constant data in their own files; the decoder walks them.
#pragma once

#include "disasm/disasm.h"

#include <cstddef>
#include <cstdint>

// The longest instruction the decoder fetches.
constexpr int i386_max_insn_length = 20;

// Size flags.
enum : int {
  size_dflag = 1,  // operand size is 32 bits
  size_aflag = 2,  // address size is 32 bits
  size_suffix_always = 4,
};

// Prefix bits, for the prefixes seen and the prefixes used.
enum : unsigned {
  prefix_repz = 0x001,
  prefix_repnz = 0x002,
  prefix_lock = 0x004,
  prefix_cs = 0x008,
  prefix_ss = 0x010,
  prefix_ds = 0x020,
  prefix_es = 0x040,
  prefix_fs = 0x080,
  prefix_gs = 0x100,
  prefix_data = 0x200,
  prefix_addr = 0x400,
  prefix_fwait = 0x800,
  prefix_segments = prefix_cs | prefix_ss | prefix_ds | prefix_es | prefix_fs | prefix_gs,
};

// REX bits; rex_consulted marks that the REX byte was looked at at all.
enum : int {
  rex_b = 1,
  rex_x = 2,
  rex_r = 4,
  rex_w = 8,
  rex_consulted = 0x40,
};

// Byte modes: the second member of an operand pair.
enum : int {
  opmode_address = 0,
  opmode_byte = 1,
  opmode_osize = 2,
  opmode_word = 3,
  opmode_dword = 4,
  opmode_qword = 5,
  opmode_tbyte = 6,
  opmode_native = 7,
  opmode_cond_jump = 8,
  opmode_loop_jcxz = 9,
  opmode_dq = 10,
};

// Register operand codes of the fixed-register decoders.
enum : int {
  reg_es = 100, reg_cs, reg_ss, reg_ds, reg_fs, reg_gs,
  reg_eax = 108, reg_ecx, reg_edx, reg_ebx, reg_esp, reg_ebp, reg_esi, reg_edi,
  reg_al = 116, reg_cl, reg_dl, reg_bl, reg_ah, reg_ch, reg_dh, reg_bh,
  reg_ax = 124, reg_cx, reg_dx, reg_bx, reg_sp, reg_bp, reg_si, reg_di,
  reg_rax = 132, reg_rcx, reg_rdx, reg_rbx, reg_rsp, reg_rbp, reg_rsi, reg_rdi,
  reg_indirect_dx = 150,
};

// Escape kinds, in the first byte mode of a row without mnemonic.
enum : int {
  escape_x87 = 1,
  escape_group = 2,
  escape_prefix = 3,
  escape_x86_64 = 4,
};

// A bounded text: one mnemonic or operand.  Appends past the end are
// dropped; no instruction of 20 bytes comes near the size.
struct insn_text {
  char text[256];
  int length = 0;

  void clear() { length = 0; text[0] = '\0'; }
  void append(const char *more);
  void append(char c);
  // Inserts C before the last COUNT characters.
  void insert_before_last(int count, char c);
};

struct i386_decoder;
using operand_decoder = void (*)(i386_decoder &d, int bytemode, int sizeflag);

struct operand_pair {
  operand_decoder decoder;
  int mode;
};

// A mnemonic template (null for an escape) and three operand pairs.
struct opcode_table_row {
  const char *name;
  operand_pair op[3];
};

// An x87 memory form: its template and the byte mode of its operand.
struct x87_memory_form {
  const char *name;
  int mode;
};

// One operand's address to be printed symbolically.
struct operand_target {
  disasm_vma address = 0;
  bool has_address = false;
  // Relative to the next instruction (64-bit mode).
  bool rip_relative = false;
};

// The per-instruction fetch record.
struct i386_fetch_record {
  std::uint8_t bytes[i386_max_insn_length];
  int fetched = 0;
  disasm_vma start = 0;
};

// Thrown by the fetch routine when a read fails or the instruction would
// outgrow the fetch buffer; caught by i386_decode_and_print.
struct i386_fetch_failure {};

// The state of one decoding.
struct i386_decoder {
  disasm_info_record *info = nullptr;
  i386_fetch_record fetch;
  // Index of the next byte to consume, and of the first byte past the
  // prefixes.
  int codep = 0;
  int prefix_end = 0;

  bool mode_64 = false;
  bool intel = false;

  unsigned prefixes = 0;
  unsigned used_prefixes = 0;
  int rex = 0;
  int rex_used = 0;

  bool has_modrm = false;
  bool uses_sse_prefix = false;
  int mod = 0, reg = 0, rm = 0;

  insn_text mnemonic;
  insn_text operands[3];
  operand_target targets[3];
  // The operand buffer the decoders write.
  int current = 0;

  char open = '(';
  char close = ')';
  char separator = ',';
  char scale_char = ',';

  insn_text &out() { return operands[current]; }
  // A register name as the syntax spells it: the table's AT&T names carry
  // the '%' that Intel syntax drops.
  const char *name(const char *att_name) const { return intel ? att_name + 1 : att_name; }
  void append_name(const char *att_name) { out().append(name(att_name)); }
  // Marks REX bits as used when present; 0 marks only that REX was consulted.
  void use_rex(int bits)
  {
    if (bits == 0)
      rex_used |= rex_consulted;
    else if (rex & bits)
      rex_used |= bits | rex_consulted;
  }
  void use_prefix(unsigned bits) { used_prefixes |= prefixes & bits; }
};

int i386_decode_and_print(disasm_vma address, disasm_info_record &info, bool intel_syntax);

// Byte fetching: makes bytes [0, UPTO) of the instruction available.
void fetch_bytes(i386_decoder &d, int upto);
std::uint8_t next_byte(i386_decoder &d);

// Text helpers shared by the decoders.
void format_operand_value(i386_decoder &d, char *buffer, std::size_t size, bool hex,
                          std::int64_t value);
void append_segment_overrides(i386_decoder &d);
const char *internal_disassembler_error();

// The operand decoders.
void operand_modrm(i386_decoder &d, int bytemode, int sizeflag);
void operand_indirect(i386_decoder &d, int bytemode, int sizeflag);
void operand_reg_field(i386_decoder &d, int bytemode, int sizeflag);
void operand_fixed_reg(i386_decoder &d, int code, int sizeflag);
void operand_implicit_reg(i386_decoder &d, int code, int sizeflag);
void operand_imm(i386_decoder &d, int bytemode, int sizeflag);
void operand_imm64(i386_decoder &d, int bytemode, int sizeflag);
void operand_simm(i386_decoder &d, int bytemode, int sizeflag);
void operand_jump(i386_decoder &d, int bytemode, int sizeflag);
void operand_seg_field(i386_decoder &d, int bytemode, int sizeflag);
void operand_far_ptr(i386_decoder &d, int bytemode, int sizeflag);
void operand_moffs(i386_decoder &d, int bytemode, int sizeflag);
void operand_moffs64(i386_decoder &d, int bytemode, int sizeflag);
void operand_es_string(i386_decoder &d, int code, int sizeflag);
void operand_ds_string(i386_decoder &d, int code, int sizeflag);
void operand_control_reg(i386_decoder &d, int bytemode, int sizeflag);
void operand_debug_reg(i386_decoder &d, int bytemode, int sizeflag);
void operand_test_reg(i386_decoder &d, int bytemode, int sizeflag);
void operand_reg_only(i386_decoder &d, int bytemode, int sizeflag);
void operand_st(i386_decoder &d, int bytemode, int sizeflag);
void operand_st_i(i386_decoder &d, int bytemode, int sizeflag);
void operand_mmx(i386_decoder &d, int bytemode, int sizeflag);
void operand_xmm(i386_decoder &d, int bytemode, int sizeflag);
void operand_mmx_modrm(i386_decoder &d, int bytemode, int sizeflag);
void operand_xmm_modrm(i386_decoder &d, int bytemode, int sizeflag);
void operand_mmx_reg_only(i386_decoder &d, int bytemode, int sizeflag);
void operand_xmm_reg_only(i386_decoder &d, int bytemode, int sizeflag);
void operand_3dnow_suffix(i386_decoder &d, int bytemode, int sizeflag);
void operand_sse_compare(i386_decoder &d, int bytemode, int sizeflag);
void sse_move_fixup(i386_decoder &d, int inserted, int sizeflag);
// The memory form of 0F AE /7 is clflush, its register form sfence.
void clflush_fixup(i386_decoder &d, int bytemode, int sizeflag);
void bad_operand(i386_decoder &d, int bytemode, int sizeflag);

// Register names, AT&T spelling.
extern const char *const names64[16];
extern const char *const names32[16];
extern const char *const names16[16];
extern const char *const names8[8];
extern const char *const names8_rex[16];
extern const char *const names_segment[8];
extern const char *const names_index16_att[8];
extern const char *const names_index16_intel[8];

// The opcode tables.
constexpr int opcode_group_count = 23;
constexpr int prefix_selected_count = 27;
constexpr int x86_64_variant_count = 1;
constexpr int x87_register_group_count = 9;

extern const opcode_table_row one_byte_opcode_map[256];
extern const opcode_table_row two_byte_opcode_map[256];
extern const bool has_modrm_one_byte[256];
extern const bool has_modrm_two_byte[256];
extern const bool uses_sse_prefix_two_byte[256];
extern const opcode_table_row opcode_group_map[opcode_group_count][8];
extern const opcode_table_row prefix_selected_map[prefix_selected_count][4];
extern const opcode_table_row x86_64_variant_map[x86_64_variant_count][2];
extern const opcode_table_row x87_register_forms[8][8];
extern const x87_memory_form x87_memory_mnemonics[64];
extern const char *const x87_register_groups[x87_register_group_count][8];
extern const char *const sse_compare_predicates[8];
// Null where the suffix byte names no instruction.
extern const char *const (&amd3dnow_suffixes)[256];

// Shorthands the tables are written in: the operand pairs by the operand
// kinds of the opcode maps, and the escape rows.
namespace i386_rows {
constexpr operand_pair XX{nullptr, 0};
constexpr operand_pair Eb{operand_modrm, opmode_byte};
constexpr operand_pair Ev{operand_modrm, opmode_osize};
constexpr operand_pair Ew{operand_modrm, opmode_word};
constexpr operand_pair Ed{operand_modrm, opmode_dword};
constexpr operand_pair Edq{operand_modrm, opmode_dq};
constexpr operand_pair M{operand_modrm, opmode_address};
constexpr operand_pair indirEv{operand_indirect, opmode_osize};
constexpr operand_pair Gb{operand_reg_field, opmode_byte};
constexpr operand_pair Gv{operand_reg_field, opmode_osize};
constexpr operand_pair Gw{operand_reg_field, opmode_word};
constexpr operand_pair Gd{operand_reg_field, opmode_dword};
constexpr operand_pair Rm{operand_reg_only, opmode_native};
constexpr operand_pair Ib{operand_imm, opmode_byte};
constexpr operand_pair Iv{operand_imm, opmode_osize};
constexpr operand_pair Iw{operand_imm, opmode_word};
constexpr operand_pair Iq{operand_imm, opmode_qword};
constexpr operand_pair Iv64{operand_imm64, opmode_osize};
constexpr operand_pair sIb{operand_simm, opmode_byte};
constexpr operand_pair Jb{operand_jump, opmode_byte};
constexpr operand_pair Jv{operand_jump, opmode_osize};
constexpr operand_pair Sw{operand_seg_field, opmode_word};
constexpr operand_pair Ap{operand_far_ptr, 0};
constexpr operand_pair Ob{operand_moffs64, opmode_byte};
constexpr operand_pair Ov{operand_moffs64, opmode_osize};
constexpr operand_pair Xb{operand_ds_string, reg_esi};
constexpr operand_pair Xv{operand_ds_string, reg_esi};
constexpr operand_pair Yb{operand_es_string, reg_edi};
constexpr operand_pair Yv{operand_es_string, reg_edi};
constexpr operand_pair DSBX{operand_ds_string, reg_ebx};
constexpr operand_pair Cm{operand_control_reg, 0};
constexpr operand_pair Dm{operand_debug_reg, 0};
constexpr operand_pair Tm{operand_test_reg, 0};
constexpr operand_pair ST{operand_st, 0};
constexpr operand_pair STi{operand_st_i, 0};
constexpr operand_pair MX{operand_mmx, 0};
constexpr operand_pair EM{operand_mmx_modrm, opmode_osize};
constexpr operand_pair MS{operand_mmx_reg_only, opmode_osize};
constexpr operand_pair XM{operand_xmm, 0};
constexpr operand_pair EX{operand_xmm_modrm, opmode_osize};
constexpr operand_pair XS{operand_xmm_reg_only, opmode_osize};
constexpr operand_pair OPSUF{operand_3dnow_suffix, 0};
constexpr operand_pair OPSIMD{operand_sse_compare, 0};
constexpr operand_pair SIMD_h{sse_move_fixup, 'h'};
constexpr operand_pair SIMD_l{sse_move_fixup, 'l'};
constexpr operand_pair CLFLUSH{clflush_fixup, 0};
constexpr operand_pair cond_jump{nullptr, opmode_cond_jump};
constexpr operand_pair loop_jcxz{nullptr, opmode_loop_jcxz};

// Registers in the opcode byte (extended by REX.B) and implicit ones.
constexpr operand_pair fixed(int code) { return {operand_fixed_reg, code}; }
constexpr operand_pair implicit(int code) { return {operand_implicit_reg, code}; }
constexpr operand_pair AL = implicit(reg_al);
constexpr operand_pair CL = implicit(reg_cl);
constexpr operand_pair eAX = implicit(reg_eax);
constexpr operand_pair indirDX = implicit(reg_indirect_dx);

constexpr opcode_table_row bad{"(bad)", {}};
constexpr opcode_table_row x87_escape{nullptr, {{nullptr, escape_x87}}};
constexpr opcode_table_row group(int index) { return {nullptr, {{nullptr, escape_group}, {nullptr, index}}}; }
constexpr opcode_table_row prefix_selected(int index)
{
  return {nullptr, {{nullptr, escape_prefix}, {nullptr, index}}};
}
constexpr opcode_table_row x86_64_variant(int index)
{
  return {nullptr, {{nullptr, escape_x86_64}, {nullptr, index}}};
}
// An x87 register row that names a line of x87_register_groups.
constexpr opcode_table_row x87_group(int line) { return {nullptr, {{nullptr, line}}}; }
}  // namespace i386_rows
