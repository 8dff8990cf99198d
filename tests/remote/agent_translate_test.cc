// Translating expressions into agent programs on symbols built here, with
// ebp (register 5, offset 0) as the i386 virtual frame pointer: the
// programs of locals, pointers, arithmetic, sizeof, members and bit-fields
// byte for byte, each symbol class the translator knows, and the errors of
// what the agent cannot express.  Every program compiled in trace mode
// must analyse without a flaw and never pop below its start.

#include "arch/i386_vector_fixture.h"
#include "remote/debugger_started_first.h"
#include "remote/agent_assembler.h"
#include "remote/agent_expressions.h"

#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/types.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Cells in prefix order, as the parser leaves them.
class cells {
public:
  // Pushes a single cell, which is all an operator without data of its own needs; the calls
  // chained after it supply its operands, so BINOP_ADD must be followed by two complete operands.
  // Each builder call returns a reference to the same object, often a temporary, so a chain must
  // be copied or used within its own statement, as the row tables do.
  cells &op(element_opcode o)
  {
    push(o);
    return *this;
  }
  // A variable takes four cells: the opcode, a block, the symbol and the opcode again. The block
  // is left null, since the symbol is given directly.
  cells &var(symbol *sym)
  {
    push(OP_VAR_VALUE);
    expression_cell c{};
    c.block = nullptr;
    list.push_back(c);
    c.symbol = sym;
    list.push_back(c);
    push(OP_VAR_VALUE);
    return *this;
  }
  // Four cells again: opcode, type, value, opcode. One local cell serves for both data cells, so
  // the type has to be pushed before longconst is written.
  cells &number(type *t, std::int64_t v)
  {
    push(OP_LONG);
    expression_cell c{};
    c.type = t;
    list.push_back(c);
    c.longconst = v;
    list.push_back(c);
    push(OP_LONG);
    return *this;
  }
  // For operators that carry a type between two copies of their opcode. UNOP_CAST and UNOP_MEMVAL
  // still need an operand chained after this call, while OP_TYPE is complete as it stands.
  cells &typed(element_opcode o, type *t)
  {
    push(o);
    expression_cell c{};
    c.type = t;
    list.push_back(c);
    push(o);
    return *this;
  }
  cells &reg(int regnum)
  {
    push(OP_REGISTER);
    expression_cell c{};
    c.longconst = regnum;
    list.push_back(c);
    push(OP_REGISTER);
    return *this;
  }
  // The name sits between two copies of its length, themselves between two copies of the opcode.
  // The structure operand comes after all of these, so a call to var follows.
  cells &member(element_opcode o, const char *name)
  {
    push(o);
    std::int64_t length = static_cast<std::int64_t>(std::strlen(name));
    expression_cell c{};
    c.longconst = length;
    list.push_back(c);
    // The text occupies whole cells, and string_text_cells gives their number. The vector starts
    // out zeroed, so the bytes after the copied name stay zero; only the length's worth of
    // characters is copied, without the terminator.
    std::int64_t text_cells = string_text_cells(length);
    std::vector<expression_cell> text(static_cast<std::size_t>(text_cells));
    std::memcpy(text.data(), name, static_cast<std::size_t>(length));
    list.insert(list.end(), text.begin(), text.end());
    list.push_back(c);
    push(o);
    return *this;
  }
  // Leaves the list unchanged, so one set of cells can be built more than once. The caller owns
  // the returned expression, which holds a copy of the cells but still points at the same symbols
  // and types; these must outlive it.
  owned_expression build() const
  {
    auto *e = static_cast<parsed_expression *>(
        std::calloc(1, sizeof(parsed_expression) + list.size() * sizeof(expression_cell)));
    // Counts cells, not operators: "a + 1" has nelts 9, one for BINOP_ADD and four for each
    // operand.
    e->nelts = static_cast<std::int32_t>(list.size());
    std::memcpy(e->elts, list.data(), list.size() * sizeof(expression_cell));
    return owned_expression(e);
  }

private:
  void push(element_opcode o)
  {
    expression_cell c{};
    c.opcode = o;
    list.push_back(c);
  }
  std::vector<expression_cell> list;
};

