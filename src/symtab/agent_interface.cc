// The emitters that the remote layer installs; without it nothing can be
// compiled into bytecode.

#include "symtab/agent_interface.h"

#include "core/errors.h"

namespace {

[[noreturn]] void no_bytecode()
{
  report_error("This debugger has no agent bytecode.");
}

void no_opcode(bytecode_buffer *, int)
{
  no_bytecode();
}

void no_constant(bytecode_buffer *, std::int64_t)
{
  no_bytecode();
}

}  // namespace

bytecode_emitter_operations bytecode_emitters = {
    .emit_opcode = no_opcode,
    .emit_integer_constant = no_constant,
    .emit_register = no_opcode,
};
