// The i386 register layout as the vector describes it: numbers, names,
// the raw image, the stabs and DWARF numberings (against the names
// llvm-dwarfdump gives each DWARF number), value types, the MMX aliases of
// the x87 registers and register-group membership.

#include "i386_vector_fixture.h"

#include "arch/reggroups.h"
#include "common/external_tools.h"
#include "values/builtin_types.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the i386 vector's register tables, by asking the current vector through its accessor
// functions and comparing the answers with literal register numbers, names, sizes and text. The
// base fixture makes the vector current before each test, so the tests read it from
// current_wyrarch and need no set-up of their own. Tests that need register contents first call
// fresh_registers(), which gives a zeroed cache, then write raw registers and read the result back
// through the vector. The tests share name_of(), which turns a register number into comparable
// text, and fill_x87_stack(), which marks each data register so that an alias can be recognised by
// its first byte.
class i386_registers_fixture : public i386_vector_fixture {};

std::string name_of(int regnum)
{
  // The accessor gives null for a number without a register. Mapping that to text keeps
  // std::string from being built on a null pointer and lets the tests compare such numbers like
  // the others.
  const char *name = wyrarch_register_name(current_wyrarch, regnum);
  return name ? name : "(none)";
}

TEST_F(i386_registers_fixture, NumbersNamesAndTheRawImage)
{
  // The position in this list is the register number: 0-15 general and segment, 16-23 x87 data,
  // 24-31 x87 control, 32-39 MMX.
  const std::vector<std::string> names = {
      "eax", "ecx",   "edx",   "ebx",   "esp",   "ebp",   "esi",   "edi",   "eip",   "eflags",
      "cs",  "ss",    "ds",    "es",    "fs",    "gs",    "st0",   "st1",   "st2",   "st3",
      "st4", "st5",   "st6",   "st7",   "fctrl", "fstat", "ftag",  "fiseg", "fioff", "foseg",
      "fooff", "fop", "mm0",   "mm1",   "mm2",   "mm3",   "mm4",   "mm5",   "mm6",   "mm7"};
  wyrarch *arch = current_wyrarch;
  // An ASSERT, because the loop below indexes the forty names by register number.
  ASSERT_EQ(wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch), 40);
  for (int regnum = 0; regnum < 40; ++regnum)
    EXPECT_EQ(name_of(regnum), names[regnum]) << regnum;
  // The number both maps give for "no register" is none, and neither are
  // the numbers past it or below 0.
  for (int regnum : {-1, 40, 41, 48, 1000})
    EXPECT_EQ(name_of(regnum), "(none)") << regnum;

  // Sixteen 4-byte registers take 64 bytes, eight 10-byte data registers 80 and eight 4-byte
  // control registers 32, which makes 176. The MMX registers add nothing, since they are views of
  // the x87 registers.
  EXPECT_EQ(wyrarch_register_bytes(arch), 176);
  EXPECT_EQ(wyrarch_register_byte(arch, i386_st0_regnum), 64);
  EXPECT_EQ(wyrarch_register_raw_size(arch, i386_st0_regnum), 10);
  EXPECT_EQ(wyrarch_register_byte(arch, i386_fctrl_regnum), 144);
  // Register 31 is the last one with bytes of its own: it starts at 172, and its 4 bytes end
  // exactly at the end of the image.
  EXPECT_EQ(wyrarch_register_byte(arch, 31) + wyrarch_register_raw_size(arch, 31), 176);
  EXPECT_EQ(wyrarch_register_raw_size(arch, i386_eflags_regnum), 4);
}

TEST_F(i386_registers_fixture, RegisterClasses)
{
  // Starts one below the first register and ends two past the last, so each class is tested on
  // both sides of its limits.
  for (int regnum = -1; regnum <= 41; ++regnum) {
    SCOPED_TRACE(regnum);
    EXPECT_EQ(i386_fp_regnum_p(regnum), regnum >= 16 && regnum <= 23);
    EXPECT_EQ(i386_is_fpu_control_regnum(regnum), regnum >= 24 && regnum <= 31);
    EXPECT_EQ(i386_is_mmx_regnum(regnum), regnum >= 32 && regnum <= 39);
    EXPECT_EQ(i386_is_sse_regnum(regnum), 0);
    EXPECT_EQ(i386_is_mxcsr_regnum(regnum), 0);
  }
}

// One debug-format number and the register expected for it. The stabs value is used for the SDB
// map too, and the dwarf value for both DWARF maps.
struct map_case {
  int number;
  int stabs;
  int dwarf;
};

