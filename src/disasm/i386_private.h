// The i386 decoder's private records: the per-call decoder state, the rows
// of the opcode tables and the operand decoders those rows name.  The
// tables are constant data in their own files; the decoder walks them and
// fills an i386_insn.
#pragma once

#include "disasm/i386_insn.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

struct i386_decoder;
using operand_decoder = void (*)(i386_decoder &d, int bytemode, int sizeflag);

// An operand decoder and its byte mode (or register code); MODRM marks the
// decoders that read the ModRM byte.
struct operand_pair {
  operand_decoder decoder = nullptr;
  int mode = 0;
  bool modrm = false;
};

// A mnemonic template (null for an escape) and three operand pairs.  An
// opcode map row also says whether a ModRM byte follows its opcode: when
// one of its operands reads it, or when it escapes to rows chosen by the
// ModRM byte, the prefixes or the mode.  The tables of rows are
// constinit, so a row of more than three operands does not compile.
struct opcode_table_row {
  const char *name;
  operand_pair op[3] = {};
  bool has_modrm = false;

  constexpr opcode_table_row(const char *template_text, std::initializer_list<operand_pair> ops)
      : name(template_text)
  {
    int i = 0;
    for (const operand_pair &pair : ops) {
      op[i++] = pair;
      has_modrm = has_modrm || pair.modrm;
    }
    if (name == nullptr)
      has_modrm = true;
  }

  // The escape that the F3, 66 and F2 prefixes resolve: those prefixes
  // choose the instruction rather than repeat it or change its size.
  constexpr bool selects_by_prefix() const { return name == nullptr && op[0].mode == escape_prefix; }
};

// An x87 memory form: its template and the byte mode of its operand.
struct x87_memory_form {
  const char *name;
  int mode;
};

// The per-instruction fetch record.
struct i386_fetch_record {
  std::uint8_t bytes[i386_max_insn_length];
  int fetched = 0;
  disasm_vma start = 0;
};

// Thrown by the fetch routine when a read fails or the instruction would
// outgrow the fetch buffer; caught by i386_decode.
struct i386_fetch_failure {};

// The state of one decoding: the fetch record, the position in it and the
// record being filled.
struct i386_decoder {
  disasm_info_record *info = nullptr;
  i386_insn &insn;
  i386_fetch_record fetch;
  // Index of the next byte to consume, and of the first byte past the
  // prefixes.
  int codep = 0;
  int prefix_end = 0;
  // The opcode selects rows by its F3, 66 and F2 prefixes.
  bool uses_sse_prefix = false;
  // The operand the decoders fill.
  int current = 0;

  explicit i386_decoder(i386_insn &record) : insn(record) {}

  insn_operand &out() { return insn.operands[current]; }
  // Marks REX bits as used when present; 0 marks only that REX was consulted.
  void use_rex(int bits)
  {
    if (bits == 0)
      insn.rex_used |= rex_consulted;
    else if (insn.rex & bits)
      insn.rex_used |= bits | rex_consulted;
  }
  void use_prefix(unsigned bits) { insn.used_prefixes |= insn.prefixes & bits; }
};

// Byte fetching: makes bytes [0, UPTO) of the instruction available.
void fetch_bytes(i386_decoder &d, int upto);
std::uint8_t next_byte(i386_decoder &d);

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

// The opcode tables.
constexpr int opcode_group_count = 23;
constexpr int prefix_selected_count = 27;
constexpr int x86_64_variant_count = 1;
constexpr int x87_register_group_count = 9;

extern const opcode_table_row one_byte_opcode_map[256];
extern const opcode_table_row two_byte_opcode_map[256];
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
// kinds of the opcode maps (true where the decoder reads the ModRM byte),
// and the escape rows.
namespace i386_rows {
constexpr operand_pair XX{nullptr, 0};
constexpr operand_pair Eb{operand_modrm, opmode_byte, true};
constexpr operand_pair Ev{operand_modrm, opmode_osize, true};
constexpr operand_pair MwRv{operand_modrm, opmode_osize_mem16, true};
constexpr operand_pair Ew{operand_modrm, opmode_word, true};
constexpr operand_pair Ed{operand_modrm, opmode_dword, true};
constexpr operand_pair Edq{operand_modrm, opmode_dq, true};
constexpr operand_pair M{operand_modrm, opmode_address, true};
constexpr operand_pair indirEv{operand_indirect, opmode_osize, true};
constexpr operand_pair Gb{operand_reg_field, opmode_byte, true};
constexpr operand_pair Gv{operand_reg_field, opmode_osize, true};
constexpr operand_pair Gw{operand_reg_field, opmode_word, true};
constexpr operand_pair Gd{operand_reg_field, opmode_dword, true};
constexpr operand_pair Rm{operand_reg_only, opmode_native, true};
constexpr operand_pair Ib{operand_imm, opmode_byte};
constexpr operand_pair Iv{operand_imm, opmode_osize};
constexpr operand_pair Iw{operand_imm, opmode_word};
constexpr operand_pair Iq{operand_imm, opmode_qword};
constexpr operand_pair Iv64{operand_imm64, opmode_osize};
constexpr operand_pair sIb{operand_simm, opmode_byte};
constexpr operand_pair Jb{operand_jump, opmode_byte};
constexpr operand_pair Jv{operand_jump, opmode_osize};
constexpr operand_pair Sw{operand_seg_field, opmode_word, true};
constexpr operand_pair Ap{operand_far_ptr, 0};
constexpr operand_pair Ob{operand_moffs64, opmode_byte};
constexpr operand_pair Ov{operand_moffs64, opmode_osize};
constexpr operand_pair Xb{operand_ds_string, reg_esi};
constexpr operand_pair Xv{operand_ds_string, reg_esi};
constexpr operand_pair Yb{operand_es_string, reg_edi};
constexpr operand_pair Yv{operand_es_string, reg_edi};
constexpr operand_pair DSBX{operand_ds_string, reg_ebx};
constexpr operand_pair Cm{operand_control_reg, 0, true};
constexpr operand_pair Dm{operand_debug_reg, 0, true};
constexpr operand_pair Tm{operand_test_reg, 0, true};
constexpr operand_pair ST{operand_st, 0};
constexpr operand_pair STi{operand_st_i, 0, true};
constexpr operand_pair MX{operand_mmx, 0, true};
constexpr operand_pair EM{operand_mmx_modrm, opmode_osize, true};
constexpr operand_pair MS{operand_mmx_reg_only, opmode_osize, true};
constexpr operand_pair XM{operand_xmm, 0, true};
constexpr operand_pair EX{operand_xmm_modrm, opmode_osize, true};
constexpr operand_pair XS{operand_xmm_reg_only, opmode_osize, true};
constexpr operand_pair OPSUF{operand_3dnow_suffix, 0};
constexpr operand_pair OPSIMD{operand_sse_compare, 0};
constexpr operand_pair SIMD_h{sse_move_fixup, 'h', true};
constexpr operand_pair SIMD_l{sse_move_fixup, 'l', true};
constexpr operand_pair CLFLUSH{clflush_fixup, 0, true};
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
