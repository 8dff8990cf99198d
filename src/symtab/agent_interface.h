// Agent bytecode as the symbol layers see it.  A symbol whose location is
// computed compiles that location into a tracepoint's bytecode program: it
// appends to a `bytecode_buffer` and says what the code left on the agent's
// stack in an `agent_value`.  The remote layer, which owns bytecode, fills
// `bytecode_emitters` from its initialiser (install_bytecode_emitters).
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;

// One program under construction; the remote layer makes and frees it.
struct bytecode_buffer {
  unsigned char *bytes;  // heap, CAPACITY bytes
  std::int32_t length;   // bytes used
  std::int32_t capacity;
  // The code address the program is compiled for; 0 when none.
  core_addr scope;
};

enum agent_value_kind : int {
  agent_rvalue = 0,           // the value itself is on top of the stack
  agent_lvalue_memory = 1,    // its address is on top of the stack
  agent_lvalue_register = 2,  // nothing is on the stack; it is in REGNUM
};

// What the code emitted for one subexpression means.
struct agent_value {
  agent_value_kind kind;
  struct type *type;
  int regnum;  // agent_lvalue_register, in the target's register numbering
};

// The agent's add operation, which location code emits by number.
inline constexpr int agent_op_add = 0x02;

// The emitters a location compiler uses, each appending to BUFFER.
struct bytecode_emitter_operations {
  void (*emit_opcode)(bytecode_buffer *buffer, int opcode);
  // The shortest constant that rebuilds VALUE (sign-extended when negative).
  void (*emit_integer_constant)(bytecode_buffer *buffer, std::int64_t value);
  // The reg operation pushing register REGNUM.
  void (*emit_register)(bytecode_buffer *buffer, int regnum);
};
// Empty until the remote layer installs its emitters; only tracepoints
// compile locations, and a debugger without the remote layer has none.
extern bytecode_emitter_operations bytecode_emitters;
