// The language-independent layer of value printing: the entry points that
// hand a value to the active language's printers, integers in a format
// letter, floating values, byte strings of any length in any radix, the
// array element loop, strings read from the program, scalars in a format
// and addresses in hexadecimal.

#include "values/value_print.h"

#include "arch/arch.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/print_settings.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Without a language: integers in decimal, pointers in hexadecimal,
// floating values in the host's form, void as "void".
int plain_val_print(type *t, const char *contents, int embedded_offset, core_addr,
                    ui_file *stream, int, int, int, int)
{
  const char *bytes = contents + embedded_offset;
  t = resolve_typedef(t);
  switch (type_code(t)) {
  case TYPE_CODE_VOID:
    fputs_paged("void", stream);
    break;
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_RANGE:
    print_integer_contents(t, bytes, stream);
    break;
  case TYPE_CODE_PTR:
  case TYPE_CODE_REF:
    print_paged_to(stream, "0x%llx", static_cast<unsigned long long>(unpack_long(t, bytes)));
    break;
  case TYPE_CODE_FLT:
    print_floating_contents(bytes, t, stream);
    break;
  // Structures, arrays and other kinds not listed above show only their type code. Nothing fails,
  // so a print before a language is installed still completes.
  default:
    print_paged_to(stream, "<value of type code %d>", static_cast<int>(type_code(t)));
    break;
  }
  return 0;
}

int plain_value_print(value_object *v, ui_file *stream, int format, int pretty)
{
  // Passes the whole contents with the embedded offset kept apart. Going through
  // print_typed_contents, rather than straight to a printer, gives the top level the same pretty
  // and incomplete-type handling as nested parts.
  return print_typed_contents(v->type, reinterpret_cast<const char *>(value_contents_all(v)),
                              v->embedded_offset, v->location + v->offset, stream, format, 1, 0,
                              pretty);
}

void plain_printstr(ui_file *stream, const char *bytes, unsigned length, int, int force_ellipses)
{
  fputs_paged("\"", stream);
  print_buffer_escaped_raw(bytes, static_cast<int>(length), '"', stream);
  fputs_paged(force_ellipses ? "\"..." : "\"", stream);
}

// The modifier is ignored, so without a language the letters b, h, w and g of
// print_integer_in_format add no zero padding: 5 under b comes out as 0x5, not 0x05.
const char *plain_number_format(int letter, const char *)
{
  switch (letter) {
  case 'o':
    return "0%llo";
  case 'x':
    return "0x%llx";
  default:
    return "%lld";
  }
}

void plain_radix_affixes(int letter, const char **prefix, const char **suffix)
{
  *prefix = letter == 'x' ? "0x" : letter == 'o' ? "0" : "";
  *suffix = "";
}

// Without a language a type prints as its name.
void plain_print_type(type *t, const char *variable_name, ui_file *stream, int)
{
  fputs_paged(type_name(t) != nullptr ? type_name(t) : "<unnamed type>", stream);
  if (variable_name != nullptr && *variable_name != '\0')
    print_paged_to(stream, " %s", variable_name);
}

void print_affix(int letter, bool prefix, ui_file *stream)
{
  // Both start as empty strings, so a hook that sets only one of them still leaves something
  // printable in the other.
  const char *before = "";
  const char *after = "";
  language_print.radix_affixes(letter, &before, &after);
  fputs_paged(prefix ? before : after, stream);
}

bool target_is_big_endian()
{
  return wyrarch_byte_order(current_wyrarch) == 0;
}

