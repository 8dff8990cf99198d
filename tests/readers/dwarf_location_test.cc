// Symbols whose location is a DWARF expression, over a frame of the
// register cache and target memory: values in memory (lazy) and in
// registers (mapped to the vector's numbers), the frame base of the frame's
// function, whether a frame is needed, the text of "info address", and the
// bytecode of tracepoints.

#include "readers/dwarf_expr_assembler.h"

#include "values/value_fixture.h"

#include "readers/dwarf_location.h"
#include "remote/bytecode.h"
#include "symtab/agent_interface.h"
#include "values/value_environment.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using dwarf_expr_assembly::assemble;

// The tests write addresses as offsets from B. With B = 0xbfff0040, the word at B - 4 that most of
// them read is at 0xbfff003c.
constexpr core_addr frame_pointer = 0xbfff0040;  // B, the frame's ebp
constexpr int ebx = 3;
constexpr int ebp = 5;

// A symbol and the expression its baton holds.
struct computed_symbol {
  // The baton points into this vector and the symbol points at the baton, so the object must stay
  // where it was built. A copy would still refer to the members of the original.
  std::vector<unsigned char> bytes;
  dwarf2_location_baton baton{};
  symbol sym{};

  computed_symbol(const char *name, const char *expression, type *t)
      : bytes(assemble(expression))
  {
    baton = {bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr};
    sym.name = name;
    sym.type = t;
    sym.aclass = loc_computed;
    sym.ops = &dwarf2_computed_location_ops;
    sym.aux_value.baton = &baton;
  }
};

class dwarf_location_test : public value_fixture {
protected:
  // The base fixture is set up first, and the registers are written before the frame over them is
  // made. The function "add" has the frame base DW_OP_reg5, meaning the value of ebp, so
  // DW_OP_fbreg offsets count from B unless a test replaces it with frame_base_is.
  void SetUp() override
  {
    value_fixture::SetUp();
    fresh_registers();
    set_register(ebx, 0x33333333);
    set_register(ebp, frame_pointer);
    set_register(4, frame_pointer - 0x20);
    set_register(8, 0x08048010);
    // The word at B - 4 is 5; the words around it would betray a wrong
    // address.
    put_words(frame_pointer - 8, {0x77777777, 5, 0x99999999, 0xaaaaaaaa, 0xbbbbbbbb});
    frame = made_frame(0x08048010, frame_pointer);
    allocate_saved_addresses(frame);
    function = std::make_unique<computed_symbol>("add", "DW_OP_reg5", nullptr);
    function->sym.aclass = loc_block;
    current_function = &function->sym;
    // The hook captures nothing, ignores its frame and reads the static pointer each time. A test
    // changes the frame's function by assigning current_function, without installing the hook
    // again.
    program_access.frame_function = [](frame_record *) { return current_function; };
  }

  void TearDown() override
  {
    // The pointer is static and outlives the symbol it names, so it is cleared before the
    // fixture's members or a test's local symbol can leave it dangling into the next test.
    current_function = nullptr;
    value_fixture::TearDown();
  }

  // Replacing the unique_ptr destroys the previous symbol, so current_function has to be set again
  // straight afterwards.
  void frame_base_is(const char *expression)
  {
    function = std::make_unique<computed_symbol>("add", expression, nullptr);
    current_function = &function->sym;
  }

  // F may be null, which is how the tests ask for a value when no frame is selected.
  static value_object *value_of(computed_symbol &s, frame_record *f)
  {
    return s.sym.ops->value_in_frame(&s.sym, f);
  }

  std::string text_of(computed_symbol &s)
  {
    return output_of([&] { s.sym.ops->location_text(&s.sym, out_stream); });
  }

  static inline symbol *current_function = nullptr;
  std::unique_ptr<computed_symbol> function;
  frame_record *frame = nullptr;
};

