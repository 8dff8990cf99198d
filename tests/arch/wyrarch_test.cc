// The architecture vector seen through its accessors: what verification
// rejects and fills in, unset methods and their predicates, the null-vector
// assertion, tracing at "set debug arch" 2, and the register sizes that the
// generic defaults derive from register types.

#include "exec/made_frames.h"
#include "arch/arch.h"
#include "arch/wyrarch_generic.h"

#include "core/capture_fixture.h"
#include "disasm/disasm.h"
#include "exec/arch_defaults.h"
#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/test_target.h"
#include "objfile-lib/kaz_arch.h"
#include "support/floatformat.h"
#include "values/types.h"
#include "values/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests here work on vectors made directly with new_wyrarch, outside the registry, and assign
// current_wyrarch by hand. The fixture therefore saves and restores that pointer and owns each
// vector that make returns.
class wyrarch_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    // The defaults execution control and the value layer give new vectors.
    install_execution_control();
    // Both installs precede any call of make, since the defaults they provide are given to vectors
    // as they are created.
    install_value_layer();
    saved_current = current_wyrarch;
    saved_log = log_stream;
    saved_level = arch_debug_level;
    log_stream = new_memory_stream();
  }

  void TearDown() override
  {
    // Freed while the memory log is still installed, so a trace at whatever level the test left
    // set cannot reach the real log.
    for (wyrarch *arch : made)
      wyrarch_free(arch);
    current_wyrarch = saved_current;
    delete_stream(log_stream);
    log_stream = saved_log;
    arch_debug_level = saved_level;
    capture_fixture::TearDown();
  }

  // A vector as a builder that sets nothing leaves it.
  wyrarch *make(const kaz_arch_record *record, int byte_order)
  {
    arch_selection_info info;
    // Cleared before the three fields are set, so that no other part of the request is left
    // indeterminate.
    clear_arch_selection_info(&info);
    info.kaz_arch_info = record;
    info.byte_order = byte_order;
    info.osabi = 0;
    wyrarch *arch = new_wyrarch(&info, nullptr);
    // From here on the fixture owns the vector; a test that freed it itself would have it freed
    // twice.
    made.push_back(arch);
    return arch;
  }

  static const kaz_arch_record *i386() { return kaz_arch_record_for(kaz_arch_i386, 0); }

  // Reads the log without emptying it, so a second call returns the earlier text as well.
  std::string captured_log() { return stream_to_string(log_stream); }

  std::vector<wyrarch *> made;

private:
  wyrarch *saved_current = nullptr;
  ui_file *saved_log = nullptr;
  unsigned saved_level = 0;
};

// Verification gathers all missing values into one internal error instead of stopping at the
// first, and the order of the names is part of what is checked.
TEST_F(wyrarch_fixture, VerificationListsEveryMissingValueInOrder)
{
  // The last field is the expected tail of the message: each missing name stands on a line of its
  // own after a newline and a tab.
  struct verification_case {
    const char *what;
    const kaz_arch_record *record;
    int byte_order;
    const char *list;
  };
  // Byte order 2 is neither big (0) nor little (1), so it is reported as missing. The three
  // call-dummy flags appear in both cases because make sets none of them.
  const std::vector<verification_case> cases = {
      {"a builder that set nothing", i386(), 1,
       "\n\tcall_dummy_breakpoint_offset_p\n\tcall_dummy_p\n\tcall_dummy_stack_adjust_p"},
      {"no byte order and no record", nullptr, 2,
       "\n\tbyte-order\n\tkaz_arch_info\n\tcall_dummy_breakpoint_offset_p\n\tcall_dummy_p"
       "\n\tcall_dummy_stack_adjust_p"},
  };
  for (const verification_case &c : cases) {
    SCOPED_TRACE(c.what);
    wyrarch *arch = make(c.record, c.byte_order);
    current_wyrarch = arch;
    EXPECT_EQ(internal_error_of([&] { verify_wyrarch(arch); }),
              std::string("verify_wyrarch: the following are invalid ...") + c.list);
  }
}

