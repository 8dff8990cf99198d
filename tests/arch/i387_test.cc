// The x87 unit: "info float" over a register cache, the value classes and
// their text, the terse printouts, and the FSAVE and FXSAVE converters,
// checked against images the host's own unit stores where it has one.

#include "exec/made_frames.h"
#include "arch/i386/i387_tdep.h"

#include "core/capture_fixture.h"
#include "exec/register_layout_standin.h"
#include "values/float_conversion.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace {

constexpr int st0 = 16, fctrl = 24, fstat = 25, ftag = 26, fiseg = 27, fioff = 28, foseg = 29, fooff = 30,
              fop = 31;

// Little-endian, as the register image is: the significand in bytes 0-7, the low exponent byte in
// 8, and the sign with the upper seven exponent bits in 9.
struct ext {
  unsigned char bytes[10];
};

// An 80-bit value from its sign, exponent and 64-bit significand.
ext make_ext(bool negative, unsigned exponent, std::uint64_t significand)
{
  ext value{};
  for (int i = 0; i < 8; i++)
    value.bytes[i] = static_cast<unsigned char>(significand >> (8 * i));
  value.bytes[8] = static_cast<unsigned char>(exponent & 0xff);
  // The exponent has 15 bits and shares this byte with the sign: exponent 0x3fff with a negative
  // sign gives 0xbf here and 0xff in byte 8.
  value.bytes[9] = static_cast<unsigned char>(((exponent >> 8) & 0x7f) | (negative ? 0x80 : 0));
  return value;
}

// The x87 format stores the leading 1 of the significand explicitly. Values with a nonzero
// exponent and this bit clear are the unsupported ones below.
constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
// The highest fraction bit, which tells a quiet NaN from a signalling one.
constexpr std::uint64_t top_fraction = std::uint64_t{1} << 62;

// What the host's printf makes of a long double in the value column.
std::string host_text(long double value)
{
  char text[64];
  // Nineteen significant digits, left-aligned with a forced sign. The width of 27 leaves trailing
  // blanks, which are part of the expected line.
  std::snprintf(text, sizeof text, " %-+27.19Lg", value);
  return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  // A newline at the end of the text adds no empty last line, and blanks at the end of a line are
  // kept.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Gives each test its own register layout and captured output. The line counters are reset on both
// sides of a test, so that the pager starts from a known column.
class i387_test : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    reset_line_counters();
  }

  // The terse printers leave the pager's column where their unfiltered
  // text ended.
  void TearDown() override
  {
    reset_line_counters();
    capture_fixture::TearDown();
  }

  std::string info_float()
  {
    // Drops what an earlier call printed, so a test can ask for the printout repeatedly and get
    // just the latest one.
    stream_rewind(out_stream);
    print_fpu_state(layout.arch, out_stream, get_selected_frame(), nullptr);
    return captured_out();
  }

  // SLOT counts from the top of the stack, not by physical register.
  void set_st(int slot, const ext &value) { regcache_raw_write(layout.cache, st0 + slot, value.bytes); }

  register_layout_standin layout;
};

TEST_F(i387_test, fresh_unit)
{
  layout.set(fctrl, 0x037f);
  // The tag word must be set by hand, since zero tags would mean eight valid registers.
  layout.set(ftag, 0xffff);
  // Flags that are clear print as blanks, which is why the status line ends in 44 spaces.
  const std::string expected =
      "  R7: Empty   0x00000000000000000000\n"
      "  R6: Empty   0x00000000000000000000\n"
      "  R5: Empty   0x00000000000000000000\n"
      "  R4: Empty   0x00000000000000000000\n"
      "  R3: Empty   0x00000000000000000000\n"
      "  R2: Empty   0x00000000000000000000\n"
      "  R1: Empty   0x00000000000000000000\n"
      "=>R0: Empty   0x00000000000000000000\n"
      "\n"
      "Status Word:         0x0000" + std::string(44, ' ') + "\n"
      "                       TOP: 0\n"
      "Control Word:        0x037f   IM DM ZM OM UM PM\n"
      "                       PC: Extended Precision (64-bits)\n"
      "                       RC: Round to nearest\n"
      "Tag Word:            0xffff\n"
      "Instruction Pointer: 0x00:0x00000000\n"
      "Operand Pointer:     0x00:0x00000000\n"
      "Opcode:              0x0000\n";
  EXPECT_EQ(info_float(), expected);
}