// Each test makes its symbols and types first, describes expressions over them with cells, and
// then compares either the program from traced or the message from translation_error. The symbols
// belong to the fixture, so the pointers handed to the cells hold for the whole test.
class agent_translate_test : public i386_vector_fixture {
protected:
  // What ivalue means depends on the class: an offset from the frame pointer for loc_local and
  // loc_arg, a register number for loc_register, the constant itself for loc_const. Classes that
  // need an address have it stored afterwards, as make_static does.
  symbol *make_symbol(const char *name, type *t, address_class aclass, std::int32_t ivalue = 0)
  {
    symbols.emplace_back();
    symbol *sym = &symbols.back();
    sym->name = name;
    sym->type = t;
    sym->aclass = aclass;
    sym->value.ivalue = ivalue;
    sym->section = -1;
    return sym;
  }
  symbol *make_static(const char *name, type *t, core_addr address)
  {
    symbol *sym = make_symbol(name, t, loc_static);
    // Written after make_symbol has stored its default ivalue in the same value member, so that
    // the address is what remains.
    sym->value.address = address;
    return sym;
  }

  // The trace-mode program, checked sound by the analysis.
  std::vector<unsigned> traced(const cells &c, core_addr scope = 0x1000)
  {
    owned_expression e = c.build();
    // Trace mode records the memory an expression touches and leaves nothing on the stack: an
    // object in memory ends in its size and "trace", a plain value in "pop", and both then in
    // "end".
    owned_bytecode_buffer ax(compile_trace_collection(scope, e.get()));
    bytecode_requirements req{};
    ax_analyse_requirements(ax.get(), &req);
    // These checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value. After a failure the bytes are still returned, so the caller's
    // comparison is reported too.
    EXPECT_EQ(req.flaw, flaw_none);
    EXPECT_EQ(req.min_height, 0);
    // The analysis leaves the register mask for its caller to release, so it is freed here on
    // every call.
    std::free(req.reg_mask);
    return agent_program_bytes(ax.get());
  }
  std::string translation_error(const cells &c)
  {
    owned_expression e = c.build();
    // The free matters only when translation succeeds unexpectedly: the buffer is then released
    // and the row fails on its message. The expression is built outside the lambda, so an error
    // while building it is not taken for a translation error.
    return error_of([&] { bytecode_buffer_free(compile_trace_collection(0x1000, e.get())); });
  }

  type *int_type() { return builtin_type_int; }
  type *int_pointer() { return pointer_type_to(builtin_type_int); }

  // A deque, because adding at its end leaves earlier elements in place. With a vector, a later
  // make_symbol could move the symbols and leave the pointers already handed out dangling.
  std::deque<symbol> symbols;
};

