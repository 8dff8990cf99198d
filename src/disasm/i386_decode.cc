// Decoding one i386 instruction: the entries, options, byte fetching,
// prefixes, the walk through the opcode tables and their escapes, the
// mnemonic templates, and the assembly of the output line.  The operand
// decoders the table rows name live in i386_operands.cc.

#include "disasm/i386_private.h"

#include "core/errors.h"
#include "support/catalog.h"

#include <cstring>

namespace {

// Restores the record's private data however the call ends.
struct private_data_scope {
  disasm_info_record &info;
  void *saved;
  private_data_scope(disasm_info_record &record, void *data) : info(record), saved(record.private_data)
  {
    info.private_data = data;
  }
  ~private_data_scope() { info.private_data = saved; }
};

void print_text(i386_decoder &d, const char *text)
{
  disasm_info_record &info = *d.info;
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
    if (mode_64 && byte >= 0x40 && byte <= 0x4F)
      return rex_names[byte - 0x40];
    return nullptr;
  }
}

// The line for an instruction cut short to its first byte.
int print_first_byte_alone(i386_decoder &d, int sizeflag)
{
  int first = d.fetch.bytes[0];
  if (const char *name = prefix_text(first, sizeflag, d.mode_64)) {
    print_text(d, name);
  } else if (d.info->print_function) {
    d.info->print_function(d.info->stream, ".byte 0x%x", first);
  }
  return 1;
}

bool starts_with(const char *text, const char *word)
{
  return std::strncmp(text, word, std::strlen(word)) == 0;
}

// Applies the comma-separated option words, later ones overriding.
void apply_options(i386_decoder &d, const char *options, int &sizeflag)
{
  for (const char *p = options; p && *p;) {
    if (starts_with(p, "x86-64")) {
      d.mode_64 = true;
      sizeflag = size_aflag | size_dflag;
    } else if (starts_with(p, "i386")) {
      d.mode_64 = false;
      sizeflag = size_aflag | size_dflag;
    } else if (starts_with(p, "i8086")) {
      d.mode_64 = false;
      sizeflag = 0;
    } else if (starts_with(p, "intel")) {
      d.intel = true;
    } else if (starts_with(p, "att")) {
      d.intel = false;
    } else if (starts_with(p, "addr16")) {
      sizeflag &= ~size_aflag;
    } else if (starts_with(p, "addr32")) {
      sizeflag |= size_aflag;
    } else if (starts_with(p, "data16")) {
      sizeflag &= ~size_dflag;
    } else if (starts_with(p, "data32")) {
      sizeflag |= size_dflag;
    } else if (starts_with(p, "suffix")) {
      sizeflag |= size_suffix_always;
    }
    const char *comma = std::strchr(p, ',');
    p = comma ? comma + 1 : nullptr;
  }
}

// Consumes the prefix bytes.
void scan_prefixes(i386_decoder &d)
{
  bool rex_pending = false;
  for (;;) {
    fetch_bytes(d, d.codep + 1);
    int byte = d.fetch.bytes[d.codep];
    unsigned bit = 0;
    switch (byte) {
    case 0xF3: bit = prefix_repz; break;
    case 0xF2: bit = prefix_repnz; break;
    case 0xF0: bit = prefix_lock; break;
    case 0x2E: bit = prefix_cs; break;
    case 0x36: bit = prefix_ss; break;
    case 0x3E: bit = prefix_ds; break;
    case 0x26: bit = prefix_es; break;
    case 0x64: bit = prefix_fs; break;
    case 0x65: bit = prefix_gs; break;
    case 0x66: bit = prefix_data; break;
    case 0x67: bit = prefix_addr; break;
    case 0x9B: bit = prefix_fwait; break;
    default:
      if (!(d.mode_64 && byte >= 0x40 && byte <= 0x4F))
        return;
      break;
    }
    // A REX prefix counts only when it is the last prefix.
    if (rex_pending) {
      d.mnemonic.append(prefix_text(d.rex, 0, true));
      d.mnemonic.append(' ');
      d.rex = 0;
      rex_pending = false;
    }
    if (bit == 0) {
      d.rex = byte;
      rex_pending = true;
    } else if (bit == prefix_fwait && d.prefixes != 0) {
      // An fwait after other prefixes is the instruction they belong to.
      d.prefixes |= prefix_fwait;
      d.codep++;
      return;
    } else {
      d.prefixes |= bit;
    }
    d.codep++;
  }
}

