// 80-bit values of the x87 unit: their fields, the tag the unit computes
// for them, the text "info float" shows beside them and their conversion
// to host floating point.

#include "arch/i386/i387_tdep.h"

#include "arch/arch.h"
#include "arch/i386/i387_fields.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "support/floatformat.h"
#include "values/float_conversion.h"

#include <cstdio>
#include <cstring>

i387_ext_fields i387_split_value(const unsigned char *value)
{
  std::uint64_t significand = 0;
  for (int i = 7; i >= 0; i--)
    significand = (significand << 8) | value[i];
  i387_ext_fields fields;
  fields.negative = (value[9] & 0x80) != 0;
  fields.exponent = ((value[9] & 0x7fu) << 8) | value[8];
  fields.integer_bit = (significand >> 63) != 0;
  fields.fraction = significand & ~(std::uint64_t{1} << 63);
  return fields;
}

int i387_fp0_regnum()
{
  return wyrarch_fp0_regnum(current_wyrarch);
}

bool i387_vector_has_sse()
{
  // mxcsr is the last of the SSE registers, so its presence stands for them all. With fp0 at 16
  // the vector needs at least 41 registers.
  return wyrarch_num_regs(current_wyrarch) > i387_fp0_regnum() + i387_mxcsr_offset;
}

// LENGTH is at most 4; the high bytes of anything longer would be shifted out.
std::uint32_t i387_read_le(const unsigned char *bytes, int length)
{
  std::uint32_t value = 0;
  for (int i = length - 1; i >= 0; i--)
    value = (value << 8) | bytes[i];
  return value;
}

void i387_write_le(unsigned char *bytes, int length, std::uint32_t value)
{
  for (int i = 0; i < length; i++, value >>= 8)
    bytes[i] = static_cast<unsigned char>(value & 0xff);
}

std::string i387_hex_text(std::uint64_t value, int digits)
{
  // Four digits give the modifier "04", which pads with zeros.
  const std::string modifier = digits > 0 ? "0" + std::to_string(digits) : "";
  return local_hex_string_custom(value, modifier.c_str());
}

// Never answers 3, since emptiness cannot be seen in the bytes; expand_abridged_tags supplies that
// tag itself.
int classify_i387_value(const unsigned char *value)
{
  const i387_ext_fields fields = i387_split_value(value);
  if (fields.exponent == 0x7fff)
    return 2;
  // A nonzero exponent without the integer bit is an unsupported encoding, hence special.
  if (fields.exponent != 0)
    return fields.integer_bit ? 0 : 2;
  // Only a wholly clear significand is zero, of either sign; denormals are special.
  return !fields.integer_bit && fields.fraction == 0 ? 1 : 2;
}

long double i387_ext_to_long_double(const unsigned char *value)
{
  long double result = 0;
  floatformat_to_doublest(&floatformat_i387_ext, value, &result);
  return result;
}

void i387_ext_to_double(const unsigned char *value, double *out)
{
  floatformat_decode_double(&floatformat_i387_ext, value, out);
}

void double_to_i387_ext(double value, unsigned char *out)
{
  floatformat_encode_double(&floatformat_i387_ext, &value, out);
}

std::string i387_value_text(const unsigned char *value)
{
  const i387_ext_fields fields = i387_split_value(value);
  const std::uint64_t top_fraction_bit = std::uint64_t{1} << 62;
  // Infinities and NaNs need the integer bit; without it, this exponent falls through to the
  // unsupported case below.
  if (fields.exponent == 0x7fff && fields.integer_bit) {
    if (fields.fraction == 0)
      return fields.negative ? " -Inf" : " +Inf";
    // Must come before the general QNaN answer, which would also match this pattern.
    if (fields.negative && fields.fraction == top_fraction_bit)
      return " Real Indefinite (QNaN)";
    return (fields.fraction & top_fraction_bit) != 0 ? " QNaN" : " SNaN";
  }
  if (fields.exponent != 0 && !fields.integer_bit)
    return " Unsupported";
  char number[64];
  // The width of 27 holds a sign, 19 digits, a point and an exponent such as e-4932, so the words
  // appended below start in one column.
  std::snprintf(number, sizeof number, " %-+27.19Lg", i387_ext_to_long_double(value));
  std::string text = number;
  if (fields.exponent == 0) {
    // A pseudo-denormal is named once, even with fraction bits set.
    if (fields.integer_bit)
      text += " Pseudo-denormal";
    else if (fields.fraction != 0)
      text += " Denormal";
  }
  return text;
}

void print_i387_value_text(const unsigned char *value, ui_file *file)
{
  fputs_paged(i387_value_text(value).c_str(), file);
}
