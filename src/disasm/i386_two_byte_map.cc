// The two-byte opcode map, by the byte after 0F, with its ModRM flags and
// the opcodes whose F3, 66 and F2 prefixes select the instruction.  The
// 0F 38 and 0F 3A maps and later extensions lie outside it.

#include "disasm/i386_private.h"

using namespace i386_rows;

namespace {
// Holds the rows for opcodes that start with 0F, indexed by the byte that follows. A plain row
// gives a mnemonic template and its operands, destination first; a group or prefix_selected row
// has no template and carries an index into opcode_group_map or prefix_selected_map instead. The
// two flag tables after the map use the same index and record which opcodes take a ModRM byte and
// which are resolved by prefix, so a changed row has to keep its place and agree with both. The
// mmx helper writes the common row with the operands MX and EM, both read from the ModRM byte.
constexpr opcode_table_row mmx(const char *name) { return {name, {MX, EM}}; }
}  // namespace

// The position of a row is its opcode. A missing row does not compile, because the row type has no
// default constructor, but two swapped rows do. Groups 13 to 22 and prefix-selected indexes 0 to
// 26 appear once each. In the conditional jumps XX fills the second slot so that cond_jump lands
// in the third. Row 0F has an empty template, not a null one, so it counts as an instruction
// rather than an escape. From movz{bR|x|bR|x} AT&T takes bR, giving movzbl for a 32-bit
// destination, and Intel takes x, giving movzx.
const opcode_table_row two_byte_opcode_map[256] = {
  // 00
  group(13),
  group(14),
  {"larS", {Gv, Ew}},
  {"lslS", {Gv, Ew}},
  bad,
  {"syscall", {}},
  {"clts", {}},
  {"sysret", {}},
  // 08
  {"invd", {}},
  {"wbinvd", {}},
  bad,
  {"ud2a", {}},
  bad,
  group(22),
  {"femms", {}},
  {"", {MX, EM, OPSUF}},  // 3DNow!: the suffix byte names the instruction
  // 10
  prefix_selected(8),
  prefix_selected(9),
  {"movlpX", {XM, EX, SIMD_h}},
  {"movlpX", {EX, XM, SIMD_h}},
  {"unpcklpX", {XM, EX}},
  {"unpckhpX", {XM, EX}},
  {"movhpX", {XM, EX, SIMD_l}},
  {"movhpX", {EX, XM, SIMD_l}},
  // 18
  group(21),
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  {"nopQ", {Ev}},
  // 20
  {"movL", {Rm, Cm}},
  {"movL", {Rm, Dm}},
  {"movL", {Cm, Rm}},
  {"movL", {Dm, Rm}},
  {"movL", {Rm, Tm}},
  bad,
  {"movL", {Tm, Rm}},
  bad,
  // 28
  {"movapX", {XM, EX}},
  {"movapX", {EX, XM}},
  prefix_selected(2),
  {"movntpX", {EX, XM}},
  prefix_selected(4),
  prefix_selected(3),
  {"ucomisX", {XM, EX}},
  {"comisX", {XM, EX}},
  // 30
  {"wrmsr", {}},
  {"rdtsc", {}},
  {"rdmsr", {}},
  {"rdpmc", {}},
  {"sysenter", {}},
  {"sysexit", {}},
  bad,
  bad,
  // 38
  bad,
  bad,
  bad,
  bad,
  bad,
  bad,
  bad,
  bad,
  // 40
  {"cmovoS", {Gv, Ev}},
  {"cmovnoS", {Gv, Ev}},
  {"cmovbS", {Gv, Ev}},
  {"cmovaeS", {Gv, Ev}},
  {"cmoveS", {Gv, Ev}},
  {"cmovneS", {Gv, Ev}},
  {"cmovbeS", {Gv, Ev}},
  {"cmovaS", {Gv, Ev}},
  // 48
  {"cmovsS", {Gv, Ev}},
  {"cmovnsS", {Gv, Ev}},
  {"cmovpS", {Gv, Ev}},
  {"cmovnpS", {Gv, Ev}},
  {"cmovlS", {Gv, Ev}},
  {"cmovgeS", {Gv, Ev}},
  {"cmovleS", {Gv, Ev}},
  {"cmovgS", {Gv, Ev}},
  // 50
  {"movmskpX", {Gd, XS}},
  prefix_selected(13),
  prefix_selected(12),
  prefix_selected(11),
  {"andpX", {XM, EX}},
  {"andnpX", {XM, EX}},
  {"orpX", {XM, EX}},
  {"xorpX", {XM, EX}},
  // 58
  prefix_selected(0),
  prefix_selected(10),
  prefix_selected(17),
  prefix_selected(16),
  prefix_selected(14),
  prefix_selected(7),
  prefix_selected(5),
  prefix_selected(6),
  // 60
  mmx("punpcklbw"),
  mmx("punpcklwd"),
  mmx("punpckldq"),
  mmx("packsswb"),
  mmx("pcmpgtb"),
  mmx("pcmpgtw"),
  mmx("pcmpgtd"),
  mmx("packuswb"),
  // 68
  mmx("punpckhbw"),
  mmx("punpckhwd"),
  mmx("punpckhdq"),
  mmx("packssdw"),
  prefix_selected(26),
  prefix_selected(24),
  {"movd", {MX, Edq}},
  prefix_selected(19),
  // 70
  prefix_selected(22),
  group(17),
  group(18),
  group(19),
  mmx("pcmpeqb"),
  mmx("pcmpeqw"),
  mmx("pcmpeqd"),
  {"emms", {}},
  // 78
  bad,
  bad,
  bad,
  bad,
  bad,
  bad,
  prefix_selected(23),
  prefix_selected(20),
  // 80
  {"joH", {Jv, XX, cond_jump}},
  {"jnoH", {Jv, XX, cond_jump}},
  {"jbH", {Jv, XX, cond_jump}},
  {"jaeH", {Jv, XX, cond_jump}},
  {"jeH", {Jv, XX, cond_jump}},
  {"jneH", {Jv, XX, cond_jump}},
  {"jbeH", {Jv, XX, cond_jump}},
  {"jaH", {Jv, XX, cond_jump}},
  // 88
  {"jsH", {Jv, XX, cond_jump}},
  {"jnsH", {Jv, XX, cond_jump}},
  {"jpH", {Jv, XX, cond_jump}},
  {"jnpH", {Jv, XX, cond_jump}},
  {"jlH", {Jv, XX, cond_jump}},
  {"jgeH", {Jv, XX, cond_jump}},
  {"jleH", {Jv, XX, cond_jump}},
  {"jgH", {Jv, XX, cond_jump}},
  // 90
  {"seto", {Eb}},
  {"setno", {Eb}},
  {"setb", {Eb}},
  {"setae", {Eb}},
  {"sete", {Eb}},
  {"setne", {Eb}},
  {"setbe", {Eb}},
  {"seta", {Eb}},
  // 98
  {"sets", {Eb}},
  {"setns", {Eb}},
  {"setp", {Eb}},
  {"setnp", {Eb}},
  {"setl", {Eb}},
  {"setge", {Eb}},
  {"setle", {Eb}},
  {"setg", {Eb}},
  // A0
  {"pushT", {implicit(reg_fs)}},
  {"popT", {implicit(reg_fs)}},
  {"cpuid", {}},
  {"btS", {Ev, Gv}},
  {"shldS", {Ev, Gv, Ib}},
  {"shldS", {Ev, Gv, CL}},
  bad,
  bad,
  // A8
  {"pushT", {implicit(reg_gs)}},
  {"popT", {implicit(reg_gs)}},
  {"rsm", {}},
  {"btsS", {Ev, Gv}},
  {"shrdS", {Ev, Gv, Ib}},
  {"shrdS", {Ev, Gv, CL}},
  group(20),
  {"imulS", {Gv, Ev}},
  // B0
  {"cmpxchgB", {Eb, Gb}},
  {"cmpxchgS", {Ev, Gv}},
  {"lssS", {Gv, M}},
  {"btrS", {Ev, Gv}},
  {"lfsS", {Gv, M}},
  {"lgsS", {Gv, M}},
  {"movz{bR|x|bR|x}", {Gv, Eb}},
  {"movz{wR|x|wR|x}", {Gv, Ew}},
  // B8
  bad,
  {"ud2b", {}},
  group(15),
  {"btcS", {Ev, Gv}},
  {"bsfS", {Gv, Ev}},
  {"bsrS", {Gv, Ev}},
  {"movs{bR|x|bR|x}", {Gv, Eb}},
  {"movs{wR|x|wR|x}", {Gv, Ew}},
  // C0
  {"xaddB", {Eb, Gb}},
  {"xaddS", {Ev, Gv}},
  prefix_selected(1),
  {"movntiS", {Ev, Gv}},
  {"pinsrw", {MX, Ed, Ib}},
  {"pextrw", {Gd, MS, Ib}},
  {"shufpX", {XM, EX, Ib}},
  group(16),
  // C8
  {"bswap", {fixed(reg_eax)}},
  {"bswap", {fixed(reg_ecx)}},
  {"bswap", {fixed(reg_edx)}},
  {"bswap", {fixed(reg_ebx)}},
  {"bswap", {fixed(reg_esp)}},
  {"bswap", {fixed(reg_ebp)}},
  {"bswap", {fixed(reg_esi)}},
  {"bswap", {fixed(reg_edi)}},
  // D0
  bad,
  mmx("psrlw"),
  mmx("psrld"),
  mmx("psrlq"),
  mmx("paddq"),
  mmx("pmullw"),
  prefix_selected(21),
  {"pmovmskb", {Gd, MS}},
  // D8
  mmx("psubusb"),
  mmx("psubusw"),
  mmx("pminub"),
  mmx("pand"),
  mmx("paddusb"),
  mmx("paddusw"),
  mmx("pmaxub"),
  mmx("pandn"),
  // E0
  mmx("pavgb"),
  mmx("psraw"),
  mmx("psrad"),
  mmx("pavgw"),
  mmx("pmulhuw"),
  mmx("pmulhw"),
  prefix_selected(15),
  prefix_selected(25),
  // E8
  mmx("psubsb"),
  mmx("psubsw"),
  mmx("pminsw"),
  mmx("por"),
  mmx("paddsb"),
  mmx("paddsw"),
  mmx("pmaxsw"),
  mmx("pxor"),
  // F0
  bad,
  mmx("psllw"),
  mmx("pslld"),
  mmx("psllq"),
  mmx("pmuludq"),
  mmx("pmaddwd"),
  mmx("psadbw"),
  prefix_selected(18),
  // F8
  mmx("psubb"),
  mmx("psubw"),
  mmx("psubd"),
  mmx("psubq"),
  mmx("paddb"),
  mmx("paddw"),
  mmx("paddd"),
  bad,
};

// Each entry equals the has_modrm flag that the row constructor derives for the same opcode in
// two_byte_opcode_map, so the two change together. Entry 70 is 1 because an escape row sets the
// flag whatever its operands, while 77 is 0 because emms has no operands. The conditional jumps at
// 80 to 8F are 0, as their displacement follows the opcode directly, and so are the bswap rows at
// C8 to CF, whose register is part of the opcode byte. Rows marked bad are 0 as well, for example
// 04 and FF.
const bool has_modrm_two_byte[256] = {
  // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
  1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1,  // 0
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 1
  1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 2
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 3
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6
  1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1,  // 7
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 8
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9
  0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,  // A
  1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,  // B
  1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // C
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // D
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // E
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // F
};

// 6C and E7 carry their prefix-selected rows too, so their 66 prefix
// selects the row instead of changing the operand size.
const bool uses_sse_prefix_two_byte[256] = {
  // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0
  1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 1
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0,  // 2
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 3
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 4
  0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 5
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1,  // 6
  1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,  // 7
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 8
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 9
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B
  0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // C
  0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D
  0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // E
  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // F
};