// Some defaults are only settled by verification, since they depend on values that a builder may
// still change. Two vectors of opposite byte order show that the results follow the vector.
TEST_F(wyrarch_fixture, VerificationFillsTheLateDefaults)
{
  wyrarch *arch = make(i386(), 0);
  // A width other than the default of 32 proves that the address width is taken from the pointer
  // width and is not a constant.
  set_wyrarch_ptr_bit(arch, 16);
  // These three flags have no default, and verification would raise an internal error if any were
  // left unset. Zero is a valid answer for each.
  set_wyrarch_call_dummy_breakpoint_offset_p(arch, 0);
  set_wyrarch_call_dummy_p(arch, 0);
  set_wyrarch_call_dummy_stack_adjust_p(arch, 0);
  current_wyrarch = arch;
  EXPECT_EQ(internal_error_of([&] { verify_wyrarch(arch); }), "");
  EXPECT_EQ(wyrarch_addr_bit(arch), 16);
  EXPECT_EQ(wyrarch_char_signed(arch), 1);
  // Byte order 0 selects the big-endian formats. Long double gets the same format as double.
  EXPECT_EQ(wyrarch_float_format(arch), &floatformat_ieee_single_big);
  EXPECT_EQ(wyrarch_double_format(arch), &floatformat_ieee_double_big);
  EXPECT_EQ(wyrarch_long_double_format(arch), &floatformat_ieee_double_big);

  wyrarch *little = make(i386(), 1);
  set_wyrarch_call_dummy_breakpoint_offset_p(little, 0);
  set_wyrarch_call_dummy_p(little, 0);
  set_wyrarch_call_dummy_stack_adjust_p(little, 0);
  current_wyrarch = little;
  EXPECT_EQ(internal_error_of([&] { verify_wyrarch(little); }), "");
  // This vector keeps the default pointer width of 32, and the address width follows it.
  EXPECT_EQ(wyrarch_addr_bit(little), 32);
  EXPECT_EQ(wyrarch_long_double_format(little), &floatformat_ieee_double_little);
}

TEST_F(wyrarch_fixture, DefaultsComputedFromEarlierValuesAndTheSelection)
{
  // The x86-64 record separates the two sources: kaz_vma_bit comes from the record and is 64,
  // while the pointer width keeps its generic default of 32.
  wyrarch *arch = make(kaz_arch_record_for(kaz_arch_i386, kaz_mach_x86_64), 1);
  EXPECT_EQ(wyrarch_long_long_bit(arch), 64);
  EXPECT_EQ(wyrarch_ptr_bit(arch), 32);
  EXPECT_EQ(wyrarch_kaz_vma_bit(arch), 64);
  EXPECT_EQ(wyrarch_long_double_bit(arch), 64);
  EXPECT_STREQ(wyrarch_name_of_malloc(arch), "malloc");
  // The default mapping returns the number it was given.
  EXPECT_EQ(wyrarch_stab_reg_to_regnum(arch, 7), 7);
  EXPECT_EQ(wyrarch_cannot_fetch_register(arch, 3), 0);
  EXPECT_EQ(wyrarch_in_function_epilogue_p(arch, 0x1000), 0);
  // Without a record the width is 0 rather than a read through null.
  EXPECT_EQ(wyrarch_kaz_vma_bit(make(nullptr, 1)), 0);
}

