// The i386 operand decoders: each reads its bytes (ModRM, SIB,
// displacements, immediates) through the decoder's fetch routine and
// writes one operand in AT&T or Intel syntax into the current operand
// buffer.  Also the register-name tables and the number formatting.

#include "disasm/i386_private.h"

#include <cinttypes>
#include <cstdio>

const char *const names64[16] = {
  "%rax", "%rcx", "%rdx", "%rbx", "%rsp", "%rbp", "%rsi", "%rdi",
  "%r8",  "%r9",  "%r10", "%r11", "%r12", "%r13", "%r14", "%r15",
};
const char *const names32[16] = {
  "%eax", "%ecx", "%edx", "%ebx", "%esp", "%ebp", "%esi",  "%edi",
  "%r8d", "%r9d", "%r10d", "%r11d", "%r12d", "%r13d", "%r14d", "%r15d",
};
const char *const names16[16] = {
  "%ax",  "%cx",  "%dx",   "%bx",   "%sp",   "%bp",   "%si",   "%di",
  "%r8w", "%r9w", "%r10w", "%r11w", "%r12w", "%r13w", "%r14w", "%r15w",
};
const char *const names8[8] = {
  "%al", "%cl", "%dl", "%bl", "%ah", "%ch", "%dh", "%bh",
};
const char *const names8_rex[16] = {
  "%al",  "%cl",  "%dl",   "%bl",   "%spl",  "%bpl",  "%sil",  "%dil",
  "%r8b", "%r9b", "%r10b", "%r11b", "%r12b", "%r13b", "%r14b", "%r15b",
};
const char *const names_segment[8] = {
  "%es", "%cs", "%ss", "%ds", "%fs", "%gs", "%?", "%?",
};
const char *const names_index16_att[8] = {
  "%bx,%si", "%bx,%di", "%bp,%si", "%bp,%di", "%si", "%di", "%bp", "%bx",
};
const char *const names_index16_intel[8] = {
  "bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx",
};

namespace {

std::int64_t get8s(i386_decoder &d) { return static_cast<std::int8_t>(next_byte(d)); }

std::uint64_t get_unsigned(i386_decoder &d, int count)
{
  fetch_bytes(d, d.codep + count);
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | d.fetch.bytes[d.codep + i];
  d.codep += count;
  return value;
}

std::int64_t get16s(i386_decoder &d) { return static_cast<std::int16_t>(get_unsigned(d, 2)); }
std::int64_t get32s(i386_decoder &d) { return static_cast<std::int32_t>(get_unsigned(d, 4)); }

void append_value(i386_decoder &d, bool hex, std::int64_t value)
{
  char buffer[32];
  format_operand_value(d, buffer, sizeof buffer, hex, value);
  d.out().append(buffer);
}

void append_immediate(i386_decoder &d, std::int64_t value)
{
  if (!d.intel)
    d.out().append('$');
  append_value(d, true, value);
}

// A signed decimal with its sign always written, for Intel displacements.
void append_signed_displacement(i386_decoder &d, std::int64_t value)
{
  if (value >= 0)
    d.out().append('+');
  append_value(d, false, value);
}

const char *sized_register(i386_decoder &d, int bytemode, int number, int sizeflag)
{
  switch (bytemode) {
  case opmode_byte:
    d.use_rex(0);
    return d.rex ? names8_rex[number] : names8[number & 7];
  case opmode_word: return names16[number];
  case opmode_dword: return names32[number];
  case opmode_qword: return names64[number];
  case opmode_native: return d.mode_64 ? names64[number] : names32[number];
  case opmode_osize:
  case opmode_dq:
    d.use_rex(rex_w);
    d.use_prefix(prefix_data);
    if (d.rex & rex_w)
      return names64[number];
    if ((sizeflag & size_dflag) || bytemode == opmode_dq)
      return names32[number];
    return names16[number];
  default:
    return nullptr;
  }
}

// The size word of an Intel memory operand.
const char *intel_size_word(i386_decoder &d, int bytemode, int sizeflag)
{
  switch (bytemode) {
  case opmode_byte: return "BYTE PTR ";
  case opmode_osize:
    d.use_rex(rex_w);
    d.use_prefix(prefix_data);
    if (d.rex & rex_w)
      return "QWORD PTR ";
    return (sizeflag & size_dflag) ? "DWORD PTR " : "WORD PTR ";
  case opmode_dq:
    d.use_rex(rex_w);
    return (d.rex & rex_w) ? "QWORD PTR " : "DWORD PTR ";
  case opmode_word: return "WORD PTR ";
  case opmode_dword: return "QWORD PTR ";
  case opmode_tbyte: return "XWORD PTR ";
  case opmode_native: return d.mode_64 ? "QWORD PTR " : "DWORD PTR ";
  default: return "";
  }
}

void memory_operand_32(i386_decoder &d, int bytemode, int sizeflag, int add)
{
  const bool wide_names = d.mode_64 && (sizeflag & size_aflag);
  const char *const *names = wide_names ? names64 : names32;
  bool havesib = false;
  bool havebase = true;
  bool riprel = false;
  int base = d.rm;
  int index = 4;
  int scale = 0;
  if (base == 4) {
    havesib = true;
    const int sib = next_byte(d);
    scale = (sib >> 6) & 3;
    index = (sib >> 3) & 7;
    d.use_rex(rex_x);
    if (d.rex & rex_x)
      index += 8;
    base = sib & 7;
  }
  base += add;

  std::int64_t disp = 0;
  switch (d.mod) {
  case 0:
    if ((base & 7) == 5) {
      havebase = false;
      if (d.mode_64 && !havesib && (sizeflag & size_aflag))
        riprel = true;
      disp = get32s(d);
    }
    break;
  case 1:
    disp = get8s(d);
    break;
  case 2:
    disp = get32s(d);
    break;
  }

  if (riprel) {
    d.targets[d.current].rip_relative = true;
    d.targets[d.current].address = static_cast<disasm_vma>(disp);
  }
  if (!d.intel && (d.mod != 0 || !havebase)) {
    if (riprel) {
      append_value(d, false, disp);
      d.out().append("(%rip)");
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(disp));
      d.out().append(buffer);
    }
  }