// The prefix words of step order: repeat, lock, address size, operand size.
void write_prefix_words(i386_decoder &d, const opcode_table_row &row, int &sizeflag)
{
  if (!d.uses_sse_prefix) {
    if (d.prefixes & prefix_repz) {
      d.mnemonic.append("repz ");
      d.used_prefixes |= prefix_repz;
    }
    if (d.prefixes & prefix_repnz) {
      d.mnemonic.append("repnz ");
      d.used_prefixes |= prefix_repnz;
    }
  }
  if (d.prefixes & prefix_lock) {
    d.mnemonic.append("lock ");
    d.used_prefixes |= prefix_lock;
  }
  if (d.prefixes & prefix_addr) {
    sizeflag ^= size_aflag;
    if (row.op[2].decoder != nullptr || row.op[2].mode != opmode_loop_jcxz || d.intel) {
      d.mnemonic.append((sizeflag & size_aflag) || d.mode_64 ? "addr32 " : "addr16 ");
      d.used_prefixes |= prefix_addr;
    }
  }
  if ((d.prefixes & prefix_data) && !d.uses_sse_prefix) {
    sizeflag ^= size_dflag;
    if (row.op[2].decoder == nullptr && row.op[2].mode == opmode_cond_jump &&
        row.op[0].mode == opmode_osize && !d.intel) {
      d.mnemonic.append((sizeflag & size_dflag) ? "data32 " : "data16 ");
      d.used_prefixes |= prefix_data;
    }
  }
}

// The letter P, Q, S, T and U choose: the operand size.
void append_size_letter(i386_decoder &d, int sizeflag)
{
  d.use_rex(rex_w);
  if (d.rex & rex_w) {
    d.mnemonic.append('q');
  } else {
    d.mnemonic.append((sizeflag & size_dflag) ? 'l' : 'w');
    d.use_prefix(prefix_data);
  }
}