// Each accessor must either return a usable value or raise an internal error with its own name in
// it, so that a builder's omission can be traced to the missing setter.
TEST_F(wyrarch_fixture, UnsetMethodsAreInternalErrorsNamingTheAccessor)
{
  wyrarch *arch = make(i386(), 1);
  // The call may hold expectations of its own. They run only if the accessor returns, which is
  // what an empty message stands for.
  struct unset_case {
    const char *what;
    std::function<void()> call;
    const char *message;  // "" when the call succeeds
  };
  // All cases share one vector, and a flag set by one case is still set in the next. A case that
  // depends on a flag therefore sets it first.
  const std::vector<unset_case> cases = {
      {"a value left at its marker", [&] { wyrarch_num_regs(arch); }, "wyrarch: wyrarch_num_regs invalid"},
      {"a value whose -1 is a real answer", [&] { EXPECT_EQ(wyrarch_sp_regnum(arch), -1); }, ""},
      {"an unset function", [&] { wyrarch_skip_prologue(arch, 0); },
       "wyrarch: wyrarch_skip_prologue invalid"},
      {"addr_bit before verification", [&] { wyrarch_addr_bit(arch); },
       "wyrarch: wyrarch_addr_bit invalid"},
      {"breakpoint offset while its flag is 0",
       [&] {
         // With the flag at 0 the offset is declared meaningless, so reading the unset marker, -1
         // converted to core_addr, is allowed. With the flag at 1 the same marker is an error.
         set_wyrarch_call_dummy_breakpoint_offset_p(arch, 0);
         EXPECT_EQ(wyrarch_call_dummy_breakpoint_offset(arch), static_cast<core_addr>(-1));
       },
       ""},
      {"breakpoint offset while its flag is set",
       [&] {
         set_wyrarch_call_dummy_breakpoint_offset_p(arch, 1);
         wyrarch_call_dummy_breakpoint_offset(arch);
       },
       "wyrarch: wyrarch_call_dummy_breakpoint_offset invalid"},
      {"stack adjust 0 while its flag is 0",
       [&] {
         // Here the unset marker is 0, not -1, but the rule is the same: the flag decides whether
         // that value may be returned.
         set_wyrarch_call_dummy_stack_adjust_p(arch, 0);
         EXPECT_EQ(wyrarch_call_dummy_stack_adjust(arch), 0);
       },
       ""},
      {"stack adjust 0 while its flag is set",
       [&] {
         set_wyrarch_call_dummy_stack_adjust_p(arch, 1);
         wyrarch_call_dummy_stack_adjust(arch);
       },
       "wyrarch: wyrarch_call_dummy_stack_adjust invalid"},
  };
  for (const unset_case &c : cases) {
    SCOPED_TRACE(c.what);
    // An empty expected message means that no internal error was raised.
    EXPECT_EQ(internal_error_of(c.call), c.message);
  }
}

// A predicate normally answers whether the word was set. Where a vector starts with a usable
// default, that default must not count as set.
TEST_F(wyrarch_fixture, PredicatesTestTheWordExceptWhereTheDefaultCounts)
{
  wyrarch *arch = make(i386(), 1);
  EXPECT_EQ(wyrarch_pseudo_register_read_p(arch), 0);
  // The lambda has no captures and so converts to the plain function pointer that the vector
  // stores. The predicate only looks at the pointer and never calls it.
  set_wyrarch_pseudo_register_read(arch, [](wyrarch *, regcache *, int, void *) {});
  EXPECT_EQ(wyrarch_pseudo_register_read_p(arch), 1);

  // Set, but to its default: no method of the architecture's own.
  EXPECT_NE(arch->deprecated_pc_in_call_dummy, nullptr);
  // The pointer is not null, yet the answer is 0: this predicate has to compare with the default
  // function, not with null.
  EXPECT_EQ(wyrarch_deprecated_pc_in_call_dummy_p(arch), 0);
  set_wyrarch_deprecated_pc_in_call_dummy(arch, [](core_addr, core_addr, core_addr) { return 1; });
  EXPECT_EQ(wyrarch_deprecated_pc_in_call_dummy_p(arch), 1);

  EXPECT_EQ(wyrarch_deprecated_max_register_raw_size_p(arch), 0);
  set_wyrarch_deprecated_max_register_raw_size(arch, 10);
  EXPECT_EQ(wyrarch_deprecated_max_register_raw_size_p(arch), 1);
  // The raw and virtual sizes have separate fields, so setting the first leaves the second's
  // predicate at 0.
  EXPECT_EQ(wyrarch_deprecated_max_register_virtual_size_p(arch), 0);
}

// Value accessors, function accessors, predicates and the free function must all check the vector
// before they touch it, and the message has to name the function that was called.
TEST_F(wyrarch_fixture, NullVectorIsAnAssertionNamingTheCaller)
{
  struct null_case {
    std::function<void()> call;
    const char *message;
  };
  // The quoted condition is part of the message, so wyrarch_free differs from the others: its
  // parameter is called arch.
  const std::vector<null_case> cases = {
      {[] { wyrarch_num_regs(nullptr); }, "wyrarch_num_regs: Assertion `wyrarch != NULL' failed."},
      {[] { wyrarch_read_pc(nullptr, ptid{}); }, "wyrarch_read_pc: Assertion `wyrarch != NULL' failed."},
      {[] { wyrarch_unwind_pc_p(nullptr); }, "wyrarch_unwind_pc_p: Assertion `wyrarch != NULL' failed."},
      {[] { wyrarch_byte_order(nullptr); }, "wyrarch_byte_order: Assertion `wyrarch != NULL' failed."},
      {[] { wyrarch_tdep(nullptr); }, "wyrarch_tdep: Assertion `wyrarch != NULL' failed."},
      {[] { wyrarch_free(nullptr); }, "wyrarch_free: Assertion `arch != NULL' failed."},
  };
  for (const null_case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(internal_error_of(c.call), c.message);
  }
}

