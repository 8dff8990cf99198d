// The instruction record the decoder fills, field by field and apart from
// either printer: a few rows per operand kind, then the record's own
// facts (prefixes and their use, the row, the mnemonic's completions,
// cut-short and unreadable instructions).

#include "disasm/i386_insn.h"
#include "disasm/i386_private.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

void PrintTo(const insn_operand &op, std::ostream *os)
{
  const insn_address &a = op.address;
  *os << "{kind " << static_cast<int>(op.kind) << ", bytemode " << int{op.bytemode} << ", size "
      << op.size << ", reg " << static_cast<int>(op.reg_class) << "/" << int{op.reg}
      << (op.indirect ? ", indirect" : "") << ", segments 0x" << std::hex << a.segments << std::dec
      << ", disp " << a.displacement << ", base " << int{a.base} << ", index " << int{a.index}
      << ", scale " << int{a.scale} << (a.has_sib ? ", sib" : "")
      << (a.has_displacement ? ", has disp" : "") << (a.rip_relative ? ", rip" : "")
      << ", address size " << int{a.address_size} << ", base pair " << int{a.base_pair}
      << ", value " << op.value << ", selector " << op.selector << ", target 0x" << std::hex
      << op.target << std::dec << "}";
}

namespace {

using kind = insn_operand_kind;
using reg_class = insn_reg_class;

enum class mode { i386, i8086, x86_64 };

i386_insn decode(const char *hex, mode m = mode::i386)
{
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  for (std::string word; in >> word;)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  disasm_info_record info;
  info.memory_error = nullptr;
  info.buffer = bytes.data();
  info.buffer_length = bytes.size();
  info.buffer_vma = 0x1000;
  const int sizes = m == mode::i8086 ? 0 : size_aflag | size_dflag;
  return i386_decode(0x1000, info, m == mode::x86_64, sizes);
}

// An operand of KIND with its size and byte mode; the builders below add
// what each kind holds.
insn_operand of_kind(kind k, int size = 0, int bytemode = 0)
{
  insn_operand op;
  op.kind = k;
  op.size = static_cast<std::uint16_t>(size);
  op.bytemode = static_cast<std::uint8_t>(bytemode);
  return op;
}

insn_operand reg(reg_class cls, int number, int size, int bytemode = 0)
{
  insn_operand op = of_kind(kind::reg, size, bytemode);
  op.reg_class = cls;
  op.reg = static_cast<std::uint8_t>(number);
  return op;
}

insn_operand memory(int bytemode, int size, insn_address address)
{
  insn_operand op = of_kind(kind::memory, size, bytemode);
  op.address = address;
  return op;
}

insn_operand immediate(std::int64_t value, int size, int bytemode)
{
  insn_operand op = of_kind(kind::immediate, size, bytemode);
  op.value = value;
  return op;
}

insn_operand string_operand(unsigned segments, reg_class cls, int number)
{
  insn_operand op = reg(cls, number, 0);
  op.kind = kind::string;
  op.address.segments = segments;
  return op;
}

struct operand_case {
  const char *bytes;
  mode m;
  int index;
  insn_operand expected;
  int length;
};

void check_operands(const std::vector<operand_case> &cases)
{
  for (const operand_case &c : cases) {
    const i386_insn insn = decode(c.bytes, c.m);
    EXPECT_EQ(insn.shape, insn_shape::full) << c.bytes;
    EXPECT_EQ(insn.operands[c.index], c.expected) << c.bytes << " operand " << c.index;
    EXPECT_EQ(insn.length, c.length) << c.bytes;
  }
}

TEST(I386Record, Registers)
{
  check_operands({
    // mov %esp,%ebp: ModRM rm, then reg, at the operand size.
    {"89 e5", mode::i386, 0, reg(reg_class::gpr32, 5, 32, opmode_osize), 2},
    {"89 e5", mode::i386, 1, reg(reg_class::gpr32, 4, 32, opmode_osize), 2},
    {"66 89 e5", mode::i386, 0, reg(reg_class::gpr16, 5, 16, opmode_osize), 3},
    {"89 e5", mode::i8086, 0, reg(reg_class::gpr16, 5, 16, opmode_osize), 2},
    {"48 89 e5", mode::x86_64, 0, reg(reg_class::gpr64, 5, 64, opmode_osize), 3},
    {"88 e0", mode::i386, 1, reg(reg_class::gpr8, 4, 8, opmode_byte), 2},
    // Any REX prefix turns the byte registers 4-7 into spl ... dil.
    {"40 88 c6", mode::x86_64, 0, reg(reg_class::gpr8_rex, 6, 8, opmode_byte), 3},
    {"41 55", mode::x86_64, 0, reg(reg_class::gpr64, 13, 64), 2},
    {"55", mode::i386, 0, reg(reg_class::gpr32, 5, 32), 1},
    {"8c d8", mode::i386, 1, reg(reg_class::segment, 3, 16), 2},
    {"0f 20 c0", mode::i386, 1, reg(reg_class::control, 0, 32), 3},
    {"0f 23 f9", mode::i386, 0, reg(reg_class::debug, 7, 32), 3},
    {"0f 20 c0", mode::i386, 0, reg(reg_class::gpr32, 0, 32, opmode_native), 3},
    {"d9 c9", mode::i386, 0, reg(reg_class::st_i, 1, 80), 2},
    {"d8 c1", mode::i386, 0, reg(reg_class::st, 0, 80), 2},
    {"df e0", mode::i386, 0, reg(reg_class::gpr16, 0, 16), 2},
    {"0f 6f c1", mode::i386, 1, reg(reg_class::mmx, 1, 64), 3},
    // A 66 prefix that selects no row makes an MMX register an XMM one.
    {"66 0f fe c1", mode::i386, 1, reg(reg_class::xmm, 1, 128), 4},
  });
}

TEST(I386Record, MemoryOperands)
{
  insn_address ebp_minus_4;
  ebp_minus_4.base = 5;
  ebp_minus_4.displacement = -4;
  ebp_minus_4.has_displacement = true;

  insn_address scaled;
  scaled.index = 3;
  scaled.scale = 2;
  scaled.has_sib = true;
  scaled.displacement = 0x1000;
  scaled.has_displacement = true;

  insn_address esp_sib;
  esp_sib.base = 4;
  esp_sib.has_sib = true;

  insn_address es_eax;
  es_eax.segments = prefix_es;
  es_eax.base = 0;

  insn_address bp_minus_4;
  bp_minus_4.address_size = 16;
  bp_minus_4.base_pair = 6;
  bp_minus_4.displacement = -4;
  bp_minus_4.has_displacement = true;

  insn_address direct16;
  direct16.address_size = 16;
  direct16.displacement = -0x4000;
  direct16.has_displacement = true;

  insn_address rip;
  rip.address_size = 64;
  rip.rip_relative = true;
  rip.displacement = 16;
  rip.has_displacement = true;

  insn_operand indirect = memory(opmode_osize, 32, scaled);
  indirect.indirect = true;

  check_operands({
    {"8b 45 fc", mode::i386, 1, memory(opmode_osize, 32, ebp_minus_4), 3},
    {"8b 04 9d 00 10 00 00", mode::i386, 1, memory(opmode_osize, 32, scaled), 7},
    {"8b 04 24", mode::i386, 1, memory(opmode_osize, 32, esp_sib), 3},
    {"26 8b 00", mode::i386, 1, memory(opmode_osize, 32, es_eax), 3},
    {"8b 46 fc", mode::i8086, 1, memory(opmode_osize, 16, bp_minus_4), 3},
    {"67 8b 1e 00 c0", mode::i386, 1, memory(opmode_osize, 32, direct16), 5},
    {"8b 05 10 00 00 00", mode::x86_64, 1, memory(opmode_osize, 32, rip), 6},
    {"ff 24 9d 00 10 00 00", mode::i386, 0, indirect, 7},
    // Sized by the row: an x87 64-bit real, an 80-bit real, lea's address.
    {"dd 45 fc", mode::i386, 0, memory(opmode_dword, 64, ebp_minus_4), 3},
    {"db 2c 24", mode::i386, 0, memory(opmode_tbyte, 80, esp_sib), 3},
    {"8d 45 fc", mode::i386, 1, memory(opmode_address, 0, ebp_minus_4), 3},
  });
}

TEST(I386Record, OperandsWithoutModrm)
{
  insn_operand moffs = of_kind(kind::direct_offset, 32, opmode_osize);
  moffs.address.displacement = 0x1000;
  moffs.address.has_displacement = true;
  insn_operand cs_moffs = moffs;
  cs_moffs.address.segments = prefix_cs;

  const insn_operand port = of_kind(kind::port_dx, 16);

  insn_operand far = of_kind(kind::far_pointer, 48);
  far.value = 0x1000;
  far.selector = 0x10;

  insn_operand branch = of_kind(kind::branch, 0, opmode_osize);
  branch.target = 0x1005;
  insn_operand short_branch = of_kind(kind::branch, 0, opmode_byte);
  short_branch.target = 0x1000;
  // 16-bit targets wrap within the segment.
  insn_operand wrapped = branch;
  wrapped.target = 0x4;

  check_operands({
    {"a1 00 10 00 00", mode::i386, 1, moffs, 5},
    {"2e a1 00 10 00 00", mode::i386, 1, cs_moffs, 6},
    // The destination string is es:edi; the source ds:esi unless a prefix
    // overrides it.
    {"a4", mode::i386, 0, string_operand(prefix_es, reg_class::gpr32, 7), 1},
    {"a4", mode::i386, 1, string_operand(prefix_ds, reg_class::gpr32, 6), 1},
    {"64 ac", mode::i386, 1, string_operand(prefix_fs, reg_class::gpr32, 6), 2},
    {"67 a4", mode::i386, 1, string_operand(prefix_ds, reg_class::gpr16, 6), 2},
    {"ec", mode::i386, 1, port, 1},
    {"6a ff", mode::i386, 0, immediate(-1, 8, opmode_byte), 2},
    {"04 7f", mode::i386, 1, immediate(0x7f, 8, opmode_byte), 2},
    {"68 00 10 00 00", mode::i386, 0, immediate(0x1000, 32, opmode_qword), 5},
    {"66 68 34 12", mode::i386, 0, immediate(0x1234, 16, opmode_qword), 4},
    {"c2 08 00", mode::i386, 0, immediate(8, 16, opmode_word), 3},
    {"ea 00 10 00 00 10 00", mode::i386, 0, far, 7},
    {"e8 00 00 00 00", mode::i386, 0, branch, 5},
    {"eb fe", mode::i386, 0, short_branch, 2},
    {"66 e8 00 f0", mode::i386, 0, wrapped, 4},
  });
}

TEST(I386Record, BadAndEmptyOperands)
{
  check_operands({
    // A register where only memory makes sense: the instruction ends one
    // byte past its prefixes.
    {"0f 01 f8", mode::i386, 0, of_kind(kind::bad), 1},
    {"66 0f c7 c8", mode::i386, 0, of_kind(kind::bad), 2},
    // The fences are the register forms of memory-only rows.
    {"0f ae f0", mode::i386, 0, of_kind(kind::none), 3},
    // An undefined SSE comparison predicate empties the other operands.
    {"0f c2 c1 08", mode::i386, 0, of_kind(kind::none), 1},
    {"0f c2 c1 08", mode::i386, 2, of_kind(kind::bad), 1},
  });
}

TEST(I386Record, PrefixesAndTheirUse)
{
  struct {
    const char *bytes;
    mode m;
    unsigned prefixes;
    unsigned used;
    int sizeflag;
  } cases[] = {
    // The decoding uses a size prefix where an operand takes its size.
    {"66 89 e5", mode::i386, prefix_data, prefix_data, size_aflag},
    // nop takes none: the printers print the prefix alone.
    {"66 90", mode::i386, prefix_data, 0, size_aflag},
    // A prefix that selects an SSE row is used and sizes nothing.
    {"66 0f 58 c1", mode::i386, prefix_data, prefix_data, size_aflag | size_dflag},
    {"f3 0f 58 c1", mode::i386, prefix_repz, prefix_repz, size_aflag | size_dflag},
    // Repeat and lock words are the printers' part.
    {"f3 a4", mode::i386, prefix_repz, 0, size_aflag | size_dflag},
    {"2e 8b 00", mode::i386, prefix_cs, prefix_cs, size_aflag | size_dflag},
    // The branch hint is spelt by the template, not used by the decoding.
    {"3e 75 02", mode::i386, prefix_ds, 0, size_aflag | size_dflag},
    {"67 8b 00", mode::i386, prefix_addr, 0, size_dflag},
    {"66 8b 00", mode::i8086, prefix_data, prefix_data, size_dflag},
  };
  for (const auto &c : cases) {
    const i386_insn insn = decode(c.bytes, c.m);
    EXPECT_EQ(insn.prefixes, c.prefixes) << c.bytes;
    EXPECT_EQ(insn.used_prefixes, c.used) << c.bytes;
    EXPECT_EQ(insn.sizeflag, c.sizeflag) << c.bytes;
  }

  const i386_insn rex = decode("48 40 90", mode::x86_64);
  ASSERT_EQ(rex.dropped_rex_count, 1);
  EXPECT_EQ(rex.dropped_rex[0], 0x48);
  EXPECT_EQ(rex.rex, 0x40);
  EXPECT_EQ(rex.rex_used, 0);
  const i386_insn wide = decode("48 89 e5", mode::x86_64);
  EXPECT_EQ(wide.rex_used, rex_w | rex_consulted);
}

TEST(I386Record, RowsAndMnemonics)
{
  const i386_insn add = decode("01 c0");
  EXPECT_EQ(add.map_row, &one_byte_opcode_map[0x01]);
  EXPECT_EQ(add.row, add.map_row);
  EXPECT_STREQ(add.mnemonic, "addS");
  EXPECT_TRUE(add.has_modrm);
  EXPECT_EQ(add.mod, 3);
  EXPECT_EQ(add.reg, 0);
  EXPECT_EQ(add.rm, 0);

  // A group row is reached through the ModRM reg field.
  const i386_insn cmp = decode("83 7d 08 01");
  EXPECT_EQ(cmp.map_row, &one_byte_opcode_map[0x83]);
  EXPECT_EQ(cmp.row, &opcode_group_map[2][7]);
  EXPECT_STREQ(cmp.mnemonic, "cmpQ");

  // F2 selects the scalar double row of 0F 58.
  const i386_insn addsd = decode("f2 0f 58 c1");
  EXPECT_EQ(addsd.map_row, &two_byte_opcode_map[0x58]);
  EXPECT_EQ(addsd.row, &prefix_selected_map[0][3]);
  EXPECT_STREQ(addsd.mnemonic, "addsd");

  EXPECT_STREQ(decode("d9 e8").mnemonic, "fld1");
  EXPECT_STREQ(decode("dd 45 08").mnemonic, "fld{l||l|}");
  EXPECT_TRUE(decode("c8 10 00 01").source_order);
  EXPECT_FALSE(decode("89 e5").source_order);
  EXPECT_FALSE(decode("90").has_modrm);

  // The suffix byte and the comparison predicate complete the mnemonic.
  const i386_insn pfadd = decode("0f 0f c1 9e");
  EXPECT_STREQ(pfadd.completion[0], "pfadd");
  EXPECT_EQ(pfadd.completion[1], nullptr);
  const i386_insn cmpsd = decode("f2 0f c2 c1 00");
  EXPECT_STREQ(cmpsd.completion[0], "cmp");
  EXPECT_STREQ(cmpsd.completion[1], "eq");
  EXPECT_STREQ(cmpsd.completion[2], "sd");
  EXPECT_EQ(cmpsd.used_prefixes, prefix_repnz);

  EXPECT_EQ(decode("0f 12 c1").inserted, 'h');
  EXPECT_EQ(decode("0f 12 01").inserted, 0);
  EXPECT_TRUE(decode("0f ae 38").clflush);
  EXPECT_FALSE(decode("0f ae f8").clflush);

  // push %es has no 64-bit form: no operand is decoded.
  const i386_insn push_es = decode("06", mode::x86_64);
  EXPECT_FALSE(push_es.mode_has_mnemonic);
  EXPECT_EQ(push_es.operands[0].kind, kind::none);
  EXPECT_EQ(push_es.length, 1);
  EXPECT_TRUE(decode("06").mode_has_mnemonic);
}

TEST(I386Record, CutShortAndUnreadable)
{
  struct {
    const char *bytes;
    insn_shape shape;
    int length;
    int first_byte;
  } cases[] = {
    {"", insn_shape::unreadable, -1, 0},
    // A fetch past the bytes there are.
    {"8b", insn_shape::first_byte, 1, 0x8b},
    {"e8 00 00", insn_shape::first_byte, 1, 0xe8},
    {"66", insn_shape::first_byte, 1, 0x66},
    // fwait before anything but an x87 escape is an instruction alone.
    {"9b 90", insn_shape::first_byte, 1, 0x9b},
    {"9b d9 3c 24", insn_shape::full, 4, 0x9b},
  };
  for (const auto &c : cases) {
    const i386_insn insn = decode(c.bytes);
    EXPECT_EQ(insn.shape, c.shape) << c.bytes;
    EXPECT_EQ(insn.length, c.length) << c.bytes;
    EXPECT_EQ(insn.first_byte, c.first_byte) << c.bytes;
  }
}

}  // namespace
