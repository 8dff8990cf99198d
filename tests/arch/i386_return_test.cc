// Values returned by i386 functions: integers and small structures in
// %eax and %edx, floating values on the x87 stack (with the stack state a
// returning function leaves), the limits of both, and which structures the
// "struct-convention" setting sends through memory.

#include "i386_vector_fixture.h"

#include "support/floatformat.h"
#include "values/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Passes return values through the current i386 vector in both directions and checks the raw
// registers that result. The fixture builds small types by hand, with just the code, length and
// float format the vector looks at. Each test fills the zeroed cache from fresh_registers() with
// recognisable bytes, stores or extracts a value, and then looks at which bytes changed. Two tests
// alter state that outlives them, the convention setting and the vector's first x87 register
// number, and both must be put back for later tests.
class i386_return_fixture : public i386_vector_fixture {
protected:
  void TearDown() override
  {
    // The setting is a global that the base fixture's TearDown is not asked to restore, so the
    // last convention tried would otherwise reach the next test.
    struct_return_convention = default_struct_convention;
    i386_vector_fixture::TearDown();
  }

  static type *integer(int length) { return create_type(TYPE_CODE_INT, length, 0, "int", nullptr); }
  static type *structure(int length)
  {
    return create_type(TYPE_CODE_STRUCT, length, 0, nullptr, nullptr);
  }
  static type *ieee_double()
  {
    type *t = create_type(TYPE_CODE_FLT, 8, 0, "double", nullptr);
    // A type made by hand gets its byte layout here, which a conversion to the x87 format needs.
    t->core->type_specific.float_format = &floatformat_ieee_double_little;
    return t;
  }
  // A structure whose one member is MEMBER.
  static type *wrapping(type *member)
  {
    type *t = init_composite_type("wrap", TYPE_CODE_STRUCT);
    add_composite_field(t, "only", member);
    // Gives the wrapper the length of its member, so a wrapped double is 8 bytes long, like a
    // plain one.
    t->length = member->length;
    return t;
  }

  std::string internal_error_text(const std::function<void()> &body)
  {
    // Drops earlier output, so the returned text comes from BODY alone.
    clear_captured();
    EXPECT_EQ(catch_kind(body), RETURN_ERROR);
    return captured_err();
  }
};

struct convention_case {
  const char *convention;
  int length;
  int in_memory;
};

TEST_F(i386_return_fixture, StructConventionDecidesWhatGoesThroughMemory)
{
  // Under the register convention lengths 1, 2, 4 and 8 stay in registers, while 3 and 12 go
  // through memory. The pcc convention sends even a 4-byte structure to memory, and the default
  // gives the same answers as pcc for the lengths tried.
  const std::vector<convention_case> cases = {
      {reg_struct_convention, 1, 0},      {reg_struct_convention, 2, 0},
      {reg_struct_convention, 3, 1},      {reg_struct_convention, 4, 0},
      {reg_struct_convention, 8, 0},      {reg_struct_convention, 12, 1},
      {pcc_struct_convention, 3, 1},      {pcc_struct_convention, 8, 1},
      {pcc_struct_convention, 4, 1},      {default_struct_convention, 3, 1},
      {default_struct_convention, 8, 1},
  };
  for (const convention_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.convention << " " << c.length);
    struct_return_convention = c.convention;
    EXPECT_EQ(wyrarch_use_struct_convention(current_wyrarch, 1, structure(c.length)), c.in_memory);
  }
}

struct integer_case {
  int length;
  std::vector<unsigned char> bytes;
};

TEST_F(i386_return_fixture, IntegersComeBackInEaxThenEdx)
{
  regcache *cache = fresh_registers();
  const std::vector<integer_case> cases = {
      {1, {0x11}},
      {2, {0x11, 0x22}},
      {4, {0x11, 0x22, 0x33, 0x44}},
      {6, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
  };
  for (const integer_case &c : cases) {
    SCOPED_TRACE(c.length);
    // Little-endian, so the bytes in order are 11 22 33 44 from %eax, then 55 66 77 88 from %edx.
    // A 6-byte value takes all of %eax and the low half of %edx.
    regcache_raw_write_unsigned(cache, i386_eax_regnum, 0x44332211);
    regcache_raw_write_unsigned(cache, i386_edx_regnum, 0x88776655);
    // One byte more than the value, to catch a copy that runs past its length.
    std::vector<unsigned char> out(c.length + 1, 0xEE);
    wyrarch_extract_return_value(current_wyrarch, structure(c.length), cache, out.data());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.length), c.bytes);
    EXPECT_EQ(out[c.length], 0xEE);
  }

  // Storing writes only the bytes of the value.
  const unsigned char two[2] = {0xAA, 0xBB};
  regcache_raw_write_unsigned(cache, i386_eax_regnum, 0x44332211);
  wyrarch_store_return_value(current_wyrarch, integer(2), cache, two);
  std::uint64_t eax = 0;
  regcache_raw_read_unsigned(cache, i386_eax_regnum, &eax);
  // AA BB becomes the low half 0xBBAA, and the upper half 0x4433 survives.
  EXPECT_EQ(eax, 0x4433BBAAu);
  const unsigned char six[6] = {1, 2, 3, 4, 5, 6};
  regcache_raw_write_unsigned(cache, i386_edx_regnum, 0x88776655);
  wyrarch_store_return_value(current_wyrarch, structure(6), cache, six);
  std::uint64_t edx = 0;
  regcache_raw_read_unsigned(cache, i386_eax_regnum, &eax);
  regcache_raw_read_unsigned(cache, i386_edx_regnum, &edx);
  EXPECT_EQ(eax, 0x04030201u);
  // Bytes 5 and 6 replace the low half of %edx; 0x8877 above them stays.
  EXPECT_EQ(edx, 0x88770605u);
  // The address of a structure returned in memory is read from %eax, which still holds the value
  // just stored.
  EXPECT_EQ(wyrarch_extract_struct_value_address(current_wyrarch, cache), 0x04030201u);
}