TEST_F(dwarf_location_test, a_stack_variable_is_lazy_memory_at_the_frame_base_plus_its_offset)
{
  computed_symbol sum("sum", "DW_OP_fbreg -4", builtin_type_int);
  value_object *v = value_of(sum, frame);
  EXPECT_EQ(v->lval_kind, lv_memory);
  // DW_OP_reg5 makes the frame base B itself, so the address is 0xbfff0040 - 4 = 0xbfff003c. The
  // lazy flag is checked before the integer is taken, since that needs the contents.
  EXPECT_EQ(v->location, frame_pointer - 4);
  EXPECT_TRUE(v->lazy);
  EXPECT_EQ(value_to_integer(v), 5);

  // A computed frame base is the address itself, not a word read there.
  frame_base_is("DW_OP_breg5 EBP+8");
  // The base is 0xbfff0048, and 12 below it is again 0xbfff003c, the word 5. Had the base been
  // read as a pointer, the word 0xbbbbbbbb at B + 8 would have given the address 0xbbbbbbaf.
  computed_symbol local("local", "DW_OP_fbreg -12", builtin_type_int);
  v = value_of(local, frame);
  EXPECT_EQ(v->location, frame_pointer + 8 - 12);
  EXPECT_TRUE(v->lazy);
  EXPECT_EQ(value_to_integer(v), 5);

  frame_base_is("DW_OP_breg4 ESP+0");
  computed_symbol below("below", "DW_OP_fbreg -8", builtin_type_int);
  // The register holds B - 0x20 = 0xbfff0020, so the address is 0xbfff0018. Only the location is
  // compared; the value is not read.
  EXPECT_EQ(value_of(below, frame)->location, frame_pointer - 0x20 - 8);
}

TEST_F(dwarf_location_test, a_register_variable_is_the_registers_value_in_its_own_type)
{
  computed_symbol word("word", "DW_OP_reg3", builtin_type_int);
  value_object *v = value_of(word, frame);
  EXPECT_EQ(v->lval_kind, lv_register);
  EXPECT_EQ(v->regno, ebx);
  EXPECT_EQ(v->type, builtin_type_int);
  EXPECT_EQ(value_to_integer(v), 0x33333333);

  // The symbol's type decides how much of the register is taken. Each byte of 0x33333333 is 0x33,
  // so a one-byte read gives 0x33.
  computed_symbol byte("byte", "DW_OP_reg3", builtin_type_unsigned_char);
  v = value_of(byte, frame);
  EXPECT_EQ(v->type, builtin_type_unsigned_char);
  EXPECT_EQ(value_to_integer(v), 0x33);
  EXPECT_EQ(text_of(byte), "a variable in register ebx");

  // DWARF numbers the x87 stack from 11; the vector from st0 at 16.
  computed_symbol x87("x87", "DW_OP_regx 11", builtin_type_long_double);
  // DW_OP_regx carries the number as an operand while DW_OP_reg11 has it in the opcode. Both forms
  // must go through the same mapping, 11 - 11 + 16 = 16.
  v = value_of(x87, frame);
  EXPECT_EQ(v->regno, 16);
  computed_symbol top("top", "DW_OP_reg11", builtin_type_long_double);
  EXPECT_EQ(text_of(top), "a variable in register st0");

  // Number 10 lies just below the x87 range and maps to no register, so making the value fails
  // instead of picking a neighbour.
  computed_symbol nowhere("nowhere", "DW_OP_reg10", builtin_type_int);
  EXPECT_EQ(error_of([&] { value_of(nowhere, frame); }),
            "DWARF register 10 has no register on this target.");
}

TEST_F(dwarf_location_test, only_locations_that_read_the_frame_need_one)
{
  struct row {
    const char *expression;
    int needs_frame;
  };
  const row rows[] = {
      {"DW_OP_fbreg -4", 1},
      {"DW_OP_reg3", 1},
      {"DW_OP_addr 0x8049a00", 0},
      {"DW_OP_addr 0x8049a00 DW_OP_plus_uconst 4", 0},
  };
  for (const row &r : rows) {
    computed_symbol s("s", r.expression, builtin_type_int);
    EXPECT_EQ(s.sym.ops->frame_needed(&s.sym), r.needs_frame) << r.expression;
  }

  // The address is computed as 0x8049a00 + 4 = 0x8049a04 without any register, so a null frame is
  // enough here.
  computed_symbol global("global", "DW_OP_addr 0x8049a00 DW_OP_plus_uconst 4", builtin_type_int);
  put_words(0x8049a04, {42});
  value_object *v = value_of(global, nullptr);
  EXPECT_EQ(v->location, 0x8049a04u);
  EXPECT_EQ(value_to_integer(v), 42);
  EXPECT_EQ(text_of(global), "a variable with complex or multiple locations (DWARF2)");
}