TEST_F(agent_translate_test, locals_pointers_arithmetic_and_sizeof_give_their_programs)
{
  // A negative offset becomes a subtraction of its magnitude, so -8 gives "reg 5; const8 8; sub".
  // Sharing offset -8 among x, p and a does no harm, as no row uses two of them.
  symbol *x = make_symbol("x", int_type(), loc_local, -8);
  symbol *p = make_symbol("p", int_pointer(), loc_local, -8);
  symbol *a = make_symbol("a", int_pointer(), loc_local, -8);
  // With w at 0, h at 4 and d at 8 the structure is 16 bytes long. That gives the 16 of "sizeof
  // s", which reads no memory, and the 4 added to the address of s for "s.h".
  type *shape = init_composite_type("shape", TYPE_CODE_STRUCT);
  add_composite_field(shape, "w", builtin_type_int);
  add_composite_field(shape, "h", builtin_type_int);
  add_composite_field(shape, "d", builtin_type_double);
  symbol *s = make_symbol("s", shape, loc_local, -24);
  // The programs write addresses in decimal: 0x8049000 is 134516736, and c and u at 0x8049010 and
  // 0x8049011 are 134516752 and 134516753.
  symbol *counter = make_static("counter", int_type(), 0x8049000);
  symbol *c = make_static("c", builtin_type_char, 0x8049010);
  symbol *u = make_static("u", builtin_type_unsigned_char, 0x8049011);

  struct row {
    const char *what;
    cells expression;
    const char *program;
  };
  // Fetched operands are recorded by trace_quick before the ref reads them. Signed values are then
  // sign-extended, while an unsigned char needs nothing after ref8. Pointer arithmetic scales by
  // the 4 bytes of an int, and "counter@3" traces 3 * 4 = 12 bytes. The folded -5 is stored as the
  // byte 251, which "ext 8" turns back into 251 - 256 = -5.
  const row rows[] = {
      {"x", cells().var(x), "reg 5; const8 8; sub; const8 4; trace; end"},
      {"*p", cells().op(UNOP_IND).var(p),
       "reg 5; const8 8; sub; trace_quick 4; ref32; const8 4; trace; end"},
      {"a + 1", cells().op(BINOP_ADD).var(a).number(int_type(), 1),
       "reg 5; const8 8; sub; trace_quick 4; ref32; const8 1; const8 4; mul; add; zero_ext 32; pop; end"},
      {"sizeof s", cells().op(UNOP_SIZEOF).var(s), "const8 16; pop; end"},
      {"s.h", cells().member(STRUCTOP_STRUCT, "h").var(s),
       "reg 5; const8 24; sub; const8 4; add; const8 4; trace; end"},
      {"counter", cells().var(counter), "const32 134516736; const8 4; trace; end"},
      {"counter, x", cells().op(BINOP_COMMA).var(counter).var(x),
       "const32 134516736; const8 4; trace; reg 5; const8 8; sub; const8 4; trace; end"},
      {"-counter", cells().op(UNOP_NEG).var(counter),
       "const8 0; const32 134516736; trace_quick 4; ref32; ext 32; sub; ext 32; pop; end"},
      {"-5 folds", cells().op(UNOP_NEG).number(int_type(), 5), "const8 251; ext 8; pop; end"},
      {"c + u promotes both to int",
       cells().op(BINOP_ADD).var(c).var(u),
       "const32 134516752; trace_quick 1; ref8; ext 8; const32 134516753; trace_quick 1; ref8; "
       "add; ext 32; pop; end"},
      {"~u", cells().op(UNOP_COMPLEMENT).var(u),
       "const32 134516753; trace_quick 1; ref8; bit_not; ext 32; pop; end"},
      {"!p", cells().op(UNOP_LOGICAL_NOT).var(p),
       "reg 5; const8 8; sub; trace_quick 4; ref32; log_not; pop; end"},
      {"p[2]", cells().op(BINOP_SUBSCRIPT).var(p).number(int_type(), 2),
       "reg 5; const8 8; sub; trace_quick 4; ref32; const8 2; const8 4; mul; add; zero_ext 32; "
       "const8 4; trace; end"},
      {"counter / x", cells().op(BINOP_DIV).var(counter).var(x),
       "const32 134516736; trace_quick 4; ref32; ext 32; reg 5; const8 8; sub; trace_quick 4; ref32; "
       "ext 32; div_signed; ext 32; pop; end"},
      {"counter@3", cells().op(BINOP_REPEAT).var(counter).number(int_type(), 3),
       "const32 134516736; const8 12; trace; end"},
      {"$eax", cells().reg(0), "reg 0; pop; end"},
      {"{int} 4096", cells().typed(UNOP_MEMVAL, int_type()).number(builtin_type_long, 4096),
       "const16 4096; const8 4; trace; end"},
      {"(char) counter narrows at the char's width",
       cells().typed(UNOP_CAST, builtin_type_char).var(counter),
       "const32 134516736; trace_quick 4; ref32; ext 32; ext 8; pop; end"},
      {"(unsigned) x", cells().typed(UNOP_CAST, builtin_type_unsigned_int).var(x),
       "reg 5; const8 8; sub; trace_quick 4; ref32; ext 32; zero_ext 32; pop; end"},
      {"&counter", cells().op(UNOP_ADDR).var(counter), "const32 134516736; pop; end"},
  };
  for (const row &r : rows)
    EXPECT_EQ(traced(r.expression), assemble_agent(r.program)) << r.what;
}

