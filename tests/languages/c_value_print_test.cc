// C values printed from given bytes in the fixture program's types and in
// built-in ones: characters with their literals, booleans, enumerators,
// strings with escapes and repeats, complex values, structures, and the
// type prefix of pointers at the top level.

#include "languages/c_family_fixture.h"

#include "core/charset.h"
#include "core/pager.h"
#include "languages/c_printers.h"
#include "symtab/symbols.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/value_print.h"

#include <cstring>

namespace {

// Checks the text printed for C values that are built from raw bytes. Most tests give a type and a
// byte string to printed, which makes the value and returns either its output or the error
// message, so one string comparison covers both. Types taken from the fixture program need
// load_program to have run first. The remaining tests call the member line, string, radix and
// format printers directly. Screen size, charsets and print limits are global state, so a test
// that changes one saves it and puts it back.
class c_value_print_test : public c_family_fixture {
protected:
  // A value of type T holding BYTES.
  static value_object *value_of(type *t, const std::string &bytes)
  {
    value_object *v = new_value_of_type(t);
    // The smaller of the two sizes bounds the copy: a string longer than the type cannot run past
    // the value's contents, and a shorter one leaves the later bytes as new_value_of_type made
    // them.
    std::memcpy(value_contents_raw(v), bytes.data(), std::min<std::size_t>(bytes.size(), t->length));
    return v;
  }

  std::string printed(type *t, const std::string &bytes)
  {
    std::string out;
    std::string error = error_of([&] {
      value_object *v = value_of(t, bytes);
      out = output_of([&] { print_whole_value(v, out_stream, 0, 0); });
    });
    // error_of answers "(no error)" when the body ran to its end. Any other text is returned in
    // place of the output, so a mismatch shows the message.
    return error == "(no error)" ? out : error;
  }

  static type *type_of_global(const char *name)
  {
    owned_expression e = parse(name);
    // Reads the symbol from element 2 of the parsed expression, so the name must be a plain
    // variable; another form of expression could hold something else there.
    return e->elts[2].symbol->type;
  }

