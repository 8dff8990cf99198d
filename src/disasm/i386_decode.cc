// Decoding one i386 instruction into its record: the entries, options,
// byte fetching, prefixes, and the walk through the opcode tables and
// their escapes.  The operand decoders the table rows name live in
// i386_operands.cc; the printers that turn the record into a line in
// i386_print.cc and its two syntaxes.

#include "disasm/i386_print.h"
#include "disasm/i386_private.h"

#include "core/errors.h"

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

bool starts_with(const char *text, const char *word)
{
  return std::strncmp(text, word, std::strlen(word)) == 0;
}

// Applies the comma-separated option words, later ones overriding.
void apply_options(const char *options, bool &mode_64, bool &intel, int &sizeflag)
{
  for (const char *p = options; p && *p;) {
    if (starts_with(p, "x86-64")) {
      mode_64 = true;
      sizeflag = size_aflag | size_dflag;
    } else if (starts_with(p, "i386")) {
      mode_64 = false;
      sizeflag = size_aflag | size_dflag;
    } else if (starts_with(p, "i8086")) {
      mode_64 = false;
      sizeflag = 0;
    } else if (starts_with(p, "intel")) {
      intel = true;
    } else if (starts_with(p, "att")) {
      intel = false;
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
  i386_insn &insn = d.insn;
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
      if (!(insn.mode_64 && byte >= 0x40 && byte <= 0x4F))
        return;
      break;
    }
    // A REX prefix counts only when it is the last prefix.
    if (rex_pending) {
      insn.dropped_rex[insn.dropped_rex_count++] = static_cast<std::uint8_t>(insn.rex);
      insn.rex = 0;
      rex_pending = false;
    }
    if (bit == 0) {
      insn.rex = byte;
      rex_pending = true;
    } else if (bit == prefix_fwait && insn.prefixes != 0) {
      // An fwait after other prefixes is the instruction they belong to.
      insn.prefixes |= prefix_fwait;
      d.codep++;
      return;
    } else {
      insn.prefixes |= bit;
    }
    d.codep++;
  }
}

// Whether every alternative group of TEMPLATE has an alternative for the
// mode in both syntaxes (groups come in AT&T and Intel pairs).
bool mode_has_alternative(const char *tmpl, bool mode_64)
{
  const int wanted = (mode_64 ? 2 : 0) + 1;
  for (const char *p = tmpl; *p; ++p) {
    if (*p != '{')
      continue;
    int bars = 0;
    for (++p; *p != '}'; ++p) {
      wyr_assert(*p != '\0');
      if (*p == '|')
        ++bars;
    }
    if (bars < wanted)
      return false;
  }
  return true;
}

// Takes TEMPLATE as the mnemonic; false when the mode has no alternative
// in it, which leaves the mnemonic "(bad)" and decodes no operand.
bool take_mnemonic(i386_decoder &d, const char *tmpl)
{
  d.insn.mnemonic = tmpl;
  d.insn.mode_has_mnemonic = mode_has_alternative(tmpl, d.insn.mode_64);
  return d.insn.mode_has_mnemonic;
}

void run_operand_decoders(i386_decoder &d, const operand_pair (&ops)[3])
{
  for (int i = 0; i < 3; ++i) {
    if (ops[i].decoder == nullptr)
      continue;
    d.current = i;
    ops[i].decoder(d, ops[i].mode, d.insn.sizeflag);
  }
}

// The x87 escapes D8-DF; the ModRM byte has been split already.
void decode_x87(i386_decoder &d, int opcode)
{
  i386_insn &insn = d.insn;
  const int escape = opcode - 0xD8;
  if (insn.mod != 3) {
    const x87_memory_form &form = x87_memory_mnemonics[escape * 8 + insn.reg];
    if (take_mnemonic(d, form.name)) {
      d.current = 0;
      operand_modrm(d, form.mode, insn.sizeflag);
    }
    return;
  }
  const int modrm = d.fetch.bytes[d.codep];
  d.codep++;
  const opcode_table_row &row = x87_register_forms[escape][insn.reg];
  insn.row = &row;
  if (row.name == nullptr) {
    take_mnemonic(d, x87_register_groups[row.op[0].mode][insn.rm]);
    if (opcode == 0xDF && modrm == 0xE0) {
      insn_operand &ax = insn.operands[0];
      ax.kind = insn_operand_kind::reg;
      ax.reg_class = insn_reg_class::gpr16;
      ax.reg = 0;
      ax.size = 16;
    }
    return;
  }
  if (take_mnemonic(d, row.name))
    run_operand_decoders(d, row.op);
}

