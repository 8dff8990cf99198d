// AT&T syntax: register names with '%', immediates with '$', addresses as
// displacement(base,index,scale), operands source first, and the
// mnemonic's size suffixes from the template's macro letters.

#include "disasm/i386_print.h"

#include <cstdio>

namespace {

// Spells the parts of a line that AT&T syntax writes its own way. The att_syntax record at the end
// hands two callbacks to the code that prints: att_macro adds what one template letter stands for
// to the printer's mnemonic, and att_address writes a memory operand, choosing the form by its
// kind and address size. Sizes taken from prefixes are marked used in the printer as they are
// spelled.
void att_macro(insn_printer &p, char letter)
{
  const i386_insn &insn = p.insn;
  const bool suffix = p.suffix_always();
  insn_text &m = p.mnemonic;
  switch (letter) {
  case 'A':
    // A register operand names its own size, so the suffix is needed only with a memory operand
    // (mod other than 3) or when suffixes are forced.
    if (insn.mod != 3 || suffix)
      m.append('b');
    break;
  case 'B':
    if (suffix)
      m.append('b');
    break;
  case 'F':
    if ((insn.prefixes & prefix_addr) || suffix) {
      if (insn.sizeflag & size_aflag)
        m.append(insn.mode_64 ? 'q' : 'l');
      else
        m.append(insn.mode_64 ? 'l' : 'w');
      p.use_prefix(prefix_addr);
    }
    break;
  case 'L':
    if (suffix)
      m.append('l');
    break;
  case 'P':
    if ((insn.prefixes & prefix_data) || (insn.rex & rex_w) || suffix)
      m.append(operand_size_letter(p));
    break;
  case 'Q':
    if (insn.mod != 3 || suffix)
      m.append(operand_size_letter(p));
    break;
  case 'R':
    m.append(operand_size_letter(p));
    break;
  case 'S':
    if (suffix)
      m.append(operand_size_letter(p));
    break;
  case 'T':
    // The size is fixed in 64-bit mode, so 'q' is added without operand_size_letter, and neither
    // the operand-size prefix nor REX.W is marked used here.
    if (insn.mode_64)
      m.append('q');
    else if ((insn.prefixes & prefix_data) || (insn.rex & rex_w) || suffix)
      m.append(operand_size_letter(p));
    break;
  case 'U':
    if (insn.mode_64)
      m.append('q');
    else if (insn.mod != 3 || suffix)
      m.append(operand_size_letter(p));
    break;
  case 'W': {
    // The size extended from: cbtw, cwtl, cltq.
    const char size = extended_size_letter(p);
    m.append(size == 'q' ? 'l' : size == 'l' ? 'w' : 'b');
    break;
  }
  case 'Y':
    if (insn.rex & rex_w) {
      p.use_rex(rex_w);
      m.append('q');
    }
    break;
  default:
    m.append(letter);
    break;
  }
}

void att_address_32(const insn_printer &p, const insn_address &a, insn_text &out)
{
  if (a.has_displacement) {
    if (a.rip_relative) {
      append_value(p, out, false, a.displacement);
      out.append("(%rip)");
    } else {
      char buffer[16];
      // The cast keeps the low 32 bits, so -4 prints as 0xfffffffc.
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(a.displacement));
      out.append(buffer);
    }
  }
  // A SIB byte with a nonzero scale keeps the parentheses even without registers: scale 2 gives
  // (,4).
  if (a.base < 0 && a.index < 0 && !(a.has_sib && a.scale != 0))
    return;
  out.append('(');
  if (a.base >= 0)
    out.append(address_register(a, a.base));
  if (a.index >= 0) {
    out.append(',');
    out.append(address_register(a, a.index));
  }
  // The scale field is an exponent from 0 to 3, hence one digit; a factor of 1 is written too, as
  // in (%esp,1).
  if (a.has_sib) {
    out.append(',');
    out.append(static_cast<char>('0' + (1 << a.scale)));
  }
  out.append(')');
}

void att_address_16(const insn_printer &p, const insn_address &a, insn_text &out)
{
  if (a.base_pair < 0) {
    // The mask drops the sign extension, so -2 prints as 0xfffe.
    append_value(p, out, true, a.displacement & 0xffff);
    return;
  }
  if (a.has_displacement)
    append_value(p, out, false, a.displacement);
  out.append('(');
  out.append(names_index16_att[a.base_pair]);
  out.append(')');
}

void att_address(insn_printer &p, const insn_operand &op, insn_text &out)
{
  if (op.kind == insn_operand_kind::direct_offset)
    append_value(p, out, true, op.address.displacement);
  else if (op.address.address_size == 16)
    att_address_16(p, op.address, out);
  else
    att_address_32(p, op.address, out);
}

}  // namespace

const i386_syntax att_syntax = {
  .alternative = 0,
  .percent = true,
  .operands_in_row_order = false,
  .address_word_on_loops = false,
  .data_word_on_jumps = true,
  .immediate_mark = "$",
  .indirect_mark = "*",
  .open = '(',
  .close = ')',
  .macro = att_macro,
  .address = att_address,
};
