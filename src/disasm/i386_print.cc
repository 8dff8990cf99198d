// The line of one decoded i386 instruction: prefix words, the mnemonic
// template expanded with its macro letters, the operands in the syntax's
// order with branch targets printed symbolically, and the rule that a
// prefix nothing used makes the line its first byte alone.  The register
// names and the number formatting both syntaxes share are here too.

#include "disasm/i386_print.h"

#include "disasm/i386_private.h"

#include "core/errors.h"
#include "support/catalog.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The register tables hold AT&T spellings, indexed by register number; append_name drops the
// leading percent sign for a syntax without it.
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
// Differs from names8 at numbers 4 to 7: with a REX byte they are spl to dil, not ah to bh.
const char *const names8_rex[16] = {
  "%al",  "%cl",  "%dl",   "%bl",   "%spl",  "%bpl",  "%sil",  "%dil",
  "%r8b", "%r9b", "%r10b", "%r11b", "%r12b", "%r13b", "%r14b", "%r15b",
};
const char *const names_segment[8] = {
  "%es", "%cs", "%ss", "%ds", "%fs", "%gs", "%?", "%?",
};

void print_text(disasm_info_record &info, const char *text)
{
  // The text is passed as an argument, not as the format, because register names hold percent
  // signs that would be taken as directives.
  if (info.print_function)
    info.print_function(info.stream, "%s", text);
}

// The name of a prefix byte, or null when BYTE is none.  SIZEFLAG is the
// mode's size before any prefix changed it: a size prefix is named by the
// size it switches to.
const char *prefix_text(int byte, int sizeflag, bool mode_64)
{
  static const char *const rex_names[16] = {
    "rex",   "rexZ",   "rexY",   "rexYZ",   "rexX",   "rexXZ",   "rexXY",   "rexXYZ",
    "rex64", "rex64Z", "rex64Y", "rex64YZ", "rex64X", "rex64XZ", "rex64XY", "rex64XYZ",
  };
  switch (byte) {
  case 0xF3: return "repz";
  case 0xF2: return "repnz";
  case 0xF0: return "lock";
  case 0x2E: return "cs";
  case 0x36: return "ss";
  case 0x3E: return "ds";
  case 0x26: return "es";
  case 0x64: return "fs";
  case 0x65: return "gs";
  case 0x66: return (sizeflag & size_dflag) ? "data16" : "data32";
  case 0x67:
    if (mode_64)
      return (sizeflag & size_aflag) ? "addr32" : "addr64";
    return (sizeflag & size_aflag) ? "addr16" : "addr32";
  case 0x9B: return "fwait";
  default:
    // The low four bits index the names: 0x48 gives entry 8, rex64.
    if (mode_64 && byte >= 0x40 && byte <= 0x4F)
      return rex_names[byte - 0x40];
    return nullptr;
  }
}

// The line for an instruction cut short to its first byte.
int print_first_byte_alone(const i386_insn &insn, disasm_info_record &info)
{
  if (const char *name = prefix_text(insn.first_byte, insn.mode_sizeflag, insn.mode_64))
    print_text(info, name);
  else if (info.print_function)
    info.print_function(info.stream, ".byte 0x%x", insn.first_byte);
  return 1;
}