  const bool has_index = havesib && index != 4;
  if (havebase || has_index || (havesib && scale != 0) || (riprel && d.intel)) {
    if (d.intel)
      d.out().append(intel_size_word(d, bytemode, sizeflag));
    d.out().append(d.open);
    if (riprel)
      d.out().append("rip");
    if (havebase)
      d.append_name(names[base]);
    if (has_index) {
      if (!d.intel) {
        d.out().append(',');
        d.append_name(names[index]);
      } else {
        if (havebase)
          d.out().append('+');
        d.append_name(names[index]);
      }
    }
    if (havesib && (!d.intel || has_index)) {
      d.out().append(d.scale_char);
      d.out().append(static_cast<char>('0' + (1 << scale)));
    }
    if (d.intel && disp != 0)
      append_signed_displacement(d, disp);
    d.out().append(d.close);
  } else if (d.intel) {
    if (!(d.prefixes & prefix_segments))
      d.out().append("ds:");
    append_value(d, true, static_cast<std::uint32_t>(disp));
  }
}

void memory_operand_16(i386_decoder &d, int bytemode, int sizeflag)
{
  std::int64_t disp = 0;
  bool has_disp = true;
  const bool direct = d.mod == 0 && d.rm == 6;
  switch (d.mod) {
  case 0:
    if (direct)
      disp = get16s(d);
    else
      has_disp = false;
    break;
  case 1:
    disp = get8s(d);
    break;
  case 2:
    disp = get16s(d);
    break;
  }
  if (direct) {
    if (d.intel && !(d.prefixes & prefix_segments))
      d.out().append("ds:");
    append_value(d, true, disp & 0xffff);
    return;
  }
  if (d.intel) {
    d.out().append(intel_size_word(d, bytemode, sizeflag));
    d.out().append('[');
    d.out().append(names_index16_intel[d.rm]);
    if (disp != 0)
      append_signed_displacement(d, disp);
    d.out().append(']');
    return;
  }
  if (has_disp)
    append_value(d, false, disp);
  d.out().append('(');
  d.out().append(names_index16_att[d.rm]);
  d.out().append(')');
}

// The string operands' pointer register follows the address size.
const char *string_pointer(i386_decoder &d, int code, int sizeflag)
{
  const int number = code - reg_eax;
  if (d.mode_64)
    return (sizeflag & size_aflag) ? names64[number] : names32[number];
  return (sizeflag & size_aflag) ? names32[number] : names16[number];
}

void append_string_pointer(i386_decoder &d, int code, int sizeflag)
{
  d.out().append(d.open);
  d.append_name(string_pointer(d, code, sizeflag));
  d.out().append(d.close);
}

void append_register_number(i386_decoder &d, const char *att_prefix, int number)
{
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%d", d.name(att_prefix), number);
  d.out().append(buffer);
}

