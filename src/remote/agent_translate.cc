// The translator from expression cells to agent bytecode.  It walks the
// prefix cells operator by operator and keeps, for each subexpression, an
// agent_value saying whether its value, its address or nothing (a register)
// is on the agent stack.  Every stack element is 64 bits wide, so values
// narrower than that are kept extended by their type, and every operation
// that may carry bits above a type's width is followed by an extension.

#include "remote/agent_expressions.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "exec/regcache.h"
#include "symtab/minsyms.h"
#include "symtab/symbols.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"

#include <string>

namespace {

// 1 while a trace-mode program is built: memory reads are recorded.
int trace_collection_mode = 0;

[[noreturn]] void translator_internal_error(int line, const char *message)
{
  // The text goes through "%s", so a percent sign inside the message is not taken as a format
  // directive.
  report_internal_error("ax-wyr", line, "%s", message);
}

// Bounds check used when an operator's operand cells are read. With nelts of 4 the indices 0 to 3
// pass, so an expression cut off in the middle of an operator ends in an error instead of a read
// past the cells.
const expression_cell &cell_at(const parsed_expression *e, int i)
{
  if (i < 0 || i >= e->nelts)
    report_error("Invalid expression: it ends too early.");
  return e->elts[i];
}

// Types taken from symbols, fields and pointer targets pass through here before they are stored in
// an agent_value, because the later type_code tests need the underlying type and not a typedef.
type *stripped(type *t)
{
  return resolve_typedef(t);
}

int length_bits(const type *t)
{
  return static_cast<int>(t->length) * 8;
}

// Building blocks.

void gen_discard_traced(bytecode_buffer *ax, const agent_value *value)
{
  // In trace mode an lvalue still has to be recorded before it is dropped. For a 12-byte structure
  // the address is already on the stack, so the code pushes 12 and emits trace, which consumes
  // both and leaves nothing to pop.
  if (trace_collection_mode) {
    switch (value->kind) {
    case agent_lvalue_memory:
      ax_emit_integer_constant(ax, value->type->length);
      ax_emit_opcode(ax, bytecode_op_trace);
      return;
    case agent_lvalue_register:
      // The register is read so that the analysis records it.
      ax_reg(ax, value->regnum);
      ax_emit_opcode(ax, bytecode_op_pop);
      return;
    case agent_rvalue:
      break;
    }
  }
  ax_emit_opcode(ax, bytecode_op_pop);
}

// Meant for use right after a ref opcode, which leaves zeros above the bits it read. Only signed
// types need more work: the byte 0xff stays 255 for an unsigned type and becomes -1 for a signed
// one.
void gen_widen_signed(bytecode_buffer *ax, const type *t)
{
  if (!type_unsigned(t))
    ax_emit_sign_extend(ax, length_bits(t));
}

// For elements whose upper bits are not known, as after arithmetic or a register read. In a 32-bit
// unsigned type, 0xffffffff + 1 is 0x100000000 on the 64-bit stack, and the extension brings it
// back to 0.
void gen_widen(bytecode_buffer *ax, const type *t)
{
  if (type_unsigned(t))
    ax_emit_zero_extend(ax, length_bits(t));
  else
    ax_emit_sign_extend(ax, length_bits(t));
}

// Expects the object's address on top of the stack and replaces it with the value, extended to 64
// bits by the type's signedness.
void gen_fetch(bytecode_buffer *ax, type *t)
{
  switch (type_code(t)) {
  case TYPE_CODE_PTR:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
    break;
  default:
    // Reached by typed input (a float, a structure in arithmetic).
    report_error("gen_fetch: bad type code");
  }
  // This must come before the ref opcode: the quick trace leaves the address on the stack, while
  // ref consumes it.
  if (trace_collection_mode)
    ax_trace_quick(ax, static_cast<int>(t->length));
  switch (t->length) {
  case 1:
    ax_emit_opcode(ax, bytecode_op_ref8);
    break;
  case 2:
    ax_emit_opcode(ax, bytecode_op_ref16);
    break;
  case 4:
    ax_emit_opcode(ax, bytecode_op_ref32);
    break;
  case 8:
    ax_emit_opcode(ax, bytecode_op_ref64);
    break;
  default:
    translator_internal_error(__LINE__, "gen_fetch: strange size");
  }
  gen_widen_signed(ax, t);
}

// A positive distance shifts left, a negative one right, and zero emits nothing. The right shift
// is the unsigned one so that zeros come in at the top, and bitfield fragments can be or-ed
// together without stray sign bits.
void gen_shift_by(bytecode_buffer *ax, std::int64_t distance)
{
  if (distance > 0) {
    ax_emit_integer_constant(ax, distance);
    ax_emit_opcode(ax, bytecode_op_lsh);
  } else if (distance < 0) {
    ax_emit_integer_constant(ax, -distance);
    ax_emit_opcode(ax, bytecode_op_rsh_unsigned);
  }
}

// Adds to the top of the stack. A negative number is emitted as the subtraction of its magnitude,
// so -8 becomes the constant 8 and sub; zero emits no code.
void gen_add_constant(bytecode_buffer *ax, std::int64_t n)
{
  if (n > 0) {
    ax_emit_integer_constant(ax, n);
    ax_emit_opcode(ax, bytecode_op_add);
  } else if (n < 0) {
    ax_emit_integer_constant(ax, -n);
    ax_emit_opcode(ax, bytecode_op_sub);
  }
}

void gen_add_symbol_value(bytecode_buffer *ax, const symbol *sym)
{
  gen_add_constant(ax, sym->value.ivalue);
}

// Arguments and locals are both found from the virtual frame pointer.
void gen_frame_base(bytecode_buffer *ax)
{
  // The buffer's scope pc decides which register and offset serve as the frame pointer, so a
  // program that touches arguments or locals depends on the scope the buffer was made with.
  int frame_regnum = 0;
  long long frame_offset = 0;
  wyrarch_virtual_frame_pointer(current_wyrarch, ax->scope, &frame_regnum, &frame_offset);
  ax_reg(ax, frame_regnum);
  gen_add_constant(ax, frame_offset);
}

// Turns whatever the agent_value describes into a plain value on the stack. The kind ends as
// rvalue, so a second call emits nothing.
void gen_load_value(bytecode_buffer *ax, agent_value *value)
{
  switch (value->kind) {
  case agent_lvalue_memory:
    gen_fetch(ax, value->type);
    break;
  case agent_lvalue_register:
    // Until this point a register lvalue has nothing on the stack. The register may be wider than
    // the type, so its upper bits are replaced by an extension of either sign, unlike after a
    // memory fetch.
    ax_reg(ax, value->regnum);
    gen_widen(ax, value->type);
    break;
  case agent_rvalue:
    break;
  }
  value->kind = agent_rvalue;
}

// Prepares an operand for use in an operator: functions and arrays become pointers, and scalars
// are loaded. The operand must be on top of the stack, since the load works there.
void gen_unary_decay(bytecode_buffer *ax, agent_value *value)
{
  switch (type_code(value->type)) {
  case TYPE_CODE_FUNC:
    value->type = pointer_type_to(value->type);
    value->kind = agent_rvalue;
    return;
  case TYPE_CODE_ARRAY:
    // The array's address on the stack is already the pointer.
    value->type = pointer_type_to(stripped(type_target(value->type)));
    value->kind = agent_rvalue;
    return;
  // A structure or union does not fit in a stack element, so it keeps its kind and is not loaded;
  // gen_fetch would refuse its type code.
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
    return;
  case TYPE_CODE_ENUM:
    value->type = builtin_type_int;
    break;
  default:
    break;
  }
  gen_load_value(ax, value);
}

// Orders integer types by length first and by unsignedness second. A 4-byte unsigned type outranks
// a 4-byte signed one, and an 8-byte signed type outranks both. Equal types do not outrank each
// other.
bool type_outranks(const type *a, const type *b)
{
  return a->length > b->length ||
         (a->length == b->length && type_unsigned(a) && !type_unsigned(b));
}

type *wider_type_of(type *a, type *b)
{
  return type_outranks(a, b) ? a : b;
}

// Relies on the element already being extended by its old type, so widening to a signed type needs
// no code. Widening to an unsigned type does: a one-byte -1 is 64 one bits, and a 4-byte unsigned
// target must cut that to 0xffffffff.
void gen_type_change(bytecode_buffer *ax, const type *from, const type *to)
{
  // A narrowing keeps only the target's bits, as the conversion would.
  if (to->length < from->length)
    gen_widen(ax, to);
  else if (to->length == from->length && type_unsigned(to) != type_unsigned(from))
    gen_widen(ax, to);
  else if (to->length > from->length && type_unsigned(to))
    gen_widen(ax, to);
}

// Asks gen_type_change itself by running it into a scratch buffer, so the answer cannot drift from
// the rules there. The scratch buffer is released on return.
bool type_change_emits_code(const type *from, const type *to)
{
  owned_bytecode_buffer scratch(bytecode_buffer_new(0));
  gen_type_change(scratch.get(), from, to);
  return scratch->length > 0;
}

// Brings two integers to their common type, which is int or something that outranks it: two 2-byte
// operands meet at int, and a 2-byte one beside an unsigned int becomes unsigned int. Other pairs,
// such as pointer and integer, pass unchanged and are sorted out by the operator.
void gen_balance_operands(bytecode_buffer *ax, agent_value *value1, agent_value *value2)
{
  if (type_code(value1->type) != TYPE_CODE_INT || type_code(value2->type) != TYPE_CODE_INT)
    return;
  type *target = wider_type_of(builtin_type_int, wider_type_of(value1->type, value2->type));
  gen_type_change(ax, value2->type, target);
  // The second operand is on top, so the first can be converted only by swapping it up and back.
  // The trial run avoids emitting a pair of swaps around nothing.
  if (type_change_emits_code(value1->type, target)) {
    ax_emit_opcode(ax, bytecode_op_swap);
    gen_type_change(ax, value1->type, target);
    ax_emit_opcode(ax, bytecode_op_swap);
  }
  value1->type = target;
  value2->type = target;
}

void gen_conversion(bytecode_buffer *ax, agent_value *value, type *to)
{
  gen_type_change(ax, value->type, to);
  value->type = to;
}

// An unsigned 2-byte value does not outrank int and becomes int; an unsigned int outranks int but
// not itself, so it stays unsigned int; an 8-byte integer is left alone.
void gen_promote_integer(bytecode_buffer *ax, agent_value *value)
{
  if (!type_outranks(value->type, builtin_type_int))
    gen_conversion(ax, value, builtin_type_int);
  else if (!type_outranks(value->type, builtin_type_unsigned_int))
    gen_conversion(ax, value, builtin_type_unsigned_int);
}

void gen_type_cast(bytecode_buffer *ax, agent_value *value, type *to)
{
  // The load comes first because it must use the operand's own size and signedness; after the type
  // is replaced, the wrong number of bytes could be read.
  gen_load_value(ax, value);
  to = stripped(to);
  switch (type_code(to)) {
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
  case TYPE_CODE_FUNC:
    report_error("Illegal type cast: intended type must be scalar.");
  case TYPE_CODE_PTR:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_VOID:
    break;
  case TYPE_CODE_INT:
    // A conversion to a one-byte unsigned integer type turns 300 into 44, since the low eight bits
    // are kept.
    gen_type_change(ax, value->type, to);
    break;
  default:
    report_error("Casts to requested type are not yet implemented.");
  }
  value->type = to;
}

// Multiplies or divides the top of the stack by the size of what the pointer points to. With
// 4-byte elements an index of 3 becomes 12 under mul; one-byte elements need no code.
void gen_scale_by_target(bytecode_buffer *ax, int op, const type *pointer_type)
{
  const type *element = stripped(type_target(pointer_type));
  if (element->length != 1) {
    ax_emit_integer_constant(ax, element->length);
    ax_emit_opcode(ax, op);
  }
}

bool is_pointer(const agent_value *v)
{
  return type_code(v->type) == TYPE_CODE_PTR;
}

bool is_integer(const agent_value *v)
{
  return type_code(v->type) == TYPE_CODE_INT;
}

// Expects both operands decayed and balanced, with value2 on top. For two integers either
// operand's type can serve as the result's, because balancing has made them equal.
void gen_plus(bytecode_buffer *ax, agent_value *result, agent_value *value1,
              agent_value *value2, const char *name)
{
  if (is_pointer(value1) && is_integer(value2)) {
    gen_scale_by_target(ax, bytecode_op_mul, value1->type);
    ax_emit_opcode(ax, bytecode_op_add);
    result->type = value1->type;
  } else if (is_integer(value1) && is_pointer(value2)) {
    // Scaling works on the top element, so the integer has to be brought above the pointer first.
    // Addition does not care about the order, so no second swap follows.
    ax_emit_opcode(ax, bytecode_op_swap);
    gen_scale_by_target(ax, bytecode_op_mul, value2->type);
    ax_emit_opcode(ax, bytecode_op_add);
    result->type = value2->type;
  } else if (is_integer(value1) && is_integer(value2)) {
    ax_emit_opcode(ax, bytecode_op_add);
    result->type = value1->type;
  } else {
    report_error("Illegal combination of types in %s.", name);
  }
  gen_widen(ax, result->type);
  result->kind = agent_rvalue;
}

void gen_minus(bytecode_buffer *ax, agent_value *result, agent_value *value1,
               agent_value *value2)
{
  if (is_pointer(value1) && is_integer(value2)) {
    gen_scale_by_target(ax, bytecode_op_mul, value1->type);
    ax_emit_opcode(ax, bytecode_op_sub);
    gen_widen(ax, value1->type);
    result->type = value1->type;
  } else if (is_pointer(value1) && is_pointer(value2)) {
    // The operands' element sizes are compared, not their types, because one size must serve as
    // the divisor for the whole difference.
    if (stripped(type_target(value1->type))->length != stripped(type_target(value2->type))->length)
      report_error("First argument of `-' is a pointer, but second argument is neither\n"
                   "an integer nor a pointer of the same type.");
    // The byte difference is divided by the element size: 0x1010 - 0x1000 is 16, which gives 4 for
    // 4-byte elements. The division is signed because the first pointer may be the lower one.
    ax_emit_opcode(ax, bytecode_op_sub);
    gen_scale_by_target(ax, bytecode_op_div_signed, value1->type);
    result->type = builtin_type_long;
  } else if (is_integer(value1) && is_integer(value2)) {
    ax_emit_opcode(ax, bytecode_op_sub);
    gen_widen(ax, value1->type);
    result->type = value1->type;
  } else {
    report_error("Illegal combination of types in subtraction.");
  }
  result->kind = agent_rvalue;
}

// Looks at value1's type alone to choose the opcode and the result type, so the operands must have
// been through gen_balance_operands first.
void gen_integer_operation(bytecode_buffer *ax, agent_value *result, agent_value *value1,
                           agent_value *value2, int signed_op, int unsigned_op, bool may_carry,
                           const char *name)
{
  if (!is_integer(value1) || !is_integer(value2))
    report_error("Illegal combination of types in %s.", name);
  ax_emit_opcode(ax, type_unsigned(value1->type) ? unsigned_op : signed_op);
  // Bitwise and, or and xor of two properly extended operands stay properly extended, so they skip
  // this. A product can spill over: 0x10000 * 0x10000 in a 32-bit type leaves bit 32 set, and the
  // extension makes it 0.
  if (may_carry)
    gen_widen(ax, value1->type);
  result->kind = agent_rvalue;
  result->type = value1->type;
}

void gen_not(bytecode_buffer *ax, agent_value *value)
{
  if (!is_integer(value) && !is_pointer(value))
    report_error("Illegal type of operand to `!'.");
  gen_unary_decay(ax, value);
  // The opcode yields 0 or 1, which fits an int as it stands, so no extension follows.
  ax_emit_opcode(ax, bytecode_op_log_not);
  value->type = builtin_type_int;
}

void gen_bitwise_not(bytecode_buffer *ax, agent_value *value)
{
  if (!is_integer(value))
    report_error("Illegal type of operand to `~'.");
  gen_unary_decay(ax, value);
  gen_promote_integer(ax, value);
  ax_emit_opcode(ax, bytecode_op_bit_not);
  // The complement flips all 64 bits. For an unsigned int 0 that sets the upper half too, and the
  // extension restores 0xffffffff.
  gen_widen(ax, value->type);
}

// Emits no code: the loaded pointer on the stack is the address of the object, so a change of type
// and kind is enough, and the read waits until the value is needed. The caller must have loaded
// the pointer.
void gen_deref(agent_value *value)
{
  if (!is_pointer(value))
    translator_internal_error(__LINE__, "gen_deref: expected a pointer");
  value->type = stripped(type_target(value->type));
  // A function is represented by its address, so it counts as a value and not as memory to be
  // fetched.
  value->kind = type_code(value->type) == TYPE_CODE_FUNC ? agent_rvalue : agent_lvalue_memory;
}

// Emits no code, since a memory lvalue already has its address on the stack; `&*p' therefore costs
// no more than loading p.
void gen_take_address(agent_value *value)
{
  // Functions are handled before the kind is looked at, because they are rvalues here and the
  // switch below would refuse them.
  if (type_code(value->type) == TYPE_CODE_FUNC) {
    value->type = pointer_type_to(value->type);
    return;
  }
  switch (value->kind) {
  case agent_lvalue_memory:
    value->kind = agent_rvalue;
    value->type = pointer_type_to(value->type);
    return;
  case agent_lvalue_register:
    report_error("Operand of `&' is in a register, and has no address.");
  case agent_rvalue:
    report_error("Operand of `&' is an rvalue, which has no address.");
  }
}

// Returns the index of the field and does not return when there is none. The scan stops at the
// first match, so an unnamed member raises its error only if it comes before the field wanted.
int find_field(type *t, const std::string &name)
{
  t = stripped(t);
  // Reached by typed input: members of derived classes and anonymous
  // unions are beyond the agent's reach.
  if (type_n_baseclasses(t) > 0)
    report_error("find_field: derived classes supported");
  for (int i = 0; i < type_nfields(t); i++) {
    const char *field_name = type_field_at(t, i).name;
    if (field_name == nullptr || *field_name == '\0')
      report_error("find_field: anonymous unions not supported");
    if (name == field_name)
      return i;
  }
  const char *tag = t->core->tagname != nullptr ? t->core->tagname : "";
  report_error("Couldn't find member named `%s' in struct/union `%s'", name.c_str(), tag);
}

// START and END are bit offsets from the address on the stack, END being one past the last bit.
// The field is read as byte-aligned fragments, each shifted into its final position, then or-ed
// together and extended.
void gen_bitfield_ref(bytecode_buffer *ax, agent_value *value, type *t, int start, int end)
{
  t = stripped(t);
  if (end - start > 128)
    translator_internal_error(__LINE__, "gen_bitfield_ref: bitfield too wide");
  // Rounds outwards to whole bytes: a field from bit 3 to bit 20 is covered by bits 0 to 24.
  const int bound_start = start & ~7;
  const int bound_end = (end + 7) & ~7;
  // Without a current architecture the field is read as little-endian.
  const bool big_endian = current_wyrarch != nullptr && current_wyrarch->byte_order == 0;
  int offset = bound_start;
  int fragments = 0;
  // Takes the largest fragments first. For bits 0 to 24 the sizes 64 and 32 do not fit, 16 covers
  // bytes 0 and 1, and 8 covers byte 2 and ends the range.
  for (int size : {64, 32, 16, 8}) {
    if (offset + size > bound_end)
      continue;
    const bool last = offset + size == bound_end;
    // The fetch consumes the address, so a copy is kept while more fragments follow; the swap
    // after the shift puts that copy back on top of the finished fragment.
    if (!last)
      ax_emit_opcode(ax, bytecode_op_dup);
    gen_add_constant(ax, offset / 8);
    if (trace_collection_mode)
      ax_trace_quick(ax, size / 8);
    switch (size) {
    case 8:
      ax_emit_opcode(ax, bytecode_op_ref8);
      break;
    case 16:
      ax_emit_opcode(ax, bytecode_op_ref16);
      break;
    case 32:
      ax_emit_opcode(ax, bytecode_op_ref32);
      break;
    default:
      ax_emit_opcode(ax, bytecode_op_ref64);
      break;
    }
    // For bits 3 to 20 in little-endian order the 16-bit fragment moves right by 3 and the 8-bit
    // one left by 13. In big-endian order the first moves left by 4 and the second right by 4.
    // Both leave the field's lowest bit at bit 0.
    if (big_endian)
      gen_shift_by(ax, end - (offset + size));
    else
      gen_shift_by(ax, offset - start);
    if (!last)
      ax_emit_opcode(ax, bytecode_op_swap);
    offset += size;
    fragments++;
  }
  // The fragments now lie side by side on the stack, and joining n of them takes n - 1 operations.
  for (int i = 1; i < fragments; i++)
    ax_emit_opcode(ax, bytecode_op_bit_or);
  // Clears the neighbouring fields' bits that came along with the whole bytes, and gives a signed
  // field its sign: a 3-bit signed 7 becomes -1.
  if (type_unsigned(t))
    ax_emit_zero_extend(ax, end - start);
  else
    ax_emit_sign_extend(ax, end - start);
  value->kind = agent_rvalue;
  value->type = t;
}

void gen_member_ref(bytecode_buffer *ax, agent_value *value, const std::string &field,
                    const char *operator_text, const char *operand_description)
{
  // Follows as many pointer levels as there are, loading each one, so a pointer to a pointer to a
  // structure is accepted, and `.' works on pointers as `->' does.
  while (is_pointer(value)) {
    gen_unary_decay(ax, value);
    gen_deref(value);
  }
  if (type_code(value->type) != TYPE_CODE_STRUCT && type_code(value->type) != TYPE_CODE_UNION)
    report_error("The left operand of `%s' is not a %s.", operator_text, operand_description);
  // The field is found by adding to the structure's address, so one held in a register cannot be
  // used.
  if (value->kind != agent_lvalue_memory)
    report_error("Structure does not live in memory.");
  const int i = find_field(value->type, field);
  const type_field &f = type_field_at(stripped(value->type), i);
  if (f.bitsize != 0) {
    // The bitfield comes back as an rvalue, so a later `&' on it is refused, whereas an ordinary
    // field stays an lvalue with its address on the stack.
    gen_bitfield_ref(ax, value, f.field_type, f.bitpos, f.bitpos + static_cast<int>(f.bitsize));
    return;
  }
  gen_add_constant(ax, f.bitpos / 8);
  value->kind = agent_lvalue_memory;
  value->type = stripped(f.field_type);
}

// Constant folding: the subexpression at *POS as a constant, moving *POS
// past it; false with *POS left alone when it is none.
bool fold_constant(const parsed_expression *e, int *pos, std::int64_t *value, type **t)
{
  // Works on a copy of the position, so that a leading minus that turns out not to precede a
  // constant is left for gen_expr to translate.
  int p = *pos;
  bool negate = false;
  if (cell_at(e, p).opcode == UNOP_NEG) {
    negate = true;
    p++;
  }
  switch (cell_at(e, p).opcode) {
  case OP_LONG:
    *t = cell_at(e, p + 1).type;
    *value = cell_at(e, p + 2).longconst;
    break;
  // A variable counts as a constant when its value is known without running the agent: a constant
  // symbol or a label's address. Other storage classes return false.
  case OP_VAR_VALUE: {
    symbol *sym = cell_at(e, p + 2).symbol;
    if (sym->aclass == loc_const) {
      *t = sym->type;
      *value = sym->value.ivalue;
    } else if (sym->aclass == loc_label) {
      *t = pointer_type_to(sym->type);
      *value = static_cast<std::int64_t>(sym->value.address);
    } else {
      return false;
    }
    break;
  }
  default:
    return false;
  }
  *pos = p + 4;
  // The negation is done in unsigned arithmetic because negating the smallest 64-bit integer would
  // overflow in signed arithmetic.
  if (negate)
    *value = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*value));
  return true;
}

