// The bytecode buffer and its emitters.  Every append reserves its room
// first, so a buffer's bytes are always LENGTH used of CAPACITY allocated.

#include "remote/bytecode.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"

#include <cstdlib>

// Appends operations to a growable byte array and reads constants back out of it. The emitters
// come down to append_byte or ax_emit_big_endian, which advance the length after
// bytecode_buffer_reserve has made the room. Jumps take two steps: ax_emit_jump leaves a gap and
// returns its offset, and ax_label later overwrites that gap in place. Operand ranges are tested
// before anything is appended, so a refused operand leaves the program as it was. The assertion
// keeps agent_op_add on the same number as this table's add.
static_assert(agent_op_add == bytecode_op_add);

namespace {

// Indexed by opcode; a row with no name is no operation.
constexpr auto op_rows = [] {
  // The braces zero the table, which leaves a null name in each gap between opcodes. The array
  // ends at 0x30; a higher code in the list would fail to compile, since the table is built as a
  // constant.
  struct rows {
    bytecode_op_row at[0x31];
  } table{};
#define WYR_BYTECODE_OP(code, name, operands, bits, consumed, produced) \
  table.at[code] = {#name, operands, bits, consumed, produced};
#include "remote/bytecode_ops.def"
#undef WYR_BYTECODE_OP
  return table;
}();

void append_byte(bytecode_buffer *buffer, int byte)
{
  bytecode_buffer_reserve(buffer, 1);
  buffer->bytes[buffer->length++] = static_cast<unsigned char>(byte);
}

// OPCODE and its one-byte operand OPERAND, refused with MESSAGE outside
// 0 .. 255.
void append_opcode_and_byte(bytecode_buffer *buffer, int opcode, int operand, const char *message)
{
  if (operand < 0 || operand > 255)
    report_error("%s", message);
  // Room for both bytes is taken at once, so running out of memory cannot leave an opcode without
  // its operand.
  bytecode_buffer_reserve(buffer, 2);
  append_byte(buffer, opcode);
  append_byte(buffer, operand);
}

}  // namespace

// The row belongs to the constant table, so the caller must not free it.
const bytecode_op_row *bytecode_op_row_of(int opcode)
{
  if (opcode < 0 || opcode >= static_cast<int>(std::size(op_rows.at)))
    return nullptr;
  const bytecode_op_row &row = op_rows.at[opcode];
  return row.name != nullptr ? &row : nullptr;
}

bytecode_buffer *bytecode_buffer_new(core_addr scope)
{
  auto *buffer = static_cast<bytecode_buffer *>(alloc_or_die(sizeof(bytecode_buffer)));
  buffer->bytes = static_cast<unsigned char *>(alloc_or_die(1));
  buffer->length = 0;
  buffer->capacity = 1;
  buffer->scope = scope;
  return buffer;
}

void bytecode_buffer_free(bytecode_buffer *buffer)
{
  if (buffer == nullptr)
    return;
  std::free(buffer->bytes);
  std::free(buffer);
}

cleanup_entry *bytecode_buffer_free_on_cleanup(bytecode_buffer *buffer)
{
  return push_cleanup([](void *arg) { bytecode_buffer_free(static_cast<bytecode_buffer *>(arg)); },
                      buffer);
}

void bytecode_buffer_reserve(bytecode_buffer *buffer, int n)
{
  // In 64 bits, so that no request wraps the 32-bit sizes.
  std::int64_t needed = static_cast<std::int64_t>(buffer->length) + n;
  if (needed <= buffer->capacity)
    return;
  // From an empty buffer of capacity 1, a request for 2 bytes doubles to 2, while a request for 9
  // exceeds the doubled size and gives 19.
  std::int64_t capacity = static_cast<std::int64_t>(buffer->capacity) * 2;
  if (capacity < needed)
    capacity = needed + 10;
  // This must come before the capacity is narrowed to 32 bits below.
  if (capacity > INT32_MAX)
    report_memory_exhausted(-1);
  // The block may move, so a pointer into the bytes does not outlive an append; positions are kept
  // as offsets instead, as ax_emit_jump does.
  buffer->bytes = static_cast<unsigned char *>(
      realloc_or_die(buffer->bytes, static_cast<std::size_t>(capacity)));
  buffer->capacity = static_cast<std::int32_t>(capacity);
}

void ax_emit_opcode(bytecode_buffer *buffer, int opcode)
{
  append_byte(buffer, opcode);
}

void ax_emit_big_endian(bytecode_buffer *buffer, std::uint64_t value, int n)
{
  wyr_assert(n >= 0 && n <= 8);
  bytecode_buffer_reserve(buffer, n);
  // For 0x1234 and N 2 the shifts are 8 and then 0, which append 0x12 and 0x34.
  for (int i = n - 1; i >= 0; i--)
    buffer->bytes[buffer->length++] = static_cast<unsigned char>(value >> (8 * i));
}

void generic_ext(bytecode_buffer *buffer, int opcode, int bits)
{
  append_opcode_and_byte(buffer, opcode, bits,
                         "WYR bug: ax-general (generic_ext): bit count out of range");
}

void ax_emit_sign_extend(bytecode_buffer *buffer, int bits)
{
  generic_ext(buffer, bytecode_op_ext, bits);
}

void ax_emit_zero_extend(bytecode_buffer *buffer, int bits)
{
  generic_ext(buffer, bytecode_op_zero_ext, bits);
}

void ax_emit_integer_constant(bytecode_buffer *buffer, std::int64_t value)
{
  static constexpr bytecode_op ops[] = {bytecode_op_const8, bytecode_op_const16,
                                        bytecode_op_const32};
  int bits = 64;
  int op = bytecode_op_const64;
  for (int i = 0; i < 3; i++) {
    int n = 8 << i;
    // A value that is not negative may use all N bits, as the constant is rebuilt with zeros above
    // it; a negative one needs the top bit as its sign. So 200 fits const8 with no ext, -100
    // becomes const8 0x9c and ext 8, and -200, below -128, becomes const16 0xff38 and ext 16.
    bool fits = value >= 0 ? value < (std::int64_t{1} << n) : value >= -(std::int64_t{1} << (n - 1));
    if (fits) {
      bits = n;
      op = ops[i];
      break;
    }
  }
  ax_emit_opcode(buffer, op);
  ax_emit_big_endian(buffer, static_cast<std::uint64_t>(value), bits / 8);
  if (value < 0 && bits < 64)
    ax_emit_sign_extend(buffer, bits);
}

void ax_reg(bytecode_buffer *buffer, int regnum)
{
  // A negative number (a register the architecture does not know) would
  // otherwise travel as 0xffff.
  if (regnum < 0 || regnum > 0xffff)
    report_error("WYR bug: ax-general (ax_reg): register number out of range");
  ax_emit_opcode(buffer, bytecode_op_reg);
  ax_emit_big_endian(buffer, static_cast<std::uint64_t>(regnum), 2);
}

void ax_trace_quick(bytecode_buffer *buffer, int size)
{
  append_opcode_and_byte(buffer, bytecode_op_trace_quick, size,
                         "WYR bug: ax-general (ax_trace_quick): size out of range for trace_quick");
}

int ax_emit_jump(bytecode_buffer *buffer, int opcode)
{
  bytecode_buffer_reserve(buffer, 3);
  append_byte(buffer, opcode);
  int patch = buffer->length;
  // ax_label accepts targets up to 0xfffe only, so 0xffff can't be mistaken for a filled-in
  // target.
  append_byte(buffer, 0xff);
  append_byte(buffer, 0xff);
  return patch;
}

void ax_label(bytecode_buffer *buffer, int patch, int target)
{
  if (target < 0 || target > 0xfffe)
    report_error("WYR bug: ax-general (ax_label): label target out of range");
  // PATCH is the offset ax_emit_jump returned, not that of the opcode. A target of 300 is stored
  // there as 0x01 and 0x2c, and the length does not change.
  wyr_assert(patch >= 0 && patch + 2 <= buffer->length);
  buffer->bytes[patch] = static_cast<unsigned char>(target >> 8);
  buffer->bytes[patch + 1] = static_cast<unsigned char>(target);
}

void ax_const_d(bytecode_buffer *, long double)
{
  report_error("WYR bug: ax-general (ax_const_d): floating point not supported yet");
}

std::uint64_t read_const(const bytecode_buffer *buffer, int offset, int n)
{
  if (n <= 0)
    return 0;
  if (offset < 0 || static_cast<std::int64_t>(offset) + n > buffer->length)
    report_error("WYR bug: ax-general (read_const): incomplete constant");
  std::uint64_t value = 0;
  // The result is not sign-extended: a single byte 0xff reads as 255.
  for (int i = 0; i < n; i++)
    value = (value << 8) | buffer->bytes[offset + i];
  return value;
}

void install_bytecode_emitters()
{
  // The whole structure is assigned, so a member not named here falls back to its default.
  bytecode_emitters = {
      .emit_opcode = ax_emit_opcode,
      .emit_integer_constant = ax_emit_integer_constant,
      .emit_register = ax_reg,
  };
}