TEST_F(agent_translate_test, bit_fields_fetch_their_bytes_and_extend_to_their_width)
{
  type *flags = init_composite_type("flags", TYPE_CODE_STRUCT);
  add_composite_field(flags, "a", builtin_type_unsigned_int);
  add_composite_field(flags, "bf", builtin_type_unsigned_int);
  add_composite_field(flags, "wide", builtin_type_int);
  // The positions and sizes set here replace the layout that add_composite_field gave. The fields
  // bf and wide overlap in bits 4 to 7, which is harmless because each expression reads one field.
  // For bf, bits 3 to 7 lie in byte 0: the byte is shifted right by 3 and, the type being
  // unsigned, zero-extended from 5 bits.
  type_field_at(flags, 0).bitpos = 0;
  type_field_at(flags, 0).bitsize = 3;
  type_field_at(flags, 1).bitpos = 3;
  type_field_at(flags, 1).bitsize = 5;
  // The 16-bit fragment shifted right by 4 supplies the low 12 bits of the value, so the byte at
  // offset 2 is shifted left by 12 to supply the upper 8. Since the field is a signed int, the
  // joined 20 bits are sign-extended.
  type_field_at(flags, 2).bitpos = 4;
  type_field_at(flags, 2).bitsize = 20;
  symbol *g = make_static("g", flags, 0x2000);
  EXPECT_EQ(traced(cells().member(STRUCTOP_STRUCT, "bf").var(g)),
            assemble_agent("const16 8192; trace_quick 1; ref8; const8 3; rsh_unsigned; zero_ext 5; "
                           "pop; end"));
  // Bits 4 .. 23 lie in bytes 0 .. 2: a 16-bit and an 8-bit fragment.
  EXPECT_EQ(traced(cells().member(STRUCTOP_STRUCT, "wide").var(g)),
            assemble_agent("const16 8192; dup; trace_quick 2; ref16; const8 4; rsh_unsigned; swap; "
                           "const8 2; add; trace_quick 1; ref8; const8 12; lsh; bit_or; ext 20; pop; end"));
}

TEST_F(agent_translate_test, each_symbol_class_is_found_where_it_lives)
{
  symbol *reg = make_symbol("r", int_type(), loc_register, 3);
  symbol *arg = make_symbol("n", int_type(), loc_arg, 8);
  // The slot at frame offset 12 holds the address of the object, not the object, so the program
  // fetches the pointer first and then traces the 4 bytes it points to. In loc_regparm_addr the
  // register itself holds that address and no fetch is needed.
  symbol *ref = make_symbol("rf", int_type(), loc_ref_arg, 12);
  symbol *regparm_addr = make_symbol("ra", int_type(), loc_regparm_addr, 2);
  symbol *basereg = make_symbol("b", int_type(), loc_basereg, -4);
  // This class needs two numbers: the base register goes in aux_value and the offset from it, -4,
  // in value.
  basereg->aux_value.basereg = 4;
  symbol *constant = make_symbol("K", int_type(), loc_const, 300);
  symbol *label = make_symbol("L", int_type(), loc_label);
  label->value.address = 0x1234;

  struct row {
    symbol *sym;
    const char *program;
  };
  // A register variable, a constant and a label are values without memory to trace, so their
  // programs end in "pop". The constant 300 does not fit in one byte and takes const16; the
  // label's 0x1234 is 4660.
  const row rows[] = {
      {reg, "reg 3; pop; end"},
      {arg, "reg 5; const8 8; add; const8 4; trace; end"},
      {ref, "reg 5; const8 12; add; trace_quick 4; ref32; const8 4; trace; end"},
      {regparm_addr, "reg 2; const8 4; trace; end"},
      {basereg, "reg 4; const8 4; sub; const8 4; trace; end"},
      {constant, "const16 300; pop; end"},
      {label, "const16 4660; pop; end"},
  };
  for (const row &r : rows)
    EXPECT_EQ(traced(cells().var(r.sym)), assemble_agent(r.program)) << r.sym->name;
}