TEST_F(i386_registers_fixture, StabsAndDwarfNumbers)
{
  // One past the last register, 39, so name_of() gives "(none)" for it.
  constexpr int none = 40;
  // The two numberings part after 7. Number 12 is st0 (16) in stabs but st1 (17) in DWARF, where
  // st0 is already 11; both agree again on the MMX registers, 29 for mm0 (32) up to 36 for mm7
  // (39). The last rows try negative and very large numbers, which must give none and not an index
  // out of range.
  const std::vector<map_case> cases = {
      {0, 0, 0},        {4, 4, 4},        {5, 5, 5},        {7, 7, 7},
      {8, none, 8},     {9, none, 9},     {10, none, none}, {11, none, 16},
      {12, 16, 17},     {18, 22, 23},     {19, 23, none},   {20, none, none},
      {21, none, none}, {28, none, none}, {29, 32, 32},     {36, 39, 39},
      {37, none, none}, {-1, none, none}, {-100, none, none}, {1 << 20, none, none},
  };
  for (const map_case &c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(wyrarch_stab_reg_to_regnum(current_wyrarch, c.number), c.stabs);
    EXPECT_EQ(wyrarch_sdb_reg_to_regnum(current_wyrarch, c.number), c.stabs);
    EXPECT_EQ(wyrarch_dwarf_reg_to_regnum(current_wyrarch, c.number), c.dwarf);
    EXPECT_EQ(wyrarch_dwarf2_reg_to_regnum(current_wyrarch, c.number), c.dwarf);
  }
}

// llvm-dwarfdump names DWARF numbers 0-36 in a CFI table; where it names a
// register, the map and the names agree, except for the SSE numbers this
// vector has no registers for.
TEST_F(i386_registers_fixture, DwarfNumbersAgreeWithTheOracle)
{
  const std::string dwarfdump = find_on_path("llvm-dwarfdump");
  if (dwarfdump.empty())
    GTEST_SKIP() << "llvm-dwarfdump is not installed";
  const std::string object = WYR_FIXTURE_DIR "/i386_cfi_registers.o";
  std::map<int, std::string> named;
  const std::string marker = "DW_CFA_offset: ";
  for (const std::string &line : output_lines(dwarfdump + " --eh-frame " + object)) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos)
      continue;
    std::istringstream row(line.substr(at + marker.size()));
    std::string name;
    int offset = 0;
    // A row whose text after the marker is not a name and a number is passed over.
    if (!(row >> name >> offset))
      continue;
    // The fixture stores number N at CFA - (8 + 4N); the CIE's own row
    // for the return address is at -4 and is not one of them.
    if (-offset < 8)
      continue;
    // Undoes the fixture's formula: offset -52 gives (52 - 8) / 4 = 11, the DWARF number of st0.
    const int number = (-offset - 8) / 4;
    // The vector's names are in lower case, so the tool's are folded before they are compared. The
    // unsigned char parameter matters because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    named[number] = name;
  }
  // Without all 37 rows the loop below would pass while checking less than it claims.
  ASSERT_EQ(named.size(), 37u) << "the fixture has one row per number 0-36";
  int compared = 0;
  for (const auto &[number, name] : named) {
    SCOPED_TRACE(number);
    const int regnum = wyrarch_dwarf2_reg_to_regnum(current_wyrarch, number);
    if (name.rfind("reg", 0) == 0)
      continue;  // the oracle has no name for it
    if (name.rfind("xmm", 0) == 0) {
      // The map sends these numbers to 40, which has no name in this vector.
      EXPECT_EQ(name_of(regnum), "(none)");
      continue;
    }
    EXPECT_EQ(name_of(regnum), name);
    compared++;
  }
  // Eight general registers and eip, eight x87 and eight MMX registers. The count fails if the
  // skips above swallow rows that should have been compared.
  EXPECT_EQ(compared, 9 + 8 + 8);
}

TEST_F(i386_registers_fixture, ValueTypes)
{
  wyrarch *arch = current_wyrarch;
  // A null type here would be dereferenced on the last line, and could match a null result in the
  // comparisons before it.
  ASSERT_NE(builtin_type_i387_ext, nullptr);
  for (int regnum : {i386_esp_regnum, i386_ebp_regnum, i386_eip_regnum})
    EXPECT_EQ(wyrarch_register_virtual_type(arch, regnum), builtin_type_void_data_ptr);
  for (int regnum = 16; regnum < 24; ++regnum)
    EXPECT_EQ(wyrarch_register_virtual_type(arch, regnum), builtin_type_i387_ext);
  for (int regnum = 32; regnum < 40; ++regnum)
    EXPECT_EQ(wyrarch_register_virtual_type(arch, regnum), builtin_type_vec64i);
  // A sample of the plain integer registers, with 10 (cs) for the segment registers and 24 and 31
  // for both ends of the control registers.
  for (int regnum : {i386_eax_regnum, i386_eflags_regnum, 10, i386_fctrl_regnum, 31})
    EXPECT_EQ(wyrarch_register_virtual_type(arch, regnum), builtin_type_int);
  EXPECT_EQ(builtin_type_i387_ext->length, 10u);
}