// Registers are shown by physical number while the cache holds them in
// stack order: with top 6, R6 is st0 and R5 is st7.
TEST_F(i387_test, busy_unit_in_stack_order)
{
  // Adds up to 0x71c1: top 6 is 0x3000, and the other bits are C3, C0, ES, SF and IE, the names
  // expected on the status line.
  layout.set(fstat, (6 << 11) | 0x4000 | 0x0100 | 0x80 | 0x40 | 0x01);
  // Gives 0x0e04: rounding field 3, precision field 2 and the one mask bit ZM.
  layout.set(fctrl, 0x0c00 | 0x0200 | 0x04);
  // R7 valid, R6 zero, R5 special, R4 ... R0 empty.
  layout.set(ftag, 0x1bff);
  layout.set(fiseg, 0x23);
  layout.set(fioff, 0x8048123);
  layout.set(foseg, 0x2b);
  layout.set(fooff, 0xbffff000);
  // Just 11 bits are kept of an opcode. The printer puts back the fixed upper bits 0xd800, so
  // 0x1d9 appears as 0xd9d9.
  layout.set(fop, 0x1d9);
  set_st(1, make_ext(false, 0x3fff, integer_bit));     // R7: 1.0
  set_st(0, make_ext(true, 0, 0));                     // R6: -0.0
  set_st(7, make_ext(true, 0x7fff, integer_bit));      // R5: -Inf
  set_st(6, make_ext(false, 0x4000, integer_bit | 1)); // R4, empty: no text

  const auto lines = lines_of(info_float());
  // Eight registers, a blank line and nine lines for the control words. The lines are indexed up
  // to 17 below.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "  R7: Valid   0x3fff8000000000000000" + host_text(1.0L));
  EXPECT_EQ(lines[1], "=>R6: Zero    0x80000000000000000000" + host_text(-0.0L));
  EXPECT_EQ(lines[2], "  R5: Special 0xffff8000000000000000 -Inf");
  // The raw bytes of an empty register are shown, but no value text follows them.
  EXPECT_EQ(lines[3], "  R4: Empty   0x40008000000000000001");
  EXPECT_EQ(lines[9], "Status Word:         0x71c1   IE" + std::string(18, ' ') + "ES   SF   C0       C3");
  EXPECT_EQ(lines[10], "                       TOP: 6");
  EXPECT_EQ(lines[11], "Control Word:        0x0e04         ZM         ");
  EXPECT_EQ(lines[12], "                       PC: Double Precision (53-bits)");
  EXPECT_EQ(lines[13], "                       RC: Round toward zero");
  EXPECT_EQ(lines[14], "Tag Word:            0x1bff");
  EXPECT_EQ(lines[15], "Instruction Pointer: 0x23:0x08048123");
  EXPECT_EQ(lines[16], "Operand Pointer:     0x2b:0xbffff000");
  EXPECT_EQ(lines[17], "Opcode:              0xd9d9");
}