// Whether an MMX operand is really an XMM one: a 66 prefix that did not
// select the row.
bool mmx_is_xmm(i386_decoder &d)
{
  if (!(d.prefixes & prefix_data) || d.uses_sse_prefix)
    return false;
  d.used_prefixes |= prefix_data;
  return true;
}

void clear_operands_for_bad(i386_decoder &d)
{
  d.operands[0].clear();
  d.operands[1].clear();
  d.targets[0] = {};
  d.targets[1] = {};
}

}  // namespace

void format_operand_value(i386_decoder &d, char *buffer, std::size_t size, bool hex,
                          std::int64_t value)
{
  if (!d.mode_64) {
    if (hex)
      std::snprintf(buffer, size, "0x%x", static_cast<unsigned>(value));
    else
      std::snprintf(buffer, size, "%d", static_cast<int>(value));
    return;
  }
  if (hex)
    std::snprintf(buffer, size, "0x%" PRIx64, static_cast<std::uint64_t>(value));
  else
    std::snprintf(buffer, size, "%" PRId64, value);
}

void append_segment_overrides(i386_decoder &d)
{
  static constexpr struct {
    unsigned bit;
    const char *name;
  } order[] = {
    {prefix_cs, "%cs:"}, {prefix_ds, "%ds:"}, {prefix_ss, "%ss:"},
    {prefix_es, "%es:"}, {prefix_fs, "%fs:"}, {prefix_gs, "%gs:"},
  };
  for (const auto &segment : order) {
    if (d.prefixes & segment.bit) {
      d.used_prefixes |= segment.bit;
      d.append_name(segment.name);
    }
  }
}

void operand_modrm(i386_decoder &d, int bytemode, int sizeflag)
{
  d.use_rex(rex_b);
  const int add = (d.rex & rex_b) ? 8 : 0;
  fetch_bytes(d, d.codep + 1);
  d.codep++;

  if (d.mod == 3) {
    if (bytemode == opmode_address) {
      const int opcode = d.fetch.bytes[d.codep - 2];
      const int modrm = d.fetch.bytes[d.codep - 1];
      const bool fence = opcode == 0xAE && (modrm == 0xE8 || modrm == 0xF0 || modrm == 0xF8);
      if (!fence)
        bad_operand(d, bytemode, sizeflag);
      return;
    }
    const char *name = sized_register(d, bytemode, d.rm + add, sizeflag);
    d.out().append(name ? d.name(name) : internal_disassembler_error());
    return;
  }

  append_segment_overrides(d);
  if ((sizeflag & size_aflag) || d.mode_64)
    memory_operand_32(d, bytemode, sizeflag, add);
  else
    memory_operand_16(d, bytemode, sizeflag);
}

void operand_indirect(i386_decoder &d, int bytemode, int sizeflag)
{
  if (!d.intel)
    d.out().append('*');
  operand_modrm(d, bytemode, sizeflag);
}

void operand_reg_field(i386_decoder &d, int bytemode, int sizeflag)
{
  d.use_rex(rex_r);
  const int number = d.reg + ((d.rex & rex_r) ? 8 : 0);
  const char *name = nullptr;
  switch (bytemode) {
  case opmode_byte:
  case opmode_osize:
  case opmode_word:
  case opmode_dword:
  case opmode_qword:
    name = sized_register(d, bytemode, number, sizeflag);
    break;
  }
  d.out().append(name ? d.name(name) : internal_disassembler_error());
}

namespace {
void append_code_register(i386_decoder &d, int code, int sizeflag, bool extended)
{
  int add = 0;
  if (extended) {
    d.use_rex(rex_b);
    if (d.rex & rex_b)
      add = 8;
    if (code >= reg_rax && code <= reg_rdi) {
      if (d.mode_64) {
        d.append_name(names64[code - reg_rax + add]);
        return;
      }
      code = code - reg_rax + reg_eax;
    }
  }
  if (code >= reg_es && code <= reg_gs) {
    d.append_name(names_segment[code - reg_es]);
  } else if (code >= reg_eax && code <= reg_edi) {
    d.append_name(sized_register(d, opmode_osize, code - reg_eax + add, sizeflag));
  } else if (code >= reg_al && code <= reg_bh) {
    d.use_rex(0);
    const int number = code - reg_al + add;
    d.append_name(d.rex ? names8_rex[number] : names8[number]);
  } else if (code >= reg_ax && code <= reg_di) {
    d.append_name(names16[code - reg_ax + add]);
  } else if (code == reg_indirect_dx) {
    d.out().append(d.intel ? "[dx]" : "(%dx)");
  } else {
    d.out().append(internal_disassembler_error());
  }
}
}  // namespace