// The bytes from the most significant end.
std::vector<unsigned char> most_significant_first(const unsigned char *bytes, unsigned length)
{
  // Works on a copy, so the caller's bytes keep their target order. On a little-endian target the
  // bytes 34 12 come back as 12 34.
  std::vector<unsigned char> out(bytes, bytes + length);
  if (!target_is_big_endian())
    std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

// Starts out with the plain printers, so values can be printed before a language takes over. The
// functions here call the hooks without a null check, so whoever replaces them must not leave a
// null pointer.
language_printing language_print = {
    .val_print = plain_val_print,
    .value_print = plain_value_print,
    .printstr = plain_printstr,
    .number_format = plain_number_format,
    .radix_affixes = plain_radix_affixes,
    .print_type = plain_print_type,
};

int print_typed_contents(type *t, const char *contents, int embedded_offset, core_addr address,
                         ui_file *stream, int format, int deref_ref, int recurse, int pretty)
{
  // The "follow the setting" value is settled here, so the language's printer receives 0 or 1 in
  // its place and need not consult the setting itself.
  if (pretty == 2)
    pretty = pretty_structs ? 1 : 0;
  // Array elements come back through this function, so the check runs again for each one shown and
  // not just once for a whole array.
  check_quit();
  type *real = resolve_typedef(t);
  // The stub test looks through typedefs, but the printer below is given the unresolved type and
  // can still tell a typedef from what it names.
  if (real != nullptr && type_stub(real)) {
    fputs_paged("<incomplete type>", stream);
    stream_flush(stream);
    return 0;
  }
  return language_print.val_print(t, contents, embedded_offset, address, stream, format,
                                  deref_ref, recurse, pretty);
}

int print_whole_value(value_object *v, ui_file *stream, int format, int pretty)
{
  if (v == nullptr) {
    fputs_paged("<address of value unknown>", stream);
    return 0;
  }
  // Tested before the printer runs, because the plain value printer goes straight to the contents.
  if (v->optimized_out) {
    fputs_paged("<value optimized out>", stream);
    return 0;
  }
  return language_print.value_print(v, stream, format, pretty);
}

void print_integer_contents(type *t, const void *contents, ui_file *stream)
{
  const unsigned length = t->length;
  // Up to 8 bytes go through a 64-bit integer. A longer unsigned value takes the decimal path only
  // if it fits 64 bits; a longer signed one is shown in hex even when small. So 5 in 16 unsigned
  // bytes prints as 5, but in 16 signed bytes as 32 hex digits.
  if (length <= 8) {
    print_integer_in_format(stream, type_unsigned(t) ? 'u' : 'd', 0, unpack_long(t, contents));
    return;
  }
  std::uint64_t value = 0;
  if (type_unsigned(t) &&
      long_target_bytes_to_unsigned(contents, static_cast<int>(length), &value)) {
    print_integer_in_format(stream, 'u', 0, static_cast<std::int64_t>(value));
    return;
  }
  print_hex_bytes(stream, static_cast<const unsigned char *>(contents), length);
}

// USE_LANGUAGE matters for d, o and x only: with 0 they print bare digits without a prefix. The
// letter u never asks the language, while b, h, w and g always do, and any other letter is an
// internal error.
void print_integer_in_format(ui_file *stream, int letter, int use_language, std::int64_t value)
{
  const unsigned long long u = static_cast<unsigned long long>(value);
  const char *format = nullptr;
  switch (letter) {
  case 'd':
    format = use_language ? language_print.number_format('d', "ll") : "%lld";
    break;
  case 'u':
    format = "%llu";
    break;
  case 'o':
    format = use_language ? language_print.number_format('o', "ll") : "%llo";
    break;
  case 'x':
    format = use_language ? language_print.number_format('x', "ll") : "%llx";
    break;
  case 'b':
    // The modifier gives a minimum digit count, not a limit: a value too large for the size is
    // printed in full.
    format = language_print.number_format('x', "02ll");
    break;
  case 'h':
    format = language_print.number_format('x', "04ll");
    break;
  case 'w':
    format = language_print.number_format('x', "08ll");
    break;
  case 'g':
    format = language_print.number_format('x', "016ll");
    break;
  default:
    report_internal_error("valprint", __LINE__, "failed internal consistency check");
  }
  // Numbers are printed by the million under x, so they are formatted in
  // place rather than through the pager's formatter.
  char text[96];
  // The argument's signedness has to match the format, hence the two calls. snprintf answers the
  // length it needed, so a result of 96 or more means the text was cut, and the number is then
  // formatted again by the pager's formatter.
  const int length = letter == 'd' ? std::snprintf(text, sizeof text, format, static_cast<long long>(value))
                                   : std::snprintf(text, sizeof text, format, u);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof text)
    fputs_paged(text, stream);
  else if (letter == 'd')
    print_paged_to(stream, format, static_cast<long long>(value));
  else
    print_paged_to(stream, format, u);
}