// Traces are written only above level 1, which keeps the output of level 1 readable when the
// registry's own selections are traced.
TEST_F(wyrarch_fixture, EveryAccessorTracesItsOwnNameAboveLevelOne)
{
  wyrarch *arch = make(i386(), 1);
  // Left unset, this value would make the first accessor below raise an internal error instead of
  // returning.
  set_wyrarch_num_regs(arch, 8);
  auto calls = [&] {
    wyrarch_num_regs(arch);
    wyrarch_sp_regnum(arch);
    wyrarch_stab_reg_to_regnum(arch, 1);
    wyrarch_byte_order(arch);
    wyrarch_tdep(arch);
    wyrarch_pseudo_register_read_p(arch);
  };
  arch_debug_level = 1;
  calls();
  // Also makes the second comparison exact: with nothing logged at level 1, all the text seen
  // later comes from the run at level 2.
  EXPECT_EQ(captured_log(), "");
  arch_debug_level = 2;
  calls();
  // Six calls but five lines: the predicate at the end writes no trace.
  EXPECT_EQ(captured_log(),
            "wyrarch_num_regs called\nwyrarch_sp_regnum called\nwyrarch_stab_reg_to_regnum called\n"
            "wyrarch_byte_order called\nwyrarch_tdep called\n");
}

// Registers of 4, 2 and 10 bytes, and one pseudo register of 8, typed
// through the vector's register_type.
TEST_F(wyrarch_fixture, GenericRegisterLayoutFollowsTheRegisterTypes)
{
  // The register_type function below captures nothing and reaches the types by name, so they have
  // to be static, as does the record of the vector it was asked with.
  static type_core core{};
  static type sizes[4]{};
  const unsigned lengths[] = {4, 2, 10, 8};
  for (int regnum = 0; regnum < 4; regnum++) {
    sizes[regnum].length = lengths[regnum];
    sizes[regnum].core = &core;
  }
  static wyrarch *asked_of = nullptr;
  wyrarch *arch = make(i386(), 1);
  set_wyrarch_num_regs(arch, 3);
  set_wyrarch_num_pseudo_regs(arch, 1);
  // Keeps the vector it receives, so the test can check that the accessor passes on its own
  // argument.
  set_wyrarch_register_type(arch, [](wyrarch *vector, int regnum) {
    asked_of = vector;
    return &sizes[regnum];
  });
  current_wyrarch = arch;
  EXPECT_EQ(wyrarch_register_raw_size(arch, 2), 10);
  EXPECT_EQ(asked_of, arch);
  // Each offset is the sum of the lengths before it: 0, then 4, then 4 + 2 = 6, then 6 + 10 = 16.
  // The pseudo register follows the real ones in the same layout.
  const int offsets[] = {0, 4, 6, 16};
  for (int regnum = 0; regnum < 4; regnum++)
    EXPECT_EQ(wyrarch_register_byte(arch, regnum), offsets[regnum]) << regnum;
  // With 3 registers and 1 pseudo register the valid numbers are 0 to 3, so 4 is the first to be
  // refused.
  EXPECT_EQ(internal_error_of([&] { wyrarch_register_byte(arch, 4); }),
            "generic_register_byte: Assertion `regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS' "
            "failed.");
}

