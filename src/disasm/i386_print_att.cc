// AT&T syntax: register names with '%', immediates with '$', addresses as
// displacement(base,index,scale), operands source first, and the
// mnemonic's size suffixes from the template's macro letters.

#include "disasm/i386_print.h"

#include <cstdio>

namespace {

void att_macro(insn_printer &p, char letter)
{
  const i386_insn &insn = p.insn;
  const bool suffix = p.suffix_always();
  insn_text &m = p.mnemonic;
  switch (letter) {
  case 'A':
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
    p.use_rex(rex_w);
    if (insn.rex & rex_w) {
      m.append('q');
    } else {
      m.append((insn.sizeflag & size_dflag) ? 'l' : 'w');
      p.use_prefix(prefix_data);
    }
    break;
  case 'S':
    if (suffix)
      m.append(operand_size_letter(p));
    break;
  case 'T':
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
  case 'W':
    p.use_rex(0);
    p.use_rex(rex_w);
    m.append(insn.rex ? 'l' : (insn.sizeflag & size_dflag) ? 'w' : 'b');
    if (!insn.rex)
      p.use_prefix(prefix_data);
    break;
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
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(a.displacement));
      out.append(buffer);
    }
  }
  if (a.base < 0 && a.index < 0 && !(a.has_sib && a.scale != 0))
    return;
  out.append('(');
  if (a.base >= 0)
    out.append(address_register(a, a.base));
  if (a.index >= 0) {
    out.append(',');
    out.append(address_register(a, a.index));
  }
  if (a.has_sib) {
    out.append(',');
    out.append(static_cast<char>('0' + (1 << a.scale)));
  }
  out.append(')');
}

void att_address_16(const insn_printer &p, const insn_address &a, insn_text &out)
{
  if (a.base_pair < 0) {
    append_value(p, out, true, a.displacement & 0xffff);
    return;
  }
  if (a.has_displacement)
    append_value(p, out, false, a.displacement);
  out.append('(');
  out.append(names_index16_att[a.base_pair]);
  out.append(')');
}

void att_operand(insn_printer &p, const insn_operand &op, insn_text &out)
{
  using kind = insn_operand_kind;
  switch (op.kind) {
  case kind::none:
    break;
  case kind::reg:
    if (op.indirect)
      out.append('*');
    append_register(p, op, out);
    break;
  case kind::memory:
    if (op.indirect)
      out.append('*');
    append_segments(p, op.address.segments, out);
    if (op.address.address_size == 16)
      att_address_16(p, op.address, out);
    else
      att_address_32(p, op.address, out);
    break;
  case kind::direct_offset:
    append_segments(p, op.address.segments, out);
    append_value(p, out, true, op.address.displacement);
    break;
  case kind::string:
    append_segments(p, op.address.segments, out);
    out.append('(');
    append_register(p, op, out);
    out.append(')');
    break;
  case kind::port_dx:
    out.append("(%dx)");
    break;
  case kind::immediate:
    out.append('$');
    append_value(p, out, true, op.value);
    break;
  case kind::branch:
    append_value(p, out, true, static_cast<std::int64_t>(op.target));
    break;
  case kind::far_pointer: {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "$0x%x,$0x%x", static_cast<unsigned>(op.selector),
                  static_cast<unsigned>(op.value));
    out.append(buffer);
    break;
  }
  case kind::bad:
    out.append("(bad)");
    break;
  case kind::internal_error:
    out.append(internal_disassembler_error());
    break;
  }
}

}  // namespace

const i386_syntax att_syntax = {
  .alternative = 0,
  .percent = true,
  .operands_in_row_order = false,
  .address_word_on_loops = false,
  .data_word_on_jumps = true,
  .macro = att_macro,
  .operand = att_operand,
};
