// The DWARF expression machine over a test frame: every operation by name,
// the stack and its errors, the frame base, the end-checked readers, and
// damaged expressions (truncations, wild branches, loops, deep stacks),
// each of which ends in a value or an error.

#include "readers/dwarf_expr_assembler.h"

#include "values/value_fixture.h"
#include "readers/dwarf_expr.h"
#include "readers/dwarf_location.h"

#include <map>
#include <string>
#include <variant>

namespace {

using dwarf_expr_assembly::assemble;

// Registers and memory chosen so that a wrong register, a wrong address or
// a read too many gives another answer.
struct test_frame {
  // Register 5 stands in for the frame pointer and 4 for the stack pointer, so most expected
  // addresses come from 0x7fff0040: an offset of -8 gives 0x7fff0038. A number not in the map,
  // such as 7, is an error in frame_register.
  std::map<int, core_addr> registers{{3, 0x0b0b0b03}, {4, 0x7ffe0000}, {5, 0x7fff0040}};
  // Registers the frame saved in memory, at these addresses.
  std::map<int, core_addr> saved;
  // One entry per byte. An address with no entry is unreadable, so a read that strays past a
  // planted word raises an error instead of returning zeros.
  std::map<core_addr, unsigned char> memory;
  // Counts calls of frame_memory, not bytes: a four-byte dereference adds one. A failed read
  // counts too, because the count goes up before the bytes are looked up.
  int memory_reads = 0;
  // By default DW_OP_fbreg counts from the contents of register 5. Tests replace these bytes to
  // try other frame bases.
  std::vector<unsigned char> frame_base = assemble("DW_OP_reg5");
  bool tls = false;

  // Stores the low byte first. 0x11223344 at 0x1000 puts 0x44 at 0x1000, 0x33 at 0x1001 and 0x22
  // at 0x1002, which is why a two-byte read at 0x1001 gives 0x2233.
  void put_word(core_addr address, std::uint32_t word)
  {
    for (int i = 0; i < 4; i++)
      memory[address + i] = static_cast<unsigned char>(word >> (8 * i));
  }
};

// Gives the register's contents as the result, and where they live through KIND and SAVE_ADDRESS.
// The contents come from the registers map even when the frame saved the register, so a test can
// tell a use of the returned value from a read of the save slot.
core_addr frame_register(void *baton, int regnum, int *kind, core_addr *save_address)
{
  auto *f = static_cast<test_frame *>(baton);
  auto at = f->registers.find(regnum);
  // This must not return: the code below dereferences AT, which is the end iterator here.
  if (at == f->registers.end())
    report_error("no register %d", regnum);
  auto saved = f->saved.find(regnum);
  *kind = saved != f->saved.end() ? dwarf_register_in_memory : dwarf_register_in_register;
  *save_address = saved != f->saved.end() ? saved->second : 0;
  return at->second;
}

// Copies byte by byte and stops at the first address without an entry, naming that address in the
// error. Bytes before it are already in BUFFER by then.
void frame_memory(void *baton, unsigned char *buffer, core_addr address, int length)
{
  auto *f = static_cast<test_frame *>(baton);
  f->memory_reads++;
  for (int i = 0; i < length; i++) {
    auto at = f->memory.find(address + i);
    if (at == f->memory.end())
      report_error("Cannot access memory at address 0x%x", address + i);
    buffer[i] = at->second;
  }
}

// Hands out a pointer into the frame's own vector, so frame_base must not be reassigned while an
// expression is running. An empty vector gives length 0, the case of a frame base with no
// operations.
void frame_base(void *baton, const unsigned char **start, std::size_t *length)
{
  auto *f = static_cast<test_frame *>(baton);
  *start = f->frame_base.data();
  *length = f->frame_base.size();
}

// Adds the offset to a fixed block address, so offset 8 becomes 0x40000008. With tls left false it
// raises the error that the malformed-expression table expects.
core_addr frame_tls(void *baton, core_addr offset)
{
  if (!static_cast<test_frame *>(baton)->tls)
    report_error("Cannot find thread-local variables on this target");
  return 0x40000000 + offset;
}

class dwarf_expr_test : public value_fixture {
protected:
  test_frame frame;