// Pushes a symbol's value or address, or just notes its register, according to its storage class.
// Memory variables are not read here; the fetch or the trace comes later from whoever uses the
// lvalue.
void gen_var_ref(bytecode_buffer *ax, agent_value *value, symbol *sym)
{
  value->type = stripped(sym->type);
  const char *name = symbol_readable_name(sym);
  switch (sym->aclass) {
  case loc_const:
    ax_emit_integer_constant(ax, sym->value.ivalue);
    value->kind = agent_rvalue;
    return;
  case loc_static:
    ax_emit_integer_constant(ax, static_cast<std::int64_t>(sym->value.address));
    value->kind = agent_lvalue_memory;
    return;
  case loc_register:
  case loc_regparm:
    // No code is emitted yet. The register number travels in the agent_value until gen_load_value
    // or gen_discard_traced reads the register.
    value->kind = agent_lvalue_register;
    value->regnum = sym->value.ivalue;
    return;
  case loc_arg:
  case loc_local:
  case loc_local_arg:
    gen_frame_base(ax);
    gen_add_symbol_value(ax, sym);
    value->kind = agent_lvalue_memory;
    return;
  case loc_ref_arg:
    gen_frame_base(ax);
    gen_add_symbol_value(ax, sym);
    // The stack slot holds the argument's address and not the argument, so one pointer is fetched
    // to reach it. In trace mode that fetch also records the slot, which a replay needs to find
    // the object.
    gen_fetch(ax, pointer_type_to(builtin_type_void));
    value->kind = agent_lvalue_memory;
    return;
  case loc_regparm_addr:
    ax_reg(ax, sym->value.ivalue);
    value->kind = agent_lvalue_memory;
    return;
  case loc_typedef:
    report_error("Cannot compute value of typedef `%s'.", name);
  case loc_label:
    ax_emit_integer_constant(ax, static_cast<std::int64_t>(sym->value.address));
    value->kind = agent_rvalue;
    return;
  case loc_block:
    // A function's value is the start address of its block. It is an rvalue of function type, the
    // form that gen_unary_decay and gen_take_address turn into a pointer.
    ax_emit_integer_constant(ax, static_cast<std::int64_t>(sym->value.block->start));
    value->kind = agent_rvalue;
    return;
  case loc_const_bytes:
    report_error("gen_var_ref: LOC_CONST_BYTES symbols are not supported");
  case loc_basereg:
  case loc_basereg_arg:
    ax_reg(ax, sym->aux_value.basereg);
    gen_add_symbol_value(ax, sym);
    value->kind = agent_lvalue_memory;
    return;
  case loc_unresolved: {
    // The debug information gives no address for this symbol, so it is looked up by name among the
    // minimal symbols.
    minimal_symbol *m = find_minimal_symbol(sym->name, nullptr, nullptr);
    if (m == nullptr)
      report_error("Couldn't resolve symbol `%s'.", name);
    ax_emit_integer_constant(ax, static_cast<std::int64_t>(msymbol_address(m)));
    value->kind = agent_lvalue_memory;
    return;
  }
  case loc_optimized_out:
    report_error("The variable `%s' has been optimized out.", name);
  case loc_computed:
  case loc_computed_arg:
    // A computed symbol emits its own code and fills in VALUE; the symbol's declared type is used
    // if it sets none. Without such a hook the symbol ends in the error below.
    if (sym->ops != nullptr && sym->ops->emit_bytecode != nullptr) {
      sym->ops->emit_bytecode(sym, ax, value);
      value->type = stripped(value->type != nullptr ? value->type : sym->type);
      return;
    }
    break;
  default:
    break;
  }
  report_error("Cannot find value of botched symbol `%s'.", name);
}