void operand_fixed_reg(i386_decoder &d, int code, int sizeflag)
{
  append_code_register(d, code, sizeflag, true);
}

void operand_implicit_reg(i386_decoder &d, int code, int sizeflag)
{
  append_code_register(d, code, sizeflag, false);
}

void operand_imm(i386_decoder &d, int bytemode, int sizeflag)
{
  std::int64_t value;
  switch (bytemode) {
  case opmode_byte:
    value = next_byte(d);
    break;
  case opmode_qword:
    if (d.mode_64) {
      value = get32s(d);
      break;
    }
    [[fallthrough]];
  case opmode_osize:
    d.use_rex(rex_w);
    if (d.rex & rex_w)
      value = get32s(d);
    else if (sizeflag & size_dflag)
      value = static_cast<std::int64_t>(get_unsigned(d, 4));
    else
      value = static_cast<std::int64_t>(get_unsigned(d, 2));
    d.use_prefix(prefix_data);
    break;
  case opmode_word:
    value = static_cast<std::int64_t>(get_unsigned(d, 2));
    break;
  default:
    d.out().append(internal_disassembler_error());
    return;
  }
  append_immediate(d, value);
}

void operand_imm64(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.mode_64 && bytemode == opmode_osize) {
    d.use_rex(rex_w);
    if (d.rex & rex_w) {
      append_immediate(d, static_cast<std::int64_t>(get_unsigned(d, 8)));
      return;
    }
  }
  operand_imm(d, bytemode, sizeflag);
}

void operand_simm(i386_decoder &d, int bytemode, int sizeflag)
{
  std::int64_t value;
  switch (bytemode) {
  case opmode_byte:
    value = get8s(d);
    break;
  case opmode_osize:
    d.use_rex(rex_w);
    if ((d.rex & rex_w) || (sizeflag & size_dflag))
      value = get32s(d);
    else
      value = get16s(d);
    d.use_prefix(prefix_data);
    break;
  case opmode_word:
    value = get16s(d);
    break;
  default:
    d.out().append(internal_disassembler_error());
    return;
  }
  append_immediate(d, value);
}

void operand_jump(i386_decoder &d, int bytemode, int sizeflag)
{
  std::int64_t disp;
  switch (bytemode) {
  case opmode_byte:
    disp = get8s(d);
    break;
  case opmode_osize:
    disp = (sizeflag & size_dflag) || d.mode_64 ? get32s(d) : get16s(d);
    d.use_prefix(prefix_data);
    break;
  default:
    d.out().append(internal_disassembler_error());
    return;
  }
  disasm_vma mask = ~disasm_vma{0};
  if (!d.mode_64)
    mask = (sizeflag & size_dflag) ? 0xffffffffu : 0xffffu;
  const disasm_vma target = (d.fetch.start + d.codep + disp) & mask;
  append_value(d, true, static_cast<std::int64_t>(target));
  d.targets[d.current].has_address = true;
  d.targets[d.current].address = target;
}

void operand_seg_field(i386_decoder &d, int, int)
{
  d.append_name(names_segment[d.reg]);
}

void operand_far_ptr(i386_decoder &d, int, int sizeflag)
{
  const std::uint64_t offset = get_unsigned(d, (sizeflag & size_dflag) ? 4 : 2);
  const std::uint64_t selector = get_unsigned(d, 2);
  d.use_prefix(prefix_data);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, d.intel ? "0x%x,0x%x" : "$0x%x,$0x%x",
                static_cast<unsigned>(selector), static_cast<unsigned>(offset));
  d.out().append(buffer);
}

namespace {
void append_direct_offset(i386_decoder &d, int count)
{
  const std::uint64_t offset = get_unsigned(d, count);
  if (d.intel && !(d.prefixes & prefix_segments))
    d.out().append("ds:");
  append_value(d, true, static_cast<std::int64_t>(offset));
}
}  // namespace

void operand_moffs(i386_decoder &d, int, int sizeflag)
{
  append_segment_overrides(d);
  append_direct_offset(d, ((sizeflag & size_aflag) || d.mode_64) ? 4 : 2);
}

void operand_moffs64(i386_decoder &d, int bytemode, int sizeflag)
{
  if (!(d.mode_64 && (sizeflag & size_aflag))) {
    operand_moffs(d, bytemode, sizeflag);
    return;
  }
  append_segment_overrides(d);
  append_direct_offset(d, 8);
}

void operand_es_string(i386_decoder &d, int code, int sizeflag)
{
  d.append_name("%es:");
  append_string_pointer(d, code, sizeflag);
}

