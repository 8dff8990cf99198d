// Intel syntax: bare register names and immediates, addresses as
// [base+index*scale+displacement] after a size word, operands destination
// first, and mnemonics without the AT&T size suffixes, except for the
// size a prefix gives that no operand shows.

#include "disasm/i386_print.h"

namespace {

// Whether the operand-size prefix or REX.W is present but no operand has
// shown the size it gives.
bool size_unshown(const insn_printer &p)
{
  const i386_insn &insn = p.insn;
  return ((insn.prefixes & prefix_data) && !(p.used_prefixes & prefix_data)) ||
         ((insn.rex & rex_w) && !(p.rex_used & rex_w));
}

void intel_macro(insn_printer &p, char letter)
{
  const i386_insn &insn = p.insn;
  insn_text &m = p.mnemonic;
  switch (letter) {
  case 'A':
  case 'B':
  case 'F':
  case 'L':
  case 'Q':
  case 'S':
  case 'U':
  case 'Y':
    break;
  case 'T':
    // 64-bit mode has one stack size, as in AT&T's column.
    if (insn.mode_64)
      break;
    [[fallthrough]];
  case 'P':
    // The size the operands leave unsaid, as the Intel manuals name the
    // sizes of pushad, iretd, movsw and their kind.
    if (size_unshown(p)) {
      const char letter_of_size = operand_size_letter(p);
      m.append(letter_of_size == 'l' ? 'd' : letter_of_size);
    }
    break;
  case 'R': {
    // cwd, cdq, cqo.
    const char size = operand_size_letter(p);
    m.append(size == 'q' ? "qo" : size == 'l' ? "dq" : "wd");
    break;
  }
  case 'W': {
    // cbw, cwde, cdqe.
    const char size = extended_size_letter(p);
    m.append(size == 'q' ? "dqe" : size == 'l' ? "wde" : "bw");
    break;
  }
  default:
    m.append(letter);
    break;
  }
}

// The size word of a memory operand, by its row's byte mode.
const char *size_word(insn_printer &p, const insn_operand &op)
{
  switch (op.bytemode) {
  case opmode_byte: return "BYTE PTR ";
  case opmode_osize:
    p.use_rex(rex_w);
    p.use_prefix(prefix_data);
    return op.size == 64 ? "QWORD PTR " : op.size == 32 ? "DWORD PTR " : "WORD PTR ";
  case opmode_dq:
    p.use_rex(rex_w);
    return op.size == 64 ? "QWORD PTR " : "DWORD PTR ";
  case opmode_word: return "WORD PTR ";
  // The x87 memory forms of DC and DD: 64-bit reals and integers.
  case opmode_dword: return "QWORD PTR ";
  case opmode_tbyte: return "XWORD PTR ";
  case opmode_native: return p.insn.mode_64 ? "QWORD PTR " : "DWORD PTR ";
  default: return "";
  }
}

// An address without base or index: its segment, "ds:" when no prefix
// overrides it, and the offset.
void direct_address(insn_printer &p, std::int64_t offset, insn_text &out)
{
  if (!(p.insn.prefixes & prefix_segments))
    out.append("ds:");
  append_value(p, out, true, offset);
}

// A ModRM address without base or index carries no size word, unless it
// alone can show the size a prefix gives.
void direct_modrm_address(insn_printer &p, const insn_operand &op, std::int64_t offset,
                          insn_text &out)
{
  if ((op.bytemode == opmode_osize || op.bytemode == opmode_dq) && size_unshown(p))
    out.append(size_word(p, op));
  direct_address(p, offset, out);
}

void intel_address_32(insn_printer &p, const insn_operand &op, insn_text &out)
{
  const insn_address &a = op.address;
  if (a.base < 0 && a.index < 0 && !(a.has_sib && a.scale != 0) && !a.rip_relative) {
    direct_modrm_address(p, op, static_cast<std::uint32_t>(a.displacement), out);
    return;
  }
  out.append(size_word(p, op));
  out.append('[');
  if (a.rip_relative)
    out.append("rip");
  if (a.base >= 0)
    append_name(p, address_register(a, a.base), out);
  if (a.index >= 0) {
    if (a.base >= 0)
      out.append('+');
    append_name(p, address_register(a, a.index), out);
    out.append('*');
    out.append(static_cast<char>('0' + (1 << a.scale)));
  }
  if (a.displacement != 0)
    append_signed_displacement(p, out, a.displacement);
  out.append(']');
}

void intel_address_16(insn_printer &p, const insn_operand &op, insn_text &out)
{
  const insn_address &a = op.address;
  if (a.base_pair < 0) {
    direct_modrm_address(p, op, a.displacement & 0xffff, out);
    return;
  }
  out.append(size_word(p, op));
  out.append('[');
  out.append(names_index16_intel[a.base_pair]);
  if (a.displacement != 0)
    append_signed_displacement(p, out, a.displacement);
  out.append(']');
}

void intel_address(insn_printer &p, const insn_operand &op, insn_text &out)
{
  if (op.kind == insn_operand_kind::direct_offset)
    direct_address(p, op.address.displacement, out);
  else if (op.address.address_size == 16)
    intel_address_16(p, op, out);
  else
    intel_address_32(p, op, out);
}

}  // namespace

const i386_syntax intel_syntax = {
  .alternative = 1,
  .percent = false,
  .operands_in_row_order = true,
  .address_word_on_loops = true,
  .data_word_on_jumps = false,
  .immediate_mark = "",
  .indirect_mark = "",
  .open = '[',
  .close = ']',
  .macro = intel_macro,
  .address = intel_address,
};