// Translates and decays both operands of a binary operator, then brings
// them to one type.
void gen_both_operands(const parsed_expression *e, int *pos, bytecode_buffer *ax,
                       agent_value *value1, agent_value *value2)
{
  // The left operand must be decayed before the right one is generated, because loading acts on
  // the top of the stack and the right operand will cover it.
  gen_expr(e, pos, ax, value1);
  gen_unary_decay(ax, value1);
  gen_expr(e, pos, ax, value2);
  gen_unary_decay(ax, value2);
  gen_balance_operands(ax, value1, value2);
}

void gen_array_repeat(const parsed_expression *e, int *pos, bytecode_buffer *ax,
                      agent_value *value)
{
  gen_expr(e, pos, ax, value);
  if (value->kind != agent_lvalue_memory)
    report_error("Left operand of `@' must be an object in memory.");
  std::int64_t count = 0;
  type *count_type = nullptr;
  // The count becomes part of the array type, so it must be known during translation and cannot be
  // computed by the agent.
  if (!fold_constant(e, pos, &count, &count_type))
    report_error("Right operand of `@' must be a constant, in agent expressions.");
  if (type_code(stripped(count_type)) != TYPE_CODE_INT)
    report_error("Right operand of `@' must be an integer.");
  if (count <= 0)
    report_error("Right operand of `@' must be positive.");
  if (count > INT32_MAX)
    report_error("Right operand of `@' must be an integer.");
  // `x@3' gives the index range 0 to 2. The kind stays a memory lvalue, so in trace mode the whole
  // array is recorded from x's address on.
  type *range = make_range_type(nullptr, builtin_type_int, 0, static_cast<int>(count - 1));
  value->type = make_array_type(nullptr, value->type, range);
}