TEST_F(agent_translate_test, what_the_agent_cannot_express_is_an_error)
{
  symbol *counter = make_static("counter", int_type(), 0x8049000);
  symbol *f = make_static("f", builtin_type_float, 0x8049020);
  symbol *reg = make_symbol("r", int_type(), loc_register, 3);
  symbol *td = make_symbol("T", int_type(), loc_typedef);
  symbol *gone = make_symbol("gone", int_type(), loc_optimized_out);
  symbol *bytes_sym = make_symbol("cb", int_type(), loc_const_bytes);
  symbol *odd = make_symbol("odd", int_type(), loc_thread_local);
  type *shape = init_composite_type("shape", TYPE_CODE_STRUCT);
  add_composite_field(shape, "w", builtin_type_int);
  symbol *s = make_static("s", shape, 0x8049100);

  struct row {
    const char *what;
    cells expression;
    const char *error;
  };
  // Messages are compared whole, so a change of wording in the translator must be repeated here.
  // The last row gives BINOP_ADD only one operand, so the cells run out while the second is being
  // read.
  const row rows[] = {
      {"&r", cells().op(UNOP_ADDR).var(reg), "Operand of `&' is in a register, and has no address."},
      {"&1", cells().op(UNOP_ADDR).number(int_type(), 1), "Operand of `&' is an rvalue, which has no address."},
      {"counter@counter", cells().op(BINOP_REPEAT).var(counter).var(counter),
       "Right operand of `@' must be a constant, in agent expressions."},
      {"counter@0", cells().op(BINOP_REPEAT).var(counter).number(int_type(), 0),
       "Right operand of `@' must be positive."},
      {"1@2", cells().op(BINOP_REPEAT).number(int_type(), 1).number(int_type(), 2),
       "Left operand of `@' must be an object in memory."},
      {"-f", cells().op(UNOP_NEG).var(f), "gen_fetch: bad type code"},
      {"s + 1", cells().op(BINOP_ADD).var(s).number(int_type(), 1), "Illegal combination of types in addition."},
      {"s.q", cells().member(STRUCTOP_STRUCT, "q").var(s), "Couldn't find member named `q' in struct/union `shape'"},
      {"counter.w", cells().member(STRUCTOP_STRUCT, "w").var(counter),
       "The left operand of `.' is not a structure or union."},
      {"*counter", cells().op(UNOP_IND).var(counter), "Argument of unary `*' is not a pointer."},
      {"{int} counter", cells().typed(UNOP_MEMVAL, int_type()).var(counter),
       "gen_expr: OP_MEMVAL operand isn't an rvalue???"},
      {"(shape) counter", cells().typed(UNOP_CAST, shape).var(counter),
       "Illegal type cast: intended type must be scalar."},
      {"(float) counter", cells().typed(UNOP_CAST, builtin_type_float).var(counter),
       "Casts to requested type are not yet implemented."},
      {"T", cells().var(td), "Cannot compute value of typedef `T'."},
      {"gone", cells().var(gone), "The variable `gone' has been optimized out."},
      {"cb", cells().var(bytes_sym), "gen_var_ref: LOC_CONST_BYTES symbols are not supported"},
      {"odd", cells().var(odd), "Cannot find value of botched symbol `odd'."},
      {"counter = 1", cells().op(BINOP_ASSIGN).var(counter).number(int_type(), 1),
       "Unsupported operator in expression."},
      {"a type", cells().typed(OP_TYPE, int_type()), "Attempt to use a type name as an expression."},
      {"cut short", cells().op(BINOP_ADD).var(counter), "Invalid expression: it ends too early."},
  };
  for (const row &r : rows)
    EXPECT_EQ(translation_error(r.expression), r.error) << r.what;
}

TEST_F(agent_translate_test, value_mode_leaves_the_value_without_pop_or_end)
{
  symbol *x = make_symbol("x", int_type(), loc_local, -8);
  owned_expression e = cells().var(x).build();
  // Filled in by the compile call, and needed to interpret the program's result. For x the stack
  // is left holding the address, ebp - 8, with no fetch, and the kind agent_lvalue_memory tells
  // the caller so.
  agent_value value{};
  owned_bytecode_buffer ax(compile_expression_to_bytecode(e.get(), &value));
  EXPECT_EQ(agent_program_bytes(ax.get()), assemble_agent("reg 5; const8 8; sub"));
  EXPECT_EQ(value.kind, agent_lvalue_memory);
  EXPECT_EQ(value.type, builtin_type_int);
}

}  // namespace
