// Integers in the target's byte order, bit-fields in target bytes, and the
// conversion of values' bytes to host integers, doubles and addresses.

#include "values/value_fixture.h"

#include "objfile-lib/kaz_arch.h"
#include "values/float_conversion.h"

#include <cmath>
#include <limits>

namespace {

// Makes a vector of BYTE_ORDER current for the scope.
class scoped_byte_order {
public:
  // Builds a vector for the i386 record with the given byte order and installs it as
  // current_wyrarch until the scope ends. Passing 0 selects big-endian: the tests below then read
  // {0x01, 0x02} as 0x0102.
  explicit scoped_byte_order(int byte_order)
  {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
    info.byte_order = byte_order;
    vector = new_wyrarch(&info, nullptr);
    saved = current_wyrarch;
    current_wyrarch = vector;
  }
  ~scoped_byte_order()
  {
    // The old vector goes back before the temporary one is freed, so current_wyrarch is not left
    // pointing at freed memory.
    current_wyrarch = saved;
    wyrarch_free(vector);
  }
  // A copy would free the same vector a second time in its destructor.
  scoped_byte_order(const scoped_byte_order &) = delete;
  scoped_byte_order &operator=(const scoped_byte_order &) = delete;

private:
  wyrarch *vector;
  wyrarch *saved;
};

class value_unpack_test : public value_fixture {};

TEST_F(value_unpack_test, integers_read_and_store_in_either_byte_order)
{
  const unsigned char ff[] = {0xff};
  EXPECT_EQ(target_bytes_to_signed(ff, 1), -1);
  EXPECT_EQ(target_bytes_to_unsigned(ff, 1), 255u);
  // A length of zero yields 0 even though the byte behind the pointer is 0xff.
  EXPECT_EQ(target_bytes_to_signed(ff, 0), 0);
  const unsigned char pair[] = {0x01, 0x02};
  // Without a scoped_byte_order the low byte comes first: 0x01 + 0x02 * 256 = 0x0201.
  EXPECT_EQ(target_bytes_to_unsigned(pair, 2), 0x0201u);
  unsigned char stored[2];
  signed_to_target_bytes(stored, 2, -2);
  EXPECT_EQ(stored[0], 0xfe);
  EXPECT_EQ(stored[1], 0xff);
  const unsigned char nine[9] = {};
  EXPECT_EQ(error_of([&] { target_bytes_to_unsigned(nine, 9); }),
            "That operation is not available on integers of more than 8 bytes.");
  EXPECT_EQ(error_of([&] { target_bytes_to_signed(nine, 9); }),
            "That operation is not available on integers of more than 8 bytes.");

  // Wider than 8 bytes: the extra bytes carry the sign or zero.
  unsigned char wide[10];
  // -3 is 0xfd in the lowest byte, and bytes 8 and 9, past the 64-bit value, are filled with 0xff
  // to keep it negative.
  signed_to_target_bytes(wide, 10, -3);
  EXPECT_EQ(wide[0], 0xfd);
  EXPECT_EQ(wide[9], 0xff);
  // Bit 63 is set here, so byte 8 tells the unsigned store from the signed one: it must be 0x00,
  // not a copied sign.
  unsigned_to_target_bytes(wide, 10, 0x8000000000000000u);
  EXPECT_EQ(wide[7], 0x80);
  EXPECT_EQ(wide[8], 0x00);

  // Big-endian holds from here to the end of the test, so every little-endian check has to come
  // before it.
  scoped_byte_order big(0);
  EXPECT_EQ(target_bytes_to_unsigned(pair, 2), 0x0102u);
  signed_to_target_bytes(stored, 2, -2);
  EXPECT_EQ(stored[0], 0xff);
  EXPECT_EQ(stored[1], 0xfe);
  // The sign comes from the first byte in this order: 0x800001 - 0x1000000 = -0x7fffff.
  const unsigned char negative[] = {0x80, 0x00, 0x01};
  EXPECT_EQ(target_bytes_to_signed(negative, 3), -0x7fffff);
}

TEST_F(value_unpack_test, long_integers_fit_when_their_high_bytes_are_zero)
{
  unsigned char bytes[16] = {};
  bytes[0] = 0x11;
  bytes[7] = 0x88;
  std::uint64_t value = 0;
  EXPECT_EQ(long_target_bytes_to_unsigned(bytes, 16, &value), 1);
  EXPECT_EQ(value, 0x8800000000000011u);
  // A nonzero byte above the low eight makes the number too large for 64 bits, which the 0 result
  // reports. The 4-byte call after it succeeds because it looks at bytes 0 to 3 only.
  bytes[15] = 1;
  EXPECT_EQ(long_target_bytes_to_unsigned(bytes, 16, &value), 0);
  EXPECT_EQ(long_target_bytes_to_unsigned(bytes, 4, &value), 1);
  EXPECT_EQ(value, 0x11u);
}

TEST_F(value_unpack_test, bit_fields_store_only_their_bits)
{
  struct case_row {
    std::int64_t value;
    int bitpos;
    int bitsize;
    std::uint32_t before;
    std::uint32_t after;
    bool warns;
  };
  // Each row puts the low bitsize bits of value at bitpos and keeps the rest of before. In the
  // third row the field covers 0xf8, so 0xffffffff becomes 0xffffff07, and 5 << 3 = 0x28 makes it
  // 0xffffff2f. In the last row -5 ends in the bits 011, which land as 0x30 beside the old 0x0f.
  const case_row rows[] = {
      {-1, 0, 3, 0, 7, false},                        // a negative that fits
      {9, 0, 3, 0, 1, true},                          // too wide: truncated
      {5, 3, 5, 0xffffffff, 0xffffff2f, false},       // the neighbours stay
      {-2, 30, 2, 0, 0x80000000, false},              // the top two bits
      {0x7fffffff, 0, 32, 0, 0x7fffffff, false},      // a whole word
      {-4, 4, 3, 0x0000000f, 0x0000004f, false},      // -4 fits in 3 bits
      {-5, 4, 3, 0x0000000f, 0x0000003f, true},       // -5 does not
  };
  for (const case_row &row : rows) {
    unsigned char bytes[4];
    unsigned_to_target_bytes(bytes, 4, row.before);
    // Captured error text accumulates over the rows, so its length is noted first and only the
    // text this row adds is searched for the warning.
    const std::size_t before = captured_err().size();
    store_bitfield_bytes(bytes, row.value, row.bitpos, row.bitsize);
    EXPECT_EQ(target_bytes_to_unsigned(bytes, 4), row.after) << row.value << " " << row.bitpos;
    const std::string warning = "warning: Value does not fit in " + std::to_string(row.bitsize) +
                                " bits.\n";
    const std::string printed = captured_err().substr(before);
    EXPECT_EQ(printed.find(warning) != std::string::npos, row.warns) << row.value << printed;
  }
  // Only the bytes holding the field are touched.
  unsigned char guarded[3] = {0xaa, 0x00, 0xaa};
  // Six one bits shifted up by one give 0x7e; the 0xaa on either side would show a store that
  // works on a whole word.
  store_bitfield_bytes(guarded + 1, 0x3f, 1, 6);
  EXPECT_EQ(guarded[0], 0xaa);
  EXPECT_EQ(guarded[1], 0x7e);
  EXPECT_EQ(guarded[2], 0xaa);

  scoped_byte_order big(0);
  unsigned char be[2] = {0, 0};
  // In big-endian order bit position 0 is the most significant bit of the first byte, so 101
  // followed by five zeros is 0xa0.
  store_bitfield_bytes(be, 5, 0, 3);  // the high end of the bytes
  EXPECT_EQ(be[0], 0xa0);
  EXPECT_EQ(be[1], 0x00);
}

TEST_F(value_unpack_test, bit_fields_read_with_the_sign_of_their_type)
{
  type *signed_int = builtin_type_int;
  type *unsigned_int = builtin_type_unsigned_int;
  // The first two members share bits 30 to 34, which cross a 4-byte boundary, and differ only in
  // signedness.
  type *t = struct_of(8, {{30, 5, signed_int, "s"}, {30, 5, unsigned_int, "u"},
                         {3, 5, unsigned_int, "m"}});
  unsigned char bytes[8];
  unsigned_to_target_bytes(bytes, 8, 0x00000007c0000088u);  // bits 30-34 all set
  EXPECT_EQ(bitfield_from_bytes(t, bytes, 0), -1);
  EXPECT_EQ(bitfield_from_bytes(t, bytes, 1), 31);
  // Bits 3 to 7 of 0x88 are 10001, which is 17; the field's top bit is set but the unsigned type
  // keeps it positive.
  EXPECT_EQ(bitfield_from_bytes(t, bytes, 2), 17);
}

TEST_F(value_unpack_test, unpack_long_by_type_code)
{
  unsigned char bytes[8];
  // Only the first four bytes are filled, which is enough for the 4-byte types read below. The
  // same pattern, 0xfffffffb, is -5 when signed and 4294967291 when unsigned or a pointer.
  signed_to_target_bytes(bytes, 4, -5);
  EXPECT_EQ(unpack_long(builtin_type_int, bytes), -5);
  EXPECT_EQ(unpack_long(builtin_type_unsigned_int, bytes), 0xfffffffb);
  EXPECT_EQ(unpack_long(pointer_type_to(builtin_type_int), bytes), 0xfffffffb);
  EXPECT_EQ(pointer_bytes_to_address(pointer_type_to(builtin_type_char), bytes), 0xfffffffbu);

  type *typedef_int = create_type(TYPE_CODE_TYPEDEF, 4, 0, "myint", nullptr);
  // The typedef has to be followed to its target type for the sign to be known.
  typedef_int->core->target_type = builtin_type_int;
  EXPECT_EQ(unpack_long(typedef_int, bytes), -5);

  EXPECT_EQ(error_of([&] { unpack_long(builtin_type_void, bytes); }),
            "Value can't be converted to integer.");
  type *member = member_type_of(builtin_type_int, builtin_type_int);
  EXPECT_EQ(error_of([&] { unpack_long(member, bytes); }),
            "not implemented: member types in unpack_long");

  EXPECT_DOUBLE_EQ(static_cast<double>(bytes_to_double(builtin_type_unsigned_int, bytes)),
                   4294967291.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(bytes_to_double(builtin_type_int, bytes)), -5.0);
}

TEST_F(value_unpack_test, floating_values_truncate_toward_zero_within_64_bits)
{
  struct case_row {
    double value;
    std::int64_t expected;
  };
  // NaN gives 0 and values beyond the 64-bit range stop at its nearest end; a plain C++ cast of
  // these would be undefined.
  const case_row rows[] = {
      {2.9, 2},
      {-2.9, -2},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e30, std::numeric_limits<std::int64_t>::max()},
      {-1e30, std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
  };
  for (const case_row &row : rows) {
    unsigned char bytes[8];
    store_typed_floating(bytes, builtin_type_double, row.value);
    EXPECT_EQ(unpack_long(builtin_type_double, bytes), row.expected) << row.value;
  }
}

TEST_F(value_unpack_test, values_from_host_numbers_follow_their_type)
{
  // Only the low byte of 0x141 fits in a char, leaving 0x41.
  EXPECT_EQ(as_integer(value_from_integer(builtin_type_char, 0x141)), 0x41);
  value_object *p = value_from_integer(pointer_type_to(builtin_type_int), 0x8048000);
  EXPECT_EQ(value_to_address(p), 0x8048000u);
  EXPECT_EQ(error_of([] { value_from_integer(builtin_type_double, 1); }),
            "Unexpected type (8) encountered for integer constant.");
  EXPECT_EQ(error_of([] { value_from_double(builtin_type_int, 1.5); }),
            "Unexpected type encountered for floating constant.");
  // 0.5 is exact in a float, so the round trip through the narrower type loses nothing.
  EXPECT_DOUBLE_EQ(static_cast<double>(value_to_double(value_from_double(builtin_type_float, 0.5))),
                   0.5);

  value_object *text = string_value_from_text("hi");
  EXPECT_EQ(type_code(text->type), TYPE_CODE_ARRAY);
  // The array holds just the two characters, with no terminating null counted.
  EXPECT_EQ(value_type_length(text), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(value_contents(text)), 2), "hi");

  // A function value's address is where it lives; nothing is read.
  value_object *function = new_value_of_type(function_type_returning(builtin_type_int));
  function->lval_kind = lv_memory;
  function->location = 0x1234;
  // The value is marked as not yet fetched, and the flag still being set after the call is the
  // evidence that its contents were not read.
  function->lazy = 1;
  EXPECT_EQ(value_to_address(function), 0x1234u);
  EXPECT_TRUE(function->lazy);
}

}  // namespace