// The prefix words, in order: repeat, lock, address size, operand size.
void write_prefix_words(insn_printer &p)
{
  const i386_insn &insn = p.insn;
  const opcode_table_row &row = *insn.map_row;
  const bool sse = row.selects_by_prefix();
  insn_text &m = p.mnemonic;
  // In rows selected by prefix, a repeat or 66 prefix is part of the opcode rather than a word of
  // its own.
  if (!sse) {
    if (insn.prefixes & prefix_repz) {
      m.append("repz ");
      p.use_prefix(prefix_repz);
    }
    if (insn.prefixes & prefix_repnz) {
      m.append("repnz ");
      p.use_prefix(prefix_repnz);
    }
  }
  if (insn.prefixes & prefix_lock) {
    m.append("lock ");
    p.use_prefix(prefix_lock);
  }
  if (insn.prefixes & prefix_addr) {
    // A third operand slot without a decoder carries a tag for the row in its mode field. When the
    // syntax wants no word on loop rows, the prefix is left for a macro letter such as E to claim.
    const bool loop_row = row.op[2].decoder == nullptr && row.op[2].mode == opmode_loop_jcxz;
    if (!loop_row || p.syntax.address_word_on_loops) {
      m.append((insn.sizeflag & size_aflag) || insn.mode_64 ? "addr32 " : "addr16 ");
      p.use_prefix(prefix_addr);
    }
  }
  if ((insn.prefixes & prefix_data) && !sse) {
    const bool sized_jump = row.op[2].decoder == nullptr && row.op[2].mode == opmode_cond_jump &&
                            row.op[0].mode == opmode_osize;
    if (sized_jump && p.syntax.data_word_on_jumps) {
      m.append((insn.sizeflag & size_dflag) ? "data32 " : "data16 ");
      p.use_prefix(prefix_data);
    }
  }
}

// Expands TEMPLATE into the mnemonic: the syntax's alternative of each
// group, the shared macro letters here and the others by the syntax.
void expand_template(insn_printer &p, const char *tmpl)
{
  const i386_insn &insn = p.insn;
  // A group lists its alternatives between bars, those for 64-bit mode after the first two. In
  // 64-bit mode with syntax alternative 1, WANTED is 3, so for {a|b|c|d} three bars are skipped
  // and d is copied.
  const int wanted = (insn.mode_64 ? 2 : 0) + p.syntax.alternative;
  insn_text &m = p.mnemonic;
  for (const char *c = tmpl; *c; ++c) {
    switch (*c) {
    case '{':
      for (int alternative = 0; alternative < wanted; ++alternative) {
        while (*++c != '|')
          wyr_assert(*c != '\0' && *c != '}');
      }
      break;
    // Reaching a bar here means the chosen alternative is finished; the rest of the group is
    // skipped up to its closing brace.
    case '|':
      while (*++c != '}')
        wyr_assert(*c != '\0');
      break;
    case '}':
      break;
    case 'E':
      if (insn.mode_64)
        m.append((insn.sizeflag & size_aflag) ? 'r' : 'e');
      else if (insn.sizeflag & size_aflag)
        m.append('e');
      p.use_prefix(prefix_addr);
      break;
    case 'H': {
      // A branch hint: ds predicts taken, cs not taken.
      const unsigned hints = insn.prefixes & (prefix_cs | prefix_ds);
      // With both prefixes present no hint is given, and neither is marked here.
      if (hints == prefix_ds || hints == prefix_cs) {
        p.use_prefix(hints);
        m.append(hints == prefix_ds ? ",pt" : ",pn");
      }
      break;
    }
    case 'N':
      // The waiting form drops the n: a template fNstcw would give fstcw after fwait and fnstcw
      // without it.
      if (insn.prefixes & prefix_fwait)
        p.use_prefix(prefix_fwait);
      else
        m.append('n');
      break;
    case 'O':
      p.use_rex(rex_w);
      m.append((insn.rex & rex_w) ? 'o' : 'd');
      break;
    case 'X':
      m.append((insn.prefixes & prefix_data) ? 'd' : 's');
      p.use_prefix(prefix_data);
      break;
    default:
      if (*c >= 'A' && *c <= 'Z')
        p.syntax.macro(p, *c);
      else
        m.append(*c);
      break;
    }
  }
}

// The order of steps matters: the completion pieces extend the expanded template, and the inserted
// letter and the clflush change count back from the end of the finished mnemonic.
void write_mnemonic(insn_printer &p)
{
  const i386_insn &insn = p.insn;
  insn_text &m = p.mnemonic;
  for (int i = 0; i < insn.dropped_rex_count; ++i) {
    m.append(prefix_text(insn.dropped_rex[i], 0, true));
    m.append(' ');
  }
  write_prefix_words(p);
  if (insn.internal_error) {
    m.append(internal_disassembler_error());
    return;
  }
  if (!insn.mode_has_mnemonic) {
    m.append("(bad)");
    return;
  }
  expand_template(p, insn.mnemonic);
  for (const char *piece : insn.completion)
    if (piece)
      m.append(piece);
  if (insn.inserted)
    m.insert_before_last(3, insn.inserted);
  if (insn.clflush) {
    // Keep the prefix words before the mnemonic.
    static constexpr int fence_length = sizeof "sfence" - 1;
    // The cut is by count, so the mnemonic has to end in sfence at this point.
    if (m.length >= fence_length) {
      m.truncate(m.length - fence_length);
      m.append("clflush");
    }
  }
}