TEST_F(wyrarch_fixture, SimulatorNumbersAndSignalTrampolines)
{
  wyrarch *arch = make(i386(), 1);
  set_wyrarch_num_regs(arch, 2);
  // Register 1 gets an empty name, which is how an architecture says that a number has no register
  // behind it.
  set_wyrarch_register_name(arch, [](int regnum) { return regnum == 0 ? "eax" : ""; });
  current_wyrarch = arch;
  EXPECT_EQ(wyrarch_register_sim_regno(arch, 0), 0);
  // A register without a name is answered with -2 and not with its own number, so callers have to
  // be ready for a negative result.
  EXPECT_EQ(wyrarch_register_sim_regno(arch, 1), -2);

  // Without bounds the function's name alone decides. It must equal "_sigtramp" exactly, and a
  // null name is simply no match.
  EXPECT_EQ(wyrarch_pc_in_sigtramp(arch, 0x100, "_sigtramp"), 1);
  EXPECT_EQ(wyrarch_pc_in_sigtramp(arch, 0x100, "sigtramp"), 0);
  EXPECT_EQ(wyrarch_pc_in_sigtramp(arch, 0x100, nullptr), 0);
  // Once both bounds are set the address decides: the start belongs to the range and the end does
  // not. So 0x10f is inside without a name, and 0x110 is outside even with the matching name.
  set_wyrarch_sigtramp_start(arch, [](core_addr) -> core_addr { return 0x100; });
  set_wyrarch_sigtramp_end(arch, [](core_addr) -> core_addr { return 0x110; });
  EXPECT_EQ(wyrarch_pc_in_sigtramp(arch, 0x10f, nullptr), 1);
  EXPECT_EQ(wyrarch_pc_in_sigtramp(arch, 0x110, "_sigtramp"), 0);
}

TEST_F(wyrarch_fixture, FramePcComesFromTheInnerFrameOrTheLeafCall)
{
  wyrarch *arch = make(i386(), 1);
  // The two methods add different amounts, 0x10 and 0x20, so the result shows which of them was
  // called.
  set_wyrarch_saved_pc_after_call(arch, [](frame_record *frame) { return frame->pc + 0x10; });
  set_wyrarch_deprecated_frame_saved_pc(arch, [](frame_record *frame) { return frame->pc + 0x20; });
  current_wyrarch = arch;
  // Frames are kept in a chain that outlives a test. It is emptied before and after, so the frames
  // made here neither link to older ones nor remain for later tests.
  discard_frame_chain();
  frame_record *leaf = made_frame(0x1000, 0x8000);
  frame_record *caller = made_frame(0x2000, 0x8100, ORDINARY_FRAME, leaf);
  // The first argument chooses the method; in both cases it is applied to the inner frame. From
  // the leaf's pc 0x1000 come 0x1000 + 0x10 and 0x1000 + 0x20, and the caller's own 0x2000 plays
  // no part.
  EXPECT_EQ(default_init_frame_pc(1, caller), 0x1010u);
  EXPECT_EQ(default_init_frame_pc(0, caller), 0x1020u);
  // The innermost frame's pc is the program's: no pc register, no pc.
  EXPECT_EQ(internal_error_of([&] { default_init_frame_pc(0, leaf); }), "generic_target_read_pc");
  EXPECT_EQ(internal_error_of([&] { default_init_frame_pc(1, leaf); }), "generic_target_read_pc");
  discard_frame_chain();

  EXPECT_EQ(address_less_than(1, 2), 1);
  EXPECT_EQ(address_less_than(2, 2), 0);
  // Addresses compare as unsigned. Read as signed 32-bit numbers, 0xFFFFFFF0 would be -16 and
  // would wrongly come first.
  EXPECT_EQ(address_less_than(0xFFFFFFF0u, 0x10), 0);
}

