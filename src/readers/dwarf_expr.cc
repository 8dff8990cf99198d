// The DWARF expression machine.  Every operand is read through an
// end-checked reader, every jump is checked against the expression's
// bounds, and an evaluation runs a bounded number of operations, so a
// damaged expression ends in an error and never in a read past its block
// or a loop.

#include "readers/dwarf_expr.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "support/scope_guard.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/target_integers.h"
#include "values/value_arithmetic.h"
#include "values/value_object.h"

#include <cstdint>

namespace {

// The table of names, indexed by operation byte.
constexpr auto op_names = [] {
  // Filled at compile time from the list of operations; a byte without an entry there keeps the
  // null pointer the table starts with, which dwarf_op_name passes on.
  struct names {
    const char *at[256];
  } table{};
#define WYR_DWARF_OP(name, code) table.at[code] = "DW_OP_" #name;
#include "readers/dwarf_ops.def"
#undef WYR_DWARF_OP
  return table;
}();

// Allowing just 2, 4 and 8 is what lets address_sized_type treat its default case as 8 and lets
// the 8-byte buffers below hold a whole address.
int address_size()
{
  int size = wyrarch_addr_bit(current_wyrarch) / 8;
  if (size != 2 && size != 4 && size != 8)
    report_internal_error(__FILE__, __LINE__, "Unsupported address size.");
  return size;
}

[[noreturn]] void corrupted(int op)
{
  report_error("%s: Corrupted DWARF expression.", dwarf_op_name(op));
}

// N bytes of operand of OP at POSITION.
const unsigned char *fixed_operand(int op, const unsigned char *position,
                                   const unsigned char *end, int n)
{
  // Comparing the bytes left with N avoids forming a pointer beyond the end. Callers keep their
  // old position as the operand's address and go on from the one returned.
  if (end - position < n)
    corrupted(op);
  return position + n;
}

// The binary operations: the value arithmetic's operator, whether the
// operands are signed, whether they swap (a > b as b < a), and whether the
// answer is negated (a >= b as not a < b).
struct binary_row {
  int op;
  element_opcode opcode;
  bool is_signed;
  bool swapped;
  bool negated;
};
// For 5 and 3, with 5 pushed first, DW_OP_gt swaps to 3 < 5 and gives 1; DW_OP_le asks the same
// and negates it to 0. Comparisons, division and DW_OP_shra read their operands as signed.
constexpr binary_row binary_rows[] = {
    {DW_OP_and, BINOP_BITWISE_AND, false, false, false},
    {DW_OP_div, BINOP_DIV, true, false, false},
    {DW_OP_minus, BINOP_SUB, false, false, false},
    {DW_OP_mod, BINOP_MOD, false, false, false},
    {DW_OP_mul, BINOP_MUL, false, false, false},
    {DW_OP_or, BINOP_BITWISE_IOR, false, false, false},
    {DW_OP_plus, BINOP_ADD, false, false, false},
    {DW_OP_shl, BINOP_LSH, false, false, false},
    {DW_OP_shr, BINOP_RSH, false, false, false},
    {DW_OP_shra, BINOP_RSH, true, false, false},
    {DW_OP_xor, BINOP_BITWISE_XOR, false, false, false},
    {DW_OP_eq, BINOP_EQUAL, true, false, false},
    {DW_OP_ge, BINOP_LESS, true, false, true},
    {DW_OP_gt, BINOP_LESS, true, true, false},
    {DW_OP_le, BINOP_LESS, true, true, true},
    {DW_OP_lt, BINOP_LESS, true, false, false},
    {DW_OP_ne, BINOP_NOTEQUAL, true, false, false},
};

const binary_row *binary_row_of(int op)
{
  for (const binary_row &row : binary_rows)
    if (row.op == op)
      return &row;
  return nullptr;
}

// The integer type of the architecture's address size.
type *address_sized_type(bool is_signed)
{
  switch (address_size()) {
  case 2: return is_signed ? builtin_type_int16 : builtin_type_uint16;
  case 4: return is_signed ? builtin_type_int32 : builtin_type_uint32;
  default: return is_signed ? builtin_type_int64 : builtin_type_uint64;
  }
}

// FIRST op SECOND through the value arithmetic, as numbers of the address
// size; the values it makes are freed before the answer is pushed.
core_addr apply_binary_operation(const binary_row &row, core_addr first, core_addr second)
{
  // The guard frees the values made after the mark, the result included, so the number has to be
  // taken out of the result before the scope is left.
  value_object *mark = value_chain_mark();
  scope_guard release([mark] { free_values_to_mark(mark); });
  type *t = address_sized_type(row.is_signed);
  // A signed entry is the stack's 32 bits sign-extended.
  auto widen = [&](core_addr x) {
    // A signed 0xfffffff8 becomes -8, so dividing it by 2 gives -4, which goes back to the stack
    // as 0xfffffffc; unsigned it would be taken as 4294967288.
    return row.is_signed ? std::int64_t{static_cast<std::int32_t>(x)} : std::int64_t{x};
  };
  value_object *result =
      binary_op_on_values(value_from_integer(t, widen(first)), value_from_integer(t, widen(second)),
                          row.opcode);
  return static_cast<core_addr>(value_to_integer(result));
}

void binary_operation(dwarf_expr_machine *m, const binary_row &row)
{
  // The top of the stack is the right-hand operand: 7, then 2, then DW_OP_minus gives 5. Both are
  // fetched before either is popped, so a short stack ends in the fetch's error.
  core_addr second = dwarf_machine_fetch(m, 0);
  core_addr first = dwarf_machine_fetch(m, 1);
  dwarf_machine_pop(m);
  dwarf_machine_pop(m);
  if (row.swapped)
    std::swap(first, second);
  core_addr result = apply_binary_operation(row, first, second);
  dwarf_machine_push(m, row.negated ? !result : result);
}

// A register operation, which must end the expression: the register's
// contents, or where the frame saved it.
void register_operation(dwarf_expr_machine *m, int regnum, const unsigned char *position,
                        const unsigned char *end)
{
  // No operation may follow, because run_dwarf_expression clears the two flags set below before
  // each one.
  if (position != end)
    report_error("DWARF-2 expression error: DW_OP_reg operations must be used alone.");
  int kind = 0;
  core_addr save_address = 0;
  core_addr contents = m->access.read_register(m->access.baton, regnum, &kind, &save_address);
  m->register_number = regnum;
  // The flag tells the caller how to read the top of the stack: register_in_memory means the
  // address of the saved copy, in_register the contents themselves.
  if (kind == dwarf_register_in_memory) {
    dwarf_machine_push(m, save_address);
    m->register_in_memory = true;
  } else {
    dwarf_machine_push(m, contents);
    m->in_register = true;
  }
}

// The frame base: a register operation gives the register's contents
// (read where the frame saved it, if it did); any other expression gives
// the address it computes.
core_addr frame_base_value(dwarf_expr_machine *m)
{
  // Nesting stops at one level, so a frame base that refers to itself can't recurse.
  if (m->in_frame_base)
    report_error("DWARF-2 expression error: DW_OP_fbreg inside a frame base expression.");
  const unsigned char *start = nullptr;
  std::size_t length = 0;
  m->access.frame_base(m->access.baton, &start, &length);

  // Its own machine: the frame base sees none of this expression's stack.
  dwarf_expr_machine base;
  base.access = m->access;
  base.stack.resize(10);
  // The count goes in and comes back out, so both expressions together stay within the one step
  // limit.
  base.steps = m->steps;
  base.in_frame_base = true;
  run_dwarf_expression(&base, start, length);
  m->steps = base.steps;

  core_addr value = dwarf_machine_fetch(&base, 0);
  if (!base.register_in_memory)
    return value;
  // The value is the address of the save slot here, so the register's contents are read from
  // there.
  int size = address_size();
  unsigned char buffer[8];
  m->access.read_memory(m->access.baton, buffer, value, size);
  return target_bytes_to_address(buffer, size);
}

}  // namespace

