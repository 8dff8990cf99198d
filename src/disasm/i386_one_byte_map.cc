// The one-byte opcode map: one row per opcode byte, operands in Intel
// order (destination first).  Prefix bytes and 0F have rows the decoder
// never reaches through this table.

#include "disasm/i386_private.h"

using namespace i386_rows;

// The opcode byte is the index, so a row's position is its meaning: adding or dropping one shifts
// every later opcode, and a short list still compiles, leaving null names at the end. Rows that
// need more than the opcode byte defer to another table. Byte 83 holds group(2), and a ModRM reg
// field of 5 then picks subQ with Ev and sIb from opcode_group_map; 80 and 82 share group 0. Row
// 63 defers to the pair chosen by 64-bit mode. A row whose operands or group come from ModRM needs
// a 1 at the same index in has_modrm_one_byte, so change both together.
const opcode_table_row one_byte_opcode_map[256] = {
  // 00
  {"addB", {Eb, Gb}},
  {"addS", {Ev, Gv}},
  {"addB", {Gb, Eb}},
  {"addS", {Gv, Ev}},
  {"addB", {AL, Ib}},
  {"addS", {eAX, Iv}},
  {"push{T|}", {implicit(reg_es)}},
  {"pop{T|}", {implicit(reg_es)}},
  // 08
  {"orB", {Eb, Gb}},
  {"orS", {Ev, Gv}},
  {"orB", {Gb, Eb}},
  {"orS", {Gv, Ev}},
  {"orB", {AL, Ib}},
  {"orS", {eAX, Iv}},
  {"push{T|}", {implicit(reg_cs)}},
  bad,  // 0F: two-byte escape
  // 10
  {"adcB", {Eb, Gb}},
  {"adcS", {Ev, Gv}},
  {"adcB", {Gb, Eb}},
  {"adcS", {Gv, Ev}},
  {"adcB", {AL, Ib}},
  {"adcS", {eAX, Iv}},
  {"push{T|}", {implicit(reg_ss)}},
  {"pop{T|}", {implicit(reg_ss)}},
  // 18
  {"sbbB", {Eb, Gb}},
  {"sbbS", {Ev, Gv}},
  {"sbbB", {Gb, Eb}},
  {"sbbS", {Gv, Ev}},
  {"sbbB", {AL, Ib}},
  {"sbbS", {eAX, Iv}},
  {"push{T|}", {implicit(reg_ds)}},
  {"pop{T|}", {implicit(reg_ds)}},
  // 20
  {"andB", {Eb, Gb}},
  {"andS", {Ev, Gv}},
  {"andB", {Gb, Eb}},
  {"andS", {Gv, Ev}},
  {"andB", {AL, Ib}},
  {"andS", {eAX, Iv}},
  bad,  // es prefix
  {"daa{|}", {}},
  // 28
  {"subB", {Eb, Gb}},
  {"subS", {Ev, Gv}},
  {"subB", {Gb, Eb}},
  {"subS", {Gv, Ev}},
  {"subB", {AL, Ib}},
  {"subS", {eAX, Iv}},
  bad,  // cs prefix
  {"das{|}", {}},
  // 30
  {"xorB", {Eb, Gb}},
  {"xorS", {Ev, Gv}},
  {"xorB", {Gb, Eb}},
  {"xorS", {Gv, Ev}},
  {"xorB", {AL, Ib}},
  {"xorS", {eAX, Iv}},
  bad,  // ss prefix
  {"aaa{|}", {}},
  // 38
  {"cmpB", {Eb, Gb}},
  {"cmpS", {Ev, Gv}},
  {"cmpB", {Gb, Eb}},
  {"cmpS", {Gv, Ev}},
  {"cmpB", {AL, Ib}},
  {"cmpS", {eAX, Iv}},
  bad,  // ds prefix
  {"aas{|}", {}},
  // 40: REX prefixes in 64-bit mode
  {"incS", {fixed(reg_eax)}},
  {"incS", {fixed(reg_ecx)}},
  {"incS", {fixed(reg_edx)}},
  {"incS", {fixed(reg_ebx)}},
  {"incS", {fixed(reg_esp)}},
  {"incS", {fixed(reg_ebp)}},
  {"incS", {fixed(reg_esi)}},
  {"incS", {fixed(reg_edi)}},
  // 48
  {"decS", {fixed(reg_eax)}},
  {"decS", {fixed(reg_ecx)}},
  {"decS", {fixed(reg_edx)}},
  {"decS", {fixed(reg_ebx)}},
  {"decS", {fixed(reg_esp)}},
  {"decS", {fixed(reg_ebp)}},
  {"decS", {fixed(reg_esi)}},
  {"decS", {fixed(reg_edi)}},
  // 50
  {"pushT", {fixed(reg_rax)}},
  {"pushT", {fixed(reg_rcx)}},
  {"pushT", {fixed(reg_rdx)}},
  {"pushT", {fixed(reg_rbx)}},
  {"pushT", {fixed(reg_rsp)}},
  {"pushT", {fixed(reg_rbp)}},
  {"pushT", {fixed(reg_rsi)}},
  {"pushT", {fixed(reg_rdi)}},
  // 58
  {"popT", {fixed(reg_rax)}},
  {"popT", {fixed(reg_rcx)}},
  {"popT", {fixed(reg_rdx)}},
  {"popT", {fixed(reg_rbx)}},
  {"popT", {fixed(reg_rsp)}},
  {"popT", {fixed(reg_rbp)}},
  {"popT", {fixed(reg_rsi)}},
  {"popT", {fixed(reg_rdi)}},
  // 60
  {"pusha{P|}", {}},
  {"popa{P|}", {}},
  {"bound{S|}", {Gv, M}},
  x86_64_variant(0),
  bad,  // fs prefix
  bad,  // gs prefix
  bad,  // operand-size prefix
  bad,  // address-size prefix
  // 68
  {"pushT", {Iq}},
  {"imulS", {Gv, Ev, Iv}},
  {"pushT", {sIb}},
  {"imulS", {Gv, Ev, sIb}},
  {"ins{b||b|}", {Yb, indirDX}},
  {"ins{R||R|}", {Yv, indirDX}},
  {"outs{b||b|}", {indirDX, Xb}},
  {"outs{R||R|}", {indirDX, Xv}},
  // 70
  {"joH", {Jb, XX, cond_jump}},
  {"jnoH", {Jb, XX, cond_jump}},
  {"jbH", {Jb, XX, cond_jump}},
  {"jaeH", {Jb, XX, cond_jump}},
  {"jeH", {Jb, XX, cond_jump}},
  {"jneH", {Jb, XX, cond_jump}},
  {"jbeH", {Jb, XX, cond_jump}},
  {"jaH", {Jb, XX, cond_jump}},
  // 78
  {"jsH", {Jb, XX, cond_jump}},
  {"jnsH", {Jb, XX, cond_jump}},
  {"jpH", {Jb, XX, cond_jump}},
  {"jnpH", {Jb, XX, cond_jump}},
  {"jlH", {Jb, XX, cond_jump}},
  {"jgeH", {Jb, XX, cond_jump}},
  {"jleH", {Jb, XX, cond_jump}},
  {"jgH", {Jb, XX, cond_jump}},
  // 80
  group(0),
  group(1),
  group(0),
  group(2),
  {"testB", {Eb, Gb}},
  {"testS", {Ev, Gv}},
  {"xchgB", {Eb, Gb}},
  {"xchgS", {Ev, Gv}},
  // 88
  {"movB", {Eb, Gb}},
  {"movS", {Ev, Gv}},
  {"movB", {Gb, Eb}},
  {"movS", {Gv, Ev}},
  {"mov", {Ev, Sw}},
  {"leaS", {Gv, M}},
  {"mov", {Sw, Ev}},
  {"popU", {Ev}},
  // 90
  {"nop", {}},
  {"xchgS", {fixed(reg_ecx), eAX}},
  {"xchgS", {fixed(reg_edx), eAX}},
  {"xchgS", {fixed(reg_ebx), eAX}},
  {"xchgS", {fixed(reg_esp), eAX}},
  {"xchgS", {fixed(reg_ebp), eAX}},
  {"xchgS", {fixed(reg_esi), eAX}},
  {"xchgS", {fixed(reg_edi), eAX}},
  // 98
  {"cW{tR||tR|}", {}},
  {"cR{tO||tO|}", {}},
  {"lcall{T|}", {Ap}},
  {"fwait", {}},  // a prefix to the decoder
  {"pushfT", {}},
  {"popfT", {}},
  {"sahf", {}},
  {"lahf", {}},
  // A0
  {"movB", {AL, Ob}},
  {"movS", {eAX, Ov}},
  {"movB", {Ob, AL}},
  {"movS", {Ov, eAX}},
  {"movs{b||b|}", {Yb, Xb}},
  {"movs{R||R|}", {Yv, Xv}},
  {"cmps{b||b|}", {Xb, Yb}},
  {"cmps{R||R|}", {Xv, Yv}},
  // A8
  {"testB", {AL, Ib}},
  {"testS", {eAX, Iv}},
  {"stosB", {Yb, AL}},
  {"stosS", {Yv, eAX}},
  {"lodsB", {AL, Xb}},
  {"lodsS", {eAX, Xv}},
  {"scasB", {AL, Yb}},
  {"scasS", {eAX, Yv}},
  // B0
  {"movB", {fixed(reg_al), Ib}},
  {"movB", {fixed(reg_cl), Ib}},
  {"movB", {fixed(reg_dl), Ib}},
  {"movB", {fixed(reg_bl), Ib}},
  {"movB", {fixed(reg_ah), Ib}},
  {"movB", {fixed(reg_ch), Ib}},
  {"movB", {fixed(reg_dh), Ib}},
  {"movB", {fixed(reg_bh), Ib}},
  // B8
  {"movS", {fixed(reg_eax), Iv64}},
  {"movS", {fixed(reg_ecx), Iv64}},
  {"movS", {fixed(reg_edx), Iv64}},
  {"movS", {fixed(reg_ebx), Iv64}},
  {"movS", {fixed(reg_esp), Iv64}},
  {"movS", {fixed(reg_ebp), Iv64}},
  {"movS", {fixed(reg_esi), Iv64}},
  {"movS", {fixed(reg_edi), Iv64}},
  // C0
  group(3),
  group(4),
  {"retT", {Iw}},
  {"retT", {}},
  {"les{S|}", {Gv, M}},
  {"lds{S|}", {Gv, M}},
  {"movA", {Eb, Ib}},
  {"movQ", {Ev, Iv}},
  // C8
  {"enterT", {Iw, Ib}},
  {"leaveT", {}},
  {"lretP", {Iw}},
  {"lretP", {}},
  {"int3", {}},
  {"int", {Ib}},
  {"into{|}", {}},
  {"iretP", {}},
  // D0
  group(5),
  group(6),
  group(7),
  group(8),
  {"aam{|}", {Ib}},
  {"aad{|}", {Ib}},
  bad,
  {"xlat", {DSBX}},
  // D8
  x87_escape,
  x87_escape,
  x87_escape,
  x87_escape,
  x87_escape,
  x87_escape,
  x87_escape,
  x87_escape,
  // E0
  {"loopneFH", {Jb, XX, loop_jcxz}},
  {"loopeFH", {Jb, XX, loop_jcxz}},
  {"loopFH", {Jb, XX, loop_jcxz}},
  {"jEcxzH", {Jb, XX, loop_jcxz}},
  {"inB", {AL, Ib}},
  {"inS", {eAX, Ib}},
  {"outB", {Ib, AL}},
  {"outS", {Ib, eAX}},
  // E8
  {"callT", {Jv}},
  {"jmpT", {Jv}},
  {"ljmp{T|}", {Ap}},
  {"jmp", {Jb}},
  {"inB", {AL, indirDX}},
  {"inS", {eAX, indirDX}},
  {"outB", {indirDX, AL}},
  {"outS", {indirDX, eAX}},
  // F0
  bad,  // lock prefix
  bad,
  bad,  // repnz prefix
  bad,  // repz prefix
  {"hlt", {}},
  {"cmc", {}},
  group(9),
  group(10),
  // F8
  {"clc", {}},
  {"stc", {}},
  {"cli", {}},
  {"sti", {}},
  {"cld", {}},
  {"std", {}},
  group(11),
  group(12),
};

// Opcodes followed by a ModRM byte, one row of 16 per high nibble.
const bool has_modrm_one_byte[256] = {
  // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,  // 0
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,  // 1
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,  // 2
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,  // 3
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 4
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 5
  0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0,  // 6
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 7
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 8
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 9
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B
  1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // C
  1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // D
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E
  0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1,  // F
};
