// A test-only assembler of DWARF expressions: operation names and operands
// as llvm-dwarfdump prints them ("DW_OP_breg5 EBP+8, DW_OP_deref") become
// the expression's bytes, little-endian.  Register names after a register
// operation are read past, "REG+N" gives a base register's offset, and
// "DW_OP_" may be left out; a bare number is a raw byte.  An unknown name or a missing operand fails the
// assembly with a message naming it.
#pragma once

#include "readers/dwarf_expr.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dwarf_expr_assembly {

inline int op_code_of(const std::string &word)
{
  std::string name = word.rfind("DW_OP_", 0) == 0 ? word : "DW_OP_" + word;
  for (int code = 0; code < 256; code++) {
    const char *known = dwarf_op_name(code);
    if (known != nullptr && name == known)
      return code;
  }
  throw std::invalid_argument("no DWARF operation " + word);
}

inline void append_uleb(std::vector<unsigned char> &out, std::uint64_t value)
{
  do {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    out.push_back(byte | (value != 0 ? 0x80 : 0));
  } while (value != 0);
}

inline void append_sleb(std::vector<unsigned char> &out, std::int64_t value)
{
  for (;;) {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
    out.push_back(byte | (done ? 0 : 0x80));
    if (done)
      return;
  }
}

inline void append_fixed(std::vector<unsigned char> &out, std::uint64_t value, int n)
{
  for (int i = 0; i < n; i++)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The number in WORD ("-8", "+1", "0x80"); an offset after a register name
// ("EBP+8", "ESP-4") counts from the sign.
inline std::int64_t number_of(const std::string &word)
{
  std::size_t at = word.find_first_of("+-", 1);
  std::string digits = at != std::string::npos && !std::isdigit(static_cast<unsigned char>(word[0]))
                           ? word.substr(at)
                           : word;
  char *end = nullptr;
  long long value = std::strtoll(digits.c_str(), &end, 0);
  if (digits.empty() || *end != '\0') {
    // Beyond the signed range: an unsigned number.
    unsigned long long u = std::strtoull(digits.c_str(), &end, 0);
    if (digits.empty() || *end != '\0')
      throw std::invalid_argument("no number in " + word);
    return static_cast<std::int64_t>(u);
  }
  return value;
}

inline std::vector<unsigned char> assemble(const std::string &text)
{
  std::string spaced = text;
  for (char &c : spaced)
    if (c == ',')
      c = ' ';
  std::istringstream in(spaced);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);

  std::vector<unsigned char> out;
  std::size_t i = 0;
  auto operand = [&](const char *what) -> std::string {
    if (i >= words.size())
      throw std::invalid_argument(std::string("missing operand of ") + what);
    return words[i++];
  };
  while (i < words.size()) {
    const std::string &word = words[i++];
    // A bare number is one raw byte, for operations no name stands for.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      out.push_back(static_cast<unsigned char>(number_of(word)));
      continue;
    }
    int op = op_code_of(word);
    out.push_back(static_cast<unsigned char>(op));
    bool names_register = (op >= DW_OP_reg0 && op <= DW_OP_reg31) ||
                          (op >= DW_OP_breg0 && op <= DW_OP_breg31);
    switch (op) {
    case DW_OP_addr:
      append_fixed(out, static_cast<std::uint64_t>(number_of(operand("addr"))), 4);
      break;
    case DW_OP_const1u:
    case DW_OP_const1s:
    case DW_OP_pick:
    case DW_OP_deref_size:
      append_fixed(out, static_cast<std::uint64_t>(number_of(operand(word.c_str()))), 1);
      break;
    case DW_OP_const2u:
    case DW_OP_const2s:
    case DW_OP_skip:
    case DW_OP_bra:
      append_fixed(out, static_cast<std::uint64_t>(number_of(operand(word.c_str()))), 2);
      break;
    case DW_OP_const4u:
    case DW_OP_const4s:
      append_fixed(out, static_cast<std::uint64_t>(number_of(operand(word.c_str()))), 4);
      break;
    case DW_OP_const8u:
    case DW_OP_const8s:
      append_fixed(out, static_cast<std::uint64_t>(number_of(operand(word.c_str()))), 8);
      break;
    case DW_OP_constu:
    case DW_OP_plus_uconst:
    case DW_OP_regx:
    case DW_OP_piece:
      append_uleb(out, static_cast<std::uint64_t>(number_of(operand(word.c_str()))));
      break;
    case DW_OP_consts:
    case DW_OP_fbreg:
      append_sleb(out, number_of(operand(word.c_str())));
      break;
    case DW_OP_bregx:
      append_uleb(out, static_cast<std::uint64_t>(number_of(operand("bregx"))));
      append_sleb(out, number_of(operand("bregx")));
      break;
    default:
      if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
        append_sleb(out, number_of(operand(word.c_str())));
        names_register = false;
      }
      break;
    }
    // llvm-dwarfdump names the register after a register operation.
    if (names_register && i < words.size() && !words[i].empty() &&
        std::isupper(static_cast<unsigned char>(words[i][0])) &&
        words[i].rfind("DW_OP_", 0) != 0)
      i++;
  }
  return out;
}

}  // namespace dwarf_expr_assembly
