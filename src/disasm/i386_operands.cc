// The i386 operand decoders: each reads its bytes (ModRM, SIB,
// displacements, immediates) through the decoder's fetch routine and
// fills one operand of the instruction record, marking the prefixes and
// REX bits its choice of register, size or segment used.

#include "disasm/i386_private.h"

namespace {

using kind = insn_operand_kind;
using reg_class = insn_reg_class;

std::int64_t get8s(i386_decoder &d) { return static_cast<std::int8_t>(next_byte(d)); }

// The fetch is asked for the end offset before a byte is read, and codep moves on once the value
// is built, so the next reader starts right after the field.
std::uint64_t get_unsigned(i386_decoder &d, int count)
{
  fetch_bytes(d, d.codep + count);
  std::uint64_t value = 0;
  // Starting from the highest byte makes the field little-endian: bytes 34 12 give 0x12, then
  // 0x1234.
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | d.fetch.bytes[d.codep + i];
  d.codep += count;
  return value;
}

std::int64_t get16s(i386_decoder &d) { return static_cast<std::int16_t>(get_unsigned(d, 2)); }
std::int64_t get32s(i386_decoder &d) { return static_cast<std::int32_t>(get_unsigned(d, 4)); }

void set_register(insn_operand &op, reg_class cls, int number, int size)
{
  op.kind = kind::reg;
  op.reg_class = cls;
  op.reg = static_cast<std::uint8_t>(number);
  op.size = static_cast<std::uint16_t>(size);
}

void set_internal_error(insn_operand &op) { op.kind = kind::internal_error; }

// The general register NUMBER at the operand's size; false for a byte mode
// that names none.
bool sized_register(i386_decoder &d, insn_operand &op, int bytemode, int number, int sizeflag)
{
  switch (bytemode) {
  case opmode_byte:
    // Any REX byte, even a plain 0x40, turns numbers 4 to 7 from ah, ch, dh, bh into spl, bpl,
    // sil, dil. The call passes no bit because the choice rests on the presence of REX, not on one
    // of its bits.
    d.use_rex(0);
    if (d.insn.rex)
      set_register(op, reg_class::gpr8_rex, number, 8);
    else
      set_register(op, reg_class::gpr8, number & 7, 8);
    return true;
  case opmode_word: set_register(op, reg_class::gpr16, number, 16); return true;
  case opmode_dword: set_register(op, reg_class::gpr32, number, 32); return true;
  case opmode_qword: set_register(op, reg_class::gpr64, number, 64); return true;
  case opmode_native:
    if (d.insn.mode_64)
      set_register(op, reg_class::gpr64, number, 64);
    else
      set_register(op, reg_class::gpr32, number, 32);
    return true;
  case opmode_osize:
  case opmode_dq:
    // Both are marked before the choice, although REX.W wins over the 66 prefix. opmode_dq shares
    // the case but never drops to 16 bits.
    d.use_rex(rex_w);
    d.use_prefix(prefix_data);
    if (d.insn.rex & rex_w)
      set_register(op, reg_class::gpr64, number, 64);
    else if ((sizeflag & size_dflag) || bytemode == opmode_dq)
      set_register(op, reg_class::gpr32, number, 32);
    else
      set_register(op, reg_class::gpr16, number, 16);
    return true;
  default:
    return false;
  }
}

// The width a memory operand of BYTEMODE has, 0 where the row leaves it
// open.
int memory_size(const i386_insn &insn, int bytemode, int sizeflag)
{
  switch (bytemode) {
  case opmode_byte: return 8;
  case opmode_word: return 16;
  case opmode_dword: return 64;
  case opmode_qword: return 64;
  case opmode_tbyte: return 80;
  case opmode_native: return insn.mode_64 ? 64 : 32;
  case opmode_osize:
    if (insn.rex & rex_w)
      return 64;
    return (sizeflag & size_dflag) ? 32 : 16;
  case opmode_dq: return (insn.rex & rex_w) ? 64 : 32;
  default: return 0;
  }
}

// Takes the segment prefixes present as the operand's overrides.
void take_segment_overrides(i386_decoder &d, insn_address &address)
{
  address.segments = d.insn.prefixes & prefix_segments;
  d.insn.used_prefixes |= address.segments;
}

// Reads an optional SIB byte, then the displacement. ADD is 8 when REX.B is set and extends
// whichever base field ends up being used, rm or the SIB base.
void memory_operand_32(i386_decoder &d, insn_address &address, int sizeflag, int add)
{
  const i386_insn &insn = d.insn;
  address.address_size = insn.mode_64 && (sizeflag & size_aflag) ? 64 : 32;
  bool havebase = true;
  int base = insn.rm;
  // rm is tested before ADD goes in, so r12 as a base, rm 4 with REX.B, calls for a SIB byte just
  // as esp does.
  if (base == 4) {
    address.has_sib = true;
    const int sib = next_byte(d);
    address.scale = static_cast<std::uint8_t>((sib >> 6) & 3);
    int index = (sib >> 3) & 7;
    d.use_rex(rex_x);
    if (insn.rex & rex_x)
      index += 8;
    // Index 4 means no index, but the test comes after REX.X is added: 12 is r12, a valid index.
    if (index != 4)
      address.index = static_cast<std::int8_t>(index);
    base = sib & 7;
  }
  base += add;

  switch (insn.mod) {
  case 0:
    // With mod 0, base field 5 stands for a 32-bit displacement without a base. The mask drops
    // REX.B, so r13 is treated like ebp here; either needs mod 1 or 2 to serve as a base.
    if ((base & 7) == 5) {
      havebase = false;
      // Without a SIB byte this form is relative to the next instruction when addresses are 64
      // bits wide; with one it is a plain displacement, perhaps with an index.
      if (insn.mode_64 && !address.has_sib && (sizeflag & size_aflag))
        address.rip_relative = true;
      address.displacement = get32s(d);
    }
    break;
  case 1:
    address.displacement = get8s(d);
    break;
  case 2:
    address.displacement = get32s(d);
    break;
  }
  if (havebase)
    address.base = static_cast<std::int8_t>(base);
  address.has_displacement = insn.mod != 0 || !havebase;
}

void memory_operand_16(i386_decoder &d, insn_address &address)
{
  const i386_insn &insn = d.insn;
  address.address_size = 16;
  // mod 0 with rm 6 is a bare 16-bit address; bp alone as a base has to be encoded with mod 1 or
  // 2.
  const bool direct = insn.mod == 0 && insn.rm == 6;
  switch (insn.mod) {
  case 0:
    if (direct)
      address.displacement = get16s(d);
    break;
  case 1:
    address.displacement = get8s(d);
    break;
  case 2:
    address.displacement = get16s(d);
    break;
  }
  address.has_displacement = insn.mod != 0 || direct;
  address.base_pair = direct ? -1 : static_cast<std::int8_t>(insn.rm);
}

// The string operands' pointer register follows the address size.
void set_string_pointer(i386_decoder &d, insn_operand &op, int code, int sizeflag)
{
  const int number = code - reg_eax;
  op.kind = kind::string;
  op.reg = static_cast<std::uint8_t>(number);
  const bool wide = sizeflag & size_aflag;
  if (d.insn.mode_64)
    op.reg_class = wide ? reg_class::gpr64 : reg_class::gpr32;
  else
    op.reg_class = wide ? reg_class::gpr32 : reg_class::gpr16;
}

// Whether an MMX operand is really an XMM one: a 66 prefix that did not
// select the row.
bool mmx_is_xmm(i386_decoder &d)
{
  if (!(d.insn.prefixes & prefix_data) || d.uses_sse_prefix)
    return false;
  d.insn.used_prefixes |= prefix_data;
  return true;
}

// Drops what the first two slots already hold. Callers run bad_operand afterwards, since the
// current slot may be one of these two and the reverse order would wipe the bad mark.
void clear_operands_for_bad(i386_decoder &d)
{
  d.insn.operands[0] = {};
  d.insn.operands[1] = {};
}

// Keeps the pointer, not a copy, so PIECE must outlive the record. Pieces print in the order they
// were added, and one that finds no free slot is dropped.
void append_completion(i386_insn &insn, const char *piece)
{
  for (const char *&slot : insn.completion) {
    if (slot == nullptr) {
      slot = piece;
      return;
    }
  }
}

}  // namespace