void print_floating_contents(const void *contents, type *t, ui_file *stream)
{
  const floatformat *fmt = floatformat_from_type(t);
  // A NaN is described from its raw bytes, since the host conversion would not preserve its
  // mantissa for display. With the plain affixes, a negative one with mantissa digits 8000 prints
  // as -nan(0x8000).
  if (fmt != nullptr && floatformat_is_nan(fmt, contents)) {
    if (floatformat_is_negative(fmt, contents))
      fputs_paged("-", stream);
    fputs_paged("nan(", stream);
    print_affix('x', true, stream);
    fputs_paged(floatformat_mantissa(fmt, contents), stream);
    print_affix('x', false, stream);
    fputs_paged(")", stream);
    return;
  }
  // Types other than floating ones are accepted too: bytes_to_double then converts their integer
  // value.
  long double value = bytes_to_double(t, contents);
  if (std::isnan(value)) {
    fputs_paged("<invalid float value>", stream);
    return;
  }
  // Nine and seventeen significant digits are enough to read an IEEE single or double back
  // exactly, at the price of showing rounding: 0.1 in 8 bytes prints as 0.10000000000000001.
  // Longer types are not narrowed to double.
  if (t->length < 8)
    print_paged_to(stream, "%.9g", static_cast<double>(value));
  else if (t->length == 8)
    print_paged_to(stream, "%.17g", static_cast<double>(value));
  else
    print_paged_to(stream, "%.35Lg", value);
}

void print_binary_bytes(ui_file *stream, const unsigned char *bytes, unsigned length)
{
  // Eight digits a byte with leading zeros kept, so the width shows the size: a single byte 5
  // gives 00000101.
  print_affix('t', true, stream);
  for (unsigned char b : most_significant_first(bytes, length))
    for (int bit = 7; bit >= 0; bit--)
      print_paged_to(stream, "%1d", (b >> bit) & 1);
  print_affix('t', false, stream);
}

void print_hex_bytes(ui_file *stream, const unsigned char *bytes, unsigned length)
{
  // Two digits a byte, leading zeros included, so the digit count is always twice the length.
  print_affix('x', true, stream);
  for (unsigned char b : most_significant_first(bytes, length))
    print_paged_to(stream, "%02x", b);
  print_affix('x', false, stream);
}

void print_octal_bytes(ui_file *stream, const unsigned char *bytes, unsigned length)
{
  print_affix('o', true, stream);
  // Three bits a digit: the digits run across the bytes' boundaries.
  unsigned state = (8 * length) % 3;
  // The state is the number of bits that the next digit takes from the coming byte, with 0 meaning
  // a full three; the carry holds the bits left over from the byte before. Starting from the total
  // bit count modulo 3 makes the first digit the short one and lets the last byte end on a digit
  // boundary. The byte FF starts in state 2 and gives 3, 7, 7; the bytes 01 FF start in state 1
  // and give 000, then 777.
  unsigned carry = 0;
  for (unsigned char b : most_significant_first(bytes, length)) {
    switch (state) {
    case 0:
      print_paged_to(stream, "%o", (b >> 5) & 7);
      print_paged_to(stream, "%o", (b >> 2) & 7);
      // Two bits are left over; state 1 joins them with the top bit of the next byte.
      carry = b & 3;
      break;
    case 1:
      print_paged_to(stream, "%o", ((carry << 1) | (b >> 7)) & 7);
      print_paged_to(stream, "%o", (b >> 4) & 7);
      print_paged_to(stream, "%o", (b >> 1) & 7);
      // One bit is left over; state 2 joins it with the top two bits of the next byte.
      carry = b & 1;
      break;
    case 2:
      print_paged_to(stream, "%o", ((carry << 2) | (b >> 6)) & 7);
      print_paged_to(stream, "%o", (b >> 3) & 7);
      print_paged_to(stream, "%o", b & 7);
      carry = 0;
      break;
    default:
      report_error("Internal error in octal conversion;");
    }
    // Three bytes make 24 bits, exactly eight digits, so the states repeat after three bytes.
    state = (state + 1) % 3;
  }
  print_affix('o', false, stream);
}