  static std::string word(std::uint32_t w)
  {
    // Lowest byte first: word(0x1234) is 34 12 00 00. The braces build exactly four characters, so
    // zero bytes are kept and words can be joined with +.
    return std::string{static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                       static_cast<char>(w >> 24)};
  }
};

// The member lines of a class: separated by ", ", moved whole to an
// indented line when one would cross the width, and under pretty printing
// each on its own line, after a heading when the class has bases.
TEST_F(c_value_print_test, member_lines_wrap_at_their_indent_or_stand_alone)
{
  struct member_case {
    int pretty;
    int nbases;
    const char *expected;
  };
  const std::vector<member_case> cases = {
      {0, 0, "m0 = 1000000, \n    m1 = 1000000, \n    m2 = 1000000"},
      {1, 0, "\n    m0 = 1000000, \n    m1 = 1000000, \n    m2 = 1000000"},
      {1, 1, "\n    members of C: \n    m0 = 1000000, \n    m1 = 1000000, \n    m2 = 1000000"},
  };
  const int saved_height = screen_height, saved_width = chars_per_line;
  for (const member_case &c : cases) {
    SCOPED_TRACE(c.expected);
    // Twenty columns hold one member but not two: "m0 = 1000000, " takes 14, and the 12 of the
    // next would end at 26.
    set_screen(-1, 20);
    std::string out = output_of([&] {
      for (int i = 0; i < 3; i++) {
        start_member_line(out_stream, i == 0, c.nbases, c.pretty, 1, "C");
        print_paged("m%d = 1000000", i);
      }
      mark_wrap_point(nullptr);
    });
    EXPECT_EQ(out, c.expected);
  }
  set_screen(saved_height, saved_width);
}

TEST_F(c_value_print_test, scalars_print_with_their_literal_or_name)
{
  EXPECT_EQ(printed(builtin_type_char, "A"), "65 'A'");
  EXPECT_EQ(printed(builtin_type_char, "\n"), "10 '\\n'");
  EXPECT_EQ(printed(builtin_type_char, std::string(1, '\0')), "0 '\\0'");
  EXPECT_EQ(printed(builtin_type_char, "'"), "39 '\\''");
  // A boolean byte other than 0 or 1 has no name, so its number is printed.
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\2')), "2");
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\1')), "true");
  EXPECT_EQ(printed(builtin_type_bool, std::string(1, '\0')), "false");
  EXPECT_EQ(printed(builtin_type_int, word(0xfffffffe)), "-2");
  EXPECT_EQ(printed(builtin_type_unsigned_int, word(0xfffffffe)), "4294967294");
  EXPECT_EQ(printed(builtin_type_float, word(0x3fc00000)), "1.5");

  load_program("cfamily_c");
  type *letters = type_of_global("letter");
  EXPECT_EQ(printed(letters, word(5)), "C");
  EXPECT_EQ(printed(letters, word(3)), "3");
}

TEST_F(c_value_print_test, characters_and_strings_print_with_c_escapes)
{
  auto string_of = [&](const std::string &bytes, int force = 0) {
    return output_of([&] {
      c_print_string(out_stream, bytes.data(), static_cast<unsigned>(bytes.size()), 1, force);
    });
  };
  // The literal is split because "\01" would be read as one octal escape. The printer meets the
  // same problem and writes all three digits, \000, before the 1.
  EXPECT_EQ(string_of(std::string("\0" "1", 2)), "\"\\0001\"");
  EXPECT_EQ(string_of("say \"hi\" it's"), "\"say \\\"hi\\\" it's\"");
  EXPECT_EQ(string_of(std::string(11, 'a') + "bc" + std::string(1, '\0')),
            "'a' <repeats 11 times>, \"bc\"");
  // Ten equal characters stay in the quoted string while the eleven above are folded, so the limit
  // lies between them. The zero byte that ended that longer string is not shown.
  EXPECT_EQ(string_of(std::string(10, 'a')), "\"aaaaaaaaaa\"");
  EXPECT_EQ(string_of(""), "\"\"");
  EXPECT_EQ(string_of("ab", 1), "\"ab\"...");
  // A byte that is no character of ASCII.
  const charset_info *host = current_host_charset();
  const charset_info *target = current_target_charset();
  select_charsets(find_charset("ascii"), find_charset("ascii"));
  EXPECT_EQ(output_of([] { c_print_char_literal(200, out_stream); }), "'\\310'");
  select_charsets(host, target);
  EXPECT_EQ(output_of([] { c_print_char_literal(0, out_stream); }), "'\\0'");
  EXPECT_EQ(output_of([] { c_print_char_literal('\\', out_stream); }), "'\\\\'");

  unsigned saved = print_elements_limit;
  print_elements_limit = 3;
  EXPECT_EQ(string_of("abcdef"), "\"abc\"...");
  print_elements_limit = saved;
}

TEST_F(c_value_print_test, arrays_structs_and_complex_values)
{
  load_program("cfamily_c");
  EXPECT_EQ(printed(type_of_global("text"), std::string("abcd\0", 5)), "\"abcd\"");
  EXPECT_EQ(printed(type_of_global("pair_value"), word(3) + word(4)), "{x = 3, y = 4}");
  EXPECT_EQ(printed(type_of_global("flags_value"), word(5) + word(6)), "{low = 5, rest = 6}");
  type *complex = create_type(TYPE_CODE_COMPLEX, 8, 0, "complex float", nullptr);
  complex->core->target_type = builtin_type_float;
  // The two words are the floats 1.0 and 2.0, real part first; the target type set above tells how
  // to read each half.
  EXPECT_EQ(printed(complex, word(0x3f800000) + word(0x40000000)), "1 + 2 * I");

  type *ints = make_array_type(nullptr, builtin_type_int, make_range_type(nullptr, builtin_type_int, 0, 29));
  std::string thirty;
  for (int i = 0; i < 30; i++)
    thirty += word(7);
  EXPECT_EQ(printed(ints, thirty), "{7 <repeats 30 times>}");
  type *three = make_array_type(nullptr, builtin_type_int, make_range_type(nullptr, builtin_type_int, 0, 2));
  EXPECT_EQ(printed(three, word(1) + word(2) + word(3)), "{1, 2, 3}");
}

TEST_F(c_value_print_test, pointers_at_the_top_level_show_their_type_unless_they_point_at_char)
{
  load_program("cfamily_c");
  EXPECT_EQ(printed(type_of_global("int_pointer"), word(0x1234)), "(int *) 0x1234");
  std::string text = printed(type_of_global("char_pointer"), word(0));
  EXPECT_EQ(text, "0x0");
  int saved = print_addresses;
  print_addresses = 0;
  // With addresses off the type prefix still prints, and its trailing space stays.
  EXPECT_EQ(printed(type_of_global("int_pointer"), word(0x1234)), "(int *) ");
  print_addresses = saved;
}

TEST_F(c_value_print_test, byte_strings_print_in_every_radix)
{
  auto bytes_in = [&](void (*printer)(ui_file *, const unsigned char *, unsigned),
                      std::initializer_list<unsigned char> bytes) {
    std::vector<unsigned char> v(bytes);
    return output_of([&] { printer(out_stream, v.data(), static_cast<unsigned>(v.size())); });
  };
  // The bytes are taken lowest first, making 0x8000, which is 100000 in octal, after a leading 0.
  // A single byte gives three digits after that 0, as in 0001.
  EXPECT_EQ(bytes_in(print_octal_bytes, {0x00, 0x80}), "0100000");
  EXPECT_EQ(bytes_in(print_octal_bytes, {0xff}), "0377");
  EXPECT_EQ(bytes_in(print_octal_bytes, {0x01}), "0001");
  EXPECT_EQ(bytes_in(print_hex_bytes, {0x34, 0x12}), "0x1234");
  EXPECT_EQ(bytes_in(print_binary_bytes, {0x05}), "00000101");
  EXPECT_EQ(bytes_in(print_decimal_bytes, {0x00, 0x01}), "256");
  EXPECT_EQ(bytes_in(print_decimal_bytes, {0x00}), "0");
  // Sixteen bytes of 0xff are 2 to the 128th minus 1, far beyond a 64-bit integer.
  EXPECT_EQ(bytes_in(print_decimal_bytes, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
            "340282366920938463463374607431768211455");
}

TEST_F(c_value_print_test, scalars_print_in_a_format)
{
  auto in_format = [&](type *t, const std::string &bytes, int format, int size = 0) {
    std::string out;
    std::string error = error_of([&] {
      out = output_of([&] { print_scalar_in_format(bytes.data(), t, format, size, out_stream); });
    });
    return error == "(no error)" ? out : error;
  };
  EXPECT_EQ(in_format(builtin_type_int, word(0xffffffff), 'x'), "0xffffffff");
  EXPECT_EQ(in_format(builtin_type_int, word(0xffffffff), 'd'), "-1");
  EXPECT_EQ(in_format(builtin_type_int, word(8), 'o'), "010");
  EXPECT_EQ(in_format(builtin_type_int, word(0), 'o'), "0");
  EXPECT_EQ(in_format(builtin_type_int, word(5), 't'), "101");
  // Size b cuts the int to one byte and pads it to eight binary digits; without a size, the line
  // above prints just 101.
  EXPECT_EQ(in_format(builtin_type_int, word(5), 't', 'b'), "00000101");
  EXPECT_EQ(in_format(builtin_type_int, word(5), 'x', 'w'), "0x00000005");
  EXPECT_EQ(in_format(builtin_type_int, word(65), 'c'), "65 'A'");
  EXPECT_EQ(in_format(builtin_type_int, word(0x3fc00000), 'f'), "1.5");
  EXPECT_EQ(in_format(builtin_type_int, word(1), 'q'), "Undefined output format \"q\".");
  EXPECT_EQ(in_format(builtin_type_int, word(1), 'x', 'q'), "Undefined output size \"q\".");
}

}  // namespace