// Steps over the ModRM byte, whose mod, rm and reg were split out beforehand, then over any SIB
// byte and displacement. An immediate comes after these bytes, so its decoder has to run later,
// and a second call for one instruction would skip a byte too many.
void operand_modrm(i386_decoder &d, int bytemode, int sizeflag)
{
  if (bytemode == opmode_osize_mem16)
    bytemode = d.insn.mod == 3 ? opmode_osize : opmode_word;
  insn_operand &op = d.out();
  d.use_rex(rex_b);
  const int add = (d.insn.rex & rex_b) ? 8 : 0;
  fetch_bytes(d, d.codep + 1);
  d.codep++;
  op.bytemode = static_cast<std::uint8_t>(bytemode);

  if (d.insn.mod == 3) {
    // An address-only operand has no register form, apart from the three fences: opcode 0xAE with
    // ModRM 0xE8, 0xF0 or 0xF8. Those leave the operand's kind untouched. The opcode sits two
    // bytes behind codep because ModRM has just been passed.
    if (bytemode == opmode_address) {
      const int opcode = d.fetch.bytes[d.codep - 2];
      const int modrm = d.fetch.bytes[d.codep - 1];
      const bool fence = opcode == 0xAE && (modrm == 0xE8 || modrm == 0xF0 || modrm == 0xF8);
      if (!fence)
        bad_operand(d, bytemode, sizeflag);
      return;
    }
    if (!sized_register(d, op, bytemode, d.insn.rm + add, sizeflag))
      set_internal_error(op);
    return;
  }

  op.kind = kind::memory;
  op.size = static_cast<std::uint16_t>(memory_size(d.insn, bytemode, sizeflag));
  take_segment_overrides(d, op.address);
  // 64-bit mode has no 16-bit addressing: a 67 prefix there selects 32-bit addresses, which the
  // first routine handles.
  if ((sizeflag & size_aflag) || d.insn.mode_64)
    memory_operand_32(d, op.address, sizeflag, add);
  else
    memory_operand_16(d, op.address);
}