void print_decimal_bytes(ui_file *stream, const unsigned char *bytes, unsigned length)
{
  print_affix('d', true, stream);
  // Decimal digits, least significant first, times 16 for each nibble.
  std::vector<unsigned char> digits(static_cast<std::size_t>(length) * 4 + 1, 0);
  // Starts at one digit, so a value of zero, or no bytes at all, still prints a 0. Four digits a
  // byte is ample room, as a byte adds fewer than three.
  std::size_t used = 1;
  auto add_nibble = [&](unsigned nibble) {
    unsigned carry = nibble;
    // Multiplies the number so far by 16 and adds the nibble, running past the digits in use while
    // a carry remains. For FF the first nibble leaves 15; the second makes 5*16+15=95, digit 5
    // carry 9, then 1*16+9=25, digit 5 carry 2, then a new digit 2: 255.
    for (std::size_t i = 0; i < used || carry != 0; i++) {
      unsigned d = (i < used ? digits[i] * 16u : 0u) + carry;
      digits[i] = static_cast<unsigned char>(d % 10);
      carry = d / 10;
      if (i >= used)
        used = i + 1;
    }
  };
  for (unsigned char b : most_significant_first(bytes, length)) {
    // The high nibble must go first, because each call shifts everything before it up by one hex
    // digit.
    add_nibble(b >> 4);
    add_nibble(b & 0xF);
  }
  while (used > 1 && digits[used - 1] == 0)
    used--;
  // The test decrements after comparing, so the body sees used-1 down to 0 without the unsigned
  // index wrapping.
  for (std::size_t i = used; i-- > 0;)
    print_paged_to(stream, "%1d", digits[i]);
  print_affix('d', false, stream);
}

void print_array_elements(type *t, const char *contents, core_addr address, ui_file *stream,
                          int format, int deref_ref, int recurse, int pretty, unsigned first)
{
  type *element = type_target(t);
  type *real_element = resolve_typedef(element);
  const unsigned element_length = real_element->length;
  // An element type of length zero would divide by zero; it counts as no elements and prints
  // nothing between the annotations.
  const unsigned count = element_length != 0 ? resolve_typedef(t)->length / element_length : 0;
  annot_array_section_begin(static_cast<int>(first), element);
  unsigned printed = 0;
  unsigned i = first;
  for (; i < count && printed < print_elements_limit; i++) {
    if (i != first) {
      if (pretty_arrays) {
        fputs_paged(",\n", stream);
        print_spaces_paged_to(2 + 2 * recurse, stream);
      } else {
        fputs_paged(", ", stream);
      }
    }
    mark_wrap_point(spaces_string(2 + 2 * recurse));
    const char *here = contents + static_cast<std::size_t>(i) * element_length;
    // A run is found by comparing raw bytes, not printed text, and may reach beyond the print
    // limit up to the end of the array.
    unsigned run_end = i + 1;
    while (run_end < count &&
           std::memcmp(here, contents + static_cast<std::size_t>(run_end) * element_length,
                       element_length) == 0)
      run_end++;
    unsigned run = run_end - i;
    print_typed_contents(element, here, 0, 0, stream, format, deref_ref, recurse + 1, pretty);
    // Only a run longer than the threshold is collapsed; a shorter one prints a single element
    // here, and the next pass measures again. With a threshold of 2, the elements 7 7 7 5 print as
    // 7 <repeats 3 times>, 5.
    if (run > repeat_threshold) {
      annot_elt_rep(run);
      print_paged_to(stream, " <repeats %u times>", run);
      annot_elt_rep_end();
      // Stops on the last element of the run, because the loop's own increment then moves to the
      // first one after it.
      i = run_end - 1;
      printed += repeat_threshold;
    } else {
      annot_elt();
      printed++;
    }
  }
  annot_array_section_end();
  // Elements remain only if the limit ended the loop.
  if (i < count)
    fputs_paged("...", stream);
  (void)address;
}

int read_memory_prefix(core_addr address, char *buffer, int length, int *error)
{
  *error = program_access.read_bytes(address, buffer, length);
  if (*error == 0)
    return length;
  // The block read failed, which does not tell how much was readable, so the bytes are fetched
  // singly up to the first failure. If the first 3 of 8 are readable, the answer is 3 and the
  // error is that of the fourth byte. Should all of them succeed this time, the error ends as 0.
  int read = 0;
  for (; read < length; read++) {
    *error = program_access.read_bytes(address + static_cast<core_addr>(read), buffer + read, 1);
    if (*error != 0)
      break;
  }
  return read;
}