// Expands TEMPLATE into the mnemonic; false when the mode has no
// alternative in it, leaving "(bad)".
bool expand_template(i386_decoder &d, const char *tmpl, int sizeflag)
{
  const int start = d.mnemonic.length;
  const int wanted = (d.mode_64 ? 2 : 0) + (d.intel ? 1 : 0);
  const bool att = !d.intel;
  const bool suffix = sizeflag & size_suffix_always;
  insn_text &m = d.mnemonic;
  for (const char *p = tmpl; *p; ++p) {
    switch (*p) {
    case '{': {
      for (int alternative = 0; alternative < wanted; ++alternative) {
        while (*++p != '|') {
          wyr_assert(*p != '\0');
          if (*p == '}') {
            m.length = start;
            m.text[start] = '\0';
            m.append("(bad)");
            return false;
          }
        }
      }
      break;
    }
    case '|':
      while (*++p != '}')
        wyr_assert(*p != '\0');
      break;
    case '}':
      break;
    case 'A':
      if (att && (d.mod != 3 || suffix))
        m.append('b');
      break;
    case 'B':
      if (att && suffix)
        m.append('b');
      break;
    case 'E':
      if (d.mode_64)
        m.append((sizeflag & size_aflag) ? 'r' : 'e');
      else if (sizeflag & size_aflag)
        m.append('e');
      d.use_prefix(prefix_addr);
      break;
    case 'F':
      if (att && ((d.prefixes & prefix_addr) || suffix)) {
        if (sizeflag & size_aflag)
          m.append(d.mode_64 ? 'q' : 'l');
        else
          m.append(d.mode_64 ? 'l' : 'w');
        d.use_prefix(prefix_addr);
      }
      break;
    case 'H':
      if (att) {
        unsigned hints = d.prefixes & (prefix_cs | prefix_ds);
        if (hints == prefix_ds || hints == prefix_cs) {
          d.used_prefixes |= hints;
          m.append(hints == prefix_ds ? ",pt" : ",pn");
        }
      }
      break;
    case 'L':
      if (att && suffix)
        m.append('l');
      break;
    case 'N':
      if (d.prefixes & prefix_fwait)
        d.used_prefixes |= prefix_fwait;
      else
        m.append('n');
      break;
    case 'O':
      d.use_rex(rex_w);
      m.append((d.rex & rex_w) ? 'o' : 'd');
      break;
    case 'P':
      if (att && ((d.prefixes & prefix_data) || (d.rex & rex_w) || suffix))
        append_size_letter(d, sizeflag);
      break;
    case 'Q':
      if (att && (d.mod != 3 || suffix))
        append_size_letter(d, sizeflag);
      break;
    case 'R':
      d.use_rex(rex_w);
      if (d.rex & rex_w)
        m.append(att ? "q" : "qo");
      else
        m.append(att ? ((sizeflag & size_dflag) ? "l" : "w") : ((sizeflag & size_dflag) ? "dq" : "wd"));
      if (!(d.rex & rex_w))
        d.use_prefix(prefix_data);
      break;
    case 'S':
      if (att && suffix)
        append_size_letter(d, sizeflag);
      break;
    case 'T':
      if (att) {
        if (d.mode_64)
          m.append('q');
        else if ((d.prefixes & prefix_data) || (d.rex & rex_w) || suffix)
          append_size_letter(d, sizeflag);
      }
      break;
    case 'U':
      if (att) {
        if (d.mode_64)
          m.append('q');
        else if (d.mod != 3 || suffix)
          append_size_letter(d, sizeflag);
      }
      break;
    case 'W':
      d.use_rex(0);
      d.use_rex(rex_w);
      if (att) {
        m.append(d.rex ? 'l' : (sizeflag & size_dflag) ? 'w' : 'b');
      } else {
        m.append(d.rex ? "dqe" : (sizeflag & size_dflag) ? "wde" : "bw");
      }
      if (!d.rex)
        d.use_prefix(prefix_data);
      break;
    case 'X':
      m.append((d.prefixes & prefix_data) ? 'd' : 's');
      d.use_prefix(prefix_data);
      break;
    case 'Y':
      if (att && (d.rex & rex_w)) {
        d.use_rex(rex_w);
        m.append('q');
      }
      break;
    default:
      m.append(*p);
      break;
    }
  }
  return true;
}

void run_operand_decoders(i386_decoder &d, const operand_pair (&ops)[3], int sizeflag)
{
  for (int i = 0; i < 3; ++i) {
    if (ops[i].decoder == nullptr)
      continue;
    d.current = i;
    ops[i].decoder(d, ops[i].mode, sizeflag);
  }
}

// The x87 escapes D8-DF; the ModRM byte has been split already.
void decode_x87(i386_decoder &d, int opcode, int sizeflag)
{
  const int escape = opcode - 0xD8;
  if (d.mod != 3) {
    const x87_memory_form &form = x87_memory_mnemonics[escape * 8 + d.reg];
    if (expand_template(d, form.name, sizeflag)) {
      d.current = 0;
      operand_modrm(d, form.mode, sizeflag);
    }
    return;
  }
  const int modrm = d.fetch.bytes[d.codep];
  d.codep++;
  const opcode_table_row &row = x87_register_forms[escape][d.reg];
  if (row.name == nullptr) {
    expand_template(d, x87_register_groups[row.op[0].mode][d.rm], sizeflag);
    if (opcode == 0xDF && modrm == 0xE0) {
      d.current = 0;
      d.append_name(names16[0]);
    }
    return;
  }
  if (expand_template(d, row.name, sizeflag))
    run_operand_decoders(d, row.op, sizeflag);
}