void operand_indirect(i386_decoder &d, int bytemode, int sizeflag)
{
  d.out().indirect = true;
  operand_modrm(d, bytemode, sizeflag);
}

// Takes the register from ModRM reg without advancing codep; stepping over the ModRM byte is left
// to the decoder of the rm operand.
void operand_reg_field(i386_decoder &d, int bytemode, int sizeflag)
{
  insn_operand &op = d.out();
  d.use_rex(rex_r);
  const int number = d.insn.reg + ((d.insn.rex & rex_r) ? 8 : 0);
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  switch (bytemode) {
  case opmode_byte:
  case opmode_osize:
  case opmode_word:
  case opmode_dword:
  case opmode_qword:
    sized_register(d, op, bytemode, number, sizeflag);
    break;
  default:
    set_internal_error(op);
    break;
  }
}

namespace {
// With EXTENDED, REX.B adds 8 to the number, as x86 does for a register held in the opcode byte.
// Without it REX.B is neither read nor marked, and the register stays the one CODE names.
void code_register(i386_decoder &d, int code, int sizeflag, bool extended)
{
  insn_operand &op = d.out();
  int add = 0;
  if (extended) {
    d.use_rex(rex_b);
    if (d.insn.rex & rex_b)
      add = 8;
    // These codes mean 64 bits in 64-bit mode without needing REX.W. In the other modes the code
    // is moved onto the eax range and goes on through the chain below, where the operand size
    // picks 16 or 32 bits.
    if (code >= reg_rax && code <= reg_rdi) {
      if (d.insn.mode_64) {
        set_register(op, reg_class::gpr64, code - reg_rax + add, 64);
        return;
      }
      code = code - reg_rax + reg_eax;
    }
  }
  if (code >= reg_es && code <= reg_gs) {
    set_register(op, reg_class::segment, code - reg_es, 16);
  } else if (code >= reg_eax && code <= reg_edi) {
    sized_register(d, op, opmode_osize, code - reg_eax + add, sizeflag);
  } else if (code >= reg_al && code <= reg_bh) {
    d.use_rex(0);
    const int number = code - reg_al + add;
    set_register(op, d.insn.rex ? reg_class::gpr8_rex : reg_class::gpr8, number, 8);
  } else if (code >= reg_ax && code <= reg_di) {
    set_register(op, reg_class::gpr16, code - reg_ax + add, 16);
  } else if (code == reg_indirect_dx) {
    op.kind = kind::port_dx;
    op.size = 16;
  } else {
    set_internal_error(op);
  }
}

void set_immediate(insn_operand &op, std::int64_t value, int size)
{
  op.kind = kind::immediate;
  op.value = value;
  op.size = static_cast<std::uint16_t>(size);
}
}  // namespace