void gen_length_of(const parsed_expression *e, int *pos, bytecode_buffer *ax,
                   agent_value *value)
{
  // The operand is translated just to learn its type. Resetting the length then drops its code, so
  // the agent does not evaluate the operand or record its memory.
  const int start = ax->length;
  gen_expr(e, pos, ax, value);
  ax->length = start;
  ax_emit_integer_constant(ax, value->type->length);
  value->kind = agent_rvalue;
  value->type = builtin_type_int;
}

// POS is the cell with the length, and the text starts in the next one. The name is built from
// that length, not from a terminator.
std::string member_name(const parsed_expression *e, int pos)
{
  const std::int64_t length = cell_at(e, pos).longconst;
  const std::int64_t cells = length < 0 ? 0 : string_text_cells(length);
  // Requires the text cells and the one cell after them to exist, so a damaged length is refused
  // before the text is read.
  if (length < 0 || pos + cells + 1 >= e->nelts)
    report_error("Invalid expression: a string runs past its end.");
  return std::string(e->elts[pos + 1].string, static_cast<std::size_t>(length));
}

}  // namespace

// Tries folding first, so a constant, or a minus in front of one, becomes a single push; -5 does
// not turn into 0 - 5. Otherwise the operator at *POS is stepped over and its operands are
// translated by recursion.
void gen_expr(const parsed_expression *e, int *pos, bytecode_buffer *ax, agent_value *value)
{
  std::int64_t constant = 0;
  type *constant_type = nullptr;
  if (fold_constant(e, pos, &constant, &constant_type)) {
    ax_emit_integer_constant(ax, constant);
    value->kind = agent_rvalue;
    value->type = stripped(constant_type);
    return;
  }

  const element_opcode op = cell_at(e, *pos).opcode;
  agent_value value1{}, value2{};
  switch (op) {
  case BINOP_ADD:
  case BINOP_SUB:
  case BINOP_MUL:
  case BINOP_DIV:
  case BINOP_REM:
  case BINOP_BITWISE_AND:
  case BINOP_BITWISE_IOR:
  case BINOP_BITWISE_XOR:
  case BINOP_SUBSCRIPT:
    (*pos)++;
    gen_both_operands(e, pos, ax, &value1, &value2);
    switch (op) {
    case BINOP_ADD:
      gen_plus(ax, value, &value1, &value2, "addition");
      return;
    case BINOP_SUB:
      gen_minus(ax, value, &value1, &value2);
      return;
    case BINOP_MUL:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_mul, bytecode_op_mul, true,
                            "multiplication");
      return;
    case BINOP_DIV:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_div_signed,
                            bytecode_op_div_unsigned, true, "division");
      return;
    case BINOP_REM:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_rem_signed,
                            bytecode_op_rem_unsigned, true, "remainder");
      return;
    case BINOP_BITWISE_AND:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_bit_and,
                            bytecode_op_bit_and, false, "bitwise and");
      return;
    case BINOP_BITWISE_IOR:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_bit_or, bytecode_op_bit_or,
                            false, "bitwise or");
      return;
    case BINOP_BITWISE_XOR:
      gen_integer_operation(ax, value, &value1, &value2, bytecode_op_bit_xor,
                            bytecode_op_bit_xor, false, "bitwise exclusive-or");
      return;
    default:
      // Subscripting is pointer addition followed by a dereference, so `i[a]' works like `a[i]'.
      // gen_plus also accepts two integers, hence the pointer check afterwards.
      gen_plus(ax, value, &value1, &value2, "array subscripting");
      if (!is_pointer(value))
        report_error("Illegal combination of types in array subscripting.");
      gen_deref(value);
      return;
    }
  case BINOP_REPEAT:
    (*pos)++;
    gen_array_repeat(e, pos, ax, value);
    return;
  case BINOP_COMMA:
    (*pos)++;
    gen_expr(e, pos, ax, &value1);
    // The left side's result must leave the stack before the right side is translated; in trace
    // mode it is recorded on the way out.
    gen_discard_traced(ax, &value1);
    gen_expr(e, pos, ax, value);
    return;
  case OP_VAR_VALUE: {
    symbol *sym = cell_at(e, *pos + 2).symbol;
    *pos += 4;
    gen_var_ref(ax, value, sym);
    return;
  }
  case OP_REGISTER: {
    const int regnum = static_cast<int>(cell_at(e, *pos + 1).longconst);
    *pos += 3;
    value->kind = agent_lvalue_register;
    value->regnum = regnum;
    value->type = stripped(register_type(current_wyrarch, regnum));
    return;
  }
  case OP_INTERNALVAR:
    report_error("WYR agent expressions cannot use convenience variables.");
  case UNOP_CAST: {
    type *to = cell_at(e, *pos + 1).type;
    *pos += 3;
    gen_expr(e, pos, ax, value);
    gen_type_cast(ax, value, to);
    return;
  }
  case UNOP_MEMVAL: {
    type *t = cell_at(e, *pos + 1).type;
    *pos += 3;
    gen_expr(e, pos, ax, value);
    // The operand has to be an address already computed as a value. It is then relabelled as
    // memory of the given type, with no code emitted.
    if (value->kind != agent_rvalue)
      report_error("gen_expr: OP_MEMVAL operand isn't an rvalue???");
    value->kind = agent_lvalue_memory;
    value->type = stripped(t);
    return;
  }
  case UNOP_NEG:
    (*pos)++;
    // Negation is done as 0 - x. The zero goes on the stack first because sub takes the top
    // element from the one below it, and both are balanced so that the result has x's promoted
    // type.
    ax_emit_integer_constant(ax, 0);
    value1 = {agent_rvalue, builtin_type_int, 0};
    gen_unary_decay(ax, &value1);
    gen_expr(e, pos, ax, &value2);
    gen_unary_decay(ax, &value2);
    gen_balance_operands(ax, &value1, &value2);
    gen_minus(ax, value, &value1, &value2);
    return;
  case UNOP_LOGICAL_NOT:
    (*pos)++;
    gen_expr(e, pos, ax, value);
    gen_not(ax, value);
    return;
  case UNOP_COMPLEMENT:
    (*pos)++;
    gen_expr(e, pos, ax, value);
    gen_bitwise_not(ax, value);
    return;
  case UNOP_IND:
    (*pos)++;
    gen_expr(e, pos, ax, value);
    // Decay turns arrays and functions into pointers, so `*' applies to them as well.
    gen_unary_decay(ax, value);
    if (!is_pointer(value))
      report_error("Argument of unary `*' is not a pointer.");
    gen_deref(value);
    return;
  case UNOP_ADDR:
    (*pos)++;
    gen_expr(e, pos, ax, value);
    gen_take_address(value);
    return;
  case UNOP_SIZEOF:
    (*pos)++;
    gen_length_of(e, pos, ax, value);
    return;
  case STRUCTOP_STRUCT:
  case STRUCTOP_PTR: {
    // The name's length is in the cell after the operator. The step past them covers the text
    // cells and four others, and leaves *POS at the structure operand.
    const std::string name = member_name(e, *pos + 1);
    *pos += 4 + static_cast<int>(string_text_cells(static_cast<std::int64_t>(name.size())));
    gen_expr(e, pos, ax, value);
    if (op == STRUCTOP_STRUCT)
      gen_member_ref(ax, value, name, ".", "structure or union");
    else
      gen_member_ref(ax, value, name, "->", "pointer to a structure or union");
    return;
  }
  case OP_TYPE:
    report_error("Attempt to use a type name as an expression.");
  default:
    report_error("Unsupported operator in expression.");
  }
}

