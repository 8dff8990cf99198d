// The bytecode buffer: its growth, the constant, register and extension
// emitters byte for byte, and the errors of out-of-range operands.

#include "cli/command_fixture.h"
#include "remote/bytecode.h"

#include <cstdint>
#include <vector>

namespace {

using bytecode_buffer_test = command_fixture;
using bytes = std::vector<unsigned>;

// Runs the emitters on new buffers and compares the bytes, the capacity and the error texts with
// literal values. This helper copies just the bytes in use, not the spare capacity, and widens
// them so that they compare with a brace list and print as numbers. The last test makes its calls
// through bytecode_emitters, which has to be installed first.
bytes contents(const bytecode_buffer *buffer)
{
  return bytes(buffer->bytes, buffer->bytes + buffer->length);
}

TEST_F(bytecode_buffer_test, constants_take_the_shortest_form_that_rebuilds_them)
{
  struct row {
    std::int64_t value;
    bytes expected;
  };
  // Values from 0 up are sized as unsigned, so 255 fits const8 and 256 needs const16. Negative
  // ones are sized as signed and then sign-extended from the emitted width: -129 does not fit 8
  // bits, so it becomes const16 0xff7f and ext 16. A 64-bit constant needs no extension, as
  // INT64_MIN shows.
  const row rows[] = {
      {0, {0x22, 0x00}},
      {200, {0x22, 0xc8}},
      {255, {0x22, 0xff}},
      {256, {0x23, 0x01, 0x00}},
      {65535, {0x23, 0xff, 0xff}},
      {70000, {0x24, 0x00, 0x01, 0x11, 0x70}},
      {std::int64_t{1} << 32, {0x25, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {-1, {0x22, 0xff, 0x16, 0x08}},
      {-128, {0x22, 0x80, 0x16, 0x08}},
      {-129, {0x23, 0xff, 0x7f, 0x16, 0x10}},
      {-200, {0x23, 0xff, 0x38, 0x16, 0x10}},
      {-(std::int64_t{1} << 31), {0x24, 0x80, 0x00, 0x00, 0x00, 0x16, 0x20}},
      {-(std::int64_t{1} << 31) - 1, {0x25, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff}},
      {INT64_MIN, {0x25, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const row &r : rows) {
    owned_bytecode_buffer buffer(bytecode_buffer_new(0));
    ax_emit_integer_constant(buffer.get(), r.value);
    EXPECT_EQ(contents(buffer.get()), r.expected) << r.value;
    // The longest form writes 9 bytes into a buffer that began with room for 1, so this fails if
    // an emitter appends without reserving.
    EXPECT_LE(buffer->length, buffer->capacity);
  }
}

TEST_F(bytecode_buffer_test, the_capacity_doubles_or_grows_to_the_need_plus_ten)
{
  owned_bytecode_buffer buffer(bytecode_buffer_new(0x1234));
  EXPECT_EQ(buffer->scope, 0x1234u);
  EXPECT_EQ(buffer->length, 0);
  EXPECT_EQ(buffer->capacity, 1);
  bytecode_buffer_reserve(buffer.get(), 1);
  EXPECT_EQ(buffer->capacity, 1) << "a request that fits changes nothing";
  // Doubling 1 gives 2, still short of the 3 bytes asked for, so the capacity becomes 3 + 10 = 13.
  bytecode_buffer_reserve(buffer.get(), 3);
  EXPECT_EQ(buffer->capacity, 13) << "1 + 3 > 2: the need plus 10";

  owned_bytecode_buffer full(bytecode_buffer_new(0));
  // One byte at a time, doubling is always enough: the capacity goes 1, 2, 4, 8, and the ninth
  // opcode makes it 16.
  for (int i = 0; i < 8; i++)
    ax_emit_opcode(full.get(), bytecode_op_add);
  EXPECT_EQ(full->capacity, 8);
  ax_emit_opcode(full.get(), bytecode_op_end);
  EXPECT_EQ(full->capacity, 16);
  EXPECT_EQ(contents(full.get()), bytes({2, 2, 2, 2, 2, 2, 2, 2, 0x27}));
}

TEST_F(bytecode_buffer_test, registers_and_extensions_check_their_operands)
{
  owned_bytecode_buffer buffer(bytecode_buffer_new(0));
  ax_reg(buffer.get(), 3);
  ax_reg(buffer.get(), 0xffff);
  ax_emit_zero_extend(buffer.get(), 255);
  // Only the low 3 bytes of the value go out, high byte first and with no opcode before them:
  // 0x66, 0x77, 0x88.
  ax_emit_big_endian(buffer.get(), 0x1122334455667788ull, 3);
  EXPECT_EQ(contents(buffer.get()),
            bytes({0x26, 0x00, 0x03, 0x26, 0xff, 0xff, 0x2a, 0xff, 0x66, 0x77, 0x88}));

  const std::string reg_error = "WYR bug: ax-general (ax_reg): register number out of range";
  // Cut to two bytes, 0x10000 would name register 0, so the range must be checked on the full
  // number.
  EXPECT_EQ(error_of([&] { ax_reg(buffer.get(), 0x10000); }), reg_error);
  EXPECT_EQ(error_of([&] { ax_reg(buffer.get(), -1); }), reg_error)
      << "an unknown register must not travel as 0xffff";
  EXPECT_EQ(error_of([&] { ax_emit_sign_extend(buffer.get(), 256); }),
            "WYR bug: ax-general (generic_ext): bit count out of range");
  EXPECT_EQ(buffer->length, 11) << "a refused operand appends nothing";
}

TEST_F(bytecode_buffer_test, the_table_knows_every_operation_and_only_those)
{
  ASSERT_NE(bytecode_op_row_of(0x26), nullptr);
  EXPECT_STREQ(bytecode_op_row_of(0x26)->name, "reg");
  EXPECT_EQ(bytecode_op_row_of(0x26)->operand_bytes, 2);
  EXPECT_STREQ(bytecode_op_row_of(0x30)->name, "trace16");
  EXPECT_EQ(bytecode_op_row_of(0x1a)->data_bits, 64);
  // 0x2c and 0x2f are gaps among the known codes, 0x31 lies just past trace16, and -1 must give
  // null instead of indexing before the table.
  for (int code : {0x00, 0x2c, 0x2f, 0x31, 0xff, -1})
    EXPECT_EQ(bytecode_op_row_of(code), nullptr) << code;
}

TEST_F(bytecode_buffer_test, the_installed_emitters_are_these)
{
  install_bytecode_emitters();
  owned_bytecode_buffer buffer(bytecode_buffer_new(0));
  bytecode_emitters.emit_register(buffer.get(), 5);
  // -8 becomes const8 0xf8 followed by ext 8, the same bytes a direct call gives.
  bytecode_emitters.emit_integer_constant(buffer.get(), -8);
  bytecode_emitters.emit_opcode(buffer.get(), bytecode_op_add);
  EXPECT_EQ(contents(buffer.get()), bytes({0x26, 0x00, 0x05, 0x22, 0xf8, 0x16, 0x08, 0x02}));
}

}  // namespace