void operand_fixed_reg(i386_decoder &d, int code, int sizeflag)
{
  code_register(d, code, sizeflag, true);
}

void operand_implicit_reg(i386_decoder &d, int code, int sizeflag)
{
  code_register(d, code, sizeflag, false);
}

void operand_imm(i386_decoder &d, int bytemode, int sizeflag)
{
  insn_operand &op = d.out();
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  switch (bytemode) {
  case opmode_byte:
    set_immediate(op, next_byte(d), 8);
    return;
  case opmode_qword:
    if (d.insn.mode_64) {
      // Even with a 64-bit size the instruction holds four bytes, which are sign-extended: FF FF
      // FF FF becomes -1.
      set_immediate(op, get32s(d), 64);
      return;
    }
    [[fallthrough]];
  case opmode_osize:
    // Without REX.W the value is not sign-extended, so a 16-bit FFFF prints as 0xffff rather than
    // 0xffffffff.
    d.use_rex(rex_w);
    if (d.insn.rex & rex_w)
      set_immediate(op, get32s(d), 64);
    else if (sizeflag & size_dflag)
      set_immediate(op, static_cast<std::int64_t>(get_unsigned(d, 4)), 32);
    else
      set_immediate(op, static_cast<std::int64_t>(get_unsigned(d, 2)), 16);
    d.use_prefix(prefix_data);
    return;
  case opmode_word:
    set_immediate(op, static_cast<std::int64_t>(get_unsigned(d, 2)), 16);
    return;
  default:
    set_internal_error(op);
    return;
  }
}

// Eight bytes are read for opmode_osize with REX.W in 64-bit mode; every other case goes to
// operand_imm, which reads at most four.
void operand_imm64(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.insn.mode_64 && bytemode == opmode_osize) {
    d.use_rex(rex_w);
    if (d.insn.rex & rex_w) {
      insn_operand &op = d.out();
      op.bytemode = static_cast<std::uint8_t>(bytemode);
      set_immediate(op, static_cast<std::int64_t>(get_unsigned(d, 8)), 64);
      return;
    }
  }
  operand_imm(d, bytemode, sizeflag);
}

void operand_simm(i386_decoder &d, int bytemode, int sizeflag)
{
  insn_operand &op = d.out();
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  switch (bytemode) {
  case opmode_byte:
    set_immediate(op, get8s(d), 8);
    return;
  case opmode_osize:
    d.use_rex(rex_w);
    if ((d.insn.rex & rex_w) || (sizeflag & size_dflag))
      set_immediate(op, get32s(d), 32);
    else
      set_immediate(op, get16s(d), 16);
    d.use_prefix(prefix_data);
    return;
  case opmode_word:
    set_immediate(op, get16s(d), 16);
    return;
  default:
    set_internal_error(op);
    return;
  }
}

// The displacement counts from the byte after itself, so it has to be read before codep enters the
// sum. Start 0x1000, codep 2 after a two-byte jump and displacement -2 give 0x1000, a jump to
// itself.
void operand_jump(i386_decoder &d, int bytemode, int sizeflag)
{
  insn_operand &op = d.out();
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  std::int64_t disp;
  switch (bytemode) {
  case opmode_byte:
    disp = get8s(d);
    break;
  case opmode_osize:
    disp = (sizeflag & size_dflag) || d.insn.mode_64 ? get32s(d) : get16s(d);
    d.use_prefix(prefix_data);
    break;
  default:
    set_internal_error(op);
    return;
  }
  disasm_vma mask = ~disasm_vma{0};
  // Outside 64-bit mode the target wraps at the operand size: with 16 bits, 0xFFFE plus 4 comes
  // out as 2.
  if (!d.insn.mode_64)
    mask = (sizeflag & size_dflag) ? 0xffffffffu : 0xffffu;
  op.kind = kind::branch;
  op.target = (d.fetch.start + d.codep + disp) & mask;
}