bytecode_buffer *compile_trace_collection(core_addr scope, const parsed_expression *expression)
{
  bytecode_buffer *ax = bytecode_buffer_new(scope);
  // From here an error during translation frees the half-built buffer.
  cleanup_entry *marker = bytecode_buffer_free_on_cleanup(ax);
  // Must be set before any code is generated, because gen_fetch, gen_bitfield_ref and
  // gen_discard_traced consult it as they emit.
  trace_collection_mode = 1;
  int pos = 0;
  agent_value value{};
  gen_expr(expression, &pos, ax, &value);
  // Intermediate reads were recorded as they were fetched; this records the final object itself,
  // which no fetch has touched if it is still an lvalue.
  gen_discard_traced(ax, &value);
  ax_emit_opcode(ax, bytecode_op_end);
  // Takes the buffer off the cleanup list without freeing it, since it now belongs to the caller.
  drop_cleanups(marker);
  return ax;
}

// Goes straight to gen_var_ref, as there are no expression cells to walk; the steps around it
// match those of compile_trace_collection.
bytecode_buffer *compile_symbol_collection(core_addr scope, symbol *sym)
{
  bytecode_buffer *ax = bytecode_buffer_new(scope);
  cleanup_entry *marker = bytecode_buffer_free_on_cleanup(ax);
  trace_collection_mode = 1;
  agent_value value{};
  gen_var_ref(ax, &value, sym);
  gen_discard_traced(ax, &value);
  ax_emit_opcode(ax, bytecode_op_end);
  drop_cleanups(marker);
  return ax;
}

bytecode_buffer *compile_expression_to_bytecode(const parsed_expression *expression,
                                               agent_value *value)
{
  bytecode_buffer *ax = bytecode_buffer_new(0);
  cleanup_entry *marker = bytecode_buffer_free_on_cleanup(ax);
  // The flag may still be 1 from an earlier trace program, as nothing clears it when that ends, so
  // value mode has to reset it.
  trace_collection_mode = 0;
  int pos = 0;
  // The result is neither loaded nor popped. The caller must look at VALUE's kind to know whether
  // the stack holds a value, an address or nothing.
  gen_expr(expression, &pos, ax, value);
  drop_cleanups(marker);
  return ax;
}
