// The record one decoding of an i386 instruction fills: its prefixes and
// which of them the decoding used, the opcode row it reached, and each
// operand's kind, register, address parts, value and size.  Nothing in it
// depends on the syntax; the AT&T and Intel printers (i386_print.h) turn
// it into a line.
#pragma once

#include "disasm/disasm.h"

#include <cstdint>

struct opcode_table_row;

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

// Byte modes: the second member of an operand pair, and the size of an
// operand as its row gives it.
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
  // A register at the operand size, or 16 bits of memory: the segment
  // register moves and the descriptor-table and machine-status stores.
  opmode_osize_mem16 = 11,
};

enum class insn_operand_kind : std::uint8_t {
  none,            // no text: an empty slot, or a fence's register form
  reg,             // a register
  memory,          // a ModRM memory operand
  direct_offset,   // an offset with no ModRM (the accumulator moves)
  string,          // a string instruction's segment and pointer register
  port_dx,         // the port register of in, out, ins and outs
  immediate,
  branch,          // a relative branch target
  far_pointer,     // selector and offset
  bad,             // an undefined form: "(bad)"
  internal_error,  // a byte mode or register code the decoder does not know
};

enum class insn_reg_class : std::uint8_t {
  gpr8,      // al ... bh
  gpr8_rex,  // al ... dil, r8b ... r15b: any REX prefix present
  gpr16,
  gpr32,
  gpr64,
  segment,
  control,
  debug,
  test,
  st,        // the x87 stack top
  st_i,      // an x87 stack register
  mmx,
  xmm,
};

// The address of a memory operand.  32-bit and 64-bit forms name a base
// and an index; 16-bit forms one of the eight base pairs.
struct insn_address {
  // Segment prefix bits whose overrides precede the address.
  unsigned segments = 0;
  std::int64_t displacement = 0;
  // Register numbers, -1 when absent.
  std::int8_t base = -1;
  std::int8_t index = -1;
  // The SIB byte's scale factor as a shift: 0 for 1 ... 3 for 8.
  std::uint8_t scale = 0;
  bool has_sib = false;
  // The instruction encodes a displacement (mod 1 or 2, or no base).
  bool has_displacement = false;
  // Relative to the next instruction (64-bit mode, no base, no SIB).
  bool rip_relative = false;
  // 16, 32 or 64: the width of the address registers' names.
  std::uint8_t address_size = 32;
  // 16-bit forms: the base pair of ModRM rm, -1 for a direct address.
  std::int8_t base_pair = -1;

  bool operator==(const insn_address &) const = default;
};

struct insn_operand {
  insn_operand_kind kind = insn_operand_kind::none;
  // The row's byte mode (0 for registers and ports the opcode names), and
  // the operand's width in bits as the row gives it: 0 for an address
  // whose size it leaves open; a dword row's memory form is 64 bits, the
  // x87 reals and integers of DC and DD.
  std::uint8_t bytemode = 0;
  std::uint16_t size = 0;
  // reg, and string operands' pointer register.
  insn_reg_class reg_class = insn_reg_class::gpr32;
  std::uint8_t reg = 0;
  // An indirect call or jump through a register or memory operand.
  bool indirect = false;
  // memory, direct_offset (the offset as displacement) and string
  // (segments only).
  insn_address address;
  // immediate and far_pointer (the offset).
  std::int64_t value = 0;
  std::uint16_t selector = 0;
  // branch.
  disasm_vma target = 0;

  bool operator==(const insn_operand &) const = default;
};

enum class insn_shape : std::uint8_t {
  full,        // an instruction with its mnemonic and operands
  first_byte,  // only the first byte counts: a lone fwait, a failed fetch
  unreadable,  // not even the first byte could be read
};

struct i386_insn {
  insn_shape shape = insn_shape::full;
  disasm_vma address = 0;
  // Bytes consumed; -1 when unreadable.
  int length = 0;
  std::uint8_t first_byte = 0;

  bool mode_64 = false;
  // The sizes after the prefixes toggled them, and the mode's sizes
  // before, which name a size prefix printed alone.
  int sizeflag = 0;
  int mode_sizeflag = 0;

  unsigned prefixes = 0;
  // Prefixes and REX bits the decoding used; a printer adds those its
  // spelling shows.
  unsigned used_prefixes = 0;
  int rex = 0;
  int rex_used = 0;
  // REX bytes that another prefix followed, in order: they count for
  // nothing and are named before the instruction.
  std::uint8_t dropped_rex[i386_max_insn_length] = {};
  std::uint8_t dropped_rex_count = 0;

  // The row of the opcode map the opcode selected, and the row reached
  // through its escapes (null for x87 memory forms and no-operand lines).
  const opcode_table_row *map_row = nullptr;
  const opcode_table_row *row = nullptr;
  // The mnemonic template, and whether the mode has an alternative in it;
  // without one the mnemonic is "(bad)" and no operand was decoded.
  const char *mnemonic = nullptr;
  bool mode_has_mnemonic = true;
  // The escape kind was unknown.
  bool internal_error = false;
  // Bound and enter keep their operands in source order.
  bool source_order = false;

  bool has_modrm = false;
  int mod = 0, reg = 0, rm = 0;

  // Text that completes the mnemonic: the 3DNow! suffix or the SSE
  // comparison, in pieces appended in order.
  const char *completion[3] = {};
  // A register form of movlps/movhps inserts this letter (0 for none).
  char inserted = 0;
  // The memory form of 0F AE /7 is clflush, not sfence.
  bool clflush = false;

  insn_operand operands[3];
};

// Decodes the instruction at ADDRESS, reading it through INFO, in 64-bit
// mode or not with the size flags SIZEFLAG.
i386_insn i386_decode(disasm_vma address, disasm_info_record &info, bool mode_64, int sizeflag);