// Resolves escape rows until a row with a mnemonic; null for an unknown
// kind.
const opcode_table_row *resolve_escapes(i386_decoder &d, const opcode_table_row *row)
{
  i386_insn &insn = d.insn;
  while (row->name == nullptr) {
    const int index = row->op[1].mode;
    switch (row->op[0].mode) {
    case escape_group:
      row = &opcode_group_map[index][insn.reg];
      break;
    case escape_prefix: {
      int selector = 0;
      if (insn.prefixes & prefix_repz) {
        selector = 1;
        insn.used_prefixes |= prefix_repz;
      } else if (insn.prefixes & prefix_data) {
        selector = 2;
        insn.used_prefixes |= prefix_data;
      } else if (insn.prefixes & prefix_repnz) {
        selector = 3;
        insn.used_prefixes |= prefix_repnz;
      }
      row = &prefix_selected_map[index][selector];
      break;
    }
    case escape_x86_64:
      row = &x86_64_variant_map[index][insn.mode_64 ? 1 : 0];
      break;
    default:
      return nullptr;
    }
  }
  return row;
}

void decode_instruction(i386_decoder &d)
{
  i386_insn &insn = d.insn;
  scan_prefixes(d);
  d.prefix_end = d.codep;

  fetch_bytes(d, d.codep + 1);
  int opcode = d.fetch.bytes[d.codep];
  if ((insn.prefixes & prefix_fwait) && (opcode < 0xD8 || opcode > 0xDF)) {
    insn.shape = insn_shape::first_byte;
    d.codep = 1;
    return;
  }

  const opcode_table_row *row;
  const bool two_byte = opcode == 0x0F;
  if (two_byte) {
    fetch_bytes(d, d.codep + 2);
    opcode = d.fetch.bytes[d.codep + 1];
    row = &two_byte_opcode_map[opcode];
    d.uses_sse_prefix = row->selects_by_prefix();
    d.codep += 2;
  } else {
    row = &one_byte_opcode_map[opcode];
    insn.source_order = opcode == 0x62 || opcode == 0xC8;
    d.codep += 1;
  }
  insn.map_row = row;
  insn.has_modrm = row->has_modrm;

  // The size prefixes switch the sizes; which of them the line names is
  // the printers' part.
  if (insn.prefixes & prefix_addr)
    insn.sizeflag ^= size_aflag;
  if ((insn.prefixes & prefix_data) && !d.uses_sse_prefix)
    insn.sizeflag ^= size_dflag;

  if (insn.has_modrm) {
    fetch_bytes(d, d.codep + 1);
    const int modrm = d.fetch.bytes[d.codep];
    insn.mod = (modrm >> 6) & 3;
    insn.reg = (modrm >> 3) & 7;
    insn.rm = modrm & 7;
  }

  if (row->name == nullptr && row->op[0].mode == escape_x87 && !two_byte) {
    decode_x87(d, opcode);
  } else if (const opcode_table_row *resolved = resolve_escapes(d, row)) {
    insn.row = resolved;
    if (take_mnemonic(d, resolved->name))
      run_operand_decoders(d, resolved->op);
  } else {
    insn.internal_error = true;
  }
}

bool is_intel_machine(unsigned long machine)
{
  return machine == disasm_mach_i386_intel || machine == disasm_mach_x86_64_intel;
}

// Decodes and prints the instruction at ADDRESS: the machine gives the
// mode and sizes, the options may change them and the syntax.
int i386_decode_and_print(disasm_vma address, disasm_info_record &info, bool intel)
{
  bool mode_64 = false;
  int sizeflag = 0;
  switch (info.machine) {
  case disasm_mach_i386:
  case disasm_mach_i386_intel:
    sizeflag = size_aflag | size_dflag;
    break;
  case disasm_mach_x86_64:
  case disasm_mach_x86_64_intel:
    mode_64 = true;
    sizeflag = size_aflag | size_dflag;
    break;
  case disasm_mach_i8086:
    break;
  default:
    report_internal_error(__FILE__, __LINE__, "i386 disassembler: unknown machine %lu",
                          info.machine);
  }
  apply_options(info.disassembler_options, mode_64, intel, sizeflag);
  info.bytes_per_line = 7;

  const i386_insn insn = i386_decode(address, info, mode_64, sizeflag);
  return i386_print_insn_record(insn, info, intel ? intel_syntax : att_syntax);
}

}  // namespace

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

i386_insn i386_decode(disasm_vma address, disasm_info_record &info, bool mode_64, int sizeflag)
{
  i386_insn insn;
  insn.address = address;
  insn.mode_64 = mode_64;
  insn.sizeflag = sizeflag;
  insn.mode_sizeflag = sizeflag;

  i386_decoder d(insn);
  d.info = &info;
  d.fetch.start = address;
  private_data_scope scope(info, &d.fetch);
  try {
    decode_instruction(d);
    insn.length = d.codep;
  } catch (const i386_fetch_failure &) {
    insn.shape = d.fetch.fetched == 0 ? insn_shape::unreadable : insn_shape::first_byte;
    insn.length = d.fetch.fetched == 0 ? -1 : 1;
  }
  insn.first_byte = d.fetch.fetched > 0 ? d.fetch.bytes[0] : 0;
  return insn;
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
  return i386_decode_and_print(address, info, is_intel_machine(info.machine));
}