// Resolves escape rows until a row with a mnemonic; null for an unknown
// kind.
const opcode_table_row *resolve_escapes(i386_decoder &d, const opcode_table_row *row)
{
  while (row->name == nullptr) {
    const int index = row->op[1].mode;
    switch (row->op[0].mode) {
    case escape_group:
      row = &opcode_group_map[index][d.reg];
      break;
    case escape_prefix: {
      int selector = 0;
      if (d.prefixes & prefix_repz) {
        selector = 1;
        d.used_prefixes |= prefix_repz;
      } else if (d.prefixes & prefix_data) {
        selector = 2;
        d.used_prefixes |= prefix_data;
      } else if (d.prefixes & prefix_repnz) {
        selector = 3;
        d.used_prefixes |= prefix_repnz;
      }
      row = &prefix_selected_map[index][selector];
      break;
    }
    case escape_x86_64:
      row = &x86_64_variant_map[index][d.mode_64 ? 1 : 0];
      break;
    default:
      return nullptr;
    }
  }
  return row;
}

// Prints the operands in order, each through the print-address function
// when it is an address to be shown symbolically.
void print_operands(i386_decoder &d, bool source_order)
{
  static constexpr int att_order[3] = {2, 1, 0};
  static constexpr int intel_order[3] = {0, 1, 2};
  const int *order = (d.intel || source_order) ? intel_order : att_order;
  bool need_comma = false;
  for (int k = 0; k < 3; ++k) {
    const int i = order[k];
    if (d.operands[i].length == 0)
      continue;
    if (need_comma)
      print_text(d, ",");
    need_comma = true;
    if (d.targets[i].has_address && !d.targets[i].rip_relative && d.info->print_address)
      d.info->print_address(d.targets[i].address, *d.info);
    else
      print_text(d, d.operands[i].text);
  }
  for (int i = 0; i < 3; ++i) {
    if (!d.targets[i].rip_relative)
      continue;
    print_text(d, "        # ");
    if (d.info->print_address)
      d.info->print_address(d.fetch.start + d.codep + d.targets[i].address, *d.info);
  }
}

int decode_instruction(i386_decoder &d, int original_sizeflag)
{
  int sizeflag = original_sizeflag;
  scan_prefixes(d);
  d.prefix_end = d.codep;

  fetch_bytes(d, d.codep + 1);
  int opcode = d.fetch.bytes[d.codep];
  if ((d.prefixes & prefix_fwait) && (opcode < 0xD8 || opcode > 0xDF))
    return print_first_byte_alone(d, original_sizeflag);

  const opcode_table_row *row;
  bool source_order = false;
  bool two_byte = opcode == 0x0F;
  if (two_byte) {
    fetch_bytes(d, d.codep + 2);
    opcode = d.fetch.bytes[d.codep + 1];
    row = &two_byte_opcode_map[opcode];
    d.has_modrm = has_modrm_two_byte[opcode];
    d.uses_sse_prefix = uses_sse_prefix_two_byte[opcode];
    d.codep += 2;
  } else {
    row = &one_byte_opcode_map[opcode];
    d.has_modrm = has_modrm_one_byte[opcode];
    source_order = opcode == 0x62 || opcode == 0xC8;
    d.codep += 1;
  }

  write_prefix_words(d, *row, sizeflag);

  if (d.has_modrm) {
    fetch_bytes(d, d.codep + 1);
    const int modrm = d.fetch.bytes[d.codep];
    d.mod = (modrm >> 6) & 3;
    d.reg = (modrm >> 3) & 7;
    d.rm = modrm & 7;
  }

  if (row->name == nullptr && row->op[0].mode == escape_x87 && !two_byte) {
    decode_x87(d, opcode, sizeflag);
  } else if (const opcode_table_row *resolved = resolve_escapes(d, row)) {
    if (expand_template(d, resolved->name, sizeflag))
      run_operand_decoders(d, resolved->op, sizeflag);
  } else {
    d.mnemonic.append(internal_disassembler_error());
  }

  if (d.prefixes & ~d.used_prefixes)
    return print_first_byte_alone(d, original_sizeflag);

  if (d.rex && (((d.rex & 0x0F) & ~d.rex_used) || !(d.rex_used & rex_consulted))) {
    print_text(d, prefix_text(d.rex, 0, true));
    print_text(d, " ");
  }

  while (d.mnemonic.length < 6)
    d.mnemonic.append(' ');
  d.mnemonic.append(' ');
  print_text(d, d.mnemonic.text);

  print_operands(d, source_order);
  return d.codep;
}

}  // namespace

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
  if (count > length || length >= static_cast<int>(sizeof text) - 1)
    return;
  std::memmove(text + length - count + 1, text + length - count, count + 1);
  text[length - count] = c;
  length++;
}