int print_string_from_memory(core_addr address, int length, int width, ui_file *stream)
{
  unsigned limit = print_elements_limit;
  // A given length can only lower the print limit. A length of 0 reads nothing and prints an empty
  // string.
  if (length != -1 && static_cast<unsigned>(length) < limit)
    limit = static_cast<unsigned>(length);
  std::vector<char> buffer;
  int error = 0;
  unsigned characters = 0;
  bool force_ellipsis = false;
  if (length > 0) {
    buffer.resize(static_cast<std::size_t>(limit) * width);
    int read = read_memory_prefix(address, buffer.data(), static_cast<int>(buffer.size()), &error);
    // The division drops a character of which only some bytes were read. NULs do not end a string
    // of given length.
    characters = static_cast<unsigned>(read / width);
    // The ellipsis marks both a failed read and a cut by the limit: length 300 with a limit of 200
    // shows 200 characters and the dots.
    if (error != 0 || characters < static_cast<unsigned>(length))
      force_ellipsis = true;
  } else if (length == -1) {
    // The length is unknown, so small chunks are read to avoid going far beyond the terminator.
    const unsigned chunk = limit < 8 ? limit : 8;
    bool found_nul = false;
    while (characters < limit && !found_nul) {
      check_quit();
      unsigned want = std::min(chunk, limit - characters);
      buffer.resize(static_cast<std::size_t>(characters + want) * width);
      // Computed after the resize, which may move the buffer.
      char *at = buffer.data() + static_cast<std::size_t>(characters) * width;
      int read = read_memory_prefix(address + static_cast<core_addr>(characters) * width, at,
                                    static_cast<int>(want) * width, &error);
      unsigned whole = static_cast<unsigned>(read / width);
      for (unsigned k = 0; k < whole; k++) {
        // Counted before the NUL test, so the terminator is included in what the printer receives
        // and in the result: "ab" gives 3.
        characters++;
        if (target_bytes_to_unsigned(at + static_cast<std::size_t>(k) * width, width) == 0) {
          found_nul = true;
          // The read may have failed further on in the chunk, but the string ended before that, so
          // the failure is not reported.
          error = 0;
          break;
        }
      }
      if (error != 0)
        break;
    }
    // The limit ran out before a NUL. One more character is examined, so a string that exactly
    // fills the limit gets no dots; if that read fails, the string is printed without them.
    if (!found_nul && error == 0) {
      std::vector<char> next(static_cast<std::size_t>(width));
      if (program_access.read_bytes(address + static_cast<core_addr>(characters) * width,
                                    next.data(), width) == 0 &&
          target_bytes_to_unsigned(next.data(), width) != 0)
        force_ellipsis = true;
    }
  }
  // When not even the first character could be read, only the error message below appears, without
  // an empty pair of quotes.
  if (characters > 0 || error == 0) {
    if (print_addresses)
      fputs_paged(" ", stream);
    language_print.printstr(stream, buffer.data(), characters, width, force_ellipsis ? 1 : 0);
  }
  if (error != 0) {
    // The first character not read completely. With width 2 at 0x1000 and 5 readable bytes, 2
    // characters are whole and the address shown is 0x1004.
    core_addr failed = address + static_cast<core_addr>(characters) * width;
    if (error == EIO) {
      fputs_paged(" <Address ", stream);
      print_address_hex(failed, 1, stream);
      fputs_paged(" out of bounds>", stream);
    } else {
      fputs_paged(" <Error reading address ", stream);
      print_address_hex(failed, 1, stream);
      print_paged_to(stream, ": %s>", std::strerror(error));
    }
  }
  stream_flush(stream);
  return static_cast<int>(characters);
}

void print_address_hex(core_addr address, int use_language, ui_file *stream)
{
  int bits = wyrarch_addr_bit(current_wyrarch);
  std::uint64_t value = address;
  // Clears the bits above the address width: with 32 bits, 0xffffffff80001000 becomes 0x80001000.
  // A width of 64 is left out because shifting a 64-bit value by 64 is undefined.
  if (bits > 0 && bits < 64)
    value &= (std::uint64_t{1} << bits) - 1;
  print_integer_in_format(stream, 'x', use_language, static_cast<std::int64_t>(value));
}