// An outer frame sees registers where the inner frame saved them; one
// saved where memory cannot be read ends the printout with the memory
// error.
TEST_F(i387_test, outer_frame_through_saved_registers)
{
  layout.set(fctrl, 0x037f);
  layout.set(fstat, 7 << 11);  // R7 holds st0
  layout.set(ftag, 0x3fff);
  set_st(0, make_ext(false, 0x4000, integer_bit));
  // A pc and a frame base make the innermost frame a real one, whose caller reads
  // what it saved.
  layout.set(5, 0x7000);
  layout.set(8, 0x1000);
  frame_record *inner = innermost_frame();
  ASSERT_EQ(frame_level_of(inner), 0);
  // Linked to INNER, so that its registers are looked up through what INNER saved.
  frame_record *outer = made_frame(0x2000, 0x3000, ORDINARY_FRAME, inner);
  const ext one = make_ext(false, 0x3fff, integer_bit);
  test_memory(0x6000, one.bytes, sizeof one.bytes);
  // The array of saved addresses must exist before an entry in it can be set.
  allocate_saved_addresses(inner);
  inner->saved_addresses[st0] = 0x6000;

  stream_rewind(out_stream);
  print_fpu_state(layout.arch, out_stream, outer, nullptr);
  const auto lines = lines_of(captured_out());
  ASSERT_EQ(lines.size(), 18u);
  // The outer frame shows the 1.0 from memory, although the cache holds 2.0 for the same register.
  EXPECT_EQ(lines[0], "=>R7: Valid   0x3fff8000000000000000" + host_text(1.0L));
  // The control word was not saved, so the outer frame sees the value in the cache.
  EXPECT_EQ(lines[11], "Control Word:        0x037f   IM DM ZM OM UM PM");

  // Nothing was placed at this address, so reading the control word fails.
  inner->saved_addresses[fctrl] = 0x9000;
  EXPECT_EQ(catch_kind([&] { print_fpu_state(layout.arch, out_stream, outer, nullptr); }), RETURN_ERROR);

  // Discards whatever the failed printout had written before the error.
  stream_rewind(out_stream);
  print_fpu_state(layout.arch, out_stream, inner, nullptr);
  // A saved address describes the register for the caller; the inner frame itself still reads 2.0
  // from the cache.
  EXPECT_EQ(lines_of(captured_out())[0], "=>R7: Valid   0x40008000000000000000" + host_text(2.0L));
}

TEST_F(i387_test, precision_and_rounding_names)
{
  struct row {
    unsigned control;
    const char *precision;
    const char *rounding;
  };
  // Precision is in bits 8-9 and rounding in bits 10-11. These are the values the tests above
  // leave out: precision 0 and 1, rounding 1 and 2.
  const row rows[] = {{0x0000, "Single Precision (24-bits)", "Round to nearest"},
                      {0x0100, "Reserved", "Round to nearest"},
                      {0x0400, "Single Precision (24-bits)", "Round down"},
                      {0x0800, "Single Precision (24-bits)", "Round up"}};
  for (const row &r : rows) {
    layout.set(fctrl, r.control);
    const auto lines = lines_of(info_float());
    EXPECT_EQ(lines[12], std::string("                       PC: ") + r.precision);
    EXPECT_EQ(lines[13], std::string("                       RC: ") + r.rounding);
  }
}