// Each x87 data register gets its number as the first byte and 0xEE as
// the last two.
void fill_x87_stack(regcache *cache)
{
  for (int i = 0; i < 8; ++i) {
    unsigned char image[10];
    // The bytes between the first and the last two get 0x10 times the number, so register 5 holds
    // 05, then seven bytes of 50, then EE EE.
    std::memset(image, 0x10 * i, sizeof image);
    image[0] = static_cast<unsigned char>(i);
    image[8] = image[9] = 0xEE;
    regcache_raw_write(cache, i386_st0_regnum + i, image);
  }
}

TEST_F(i386_registers_fixture, MmxRegistersAliasThePhysicalX87Register)
{
  regcache *cache = fresh_registers();
  fill_x87_stack(cache);
  struct alias_case {
    int top;
    int mmx;
    int st;
  };
  // The expected slot is (mmx - top) modulo 8, because MMX registers name physical registers while
  // the cache holds stack slots. With top 3, mm6 is st3, and mm0 wraps around to st5.
  const std::vector<alias_case> cases = {
      {0, 0, 0}, {0, 7, 7}, {3, 0, 5}, {3, 6, 3}, {3, 3, 0}, {7, 0, 1}, {7, 7, 0},
  };
  for (const alias_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " mm" << c.mmx);
    // The top of stack sits in bits 11-13 of the status word, so top 3 is written as 0x1800.
    regcache_raw_write_unsigned(cache, i386_fstat_regnum, static_cast<unsigned>(c.top) << 11);
    const int mm = 32 + c.mmx;
    EXPECT_EQ(i386_mmx_to_fp_regnum(cache, mm), i386_st0_regnum + c.st);
    unsigned char value[8];
    regcache_cooked_read(cache, mm, value);
    // The first byte is the slot number that fill_x87_stack() stored, so it shows which register
    // the read really reached.
    EXPECT_EQ(value[0], c.st);
  }

  // A write replaces the mantissa bytes and keeps the sign and exponent.
  regcache_raw_write_unsigned(cache, i386_fstat_regnum, 3u << 11);
  const unsigned char written[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  // With top 3, mm6 is slot 6 - 3 = 3, so the eight bytes must land in st3.
  regcache_cooked_write(cache, 32 + 6, written);
  unsigned char st3[10];
  regcache_raw_read(cache, i386_st0_regnum + 3, st3);
  EXPECT_EQ(std::memcmp(st3, written, 8), 0);
  EXPECT_EQ(st3[8], 0xEE);
  EXPECT_EQ(st3[9], 0xEE);
  // st5 stands for the registers the write must leave alone; it still carries its own number.
  unsigned char st5[10];
  regcache_raw_read(cache, i386_st0_regnum + 5, st5);
  EXPECT_EQ(st5[0], 5);
}

TEST_F(i386_registers_fixture, RegisterGroupMembership)
{
  wyrarch *arch = current_wyrarch;
  struct group_case {
    const char *group;
    register_group *record;
    // In ascending order, as the loop below collects them, since vector equality also compares
    // order.
    std::vector<int> members;
  };
  // Half-open: range(16, 32) gives 16 to 31.
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i)
      v.push_back(i);
    return v;
  };
  std::vector<int> general = range(0, 16);
  std::vector<int> x87 = range(16, 32);
  std::vector<int> mmx = range(32, 40);
  // Save and restore stop before 32: the MMX registers share the x87 storage, so the raw registers
  // already cover them. The sse group exists but is empty in this vector.
  const std::vector<group_case> cases = {
      {"general", reggroup_general, general},
      {"float", reggroup_float, x87},
      {"mmx", i386_mmx_reggroup, mmx},
      {"vector", reggroup_vector, mmx},
      {"sse", i386_sse_reggroup, {}},
      {"all", reggroup_all, range(0, 40)},
      {"save", reggroup_save, range(0, 32)},
      {"restore", reggroup_restore, range(0, 32)},
      {"system", reggroup_system, {}},
  };
  for (const group_case &c : cases) {
    SCOPED_TRACE(c.group);
    std::vector<int> members;
    // Goes on to 41, so a group that claims a number past the last register fails.
    for (int regnum = 0; regnum <= 41; ++regnum)
      if (wyrarch_register_reggroup_p(arch, regnum, c.record))
        members.push_back(regnum);
    EXPECT_EQ(members, c.members);
  }
}