void print_scalar_in_format(const void *bytes, type *t, int format, int size, ui_file *stream)
{
  const unsigned length = t->length;
  // The test for 0 is needed because strchr also finds the terminating NUL, so a format of 0 would
  // otherwise match.
  if (length > 8 && std::strchr("cdotux", format) != nullptr && format != 0) {
    std::uint64_t fits = 0;
    // An unsigned value that fits 64 bits carries on to the ordinary path; the others are printed
    // from their bytes. Of those, c, u and x end up as hex digits through print_integer_contents.
    if (!(type_unsigned(t) &&
          long_target_bytes_to_unsigned(bytes, static_cast<int>(length), &fits))) {
      const unsigned char *b = static_cast<const unsigned char *>(bytes);
      if (format == 'd')
        print_decimal_bytes(stream, b, length);
      else if (format == 'o')
        print_octal_bytes(stream, b, length);
      else if (format == 't')
        print_binary_bytes(stream, b, length);
      else
        print_integer_contents(t, bytes, stream);
      return;
    }
  }

  std::uint64_t value = 0;
  unsigned width = type_code(t) == TYPE_CODE_PTR
                       ? static_cast<unsigned>(wyrarch_addr_bit(current_wyrarch) / 8)
                       : length;
  // The format f works on the raw bytes, so no integer is made for it. For the other letters the
  // mask removes sign extension: a signed byte of -1 is ff under x, while d keeps it as -1. A
  // width of 8 needs no mask, and the shift would be undefined.
  if (format != 'f') {
    value = static_cast<std::uint64_t>(unpack_long(t, bytes));
    if (format != 'd' && width < 8)
      value &= (std::uint64_t{1} << (8 * width)) - 1;
  }

  switch (format) {
  case 'a':
    print_address_with_symbol(static_cast<core_addr>(value), stream);
    return;
  case 'c':
    // Made into a character value and sent back through the language, whose printer decides how a
    // character looks.
    print_whole_value(value_from_integer(builtin_type_true_char, static_cast<std::int64_t>(value)),
                      stream, 0, 2);
    return;
  case 'd':
    print_integer_in_format(stream, 'd', 1, static_cast<std::int64_t>(value));
    return;
  case 'u':
    print_integer_in_format(stream, 'u', 0, static_cast<std::int64_t>(value));
    return;
  case 'o':
    // Zero is written directly, since an octal prefix of 0 would turn it into 00.
    if (value == 0)
      fputs_paged("0", stream);
    else
      print_integer_in_format(stream, 'o', 1, static_cast<std::int64_t>(value));
    return;
  case 'x':
    // Size 0 has to be tested first, as strchr would match it. The four size letters are also
    // format letters of print_integer_in_format, so they are passed straight on as zero-padded
    // hex.
    if (size == 0) {
      print_integer_in_format(stream, 'x', 1, static_cast<std::int64_t>(value));
    } else if (std::strchr("bhwg", size) != nullptr) {
      print_integer_in_format(stream, size, 1, static_cast<std::int64_t>(value));
    } else {
      report_error("Undefined output size \"%c\".", size);
    }
    return;
  case 't': {
    int bits;
    switch (size) {
    case 'b': bits = 8; break;
    case 'h': bits = 16; break;
    case 'w': bits = 32; break;
    case 'g': bits = 64; break;
    case 0: bits = 64; break;
    default: report_error("Undefined output size \"%c\".", size);
    }
    // A size letter fixes the number of digits, so higher bits are dropped; without one, all 64
    // are made and the leading zeros removed. The value 5 gives 00000101 with size b and 101 with
    // none; zero would lose every digit and is written as 0.
    std::string digits;
    for (int bit = bits - 1; bit >= 0; bit--)
      digits += ((value >> bit) & 1) ? '1' : '0';
    if (size == 0) {
      std::string::size_type first_one = digits.find('1');
      digits = first_one == std::string::npos ? "0" : digits.substr(first_one);
    }
    print_affix('t', true, stream);
    fputs_paged(digits.c_str(), stream);
    print_affix('t', false, stream);
    return;
  }
  case 'f': {
    // The bytes are reinterpreted rather than converted: the first floating type of the same
    // length is used, so a 4-byte integer 0x3f800000 prints as 1 where float is IEEE single. When
    // no length matches, the value keeps its own type.
    type *float_type = t;
    for (type *candidate : {builtin_type_float, builtin_type_double, builtin_type_long_double})
      if (candidate != nullptr && candidate->length == length) {
        float_type = candidate;
        break;
      }
    print_floating_contents(bytes, float_type, stream);
    return;
  }
  case 0:
    report_internal_error("printcmd", __LINE__, "failed internal consistency check");
  default:
    report_error("Undefined output format \"%c\".", format);
  }
}