TEST(i387_values, classes_and_text)
{
  struct row {
    const char *what;
    ext value;
    // The two-bit tag the unit would give: 0 valid, 1 zero, 2 special.
    int tag;
    std::string text;
  };
  // Each row sits near a border between classes. The sign alone separates the indefinite NaN from
  // a plain QNaN, and one payload bit does the same. Minus 2.5 has bits 63 and 61 set, 1.25 times
  // 2. With exponent 0 and the integer bit set, a value counts as if its exponent were 1, which is
  // why the pseudo-denormal prints as LDBL_MIN.
  const row rows[] = {
      {"one", make_ext(false, 0x3fff, integer_bit), 0, host_text(1.0L)},
      {"minus two and a half", make_ext(true, 0x4000, integer_bit | top_fraction >> 1), 0, host_text(-2.5L)},
      {"largest", make_ext(false, 0x7ffe, ~std::uint64_t{0}), 0, host_text(LDBL_MAX)},
      {"zero", make_ext(false, 0, 0), 1, host_text(0.0L)},
      {"+Inf", make_ext(false, 0x7fff, integer_bit), 2, " +Inf"},
      {"-Inf", make_ext(true, 0x7fff, integer_bit), 2, " -Inf"},
      {"indefinite", make_ext(true, 0x7fff, integer_bit | top_fraction), 2, " Real Indefinite (QNaN)"},
      {"positive default NaN", make_ext(false, 0x7fff, integer_bit | top_fraction), 2, " QNaN"},
      {"QNaN with payload", make_ext(true, 0x7fff, integer_bit | top_fraction | 1), 2, " QNaN"},
      {"SNaN", make_ext(false, 0x7fff, integer_bit | 1), 2, " SNaN"},
      {"pseudo-infinity", make_ext(false, 0x7fff, 0), 2, " Unsupported"},
      {"pseudo-NaN", make_ext(false, 0x7fff, top_fraction), 2, " Unsupported"},
      {"unnormal", make_ext(false, 0x3fff, top_fraction), 2, " Unsupported"},
      {"unnormal zero", make_ext(true, 1, 0), 2, " Unsupported"},
      {"denormal", make_ext(false, 0, 1), 2, host_text(LDBL_TRUE_MIN) + " Denormal"},
      {"pseudo-denormal", make_ext(false, 0, integer_bit), 2, host_text(LDBL_MIN) + " Pseudo-denormal"},
      {"pseudo-denormal with fraction", make_ext(false, 0, integer_bit | 1), 2,
       host_text(LDBL_MIN + LDBL_TRUE_MIN) + " Pseudo-denormal"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(classify_i387_value(r.value.bytes), r.tag);
    EXPECT_EQ(i387_value_text(r.value.bytes), r.text);
  }
}

// A NaN from the host becomes the quiet NaN the unit itself makes: the
// integer bit and the top fraction bit set, the sign kept; through both
// conversions into the register image.
TEST(i387_values, nans_become_quiet_nans_of_their_sign)
{
  struct nan_case {
    bool negative;
    // The ten bytes as hex digits with the sign and exponent first, the reverse of memory order.
    const char *image;
    const char *text;
  };
  const nan_case cases[] = {
      {false, "7fffc000000000000000", " QNaN"},
      {true, "ffffc000000000000000", " Real Indefinite (QNaN)"},
  };
  auto shown = [](const unsigned char *image) {
    std::string text;
    // Two hex digits and the terminating null.
    char pair[3];
    for (int i = 9; i >= 0; --i) {
      std::snprintf(pair, sizeof pair, "%02x", image[i]);
      text += pair;
    }
    return text;
  };
  for (const nan_case &c : cases) {
    SCOPED_TRACE(c.text);
    // The sign of quiet_NaN() is not relied on; copysign fixes it for both cases.
    double nan = std::copysign(std::numeric_limits<double>::quiet_NaN(), c.negative ? -1.0 : 1.0);
    unsigned char from_double[10];
    double_to_i387_ext(nan, from_double);
    long double wide = nan;
    unsigned char from_long_double[10];
    // The second path goes through the general float conversion, which must give the same bytes as
    // the direct one.
    floatformat_from_doublest(&floatformat_i387_ext, &wide, from_long_double);
    for (const unsigned char *image : {from_double, from_long_double}) {
      EXPECT_EQ(shown(image), c.image);
      EXPECT_EQ(classify_i387_value(image), 2);
      EXPECT_EQ(i387_value_text(image), c.text);
      double back = 0;
      i387_ext_to_double(image, &back);
      EXPECT_TRUE(std::isnan(back));
      // Compared apart from the NaN check, because NaNs never compare equal and an equality test
      // could not show a lost sign.
      EXPECT_EQ(std::signbit(back), c.negative);
    }
  }
}

TEST(i387_values, double_conversions)
{
  // A double always fits the x87 format exactly, so each value must come back unchanged. The set
  // covers both signs, zero and large and small exponents.
  const double values[] = {1.0, -2.5, 0.0, 1e300, -1e-300};
  for (double value : values) {
    unsigned char image[10];
    double_to_i387_ext(value, image);
    long double host = value;
    // Ten bytes only: what follows them in a long double is padding with no defined content.
    EXPECT_EQ(std::memcmp(image, &host, 10), 0) << value;
    double back = 0;
    i387_ext_to_double(image, &back);
    EXPECT_EQ(back, value);
  }
}

TEST_F(i387_test, terse_printouts)
{
  struct row {
    bool control;
    unsigned word;
    const char *out;
  };
  // Precision field 1 is printed as "(bad)". In 0x5f41 the bits 14, 10, 9 and 8 are the flags 1111
  // and bits 11-13 give top 3. The word 0x0080 has its summary bit set with no exception bit, so
  // "excep" stands alone.
  const row rows[] = {
      {true, 0x037f, "control 0x37f: 64 bit; NEAR; mask INVAL DENOR DIVZ OVERF UNDER LOS;\n"},
      {true, 0x0d00, "control 0xd00: (bad); CHOP; \n"},
      {true, 0x0900, "control 0x900: (bad); UP; \n"},
      {true, 0x0a21, "control 0xa21: 53 bit; UP; mask INVAL LOS;\n"},
      {false, 0x5f41, "status 0x5f41: flags 1111; top 3; excep INVAL STACK\n"},
      {false, 0x0080, "status 0x80: flags 0000; top 0; excep\n"},
      {false, 0x0000, "status 0x0: flags 0000; top 0; \n"},
  };
  for (const row &r : rows) {
    clear_captured();
    if (r.control)
      print_x87_control_terse(r.word);
    else
      print_x87_status_terse(r.word);
    EXPECT_EQ(captured_out(), r.out);
    // Bit 6 of 0x037f is set as well, and must not be reported as reserved.
    EXPECT_EQ(captured_err(), "");
  }
  clear_captured();
  print_x87_control_terse(0x837f);
  EXPECT_EQ(captured_out(), "control 0x837f: 64 bit; NEAR; mask INVAL DENOR DIVZ OVERF UNDER LOS;\n");
  // Bit 15 brings a complaint on the error stream, while the normal line above is still printed in
  // full.
  EXPECT_NE(captured_err().find("reserved bits on: 0x8000"), std::string::npos) << captured_err();
}

TEST_F(i387_test, fxsave_abridged_tags)
{
  alignas(16) unsigned char image[i387_fxsave_image_size] = {0};
  // Tag bit 0 with top 0: register 0 holds st0, a zero.
  image[4] = 0x01;
  supply_fxsave_image(image);
  // The abridged tag says just "in use", so the full tag is worked out from the contents: 01 for
  // the zero in register 0, and 11 for the seven empty ones.
  EXPECT_EQ(layout.get(ftag), 0xfffdu);

  // With top 2 the bit of register 1 refers to st7.
  std::memset(image, 0, sizeof image);
  image[3] = 2 << 3;  // fstat: top 2
  // Bits 1 and 2 mark physical registers 1 and 2. With top 2, register 2 is st0 and register 1 is
  // st((1 - 2) modulo 8) = st7.
  image[4] = 0x06;
  const ext one = make_ext(false, 0x3fff, integer_bit);
  // Data registers start at byte 32 in 16-byte slots, in stack order, so st7 is at 144.
  std::memcpy(image + 32 + 16 * 7, one.bytes, 10);               // st7: register 1
  const ext inf = make_ext(false, 0x7fff, integer_bit);
  std::memcpy(image + 32, inf.bytes, 10);                        // st0: register 2
  supply_fxsave_image(image);
  EXPECT_EQ(layout.get(ftag), 0xffe3u);  // 3 3 3 3 3 2 0 3
  EXPECT_EQ(layout.get(fstat), 0x1000u);

  unsigned char collected[i387_fxsave_image_size];
  std::memset(collected, 0xee, sizeof collected);
  collect_fxsave_image(collected, ftag);
  // Valid and special both shrink to a single "in use" bit, so the original 0x06 comes back.
  EXPECT_EQ(collected[4], 0x06);
  EXPECT_EQ(collected[5], 0x00);
  EXPECT_EQ(collected[0], 0xee);  // only the tag word was asked for
}

TEST_F(i387_test, short_fields_and_the_opcode)
{
  unsigned char image[i387_fsave_image_size];
  // All ones shows where each field is cut off or zero-extended on its way into a wider register.
  std::memset(image, 0xff, sizeof image);
  supply_fsave_image(image);
  EXPECT_EQ(layout.get(fctrl), 0xffffu);  // zero-extended
  EXPECT_EQ(layout.get(fop), 0x7ffu);     // the low 11 bits
  EXPECT_EQ(layout.get(fioff), 0xffffffffu);

  layout.set(fop, 0x1d9);
  // Wider than the 16-bit field, so 0x2345 is what may reach the image.
  layout.set(fstat, 0x12345);
  // -1 asks for all registers, where a register number asks for one.
  collect_fsave_image(image, -1);
  EXPECT_EQ(image[18] | image[19] << 8, 0xf800 | 0x1d9);  // the top five bits stay
  EXPECT_EQ(image[4] | image[5] << 8, 0x2345);
  EXPECT_EQ(image[6], 0xff);  // outside the 16-bit field

  // Without an image the registers are still marked valid, and read as zero.
  supply_fsave_image(nullptr);
  for (int regnum = st0; regnum <= fop; regnum++)
    EXPECT_EQ(register_validity(regnum), 1);
  EXPECT_EQ(layout.get(fctrl), 0u);
}

TEST(i387_sse_images, fxsave_carries_sse_registers_when_the_vector_has_them)
{
  // Built with SSE registers, which the layout in i387_test does not have; hence a plain TEST.
  register_layout_standin layout(true);
  alignas(16) unsigned char image[i387_fxsave_image_size];
  // Each byte holds its own offset modulo 256, so a copy from the wrong place is noticed.
  for (int i = 0; i < i387_fxsave_image_size; i++)
    image[i] = static_cast<unsigned char>(i);
  supply_fxsave_image(image);
  unsigned char xmm3[16];
  regcache_raw_read(layout.cache, 35, xmm3);
  // The SSE area starts at 160 with 16 bytes a register, so register 35, xmm3, is at 160 + 48 =
  // 208.
  EXPECT_EQ(std::memcmp(xmm3, image + 160 + 48, 16), 0);
  // MXCSR is the four bytes at offset 24, 18 19 1a 1b, read as little-endian.
  EXPECT_EQ(layout.get(40), 0x1b1a1918u);

  unsigned char collected[i387_fxsave_image_size] = {0};
  collect_fxsave_image(collected, -1);
  EXPECT_EQ(std::memcmp(collected + 160, image + 160, 128), 0);
  EXPECT_EQ(std::memcmp(collected + 24, image + 24, 4), 0);

  // Without SSE registers the image's SSE area is neither read nor written.
  register_layout_standin plain;
  std::memset(collected, 0, sizeof collected);
  collect_fxsave_image(collected, -1);
  // The 128 bytes of xmm0 to xmm7; they must keep the zeros set above.
  for (int i = 160; i < 288; i++)
    ASSERT_EQ(collected[i], 0) << i;
}

#if defined(__i386__) || defined(__x86_64__)

// What the host's unit stores after fninit and loading 1.0, 0.0, -Inf and
// the indefinite NaN: st0 the NaN, top 4.
struct host_images {
  unsigned char fsave[i387_fsave_image_size];
  // The fxsave instruction faults on memory that is not aligned to 16 bytes.
  alignas(16) unsigned char fxsave[i387_fxsave_image_size];
};

host_images store_host_images()
{
  host_images images{};
  const ext minus_inf = make_ext(true, 0x7fff, integer_bit);
  const ext indefinite = make_ext(true, 0x7fff, integer_bit | top_fraction);
  // The order matters: fnsave resets the unit after storing, so fxsave has to run first to see the
  // same state. The reset also leaves the register stack empty for the code that follows. Four
  // loads from top 0 bring the top to 4, with 1.0 in R7 and the NaN in R4.
  asm volatile("fninit\n\t"
               "fld1\n\t"
               "fldz\n\t"
               "fldt %2\n\t"
               "fldt %3\n\t"
               "fxsave %1\n\t"
               "fnsave %0\n\t"
               : "=m"(images.fsave), "=m"(images.fxsave)
               : "m"(minus_inf.bytes), "m"(indefinite.bytes)
               : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return images;
}

TEST_F(i387_test, host_images_supply_and_collect)
{
  const host_images host = store_host_images();
  const std::string expected_head[] = {
      "  R7: Valid   0x3fff8000000000000000" + host_text(1.0L),
      "  R6: Zero    0x00000000000000000000" + host_text(0.0L),
      "  R5: Special 0xffff8000000000000000 -Inf",
      "=>R4: Special 0xffffc000000000000000 Real Indefinite (QNaN)",
      "  R3: Empty   0x00000000000000000000",
  };

  supply_fsave_image(host.fsave);
  // From R7 down the tags are 00 01 10 10, then four times 11 for the empty registers.
  EXPECT_EQ(layout.get(ftag), 0x1affu);
  EXPECT_EQ(layout.get(fstat) >> 11 & 7, 4u);
  // Copied now, because supplying the FXSAVE image below overwrites the same cache.
  const std::vector<unsigned char> from_fsave(
      register_cache_bytes(layout.cache), register_cache_bytes(layout.cache) + layout.cache->descr->raw_buffer_size);
  const std::string shown = info_float();
  auto lines = lines_of(shown);
  // Just the register lines are compared; the instruction and operand pointers depend on the host.
  ASSERT_GE(lines.size(), 5u) << shown;
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(lines[i], expected_head[i]) << shown;

  // Collecting over a scribbled copy gives the host's bytes back.
  unsigned char fsave[i387_fsave_image_size];
  std::memcpy(fsave, host.fsave, sizeof fsave);
  // Spoils the low two bytes of each of the seven control fields, then the 80 bytes of data
  // registers after them. Bytes the collector leaves alone keep the host's values, so the whole
  // image can be compared.
  for (int offset : {0, 4, 8, 12, 16, 20, 24})
    std::memset(fsave + offset, 0x5a, 2);
  std::memset(fsave + 28, 0x5a, 80);
  collect_fsave_image(fsave, -1);
  EXPECT_EQ(std::memcmp(fsave, host.fsave, sizeof fsave), 0);

  // The abridged tags expand to the tags the unit computed itself.
  supply_fxsave_image(host.fxsave);
  // One bit for each physical register in use, 4 to 7.
  EXPECT_EQ(host.fxsave[4], 0xf0);
  EXPECT_EQ(layout.get(ftag), 0x1affu);
  for (int regnum : {st0, st0 + 1, st0 + 2, st0 + 3, fctrl, fstat, ftag}) {
    // Both buffers start as zeros, so for the 4-byte registers the unused tail compares equal.
    unsigned char a[10] = {0}, b[10] = {0};
    regcache_raw_read(layout.cache, regnum, a);
    std::memcpy(b, from_fsave.data() + wyrarch_register_byte(layout.arch, regnum),
                wyrarch_register_raw_size(layout.arch, regnum));
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << regnum;
  }

  alignas(16) unsigned char fxsave[i387_fxsave_image_size];
  std::memcpy(fxsave, host.fxsave, sizeof fxsave);
  for (int offset : {0, 2, 4, 8, 12, 16, 20})
    std::memset(fxsave + offset, 0x5a, 2);
  // Only the opcode's 11 bits of its field are the register's.
  fxsave[6] = 0x5a;
  // Keeps the upper five bits as the host stored them and spoils the three that belong to the
  // opcode.
  fxsave[7] = static_cast<unsigned char>((fxsave[7] & 0xf8) | 0x02);
  // Ten of each slot's 16 bytes hold the register; the other six are left as stored.
  for (int slot = 0; slot < 8; slot++)
    std::memset(fxsave + 32 + 16 * slot, 0x5a, 10);
  collect_fxsave_image(fxsave, -1);
  // Stops at 160, where the SSE area begins, since this layout has no registers for it.
  for (int i = 0; i < 160; i++)
    EXPECT_EQ(fxsave[i], host.fxsave[i]) << "byte " << i;
}

#endif

}  // namespace