  // The machine keeps a pointer to F as the baton of all four callbacks, so F must outlive the
  // machine. The initializer follows the member order of access: baton, registers, memory, frame
  // base, thread storage.
  std::unique_ptr<dwarf_expr_machine> machine_over(test_frame &f)
  {
    std::unique_ptr<dwarf_expr_machine> m = new_dwarf_expr_machine();
    m->access = {&f, frame_register, frame_memory, frame_base, frame_tls};
    return m;
  }

  // The stack the expression leaves, top last, or the error it raises.
  std::variant<std::vector<core_addr>, std::string> run(const std::vector<unsigned char> &bytes)
  {
    // A new machine for each run, so that no stack entry or register flag carries over from the
    // expression before.
    std::unique_ptr<dwarf_expr_machine> m = machine_over(frame);
    last = {};
    std::string error = error_of([&] { run_dwarf_expression(m.get(), bytes.data(), bytes.size()); });
    // Copied before the error check, so tests can look at the flags after a failed expression as
    // well; the frame base table does so.
    last.in_register = m->in_register;
    last.register_in_memory = m->register_in_memory;
    last.register_number = m->register_number;
    if (error != "(no error)")
      return error;
    // The stack vector holds room beyond the live entries (it starts with ten), so only the first
    // count of them are the result.
    return std::vector<core_addr>(m->stack.begin(), m->stack.begin() + m->count);
  }
  // The text is assembled before the machine runs and outside error_of. A mistake in a test's text
  // therefore escapes as an exception and is not taken for an error of the machine.
  std::variant<std::vector<core_addr>, std::string> run(const char *text) { return run(assemble(text)); }