const char *dwarf_op_name(int code)
{
  if (code < 0 || code > 255)
    return nullptr;
  return op_names.at[code];
}

std::unique_ptr<dwarf_expr_machine> new_dwarf_expr_machine()
{
  auto machine = std::make_unique<dwarf_expr_machine>();
  machine->stack.resize(10);
  return machine;
}

void free_dwarf_expr_machine(dwarf_expr_machine *machine)
{
  delete machine;
}

void dwarf_machine_push(dwarf_expr_machine *m, core_addr value)
{
  std::size_t needed = static_cast<std::size_t>(m->count) + 1;
  if (m->stack.size() < needed) {
    // stack.size() is the room and count the entries in use. A full stack of 10 grows to 20; the
    // lower bound of 1 lets the doubling work from an empty one.
    std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(m->count) * 2, 1);
    while (capacity < needed)
      capacity *= 2;
    m->stack.resize(capacity);
  }
  m->stack[static_cast<std::size_t>(m->count++)] = value;
}

void dwarf_machine_pop(dwarf_expr_machine *m)
{
  if (m->count <= 0)
    report_error("dwarf expression stack underflow");
  m->count--;
}

core_addr dwarf_machine_fetch(dwarf_expr_machine *m, int n)
{
  if (n < 0 || m->count <= n)
    report_error("Asked for position %d of stack, stack only has %d elements on it", n, m->count);
  // N counts down from the top: with 3 entries, 0 is index 2 and 2 is index 0.
  return m->stack[static_cast<std::size_t>(m->count - 1 - n)];
}