// The line as it goes out: text is gathered and handed to the print
// function in one call, before each call of the print-address function
// and at the end (flush).
class line_writer {
public:
  explicit line_writer(disasm_info_record &info) : info_(info) {}

  void put(const char *text)
  {
    // Text longer than the free space is copied in parts with a flush between them; one byte stays
    // reserved for the terminator.
    for (std::size_t length = std::strlen(text); length > 0;) {
      if (used_ == sizeof buffer_ - 1)
        flush();
      const std::size_t room = sizeof buffer_ - 1 - used_;
      const std::size_t part = length < room ? length : room;
      std::memcpy(buffer_ + used_, text, part);
      used_ += part;
      text += part;
      length -= part;
    }
  }
  void put_address(disasm_vma address)
  {
    // Pending text has to go out first, or the address would appear ahead of it.
    flush();
    if (info_.print_address)
      info_.print_address(address, info_);
  }
  // There is no destructor to do this, so the owner has to call it after the last put or the tail
  // of the line is lost.
  void flush()
  {
    if (used_ == 0)
      return;
    buffer_[used_] = '\0';
    used_ = 0;
    print_text(info_, buffer_);
  }

private:
  disasm_info_record &info_;
  char buffer_[512];
  std::size_t used_ = 0;
};

// A branch target that the print-address function prints, not its text.
bool printed_symbolically(const insn_operand &op, const disasm_info_record &info)
{
  return op.kind == insn_operand_kind::branch && info.print_address;
}

// Writes the operands in order, each branch target through the
// print-address function, then the targets of RIP-relative addresses.
void write_operands(const insn_printer &p, disasm_info_record &info, line_writer &line)
{
  static constexpr int reversed[3] = {2, 1, 0};
  static constexpr int row_order[3] = {0, 1, 2};
  const i386_insn &insn = p.insn;
  const int *order = (p.syntax.operands_in_row_order || insn.source_order) ? row_order : reversed;
  bool need_comma = false;
  for (int k = 0; k < 3; ++k) {
    const int i = order[k];
    const bool symbolic = printed_symbolically(insn.operands[i], info);
    // Empty slots take no comma. In reversed order a two-operand row skips the empty slot 2, then
    // prints slot 1, a comma and slot 0.
    if (!symbolic && p.operands[i].length == 0)
      continue;
    if (need_comma)
      line.put(",");
    need_comma = true;
    if (symbolic)
      line.put_address(insn.operands[i].target);
    else
      line.put(p.operands[i].text);
  }
  for (const insn_operand &op : insn.operands) {
    if (op.kind != insn_operand_kind::memory || !op.address.rip_relative)
      continue;
    line.put("        # ");
    // The displacement counts from the end of the instruction, so the full length is added,
    // trailing immediates included: address 0x1000, length 7 and displacement 0x10 give 0x1017.
    line.put_address(insn.address + insn.length + op.address.displacement);
  }
}

}  // namespace

// Text beyond the buffer is dropped silently, and the terminator is kept in place.
void insn_text::append(const char *more)
{
  while (*more && length < static_cast<int>(sizeof text) - 1)
    text[length++] = *more++;
  text[length] = '\0';
}

void insn_text::append(char c)
{
  if (length < static_cast<int>(sizeof text) - 1)
    text[length++] = c;
  text[length] = '\0';
}

void insn_text::insert_before_last(int count, char c)
{
  // Shifting needs COUNT existing characters and room for one more; otherwise the text is left
  // alone.
  if (count > length || length >= static_cast<int>(sizeof text) - 1)
    return;
  std::memmove(text + length - count + 1, text + length - count, count + 1);
  text[length - count] = c;
  length++;
}