  struct result_flags {
    bool in_register = false;
    bool register_in_memory = false;
    int register_number = 0;
  } last;
};

using stack = std::vector<core_addr>;
using outcome = std::variant<stack, std::string>;

// Results are 32 bits wide: const8u 0x1122334455667788 leaves 0x55667788, and 7 plus 0xfffffffc
// wraps to 3. The signed constants extend their sign, so const1s 0xff is 0xffffffff while const1u
// keeps 0xff. Branch offsets count bytes from the end of the operand, and a branch to exactly the
// end of the expression finishes it normally.
TEST_F(dwarf_expr_test, each_operation_pushes_its_result)
{
  frame.put_word(0x1000, 0x11223344);
  frame.put_word(0x7fff0048, 0x7fffabc0);  // the word at ebp + 8
  struct row {
    const char *expression;
    // A stack or an error message. Variants are equal only when they hold the same alternative, so
    // an error can't pass for a stack.
    outcome expected;
  };
  const row rows[] = {
      {"DW_OP_lit0 DW_OP_lit31", stack{0, 31}},
      {"DW_OP_addr 0x8049a00", stack{0x8049a00}},
      {"DW_OP_const1u 0xff DW_OP_const1s 0xff", stack{0xff, 0xffffffff}},
      {"DW_OP_const2u 0x8001 DW_OP_const2s 0x8001", stack{0x8001, 0xffff8001}},
      {"DW_OP_const4u 0x80000000 DW_OP_const4s 0xfffffffe", stack{0x80000000, 0xfffffffe}},
      {"DW_OP_const8u 0x1122334455667788 DW_OP_const8s -2", stack{0x55667788, 0xfffffffe}},
      {"DW_OP_constu 624485 DW_OP_consts -129", stack{624485, 0xffffff7f}},
      {"DW_OP_lit1 DW_OP_dup DW_OP_lit2 DW_OP_over", stack{1, 1, 2, 1}},
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_lit3 DW_OP_pick 2", stack{1, 2, 3, 1}},
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_drop", stack{1}},
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_lit3 DW_OP_rot", stack{3, 1, 2}},
      {"DW_OP_const2u 0x1000 DW_OP_deref", stack{0x11223344}},
      {"DW_OP_const2u 0x1000 DW_OP_deref_size 1", stack{0x44}},
      {"DW_OP_const2u 0x1001 DW_OP_deref_size 2", stack{0x2233}},
      {"DW_OP_consts -5 DW_OP_abs DW_OP_lit5 DW_OP_abs", stack{5, 5}},
      {"DW_OP_lit5 DW_OP_neg DW_OP_lit5 DW_OP_not", stack{0xfffffffb, 0xfffffffa}},
      {"DW_OP_const4u 0x80000000 DW_OP_abs", stack{0x80000000}},
      {"DW_OP_lit7 DW_OP_plus_uconst 0xfffffffc", stack{3}},
      {"DW_OP_skip 1 DW_OP_lit1 DW_OP_lit2", stack{2}},
      {"DW_OP_lit0 DW_OP_bra 1 DW_OP_lit7", stack{7}},
      {"DW_OP_lit1 DW_OP_bra 1 DW_OP_lit7 DW_OP_lit9", stack{9}},
      {"DW_OP_lit1 DW_OP_bra 1 DW_OP_lit7", stack{}},
      {"DW_OP_skip 0 DW_OP_nop DW_OP_lit4", stack{4}},
      {"DW_OP_breg5 EBP-8 DW_OP_breg4 +0", stack{0x7fff0038, 0x7ffe0000}},
      {"DW_OP_bregx 3 16", stack{0x0b0b0b13}},
      {"DW_OP_fbreg -8", stack{0x7fff0038}},
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_fbreg 0", stack{1, 2, 0x7fff0040}},
  };
  for (const row &r : rows)
    EXPECT_EQ(run(r.expression), r.expected) << r.expression;
}

// The entry below the top is the left operand: 1, 2, minus gives 0xffffffff. Edge cases fixed
// here: mod by zero leaves the left operand (7), while div by zero is an error; 0x80000000 divided
// by -1 stays 0x80000000; -1 mod 3 is 0, because 0xffffffff is taken as unsigned; a shift left by
// 33 gives 0; and -16 shifted right by 2 is 0x3ffffffc with shr but 0xfffffffc with shra.
TEST_F(dwarf_expr_test, binary_operations_compute_at_the_address_size)
{
  struct row {
    const char *expression;
    outcome expected;
  };
  // Division and the comparisons are signed, the rest unsigned.
  const row rows[] = {
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_minus", stack{0xffffffff}},
      {"DW_OP_lit8 DW_OP_lit2 DW_OP_div", stack{4}},
      {"DW_OP_consts -8 DW_OP_lit2 DW_OP_div", stack{0xfffffffc}},
      {"DW_OP_const4u 0x80000000 DW_OP_consts -1 DW_OP_div", stack{0x80000000}},
      {"DW_OP_lit7 DW_OP_lit3 DW_OP_mod", stack{1}},
      {"DW_OP_lit7 DW_OP_lit0 DW_OP_mod", stack{7}},
      {"DW_OP_consts -1 DW_OP_lit3 DW_OP_mod", stack{0}},
      {"DW_OP_const4u 0x10000 DW_OP_const4u 0x10001 DW_OP_mul", stack{0x10000}},
      {"DW_OP_lit12 DW_OP_lit10 DW_OP_and DW_OP_lit12 DW_OP_lit10 DW_OP_or", stack{8, 14}},
      {"DW_OP_lit12 DW_OP_lit10 DW_OP_xor DW_OP_lit30 DW_OP_lit3 DW_OP_plus", stack{6, 33}},
      {"DW_OP_lit1 DW_OP_lit31 DW_OP_shl DW_OP_lit1 DW_OP_const1u 33 DW_OP_shl", stack{0x80000000, 0}},
      {"DW_OP_consts -16 DW_OP_lit2 DW_OP_shr", stack{0x3ffffffc}},
      {"DW_OP_consts -16 DW_OP_lit2 DW_OP_shra", stack{0xfffffffc}},
      {"DW_OP_consts -1 DW_OP_lit0 DW_OP_lt DW_OP_consts -1 DW_OP_lit0 DW_OP_gt", stack{1, 0}},
      {"DW_OP_lit3 DW_OP_lit3 DW_OP_le DW_OP_lit3 DW_OP_lit3 DW_OP_ge", stack{1, 1}},
      {"DW_OP_lit2 DW_OP_lit3 DW_OP_le DW_OP_lit2 DW_OP_lit3 DW_OP_ge", stack{1, 0}},
      {"DW_OP_lit3 DW_OP_lit3 DW_OP_eq DW_OP_lit3 DW_OP_lit3 DW_OP_ne", stack{1, 0}},
      {"DW_OP_consts -1 DW_OP_lit1 DW_OP_ne", stack{1}},
      {"DW_OP_lit1 DW_OP_lit0 DW_OP_div", std::string("Erroneous arithmetic operation.")},
      {"DW_OP_lit1 DW_OP_plus", std::string("Asked for position 1 of stack, stack only has 1 elements on it")},
  };
  for (const row &r : rows)
    EXPECT_EQ(run(r.expression), r.expected) << r.expression;
}

// The skip rows probe the bounds. The operation takes three bytes, so -3 returns to its own start
// and loops until the operation limit, -4 lands before the first byte, and +1 lands one byte past
// the end. Only the last two are rejected as branches. In "DW_OP_lit1 DW_OP_bra -5" the branch
// ends at byte 4, so its target is -1.
TEST_F(dwarf_expr_test, malformed_and_unsupported_expressions_are_errors)
{
  struct row {
    const char *expression;
    const char *error;
  };
  // Operands cut short are written as raw bytes: 0x10 is constu, 0x11
  // consts, 0x03 addr, 0x0a const2u, 0x0f const8s, 0x15 pick, 0x94 deref_size,
  // 0x28 bra.
  const row rows[] = {
      {"DW_OP_dup", "Asked for position 0 of stack, stack only has 0 elements on it"},
      {"DW_OP_lit1 DW_OP_over", "Asked for position 1 of stack, stack only has 1 elements on it"},
      {"DW_OP_lit1 DW_OP_pick 1", "Asked for position 1 of stack, stack only has 1 elements on it"},
      {"DW_OP_drop", "dwarf expression stack underflow"},
      {"DW_OP_reg5 DW_OP_lit0", "DWARF-2 expression error: DW_OP_reg operations must be used alone."},
      {"DW_OP_regx 5 DW_OP_nop",
       "DWARF-2 expression error: DW_OP_reg operations must be used alone."},
      {"DW_OP_lit1 DW_OP_lit2 DW_OP_rot", "Not enough elements for DW_OP_rot. Need 3, have 2"},
      {"0x10 0x80", "read_uleb128: Corrupted DWARF expression."},
      {"0x11 0xff", "read_sleb128: Corrupted DWARF expression."},
      {"0x03 1 2 3", "read_address: Corrupted DWARF expression."},
      {"0x0a 1", "DW_OP_const2u: Corrupted DWARF expression."},
      {"0x0f 1 2 3 4 5 6 7", "DW_OP_const8s: Corrupted DWARF expression."},
      {"DW_OP_lit1 0x15", "DW_OP_pick: Corrupted DWARF expression."},
      {"DW_OP_lit0 0x94", "DW_OP_deref_size: Corrupted DWARF expression."},
      {"DW_OP_lit0 0x28 1", "DW_OP_bra: Corrupted DWARF expression."},
      {"DW_OP_skip -4", "DW_OP_skip: Corrupted DWARF expression."},
      {"DW_OP_skip 1", "DW_OP_skip: Corrupted DWARF expression."},
      {"DW_OP_lit1 DW_OP_bra -5", "DW_OP_bra: Corrupted DWARF expression."},
      {"DW_OP_skip -3", "DWARF-2 expression error: more than 100000 operations; the expression loops."},
      {"DW_OP_lit0 DW_OP_deref_size 0",
       "DWARF-2 expression error: DW_OP_deref_size of 0 bytes on a target of 4-byte addresses."},
      {"DW_OP_lit0 DW_OP_deref_size 8",
       "DWARF-2 expression error: DW_OP_deref_size of 8 bytes on a target of 4-byte addresses."},
      {"DW_OP_lit0 DW_OP_deref", "Cannot access memory at address 0x0"},
      {"DW_OP_swap", "Unhandled dwarf expression opcode"},
      {"DW_OP_lit0 DW_OP_piece 4", "Unhandled dwarf expression opcode"},
      {"DW_OP_xderef", "Unhandled dwarf expression opcode"},
      {"DW_OP_call2 0 0", "Unhandled dwarf expression opcode"},
      {"0x00", "Unhandled dwarf expression opcode"},
      {"0xff", "Unhandled dwarf expression opcode"},
      {"DW_OP_reg7", "no register 7"},
      {"DW_OP_const4u 8 DW_OP_ZUB_push_tls_address",
       "Cannot find thread-local variables on this target"},
  };
  // The message is wrapped in an outcome because a variant compares only with a variant of the
  // same type.
  for (const row &r : rows)
    EXPECT_EQ(run(r.expression), outcome(std::string(r.error))) << r.expression;
}

// For an object in a register the machine leaves the register's contents and sets in_register. For
// a register saved in memory it leaves the slot's address and sets register_in_memory.
// register_number is set in both cases.
TEST_F(dwarf_expr_test, a_register_operation_names_where_the_object_lives)
{
  EXPECT_EQ(run("DW_OP_reg3"), outcome(stack{0x0b0b0b03}));
  EXPECT_TRUE(last.in_register);
  EXPECT_FALSE(last.register_in_memory);
  EXPECT_EQ(last.register_number, 3);

  // Saved by the frame: the object is the save slot.
  frame.saved[3] = 0x7fff0010;
  EXPECT_EQ(run("DW_OP_regx 3"), outcome(stack{0x7fff0010}));
  EXPECT_FALSE(last.in_register);
  EXPECT_TRUE(last.register_in_memory);
  EXPECT_EQ(last.register_number, 3);

  // Register 3 is still marked as saved here, yet a base register operation adds its offset to the
  // contents, 0x0b0b0b03, and not to the slot's address.
  EXPECT_EQ(run("DW_OP_breg3 0"), outcome(stack{0x0b0b0b03}));
  EXPECT_FALSE(last.in_register || last.register_in_memory) << "an address, not a register";
  EXPECT_EQ(run("DW_OP_reg3 DW_OP_nop"),
            outcome(std::string("DWARF-2 expression error: DW_OP_reg operations must be used alone.")));
}

// A base that names a register stands for that register's contents; any other base is the computed
// address itself, with no read added. So EBP+8 with fbreg -12 gives 0x7fff003c and no reads, and
// only an explicit DW_OP_deref reads the planted word: 0x12345678 + 4 is 0x1234567c. The
// DW_OP_drop row shows that a base expression can't reach the outer stack: it underflows although
// a 1 was pushed before it.
TEST_F(dwarf_expr_test, the_frame_base_is_a_registers_contents_or_a_computed_address)
{
  frame.put_word(0x7fff0048, 0x12345678);  // at ebp + 8: must not be read
  struct row {
    const char *base;
    const char *expression;
    outcome expected;
    int reads;
  };
  const row rows[] = {
      {"DW_OP_reg5", "DW_OP_fbreg -8", stack{0x7fff0038}, 0},
      {"DW_OP_breg5 EBP+8", "DW_OP_fbreg -12", stack{0x7fff003c}, 0},
      {"DW_OP_breg4 ESP+0", "DW_OP_fbreg -8", stack{0x7ffdfff8}, 0},
      {"DW_OP_breg5 EBP+8 DW_OP_deref", "DW_OP_fbreg 4", stack{0x1234567c}, 1},
      {"DW_OP_fbreg 0", "DW_OP_fbreg 4",
       std::string("DWARF-2 expression error: DW_OP_fbreg inside a frame base expression."), 0},
      {"", "DW_OP_fbreg 4", std::string("Asked for position 0 of stack, stack only has 0 elements on it"), 0},
      {"DW_OP_drop", "DW_OP_lit1 DW_OP_fbreg 4", std::string("dwarf expression stack underflow"), 0},
      {"DW_OP_skip -3", "DW_OP_fbreg 4",
       std::string("DWARF-2 expression error: more than 100000 operations; the expression loops."), 0},
  };
  for (const row &r : rows) {
    // Set before run, which asks for the base through a pointer into this vector.
    frame.frame_base = assemble(r.base);
    // The count adds up over the life of the frame, so each row starts again from zero.
    frame.memory_reads = 0;
    EXPECT_EQ(run(r.expression), r.expected) << r.base;
    EXPECT_EQ(frame.memory_reads, r.reads) << r.base;
    // DW_OP_reg5 in the base must not mark the outer result as a register: DW_OP_fbreg yields an
    // address.
    EXPECT_FALSE(last.in_register || last.register_in_memory) << r.base;
  }

  // A frame pointer the frame saved: its contents are read from the slot.
  frame.saved[5] = 0x7fff0100;
  frame.put_word(0x7fff0100, 0x60000000);
  frame.frame_base = assemble("DW_OP_reg5");
  frame.memory_reads = 0;
  // The slot holds 0x60000000, so the result is 0x5ffffff8. Using the registers map instead would
  // give 0x7fff0038, and using the slot's address 0x7fff00f8.
  EXPECT_EQ(run("DW_OP_fbreg -8"), outcome(stack{0x5ffffff8}));
  EXPECT_EQ(frame.memory_reads, 1);
}

TEST_F(dwarf_expr_test, thread_local_storage_is_asked_of_the_target)
{
  frame.tls = true;
  // The offset on the stack is replaced by the address the target returns, so a single entry is
  // left.
  EXPECT_EQ(run("DW_OP_const4u 8 DW_OP_ZUB_push_tls_address"), outcome(stack{0x40000008}));
}

TEST_F(dwarf_expr_test, the_stack_grows_past_ten_entries)
{
  std::string text;
  // The literal operations stop at 31, so values wrap: entries 32 to 39 hold 0 to 7 again.
  for (int i = 0; i < 40; i++)
    text += "DW_OP_lit" + std::to_string(i % 32) + " ";
  // Built directly rather than through run, which discards its machine, because the size of the
  // stack itself is checked here.
  std::unique_ptr<dwarf_expr_machine> m = machine_over(frame);
  EXPECT_EQ(m->stack.size(), 10u);
  std::vector<unsigned char> bytes = assemble(text);
  run_dwarf_expression(m.get(), bytes.data(), bytes.size());
  EXPECT_EQ(m->count, 40);
  EXPECT_EQ(m->stack.size(), 40u) << "10, then 20, then 40";
  // Fetch positions count down from the top: 0 is the last value pushed, so the value pushed at
  // step i is at 39 - i.
  for (int i = 0; i < 40; i++)
    EXPECT_EQ(dwarf_machine_fetch(m.get(), 39 - i), static_cast<core_addr>(i % 32));
}

// The same bytes are read both ways. In {0x80, 0x7f} the second group is 0x7f shifted by 7, which
// is 0x3f80 unsigned; as signed, bit 0x40 of the last byte extends the sign and gives -128. In the
// eight-byte row the last group would start at bit 49, so only the leading 1 remains.
TEST_F(dwarf_expr_test, numbers_keep_their_low_thirty_two_bits)
{
  struct row {
    std::vector<unsigned char> bytes;
    std::uint32_t uleb;
    std::int32_t sleb;
  };
  const row rows[] = {
      {{0x02}, 2, 2},
      {{0x7f}, 127, -1},
      {{0x80, 0x01}, 128, 128},
      {{0x80, 0x7f}, 0x3f80, -128},
      {{0xff, 0xff, 0xff, 0xff, 0x0f}, 0xffffffff, -1},
      {{0xff, 0xff, 0xff, 0xff, 0x7f}, 0xffffffff, -1},
      // Groups past the 32nd bit are dropped.
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, 1},
  };
  for (const row &r : rows) {
    const unsigned char *end = r.bytes.data() + r.bytes.size();
    std::uint32_t u = 0;
    std::int32_t s = 0;
    // Each reader returns the position just after the number, which here must be the end of the
    // bytes, even when the upper groups are dropped.
    EXPECT_EQ(read_uleb128(r.bytes.data(), end, &u), end);
    EXPECT_EQ(read_sleb128(r.bytes.data(), end, &s), end);
    EXPECT_EQ(u, r.uleb);
    EXPECT_EQ(s, r.sleb);
  }
  const unsigned char two[] = {0x34, 0x12};
  int length = 0;
  // Two bytes can't hold a four-byte address, so the reader must raise an error before it touches
  // anything past the end.
  EXPECT_EQ(error_of([&] { read_address(two, two + 2, &length); }),
            "read_address: Corrupted DWARF expression.");
  const unsigned char four[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(read_address(four, four + 4, &length), 0x12345678u);
  EXPECT_EQ(length, 4);
}

TEST_F(dwarf_expr_test, every_truncation_of_a_good_expression_ends_cleanly)
{
  // These words let the whole first expression reach a value: fbreg -8 gives 0x7fff0038, which
  // holds 0x1000, which holds 7, and adding 300 leaves 307. Without them it would stop at the
  // first dereference and the later operations would go untried.
  frame.put_word(0x7fff0038, 0x1000);
  frame.put_word(0x1000, 7);
  frame.frame_base = assemble("DW_OP_breg5 EBP+0");
  const char *expressions[] = {
      "DW_OP_fbreg -8 DW_OP_deref DW_OP_deref_size 4 DW_OP_plus_uconst 300",
      "DW_OP_addr 0x1000 DW_OP_const8u 1 DW_OP_drop DW_OP_lit1 DW_OP_bra 3 DW_OP_consts -70000 "
      "DW_OP_skip 0 DW_OP_pick 0",
      "DW_OP_bregx 5 -200 DW_OP_const2s -2 DW_OP_const4u 7 DW_OP_rot DW_OP_regx 3",
  };
  for (const char *text : expressions) {
    std::vector<unsigned char> whole = assemble(text);
    // Both ends are included: 0 runs an empty expression and whole.size() the complete one.
    for (std::size_t n = 0; n <= whole.size(); n++) {
      // A separate vector of just n bytes lets a sanitizer notice a read past the cut. Passing the
      // whole vector with a shorter length would hide it, as the following bytes are still valid
      // memory.
      std::vector<unsigned char> part(whole.begin(), whole.begin() + n);
      run(part);  // a value or an error, under the sanitizers
    }
  }
}

TEST_F(dwarf_expr_test, operations_have_their_names)
{
  EXPECT_STREQ(dwarf_op_name(0x91), "DW_OP_fbreg");
  EXPECT_STREQ(dwarf_op_name(0x30), "DW_OP_lit0");
  EXPECT_STREQ(dwarf_op_name(0x8f), "DW_OP_breg31");
  EXPECT_STREQ(dwarf_op_name(0xe0), "DW_OP_ZUB_push_tls_address");
  // Codes without a name give null, and so does 256, which is beyond one byte. op_code_of in the
  // assembler walks all 256 codes and relies on null to skip the unnamed ones.
  EXPECT_EQ(dwarf_op_name(0x00), nullptr);
  EXPECT_EQ(dwarf_op_name(0x9b), nullptr);
  EXPECT_EQ(dwarf_op_name(256), nullptr);
  // Names work without their prefix, -8 becomes the single signed LEB128 byte 0x78, and EBX is
  // read past without adding a byte.
  EXPECT_EQ(assemble("fbreg -8 reg3 EBX"), (std::vector<unsigned char>{0x91, 0x78, 0x53}));
}

}  // namespace