void operand_seg_field(i386_decoder &d, int, int)
{
  set_register(d.out(), reg_class::segment, d.insn.reg, 16);
}

// The offset lies before the selector in the instruction, so the two reads cannot be swapped. The
// recorded size covers both: 4 * 8 + 16 is 48 bits, 2 * 8 + 16 is 32.
void operand_far_ptr(i386_decoder &d, int, int sizeflag)
{
  insn_operand &op = d.out();
  const int offset_bytes = (sizeflag & size_dflag) ? 4 : 2;
  op.kind = kind::far_pointer;
  op.value = static_cast<std::int64_t>(get_unsigned(d, offset_bytes));
  op.selector = static_cast<std::uint16_t>(get_unsigned(d, 2));
  op.size = static_cast<std::uint16_t>(offset_bytes * 8 + 16);
  d.use_prefix(prefix_data);
}

namespace {
void direct_offset(i386_decoder &d, int bytemode, int count)
{
  insn_operand &op = d.out();
  op.kind = kind::direct_offset;
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  op.size = static_cast<std::uint16_t>(memory_size(d.insn, bytemode, d.insn.sizeflag));
  take_segment_overrides(d, op.address);
  op.address.address_size = static_cast<std::uint8_t>(count * 8);
  op.address.has_displacement = true;
  op.address.displacement = static_cast<std::int64_t>(get_unsigned(d, count));
}
}  // namespace

void operand_moffs(i386_decoder &d, int bytemode, int sizeflag)
{
  direct_offset(d, bytemode, ((sizeflag & size_aflag) || d.insn.mode_64) ? 4 : 2);
}

void operand_moffs64(i386_decoder &d, int bytemode, int sizeflag)
{
  if (!(d.insn.mode_64 && (sizeflag & size_aflag))) {
    operand_moffs(d, bytemode, sizeflag);
    return;
  }
  direct_offset(d, bytemode, 8);
}

void operand_es_string(i386_decoder &d, int code, int sizeflag)
{
  insn_operand &op = d.out();
  // The destination's segment is fixed at es, so segment prefixes are neither taken nor marked
  // used here.
  op.address.segments = prefix_es;
  set_string_pointer(d, op, code, sizeflag);
}

void operand_ds_string(i386_decoder &d, int code, int sizeflag)
{
  insn_operand &op = d.out();
  take_segment_overrides(d, op.address);
  // ds is filled in without touching used_prefixes, because no prefix asked for it.
  if (op.address.segments == 0)
    op.address.segments = prefix_ds;
  set_string_pointer(d, op, code, sizeflag);
}

void operand_control_reg(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  set_register(d.out(), reg_class::control, d.insn.reg + ((d.insn.rex & rex_r) ? 8 : 0), 32);
}

void operand_debug_reg(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  set_register(d.out(), reg_class::debug, d.insn.reg + ((d.insn.rex & rex_r) ? 8 : 0), 32);
}

void operand_test_reg(i386_decoder &d, int, int)
{
  set_register(d.out(), reg_class::test, d.insn.reg, 32);
}

void operand_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.insn.mod == 3)
    operand_modrm(d, bytemode, sizeflag);
  else
    bad_operand(d, bytemode, sizeflag);
}

void operand_st(i386_decoder &d, int, int)
{
  set_register(d.out(), reg_class::st, 0, 80);
}

void operand_st_i(i386_decoder &d, int, int)
{
  set_register(d.out(), reg_class::st_i, d.insn.rm, 80);
}

void operand_mmx(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  const int number = d.insn.reg + ((d.insn.rex & rex_r) ? 8 : 0);
  if (mmx_is_xmm(d))
    set_register(d.out(), reg_class::xmm, number, 128);
  else
    set_register(d.out(), reg_class::mmx, number, 64);
}

void operand_xmm(i386_decoder &d, int, int)
{
  d.use_rex(rex_r);
  set_register(d.out(), reg_class::xmm, d.insn.reg + ((d.insn.rex & rex_r) ? 8 : 0), 128);
}