TEST_F(i386_return_fixture, ValuesLongerThanEaxAndEdxAreInternalErrors)
{
  regcache *cache = fresh_registers();
  // Twelve bytes is more than the eight the two registers hold together.
  unsigned char buffer[12] = {};
  EXPECT_NE(internal_error_text([&] {
              wyrarch_extract_return_value(current_wyrarch, structure(12), cache, buffer);
            }).find("Cannot extract return value of 12 bytes long."),
            std::string::npos);
  EXPECT_NE(internal_error_text([&] {
              wyrarch_store_return_value(current_wyrarch, integer(12), cache, buffer);
            }).find("Cannot store return value of 12 bytes long."),
            std::string::npos);
}

TEST_F(i386_return_fixture, FloatingValuesUseTheTopOfTheX87Stack)
{
  regcache *cache = fresh_registers();
  // Top 0 with two unrelated bits set, to show that storing changes the top field alone.
  regcache_raw_write_unsigned(cache, i386_fstat_regnum, 0x0041);
  regcache_raw_write_unsigned(cache, i386_ftag_regnum, 0xFFFF);
  // The second pass starts from the state the first one left and expects the same result, so the
  // top must be set to 7 and not counted down. The wrapped double must be treated like the plain
  // one.
  for (type *value_type : {ieee_double(), wrapping(ieee_double())}) {
    const double value = -1.5;
    wyrarch_store_return_value(current_wyrarch, value_type, cache, &value);
    unsigned char st0[10];
    regcache_raw_read(cache, i386_st0_regnum, st0);
    const long double expected = -1.5L;
    EXPECT_EQ(std::memcmp(st0, &expected, 10), 0);
    std::uint64_t fstat = 0;
    std::uint64_t ftag = 0;
    regcache_raw_read_unsigned(cache, i386_fstat_regnum, &fstat);
    regcache_raw_read_unsigned(cache, i386_ftag_regnum, &ftag);
    EXPECT_EQ((fstat >> 11) & 7, 7u);
    EXPECT_EQ(fstat & ~0x3800u, 0x0041u);
    // The highest tag pair belongs to physical register 7: 00 there means valid, and the other
    // seven stay empty.
    EXPECT_EQ(ftag, 0x3FFFu);

    double back = 0;
    wyrarch_extract_return_value(current_wyrarch, value_type, cache, &back);
    EXPECT_EQ(back, -1.5);
  }
}

// A vector without x87 registers can neither fetch nor set a floating
// return value: a warning, a zero result, nothing written.
TEST_F(i386_return_fixture, FloatingValuesWithoutX87Registers)
{
  regcache *cache = fresh_registers();
  // A nonzero %eax would show up in the result if the fetch fell back to the integer registers.
  regcache_raw_write_unsigned(cache, i386_eax_regnum, 0x11223344);
  wyrarch *arch = current_wyrarch;
  // Zero stands for a vector without x87 registers.
  set_wyrarch_fp0_regnum(arch, 0);
  double value = 2.0;
  clear_captured();
  wyrarch_extract_return_value(arch, ieee_double(), cache, &value);
  EXPECT_EQ(value, 0.0);
  EXPECT_NE(captured_err().find("Cannot find floating-point return value."), std::string::npos);
  clear_captured();
  value = 3.0;
  wyrarch_store_return_value(arch, ieee_double(), cache, &value);
  EXPECT_NE(captured_err().find("Cannot set floating-point return value."), std::string::npos);
  // The vector is kept for later tests, so the register number has to be put back.
  set_wyrarch_fp0_regnum(arch, i386_st0_regnum);
  unsigned char st0[10];
  regcache_raw_read(cache, i386_st0_regnum, st0);
  // Still zero from fresh_registers(), so the failed store of 3.0 wrote nothing.
  EXPECT_EQ(std::memcmp(st0, "\0\0\0\0\0\0\0\0\0\0", 10), 0);
}

}  // namespace
