// A small assembler of agent programs for tests: "reg 5; const8 8; sub"
// becomes the bytes the emitters must produce, each operand written in the
// width the operation table gives it, so expected programs are read by
// name and not typed as bytes.
#pragma once

#include "remote/bytecode.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

inline int agent_opcode_named(const std::string &name)
{
  for (int code = 0; code < 256; code++) {
    const bytecode_op_row *row = bytecode_op_row_of(code);
    if (row != nullptr && name == row->name)
      return code;
  }
  throw std::invalid_argument("no agent operation named " + name);
}

inline std::vector<unsigned> assemble_agent(const std::string &text)
{
  std::vector<unsigned> bytes;
  std::stringstream instructions(text);
  std::string instruction;
  while (std::getline(instructions, instruction, ';')) {
    std::stringstream words(instruction);
    std::string name;
    if (!(words >> name))
      continue;
    int code = agent_opcode_named(name);
    bytes.push_back(static_cast<unsigned>(code));
    int width = bytecode_op_row_of(code)->operand_bytes;
    std::int64_t operand = 0;
    if (width > 0 && !(words >> operand))
      throw std::invalid_argument("missing operand in " + instruction);
    for (int i = width - 1; i >= 0; i--)
      bytes.push_back(static_cast<unsigned>((static_cast<std::uint64_t>(operand) >> (8 * i)) & 0xff));
  }
  return bytes;
}

inline std::vector<unsigned> agent_program_bytes(const bytecode_buffer *buffer)
{
  return std::vector<unsigned>(buffer->bytes, buffer->bytes + buffer->length);
}

// A buffer holding BYTES as they are, for the readers of programs.
inline owned_bytecode_buffer agent_buffer_of(const std::vector<unsigned> &bytes)
{
  owned_bytecode_buffer buffer(bytecode_buffer_new(0));
  for (unsigned b : bytes)
    ax_emit_opcode(buffer.get(), static_cast<int>(b));
  return buffer;
}