void insn_text::truncate(int new_length)
{
  if (new_length >= 0 && new_length < length) {
    length = new_length;
    text[length] = '\0';
  }
}

// Indexed by the 16-bit ModRM rm value. The two syntaxes need separate tables because append_name
// strips a single percent sign, while a pair holds two.
const char *const names_index16_att[8] = {
  "%bx,%si", "%bx,%di", "%bp,%si", "%bp,%di", "%si", "%di", "%bp", "%bx",
};
const char *const names_index16_intel[8] = {
  "bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx",
};

void append_operand(insn_printer &p, const insn_operand &op, insn_text &out)
{
  using kind = insn_operand_kind;
  const i386_syntax &syntax = p.syntax;
  switch (op.kind) {
  case kind::none:
    break;
  case kind::reg:
    if (op.indirect)
      out.append(syntax.indirect_mark);
    append_register(p, op, out);
    break;
  case kind::memory:
  case kind::direct_offset:
    if (op.indirect)
      out.append(syntax.indirect_mark);
    append_segments(p, op.address.segments, out);
    syntax.address(p, op, out);
    break;
  case kind::string:
    append_segments(p, op.address.segments, out);
    out.append(syntax.open);
    append_register(p, op, out);
    out.append(syntax.close);
    break;
  case kind::port_dx:
    out.append(syntax.open);
    append_name(p, "%dx", out);
    out.append(syntax.close);
    break;
  case kind::immediate:
    out.append(syntax.immediate_mark);
    append_value(p, out, true, op.value);
    break;
  case kind::branch:
    // The caller leaves out branches that the print-address function prints, so this is the plain
    // number for use without one.
    append_value(p, out, true, static_cast<std::int64_t>(op.target));
    break;
  case kind::far_pointer: {
    // Selector, then offset.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s0x%x,%s0x%x", syntax.immediate_mark,
                  static_cast<unsigned>(op.selector), syntax.immediate_mark,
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

const char *internal_disassembler_error()
{
  return catalog_translate_in_domain("dismo", "<internal disassembler error>");
}

void append_name(const insn_printer &p, const char *att_name, insn_text &out)
{
  out.append(p.syntax.percent ? att_name : att_name + 1);
}

void append_register(const insn_printer &p, const insn_operand &op, insn_text &out)
{
  // A name from a table, or a stem that the register number follows.
  const char *name = nullptr;
  const char *stem = nullptr;
  switch (op.reg_class) {
  case insn_reg_class::gpr8: name = names8[op.reg & 7]; break;
  case insn_reg_class::gpr8_rex: name = names8_rex[op.reg & 15]; break;
  case insn_reg_class::gpr16: name = names16[op.reg & 15]; break;
  case insn_reg_class::gpr32: name = names32[op.reg & 15]; break;
  case insn_reg_class::gpr64: name = names64[op.reg & 15]; break;
  case insn_reg_class::segment: name = names_segment[op.reg & 7]; break;
  case insn_reg_class::st: name = "%st"; break;
  case insn_reg_class::control: stem = "%cr"; break;
  case insn_reg_class::debug: stem = "%db"; break;
  case insn_reg_class::test: stem = "%tr"; break;
  case insn_reg_class::mmx: stem = "%mm"; break;
  case insn_reg_class::xmm: stem = "%xmm"; break;
  case insn_reg_class::st_i: break;
  }
  if (name) {
    append_name(p, name, out);
    return;
  }
  char buffer[16];
  // A stem is followed by the bare number, as in %xmm9; the numbered stack registers put it in
  // parentheses, as in %st(3).
  if (stem) {
    std::snprintf(buffer, sizeof buffer, "%d", op.reg);
    append_name(p, stem, out);
  } else {
    std::snprintf(buffer, sizeof buffer, "(%d)", op.reg);
    append_name(p, "%st", out);
  }
  out.append(buffer);
}

void append_value(const insn_printer &p, insn_text &out, bool hex, std::int64_t value)
{
  char buffer[32];
  // Outside 64-bit mode the value is cut to 32 bits, so a sign-extended -1 prints as 0xffffffff
  // instead of sixteen f digits.
  if (!p.insn.mode_64) {
    if (hex)
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
    else
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  } else if (hex) {
    std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, static_cast<std::uint64_t>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  }
  out.append(buffer);
}

void append_signed_displacement(const insn_printer &p, insn_text &out, std::int64_t value)
{
  // A negative value brings its own minus sign from the decimal format, so 8 prints as +8, -8 as
  // -8 and 0 as +0.
  if (value >= 0)
    out.append('+');
  append_value(p, out, false, value);
}

void append_segments(const insn_printer &p, unsigned segments, insn_text &out)
{
  static constexpr struct {
    unsigned bit;
    const char *name;
  } order[] = {
    {prefix_cs, "%cs:"}, {prefix_ds, "%ds:"}, {prefix_ss, "%ss:"},
    {prefix_es, "%es:"}, {prefix_fs, "%fs:"}, {prefix_gs, "%gs:"},
  };
  // Several segments may be set; they come out in the table's order, not in the order the prefixes
  // stood in the instruction.
  for (const auto &segment : order)
    if (segments & segment.bit)
      append_name(p, segment.name, out);
}

char operand_size_letter(insn_printer &p)
{
  p.use_rex(rex_w);
  // REX.W decides before the 66 prefix is marked, so with both present this function leaves 66
  // unmarked.
  if (p.insn.rex & rex_w)
    return 'q';
  p.use_prefix(prefix_data);
  return (p.insn.sizeflag & size_dflag) ? 'l' : 'w';
}

char extended_size_letter(insn_printer &p)
{
  p.use_rex(0);
  p.use_rex(rex_w);
  if (p.insn.rex)
    return 'q';
  p.use_prefix(prefix_data);
  return (p.insn.sizeflag & size_dflag) ? 'l' : 'w';
}

const char *address_register(const insn_address &address, int number)
{
  // Any address size other than 64 gets the 32-bit names, so 16-bit register pairs have to come
  // from the index tables instead.
  return (address.address_size == 64 ? names64 : names32)[number & 15];
}

// Returns the number of bytes the line covers: the instruction's length, 1 when it is cut to its
// first byte, or -1 for an unreadable one, which prints nothing. Operands and mnemonic are built
// in the printer's buffers, and no text goes out until the unused-prefix check is done.
int i386_print_insn_record(const i386_insn &insn, disasm_info_record &info,
                           const i386_syntax &syntax)
{
  switch (insn.shape) {
  case insn_shape::unreadable:
    return -1;
  case insn_shape::first_byte:
    return print_first_byte_alone(insn, info);
  case insn_shape::full:
    break;
  }
  insn_printer p(insn, syntax);
  // The operands first: a macro may spell a size that no operand shows.
  for (int i = 0; i < 3; ++i)
    if (!printed_symbolically(insn.operands[i], info))
      append_operand(p, insn.operands[i], p.operands[i]);
  write_mnemonic(p);

  // This has to follow both the operands and the mnemonic, since either may mark prefixes as used;
  // checked earlier, a prefix claimed by a macro letter would count as unused.
  if (insn.prefixes & ~p.used_prefixes)
    return print_first_byte_alone(insn, info);

  line_writer line(info);
  // REX is spelled out when one of its low four bits went unused or when rex_consulted was not
  // set. With rex 0x48 and W unused, the line starts with rex64.
  if (insn.rex && (((insn.rex & 0x0F) & ~p.rex_used) || !(p.rex_used & rex_consulted))) {
    line.put(prefix_text(insn.rex, 0, true));
    line.put(" ");
  }
  insn_text &m = p.mnemonic;
  // Short mnemonics are padded to six characters before the separating space, so mov takes seven
  // in all; longer ones get just the space.
  while (m.length < 6)
    m.append(' ');
  m.append(' ');
  line.put(m.text);
  write_operands(p, info, line);
  line.flush();
  return insn.length;
}