const unsigned char *read_uleb128(const unsigned char *position, const unsigned char *end,
                                  std::uint32_t *value)
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  for (;;) {
    if (position >= end)
      report_error("read_uleb128: Corrupted DWARF expression.");
    unsigned char byte = *position++;
    // Seven bits per byte, lowest first: 0x80 0x01 gives 0 + (1 << 7) = 128. Bits above 32 are
    // dropped, as a shift that wide is undefined, yet the bytes are still consumed so that the
    // returned position is right.
    if (shift < 32)
      result |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  *value = result;
  return position;
}

const unsigned char *read_sleb128(const unsigned char *position, const unsigned char *end,
                                  std::int32_t *value)
{
  std::uint32_t result = 0;
  unsigned shift = 0;
  unsigned char byte;
  do {
    if (position >= end)
      report_error("read_sleb128: Corrupted DWARF expression.");
    byte = *position++;
    if (shift < 32)
      result |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 0x40 of the last byte is the sign, spread over the bits not yet filled: the single byte
  // 0x7e has shift 7 and becomes 0xfffffffe, which is -2. After five bytes shift is 35 and no bits
  // are left to fill.
  if (shift < 32 && (byte & 0x40))
    result |= ~std::uint32_t{0} << shift;
  *value = static_cast<std::int32_t>(result);
  return position;
}

core_addr read_address(const unsigned char *position, const unsigned char *end, int *length)
{
  int size = address_size();
  if (end - position < size)
    report_error("read_address: Corrupted DWARF expression.");
  *length = size;
  return target_bytes_to_address(position, size);
}

// Leaves its answer on top of M's stack, with in_register or register_in_memory set if a register
// operation came last. The stack and the step count aren't reset, so entries pushed beforehand are
// operands for the expression and repeated runs on one machine add up towards the limit.
void run_dwarf_expression(dwarf_expr_machine *m, const unsigned char *start, std::size_t length)
{
  const unsigned char *end = start + length;
  const unsigned char *p = start;
  while (p < end) {
    if (++m->steps > dwarf_expr_step_limit)
      report_error("DWARF-2 expression error: more than %d operations; the expression loops.",
                   dwarf_expr_step_limit);
    int op = *p++;
    m->in_register = false;
    m->register_in_memory = false;

    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      dwarf_machine_push(m, static_cast<core_addr>(op - DW_OP_lit0));
      continue;
    }
    if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      register_operation(m, op - DW_OP_reg0, p, end);
      continue;
    }
    if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      std::int32_t offset;
      p = read_sleb128(p, end, &offset);
      int kind = 0;
      core_addr save_address = 0;
      // The contents are used wherever the frame keeps the register; kind and save_address are
      // filled in and ignored. With contents 0x1000 and offset -16 the entry is 0xff0.
      core_addr contents = m->access.read_register(m->access.baton, op - DW_OP_breg0, &kind, &save_address);
      dwarf_machine_push(m, contents + static_cast<core_addr>(offset));
      continue;
    }
    if (const binary_row *row = binary_row_of(op)) {
      binary_operation(m, *row);
      continue;
    }

    switch (op) {
    case DW_OP_addr: {
      int size;
      core_addr address = read_address(p, end, &size);
      p += size;
      dwarf_machine_push(m, address);
      break;
    }
    case DW_OP_const1u:
    case DW_OP_const2u:
    case DW_OP_const4u:
    case DW_OP_const8u:
    case DW_OP_const1s:
    case DW_OP_const2s:
    case DW_OP_const4s:
    case DW_OP_const8s: {
      // The operation's distance from DW_OP_const1u is the index, which relies on the codes
      // running 1u, 1s, 2u, 2s and so on: DW_OP_const2s is 3, hence 2 bytes, and odd, hence
      // signed.
      static constexpr int sizes[] = {1, 1, 2, 2, 4, 4, 8, 8};
      int n = sizes[op - DW_OP_const1u];
      const unsigned char *operand = p;
      p = fixed_operand(op, p, end, n);
      bool is_signed = (op - DW_OP_const1u) % 2 == 1;
      // The byte 0xff is pushed as 0xffffffff by DW_OP_const1s and as 0xff by DW_OP_const1u. Of an
      // 8-byte constant the stack keeps the low 32 bits.
      dwarf_machine_push(m, is_signed
                                ? static_cast<core_addr>(target_bytes_to_signed(operand, n))
                                : static_cast<core_addr>(target_bytes_to_unsigned(operand, n)));
      break;
    }
    case DW_OP_constu: {
      std::uint32_t value;
      p = read_uleb128(p, end, &value);
      dwarf_machine_push(m, value);
      break;
    }
    case DW_OP_consts: {
      std::int32_t value;
      p = read_sleb128(p, end, &value);
      dwarf_machine_push(m, static_cast<core_addr>(value));
      break;
    }
    case DW_OP_dup:
      dwarf_machine_push(m, dwarf_machine_fetch(m, 0));
      break;
    case DW_OP_drop:
      dwarf_machine_pop(m);
      break;
    case DW_OP_over:
      dwarf_machine_push(m, dwarf_machine_fetch(m, 1));
      break;
    case DW_OP_pick: {
      const unsigned char *operand = p;
      p = fixed_operand(op, p, end, 1);
      // The index byte counts from the top, so 0 acts like DW_OP_dup and 1 like DW_OP_over.
      dwarf_machine_push(m, dwarf_machine_fetch(m, *operand));
      break;
    }
    case DW_OP_rot: {
      if (m->count < 3)
        report_error("Not enough elements for DW_OP_rot. Need 3, have %d", m->count);
      // The top entry goes to third place and the two below it move up: a b c, with c on top,
      // becomes c a b. The pointer stays good because nothing is pushed while it is in use.
      core_addr *top = &m->stack[static_cast<std::size_t>(m->count - 1)];
      core_addr old_top = top[0];
      top[0] = top[-1];
      top[-1] = top[-2];
      top[-2] = old_top;
      break;
    }
    case DW_OP_deref:
    case DW_OP_deref_size: {
      int size = address_size();
      int n = size;
      if (op == DW_OP_deref_size) {
        const unsigned char *operand = p;
        p = fixed_operand(op, p, end, 1);
        n = *operand;
        // The upper bound also keeps the read within the 8-byte buffer.
        if (n == 0 || n > size)
          report_error("DWARF-2 expression error: DW_OP_deref_size of %d bytes on a target of "
                       "%d-byte addresses.",
                       n, size);
      }
      core_addr address = dwarf_machine_fetch(m, 0);
      dwarf_machine_pop(m);
      unsigned char buffer[8];
      m->access.read_memory(m->access.baton, buffer, address, n);
      // A full-size read goes through the address conversion, a sized one is zero-extended: the
      // byte 0xff is pushed as 0xff.
      dwarf_machine_push(m, op == DW_OP_deref
                                ? target_bytes_to_address(buffer, n)
                                : static_cast<core_addr>(target_bytes_to_unsigned(buffer, n)));
      break;
    }
    case DW_OP_abs:
    case DW_OP_neg:
    case DW_OP_not: {
      core_addr x = dwarf_machine_fetch(m, 0);
      dwarf_machine_pop(m);
      // Negating as 0 - x in unsigned arithmetic avoids signed overflow; 0x80000000 stays
      // 0x80000000 under both DW_OP_abs and DW_OP_neg.
      auto as_signed = static_cast<std::int32_t>(x);
      if (op == DW_OP_abs)
        x = as_signed < 0 ? 0 - x : x;
      else if (op == DW_OP_neg)
        x = 0 - x;
      else
        x = ~x;
      dwarf_machine_push(m, x);
      break;
    }
    case DW_OP_plus_uconst: {
      std::uint32_t addend;
      p = read_uleb128(p, end, &addend);
      core_addr x = dwarf_machine_fetch(m, 0);
      dwarf_machine_pop(m);
      dwarf_machine_push(m, x + addend);
      break;
    }
    case DW_OP_skip:
    case DW_OP_bra: {
      const unsigned char *operand = p;
      p = fixed_operand(op, p, end, 2);
      // The jump counts from behind the 2-byte operand: a DW_OP_skip at offset 4 leaves p at 7, so
      // -7 goes to the start. A backward jump is allowed, and the step limit ends a loop.
      auto offset = static_cast<std::int16_t>(target_bytes_to_signed(operand, 2));
      bool taken = true;
      if (op == DW_OP_bra) {
        taken = dwarf_machine_fetch(m, 0) != 0;
        // The condition is popped whether or not the jump is taken.
        dwarf_machine_pop(m);
      }
      if (taken) {
        // Landing exactly on the end ends the run.
        std::ptrdiff_t target = (p - start) + offset;
        if (target < 0 || target > static_cast<std::ptrdiff_t>(length))
          corrupted(op);
        p = start + target;
      }
      break;
    }
    case DW_OP_regx: {
      std::uint32_t regnum;
      p = read_uleb128(p, end, &regnum);
      // The mask clears the top bit, so that the register number can't turn negative as an int.
      register_operation(m, static_cast<int>(regnum & 0x7fffffff), p, end);
      break;
    }
    case DW_OP_bregx: {
      std::uint32_t regnum;
      std::int32_t offset;
      p = read_uleb128(p, end, &regnum);
      p = read_sleb128(p, end, &offset);
      int kind = 0;
      core_addr save_address = 0;
      core_addr contents = m->access.read_register(m->access.baton, static_cast<int>(regnum & 0x7fffffff),
                                            &kind, &save_address);
      dwarf_machine_push(m, contents + static_cast<core_addr>(offset));
      break;
    }
    case DW_OP_fbreg: {
      std::int32_t offset;
      p = read_sleb128(p, end, &offset);
      core_addr base = frame_base_value(m);
      dwarf_machine_push(m, base + static_cast<core_addr>(offset));
      break;
    }
    case DW_OP_nop:
      break;
    case DW_OP_ZUB_push_tls_address: {
      // The entry on the stack is an offset into thread-local storage, replaced by the address
      // that the tls_address callback gives for it.
      core_addr offset = dwarf_machine_fetch(m, 0);
      dwarf_machine_pop(m);
      dwarf_machine_push(m, m->access.tls_address(m->access.baton, offset));
      break;
    }
    default:
      report_error("Unhandled dwarf expression opcode");
    }
  }
}