namespace {
// The register of ModRM rm, consuming the ModRM byte.
int rm_register_number(i386_decoder &d)
{
  // Call this at most once for an instruction, and with mod 3: it steps over the ModRM byte but
  // not over a SIB byte or displacement.
  d.use_rex(rex_b);
  fetch_bytes(d, d.codep + 1);
  d.codep++;
  return d.insn.rm + ((d.insn.rex & rex_b) ? 8 : 0);
}
}  // namespace

// Vector memory operands are sized by no byte mode: the operand size flag
// says nothing about them.
void operand_mmx_modrm(i386_decoder &d, int, int sizeflag)
{
  if (d.insn.mod != 3) {
    operand_modrm(d, opmode_address, sizeflag);
    return;
  }
  const int number = rm_register_number(d);
  if (mmx_is_xmm(d))
    set_register(d.out(), reg_class::xmm, number, 128);
  else
    set_register(d.out(), reg_class::mmx, number, 64);
}

void operand_xmm_modrm(i386_decoder &d, int, int sizeflag)
{
  if (d.insn.mod != 3) {
    operand_modrm(d, opmode_address, sizeflag);
    return;
  }
  set_register(d.out(), reg_class::xmm, rm_register_number(d), 128);
}

void operand_mmx_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.insn.mod != 3)
    bad_operand(d, bytemode, sizeflag);
  else
    operand_mmx_modrm(d, bytemode, sizeflag);
}

void operand_xmm_reg_only(i386_decoder &d, int bytemode, int sizeflag)
{
  if (d.insn.mod != 3)
    bad_operand(d, bytemode, sizeflag);
  else
    operand_xmm_modrm(d, bytemode, sizeflag);
}

// The suffix byte that picks the operation comes after the operands' bytes, so this runs once they
// are decoded. An unknown suffix makes the whole instruction bad, which is why operands already
// filled are cleared.
void operand_3dnow_suffix(i386_decoder &d, int bytemode, int sizeflag)
{
  const int suffix = next_byte(d);
  if (const char *name = amd3dnow_suffixes[suffix]) {
    append_completion(d.insn, name);
    return;
  }
  clear_operands_for_bad(d);
  bad_operand(d, bytemode, sizeflag);
}

void operand_sse_compare(i386_decoder &d, int bytemode, int sizeflag)
{
  i386_insn &insn = d.insn;
  const int predicate = next_byte(d);
  if (predicate >= 8) {
    clear_operands_for_bad(d);
    bad_operand(d, bytemode, sizeflag);
    return;
  }
  const char *pair = "ps";
  // The ending follows the first prefix found in the order F3, 66, F2, and that one is marked
  // used; with none of them it stays ps.
  if (insn.prefixes & prefix_repz) {
    pair = "ss";
    insn.used_prefixes |= prefix_repz;
  } else if (insn.prefixes & prefix_data) {
    pair = "pd";
    insn.used_prefixes |= prefix_data;
  } else if (insn.prefixes & prefix_repnz) {
    pair = "sd";
    insn.used_prefixes |= prefix_repnz;
  }
  append_completion(insn, "cmp");
  append_completion(insn, sse_compare_predicates[predicate]);
  append_completion(insn, pair);
}

// The register form has another name than the memory form. The letter goes in before the
// mnemonic's last three characters when the line is written: h would turn movlps into movhlps.
void sse_move_fixup(i386_decoder &d, int inserted, int)
{
  if (d.insn.mod == 3)
    d.insn.inserted = static_cast<char>(inserted);
}

// With a memory operand the mnemonic's last six characters are replaced by clflush when the line
// is written; the register form keeps its fence name.
void clflush_fixup(i386_decoder &d, int, int)
{
  if (d.insn.mod != 3)
    d.insn.clflush = true;
}

// Rewinds codep to one byte after the prefixes, giving up what was read past it, and empties the
// current operand before marking it bad, so no stale register or address remains.
void bad_operand(i386_decoder &d, int, int)
{
  d.codep = d.prefix_end + 1;
  d.out() = {};
  d.out().kind = kind::bad;
}