TEST_F(wyrarch_fixture, ReturnValuesGoThroughTheOlderMethods)
{
  // Has to come before make, so that the vector is created with the register cache's data key
  // already known.
  register_regcache_architecture_data();
  wyrarch *arch = make(i386(), 1);
  // Two registers of 4 bytes each: register 0 lies at byte 0 and register 1 at byte 4 of an 8-byte
  // image.
  set_wyrarch_num_regs(arch, 2);
  set_wyrarch_register_bytes(arch, 8);
  set_wyrarch_register_byte(arch, [](int regnum) { return 4 * regnum; });
  set_wyrarch_register_raw_size(arch, [](int) { return 4; });
  set_wyrarch_register_virtual_size(arch, [](int) { return 4; });
  // Static because the two methods below are lambdas without captures, stored as plain function
  // pointers.
  static char *seen_regbuf = nullptr;
  static std::string stored;
  set_wyrarch_deprecated_extract_return_value(arch, [](type *, char *regbuf, char *valbuf) {
    seen_regbuf = regbuf;
    // Takes register 1, the second half of the image, so a correct result cannot come from merely
    // copying the start of the buffer.
    std::memcpy(valbuf, regbuf + 4, 4);
  });
  set_wyrarch_deprecated_store_return_value(arch, [](type *value_type, char *valbuf) {
    stored.assign(valbuf, value_type->length);
    valbuf[0] = 'X';  // the caller's value must not change
  });
  // Makes the vector current until the end of the test. The current cache is fetched only after
  // that, as the older methods work on whichever cache is current.
  current_vector_scope scope(arch);
  regcache *cache = current_regcache;
  const unsigned char image[8] = {1, 2, 3, 4, 'a', 'b', 'c', 'd'};
  std::memcpy(register_cache_bytes(cache), image, sizeof image);

  static type_core core{};
  type word{};
  word.length = 4;
  word.core = &core;
  char value[4] = {};
  wyrarch_extract_return_value(arch, &word, cache, value);
  // The older extraction method must be handed the cache's own bytes, not a copy of them.
  EXPECT_EQ(seen_regbuf, reinterpret_cast<char *>(register_cache_bytes(cache)));
  EXPECT_EQ(std::string(value, 4), "abcd");

  const char wanted[4] = {'w', 'x', 'y', 'z'};
  wyrarch_store_return_value(arch, &word, cache, wanted);
  EXPECT_EQ(stored, "wxyz");
  // The store method above wrote 'X' into its buffer. That this is still 'w' shows that it was
  // given a copy.
  EXPECT_EQ(wanted[0], 'w');

  // A second cache of the same vector. The older store method has no cache parameter and could
  // only write to the current one, so a request for any other must be refused.
  regcache_ptr other(regcache_xmalloc(arch));
  EXPECT_EQ(internal_error_of([&] { wyrarch_store_return_value(arch, &word, other.get(), wanted); }),
            "legacy_store_return_value: Assertion `regcache == current_regcache' failed.");
}

TEST_F(wyrarch_fixture, ProgramArgumentsAreQuotedForTheShell)
{
  wyrarch *arch = make(i386(), 1);
  char plain[] = "run";
  char empty[] = "";
  char spaced[] = "a b$c";
  // One argument needs no quoting. The empty one has to become '' or it would vanish from the
  // command line, and the blank and the dollar sign each get a backslash.
  char *argv[] = {plain, empty, spaced};
  char *text = wyrarch_construct_inferior_arguments(arch, 3, argv);
  EXPECT_STREQ(text, "run '' a\\ b\\$c");
  // The caller owns the returned string and releases it with free.
  std::free(text);
}

// Nothing installs the older disassembler hook: the default entry must
// refuse rather than call through null.
TEST_F(wyrarch_fixture, DefaultDisassemblerWithoutItsHookIsAnError)
{
  wyrarch *arch = make(i386(), 1);
  current_wyrarch = arch;
  // The rest of the test only means something while no hook is installed, so it stops here
  // otherwise.
  ASSERT_EQ(legacy_disassembler_hook, nullptr);
  disasm_info_record info{};
  clear_captured();
  // This is an ordinary error that returns the user to the prompt, unlike the internal errors
  // raised for values missing from the vector.
  EXPECT_EQ(catch_kind([&] { wyrarch_print_insn(arch, 0x1000, &info); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "No disassembler is available for this architecture.");
}

// The fallbacks for reading the pc and the stack pointer need a register number. With none set,
// each raises an internal error whose whole text is the name of the generic function.
TEST_F(wyrarch_fixture, RegisterReadsNeedAPcRegister)
{
  wyrarch *arch = make(i386(), 1);
  current_wyrarch = arch;
  EXPECT_EQ(internal_error_of([&] { wyrarch_read_pc(arch, ptid{}); }), "generic_target_read_pc");
  EXPECT_EQ(internal_error_of([&] { wyrarch_read_sp(arch); }), "generic_target_read_sp");
}

}  // namespace