TEST_F(i386_registers_fixture, TheGroupsListedForI386Vectors)
{
  ui_file *stream = new_memory_stream();
  print_register_groups(current_wyrarch, stream);
  // Pins the order and the column padding exactly. The sse group is listed although it has no
  // members here.
  EXPECT_EQ(stream_to_string(stream), " Group      Type      \n"
                                      " sse        user      \n"
                                      " mmx        user      \n"
                                      " general    user      \n"
                                      " float      user      \n"
                                      " all        user      \n"
                                      " save       internal  \n"
                                      " restore    internal  \n"
                                      " vector     user      \n"
                                      " system     user      \n");
  delete_stream(stream);
}

// The vector's own float printer reads a fresh unit through its register
// layout: the control words after the data registers, st0 at the top.
TEST_F(i386_registers_fixture, InfoFloatOfAFreshUnitThroughTheVector)
{
  regcache *cache = fresh_registers();
  regcache_raw_write_unsigned(cache, i386_fctrl_regnum, 0x037F);
  // Tag 3 in each pair means empty. The zeroed cache alone would mark all eight registers valid.
  regcache_raw_write_unsigned(cache, i386_ftag_regnum, 0xFFFF);
  ASSERT_TRUE(wyrarch_print_float_info_p(current_wyrarch));
  ui_file *stream = new_memory_stream();
  wyrarch_print_float_info(current_wyrarch, stream, get_selected_frame(), nullptr);
  const std::string text = stream_to_string(stream);
  delete_stream(stream);
  std::string registers;
  // The printout runs from R7 down to R0, and the zero status word puts the top, and so the arrow,
  // at R0.
  for (int physical = 7; physical >= 0; physical--)
    registers += std::string(physical == 0 ? "=>" : "  ") + "R" + std::to_string(physical) +
                 ": Empty   0x00000000000000000000\n";
  EXPECT_EQ(text.substr(0, registers.size()), registers);
  // The leading newline ties each piece to the start of a line.
  for (const char *line : {"\n                       TOP: 0\n",
                           "\nControl Word:        0x037f   IM DM ZM OM UM PM\n"
                           "                       PC: Extended Precision (64-bits)\n"
                           "                       RC: Round to nearest\n"
                           "Tag Word:            0xffff\n",
                           "\nOpcode:              0x0000\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(i386_registers_fixture, ConversionsOfX87Registers)
{
  // The value is exact in both formats, so the round trip can be compared byte for byte. Taking
  // the first 10 bytes relies on a host whose long double is the x87 format.
  const long double value = -2.5L;
  char raw[10];
  char out[16];
  std::memcpy(raw, &value, 10);
  clear_captured();
  wyrarch_register_convert_to_virtual(current_wyrarch, i386_st0_regnum, builtin_type_double, raw,
                                      out);
  double d;
  std::memcpy(&d, out, sizeof d);
  EXPECT_EQ(d, -2.5);

  char back[10];
  wyrarch_register_convert_to_raw(current_wyrarch, builtin_type_double, i386_st0_regnum + 1, out,
                                  back);
  EXPECT_EQ(std::memcmp(back, raw, 10), 0);
  EXPECT_EQ(captured_err(), "");

  // The fill shows how far the failed conversion writes: four zero bytes for the int, and the
  // fifth byte untouched.
  std::memset(out, 0x55, sizeof out);
  wyrarch_register_convert_to_virtual(current_wyrarch, i386_st0_regnum, builtin_type_int, raw, out);
  EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
  EXPECT_EQ(out[4], 0x55);
  EXPECT_NE(captured_err().find(
                "Cannot convert floating-point register value to non-floating-point type."),
            std::string::npos);

  clear_captured();
  std::memset(back, 0x55, sizeof back);
  wyrarch_register_convert_to_raw(current_wyrarch, builtin_type_int, i386_st0_regnum, out, back);
  // In this direction the whole 10-byte register image is zeroed, whatever the length of the type.
  EXPECT_EQ(std::memcmp(back, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
  EXPECT_NE(captured_err().find(
                "Cannot convert non-floating-point type to floating-point register value."),
            std::string::npos);

  // Only x87 data registers convert.
  EXPECT_EQ(catch_kind([&] {
              wyrarch_register_convert_to_virtual(current_wyrarch, i386_eax_regnum,
                                                  builtin_type_double, raw, out);
            }),
            RETURN_ERROR);
  // The error text quotes the condition that failed, which tells this error from others of the
  // same kind.
  EXPECT_NE(captured_err().find("i386_fp_regnum_p (regnum)"), std::string::npos);
}

}  // namespace
