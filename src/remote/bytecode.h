// Agent bytecode: the table of the agent's operations, the growable buffer
// in which a program is assembled and the emitters of operations with
// operands.  Tracepoint actions and the locations of symbols compile into
// these buffers; the symbol layers reach the emitters through
// `bytecode_emitters` (symtab/agent_interface.h).
#pragma once

#include "symtab/agent_interface.h"

#include <cstdint>
#include <memory>

struct cleanup_entry;
struct ui_file;

enum bytecode_op : int {
#define WYR_BYTECODE_OP(code, name, ...) bytecode_op_##name = code,
#include "remote/bytecode_ops.def"
#undef WYR_BYTECODE_OP
};

struct bytecode_op_row {
  const char *name;
  int operand_bytes;
  int data_bits;
  int consumed;
  int produced;
};
// The row of OPCODE, or null for a byte that is no operation.
const bytecode_op_row *bytecode_op_row_of(int opcode);

// A new buffer: no bytes used, room for one, compiled for SCOPE.
bytecode_buffer *bytecode_buffer_new(core_addr scope);
void bytecode_buffer_free(bytecode_buffer *buffer);
// Pushes a general clean-up that frees BUFFER and returns its marker: an
// error while the program is built releases it; a caller that keeps the
// buffer drops the clean-up.
cleanup_entry *bytecode_buffer_free_on_cleanup(bytecode_buffer *buffer);
struct bytecode_buffer_deleter {
  void operator()(bytecode_buffer *buffer) const { bytecode_buffer_free(buffer); }
};
using owned_bytecode_buffer = std::unique_ptr<bytecode_buffer, bytecode_buffer_deleter>;

// Makes room for N more bytes: the capacity doubles, or becomes what is
// needed plus 10 when doubling is not enough.
void bytecode_buffer_reserve(bytecode_buffer *buffer, int n);

void ax_emit_opcode(bytecode_buffer *buffer, int opcode);
// The low N bytes (0 to 8) of VALUE, most significant first.
void ax_emit_big_endian(bytecode_buffer *buffer, std::uint64_t value, int n);
// OPCODE and a one-byte bit count; a count outside 0 .. 255 is an error.
void generic_ext(bytecode_buffer *buffer, int opcode, int bits);
void ax_emit_sign_extend(bytecode_buffer *buffer, int bits);
void ax_emit_zero_extend(bytecode_buffer *buffer, int bits);
// The shortest of const8, const16, const32 and const64 that rebuilds VALUE,
// followed by ext when VALUE is negative and narrower than 64 bits.
void ax_emit_integer_constant(bytecode_buffer *buffer, std::int64_t value);
// reg and REGNUM as two bytes; a number outside 0 .. 0xffff is an error.
void ax_reg(bytecode_buffer *buffer, int regnum);
// trace_quick recording SIZE (0 .. 255) bytes at the address on the stack.
void ax_trace_quick(bytecode_buffer *buffer, int size);
// goto or if_goto with a placeholder target; returns the offset of the
// target's two bytes, which ax_label fills once the target is known.
int ax_emit_jump(bytecode_buffer *buffer, int opcode);
void ax_label(bytecode_buffer *buffer, int patch, int target);
// The agent has no floating constants: always an error.
[[noreturn]] void ax_const_d(bytecode_buffer *buffer, long double value);
// The N bytes at OFFSET, most significant first; 0 when N <= 0.  Reading
// past the end of the program is an error.
std::uint64_t read_const(const bytecode_buffer *buffer, int offset, int n);

// One line per instruction: offset, name and operand; an unknown byte or
// an instruction cut short says so.
void ax_print_listing(ui_file *stream, const bytecode_buffer *buffer);

enum bytecode_flaw : int {
  flaw_none = 0,
  flaw_bad_opcode = 1,    // a byte that is no operation
  flaw_truncated = 2,     // operands run past the end
  flaw_bad_target = 3,    // a jump outside the program or into an instruction
  flaw_depth_mismatch = 4,  // paths meet with different stack heights
  flaw_unreachable = 5,   // code after a goto that no jump reaches
};

// What a program needs of the agent, or its first flaw.
struct bytecode_requirements {
  bytecode_flaw flaw;
  std::int32_t final_height;
  std::int32_t max_height;
  std::int32_t min_height;  // negative: pops below where it started
  std::int32_t max_data_size;
  std::int32_t reg_mask_len;
  // Bit n%8 of byte n/8 for each register n read; heap, the caller frees
  // it (null after a flaw).
  unsigned char *reg_mask;
};
// Checks BUFFER in one forward pass; never raises.
void ax_analyse_requirements(const bytecode_buffer *buffer, bytecode_requirements *requirements);

// Puts this file's emitters into `bytecode_emitters`.
void install_bytecode_emitters();
