// Agent bytecode: the table of the agent's operations, the growable buffer
// in which a program is assembled and the emitters of operations with
// operands.  Tracepoint actions and the locations of symbols compile into
// these buffers; the symbol layers reach the emitters through
// `bytecode_emitters` (symtab/agent_interface.h).
#pragma once

#include "symtab/agent_interface.h"

#include <cstdint>
#include <memory>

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

// Puts this file's emitters into `bytecode_emitters`.
void install_bytecode_emitters();