void operand_ds_string(i386_decoder &d, int code, int sizeflag)
{
  if (!(d.prefixes & prefix_segments))
    d.prefixes |= prefix_ds;
  append_segment_overrides(d);
  append_string_pointer(d, code, sizeflag);
}

void operand_control_reg(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  append_register_number(d, "%cr", d.reg + ((d.rex & rex_r) ? 8 : 0));
}

void operand_debug_reg(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  append_register_number(d, "%db", d.reg + ((d.rex & rex_r) ? 8 : 0));
}

void operand_test_reg(i386_decoder &d, int, int)
{
  append_register_number(d, "%tr", d.reg);
}

void operand_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.mod == 3)
    operand_modrm(d, bytemode, sizeflag);
  else
    bad_operand(d, bytemode, sizeflag);
}

void operand_st(i386_decoder &d, int, int)
{
  d.append_name("%st");
}

void operand_st_i(i386_decoder &d, int, int)
{
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s(%d)", d.name("%st"), d.rm);
  d.out().append(buffer);
}

void operand_mmx(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  const int number = d.reg + ((d.rex & rex_r) ? 8 : 0);
  append_register_number(d, mmx_is_xmm(d) ? "%xmm" : "%mm", number);
}

void operand_xmm(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  append_register_number(d, "%xmm", d.reg + ((d.rex & rex_r) ? 8 : 0));
}

namespace {
// The register of ModRM rm, consuming the ModRM byte.
int rm_register_number(i386_decoder &d)
{
  d.use_rex(rex_b);
  fetch_bytes(d, d.codep + 1);
  d.codep++;
  return d.rm + ((d.rex & rex_b) ? 8 : 0);
}
}  // namespace

// Vector memory operands carry no Intel size word: the operand size flag
// says nothing about them.
void operand_mmx_modrm(i386_decoder &d, int, int sizeflag)
{
  if (d.mod != 3) {
    operand_modrm(d, opmode_address, sizeflag);
    return;
  }
  const int number = rm_register_number(d);
  append_register_number(d, mmx_is_xmm(d) ? "%xmm" : "%mm", number);
}

void operand_xmm_modrm(i386_decoder &d, int, int sizeflag)
{
  if (d.mod != 3) {
    operand_modrm(d, opmode_address, sizeflag);
    return;
  }
  append_register_number(d, "%xmm", rm_register_number(d));
}

void operand_mmx_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.mod != 3)
    bad_operand(d, bytemode, sizeflag);
  else
    operand_mmx_modrm(d, bytemode, sizeflag);
}

void operand_xmm_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.mod != 3)
    bad_operand(d, bytemode, sizeflag);
  else
    operand_xmm_modrm(d, bytemode, sizeflag);
}

void operand_3dnow_suffix(i386_decoder &d, int bytemode, int sizeflag)
{
  const int suffix = next_byte(d);
  if (const char *name = amd3dnow_suffixes[suffix]) {
    d.mnemonic.append(name);
    return;
  }
  clear_operands_for_bad(d);
  bad_operand(d, bytemode, sizeflag);
}

void operand_sse_compare(i386_decoder &d, int bytemode, int sizeflag)
{
  const int predicate = next_byte(d);
  if (predicate >= 8) {
    clear_operands_for_bad(d);
    bad_operand(d, bytemode, sizeflag);
    return;
  }
  const char *pair = "ps";
  if (d.prefixes & prefix_repz) {
    pair = "ss";
    d.used_prefixes |= prefix_repz;
  } else if (d.prefixes & prefix_data) {
    pair = "pd";
    d.used_prefixes |= prefix_data;
  } else if (d.prefixes & prefix_repnz) {
    pair = "sd";
    d.used_prefixes |= prefix_repnz;
  }
  d.mnemonic.append("cmp");
  d.mnemonic.append(sse_compare_predicates[predicate]);
  d.mnemonic.append(pair);
}

void sse_move_fixup(i386_decoder &d, int inserted, int)
{
  if (d.mod == 3)
    d.mnemonic.insert_before_last(3, static_cast<char>(inserted));
}

void clflush_fixup(i386_decoder &d, int, int)
{
  if (d.mod == 3)
    return;
  // Keep the prefix words before the mnemonic.
  static constexpr char fence[] = "sfence";
  const int start = d.mnemonic.length - static_cast<int>(sizeof fence - 1);
  if (start >= 0) {
    d.mnemonic.length = start;
    d.mnemonic.text[start] = '\0';
    d.mnemonic.append("clflush");
  }
}

void bad_operand(i386_decoder &d, int, int)
{
  d.codep = d.prefix_end + 1;
  d.out().append("(bad)");
}