const char *internal_disassembler_error()
{
  return catalog_translate_in_domain("dismo", "<internal disassembler error>");
}

void fetch_bytes(i386_decoder &d, int upto)
{
  i386_fetch_record &fetch = d.fetch;
  if (upto <= fetch.fetched)
    return;
  // Never past the buffer: an overlong instruction ends like a failed read.
  if (upto > i386_max_insn_length)
    throw i386_fetch_failure{};
  disasm_info_record &info = *d.info;
  int status = info.read_memory
                   ? info.read_memory(fetch.start + fetch.fetched, fetch.bytes + fetch.fetched,
                                      static_cast<unsigned>(upto - fetch.fetched), info)
                   : 5;
  if (status != 0) {
    if (fetch.fetched == 0 && info.memory_error)
      info.memory_error(status, fetch.start, info);
    throw i386_fetch_failure{};
  }
  fetch.fetched = upto;
}

std::uint8_t next_byte(i386_decoder &d)
{
  fetch_bytes(d, d.codep + 1);
  return d.fetch.bytes[d.codep++];
}

int i386_decode_and_print(disasm_vma address, disasm_info_record &info, bool intel_syntax)
{
  i386_decoder d;
  d.info = &info;
  d.intel = intel_syntax;

  int sizeflag = 0;
  switch (info.machine) {
  case disasm_mach_i386:
  case disasm_mach_i386_intel:
    sizeflag = size_aflag | size_dflag;
    break;
  case disasm_mach_x86_64:
  case disasm_mach_x86_64_intel:
    d.mode_64 = true;
    sizeflag = size_aflag | size_dflag;
    break;
  case disasm_mach_i8086:
    break;
  default:
    report_internal_error(__FILE__, __LINE__, "i386 disassembler: unknown machine %lu",
                          info.machine);
  }
  apply_options(d, info.disassembler_options, sizeflag);

  if (d.intel) {
    d.open = '[';
    d.close = ']';
    d.separator = '+';
    d.scale_char = '*';
  }

  info.bytes_per_line = 7;
  d.fetch.start = address;
  d.mnemonic.clear();
  for (insn_text &operand : d.operands)
    operand.clear();

  private_data_scope scope(info, &d.fetch);
  try {
    return decode_instruction(d, sizeflag);
  } catch (const i386_fetch_failure &) {
    if (d.fetch.fetched == 0)
      return -1;
    return print_first_byte_alone(d, sizeflag);
  }
}

int i386_disasm_att(disasm_vma address, disasm_info_record &info)
{
  return i386_decode_and_print(address, info, false);
}

int i386_disasm_intel(disasm_vma address, disasm_info_record &info)
{
  return i386_decode_and_print(address, info, true);
}

int i386_disasm_by_options(disasm_vma address, disasm_info_record &info)
{
  bool intel = info.machine == disasm_mach_i386_intel || info.machine == disasm_mach_x86_64_intel;
  return i386_decode_and_print(address, info, intel);
}