namespace {

// The question is answered from the bytes alone, with no frame given. So DW_OP_regx 40 is true
// although the test frame has no register 40, and dereferencing 0x8049a00 is false although no
// memory was planted there.
TEST_F(dwarf_expr_test, only_registers_frame_bases_and_thread_storage_need_a_frame)
{
  struct row {
    const char *expression;
    bool needs_frame;
  };
  const row rows[] = {
      {"DW_OP_addr 0x8049a00", false},
      {"DW_OP_addr 0x8049a00 DW_OP_deref DW_OP_plus_uconst 4", false},
      {"DW_OP_lit4 DW_OP_lit0 DW_OP_bra 1 DW_OP_nop", false},
      {"DW_OP_fbreg -8", true},
      {"DW_OP_reg3", true},
      {"DW_OP_breg5 EBP+8", true},
      {"DW_OP_regx 40", true},
      {"DW_OP_const4u 8 DW_OP_ZUB_push_tls_address", true},
      {"", false},
  };
  for (const row &r : rows) {
    std::vector<unsigned char> bytes = assemble(r.expression);
    EXPECT_EQ(dwarf_location_needs_frame(bytes.data(), bytes.size()), r.needs_frame)
        << r.expression;
  }
  // A malformed expression raises the machine's error instead of answering true for the register
  // operation it begins with.
  std::vector<unsigned char> bad = assemble("DW_OP_reg3 DW_OP_lit0");
  EXPECT_EQ(error_of([&] { dwarf_location_needs_frame(bad.data(), bad.size()); }),
            "DWARF-2 expression error: DW_OP_reg operations must be used alone.");
}

}  // namespace