TEST_F(dwarf_location_test, what_a_location_cannot_reach_is_an_error)
{
  struct row {
    const char *expression;
    const char *error;
  };
  const row rows[] = {
      {"DW_OP_const4u 16 DW_OP_ZUB_push_tls_address",
       "Cannot find thread-local variables on this target"},
      {"DW_OP_reg3 DW_OP_lit0", "DWARF-2 expression error: DW_OP_reg operations must be used alone."},
      {"DW_OP_addr 0x10", "Cannot access memory at address 0x10"},
  };
  for (const row &r : rows) {
    computed_symbol s("s", r.expression, builtin_type_int);
    // The value is read as well as made. A plain address evaluates without touching memory, so the
    // error for 0x10 appears only when the contents are fetched.
    EXPECT_EQ(error_of([&] { value_to_integer(value_of(s, frame)); }), r.error) << r.expression;
  }

  computed_symbol sum("sum", "DW_OP_fbreg -4", builtin_type_int);
  EXPECT_EQ(error_of([&] { value_of(sum, nullptr); }), "No frame selected.");
  // With a frame but no function there is nowhere to take a frame base from, which is a different
  // error from having no frame.
  current_function = nullptr;
  EXPECT_EQ(error_of([&] { value_of(sum, frame); }),
            "The frame has no function, so it has no frame base.");
  computed_symbol plain_function("main", "DW_OP_reg5", nullptr);
  // A function symbol without location operations has no frame base expression, and the error
  // names that function, not the variable.
  plain_function.sym.ops = nullptr;
  current_function = &plain_function.sym;
  EXPECT_EQ(error_of([&] { value_of(sum, frame); }),
            "The function \"main\" has no frame base the location can use.");
}

TEST_F(dwarf_location_test, tracepoints_compile_frame_offsets_and_name_registers)
{
  computed_symbol sum("sum", "DW_OP_fbreg -8", builtin_type_int);
  owned_bytecode_buffer ax(bytecode_buffer_new(0x08048010));
  agent_value value{};
  sum.sym.ops->emit_bytecode(&sum.sym, ax.get(), &value);
  EXPECT_EQ(value.kind, agent_lvalue_memory);
  // The frame base compiles to register 5 plus a constant 0. The offset -8 is pushed as the byte
  // 0xf8, which ext 8 sign-extends before the add; without it the code would add 248.
  EXPECT_EQ(std::vector<unsigned char>(ax->bytes, ax->bytes + ax->length),
            (std::vector<unsigned char>{bytecode_op_reg, 0, ebp, bytecode_op_const8, 0,
                                        bytecode_op_add, bytecode_op_const8, 0xf8, bytecode_op_ext,
                                        8, bytecode_op_add}));

  struct row {
    const char *expression;
    int regnum;  // -1: an error
    const char *error;
  };
  const row rows[] = {
      {"DW_OP_reg3", ebx, nullptr},
      {"DW_OP_regx 12", 17, nullptr},
      {"", -1, "Symbol \"x\" has been optimized out."},
      {"DW_OP_breg3 0", -1, "Unsupported DWARF opcode in the location of \"x\"."},
      {"DW_OP_fbreg -8 DW_OP_lit0", -1, "Unexpected opcode after DW_OP_fbreg for symbol \"x\"."},
  };
  for (const row &r : rows) {
    computed_symbol x("x", r.expression, builtin_type_int);
    owned_bytecode_buffer buffer(bytecode_buffer_new(0));
    agent_value result{};
    std::string error = error_of([&] { x.sym.ops->emit_bytecode(&x.sym, buffer.get(), &result); });
    // Rows that fail are checked by their message alone, because no agent value is produced for
    // them.
    if (r.regnum < 0) {
      EXPECT_EQ(error, r.error) << r.expression;
      continue;
    }
    EXPECT_EQ(error, "(no error)") << r.expression;
    EXPECT_EQ(result.kind, agent_lvalue_register) << r.expression;
    EXPECT_EQ(result.regnum, r.regnum) << r.expression;
    // A variable in a register is described by its number in the result, so no bytecode is emitted
    // for it. DWARF register 12 becomes 12 - 11 + 16 = 17.
    EXPECT_EQ(buffer->length, 0) << r.expression;
  }
}

}  // namespace
