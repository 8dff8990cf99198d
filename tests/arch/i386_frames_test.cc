// i386 frames over stand-in frames and target memory: the saved-register
// addresses a prologue implies, the caller's frame base, return addresses
// of ordinary frames, signal trampolines and the frames they interrupted,
// the longjmp target, the call-dummy return address and popping a frame.

#include "exec/made_frames.h"
#include "i386_vector_fixture.h"

#include "exec/function_symbols.h"

#include "arch/osabi.h"
#include "symtab/objfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr core_addr function_start = 0x1000;
constexpr core_addr stack_low = 0x7000;
constexpr core_addr stack_size = 0x2000;

class i386_frames_fixture : public i386_vector_fixture {
protected:
  void SetUp() override
  {
    i386_vector_fixture::SetUp();
    test_memory(stack_low, nullptr, stack_size);
  }

  void load_function(const bytes &code, const char *name = "f")
  {
    test_memory(function_start, code.data(), code.size());
    functions.add(function_start, function_start + static_cast<core_addr>(code.size()), name);
  }

  static void store_word(core_addr address, std::uint32_t value)
  {
    unsigned char word[4];
    store_target_unsigned(word, 4, value);
    write_memory_checked(address, word, 4);
  }

  function_symbols functions;
};

struct saved_case {
  const char *what;
  bytes code;
  // (register, offset from the base) for every register but pc and fp.
  std::vector<std::pair<int, int>> saved;
};

TEST_F(i386_frames_fixture, SavedRegistersFollowThePushesAfterTheFrameSetup)
{
  const std::vector<saved_case> cases = {
      {"three pushes",
       {0x55, 0x89, 0xE5, 0x57, 0x56, 0x53, 0x90},
       {{i386_edi_regnum, -4}, {i386_esi_regnum, -8}, {i386_ebx_regnum, -12}}},
      {"pushes below the locals", {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10, 0x56, 0x90},
       {{i386_esi_regnum, -20}}},
      {"no frame setup: nothing but pc and fp", {0x57, 0x56, 0x90}, {}},
      // The ninth push is not scanned: eax keeps the slot of the first.
      {"nine pushes",
       {0x55, 0x89, 0xE5, 0x50, 0x51, 0x52, 0x53, 0x54, 0x56, 0x57, 0x51, 0x50, 0x90},
       {{0, -4}, {1, -32}, {2, -12}, {3, -16}, {4, -20}, {6, -24}, {7, -28}}},
  };
  const core_addr base = 0x8000;
  for (const saved_case &c : cases) {
    SCOPED_TRACE(c.what);
    functions.clear();
    discard_frame_chain();
    load_function(c.code);
    frame_record *frame = made_frame(function_start + 1, base);
    i386_find_saved_registers(frame);
    const core_addr *saved = frame->saved_addresses;
    ASSERT_NE(saved, nullptr);
    std::vector<core_addr> expected(40, 0);
    for (const auto &[regnum, offset] : c.saved)
      expected[regnum] = base + offset;
    expected[i386_eip_regnum] = base + 4;
    expected[i386_ebp_regnum] = base;
    EXPECT_EQ(std::vector<core_addr>(saved, saved + 40), expected);
  }
}

TEST_F(i386_frames_fixture, SavedRegistersOfAnUnknownFunctionAndOnlyOnce)
{
  frame_record *frame = made_frame(0x5000, 0x8000);
  wyrarch_deprecated_frame_init_saved_regs(current_wyrarch, frame);
  const core_addr *saved = frame->saved_addresses;
  ASSERT_NE(saved, nullptr);
  for (int regnum = 0; regnum < 40; ++regnum)
    EXPECT_EQ(saved[regnum], regnum == 8 ? 0x8004u : regnum == 5 ? 0x8000u : 0u) << regnum;
  // A second call keeps what the first found.
  load_function({0x55, 0x89, 0xE5, 0x53});
  functions.add(0x4000, 0x6000, "g");
  wyrarch_deprecated_frame_init_saved_regs(current_wyrarch, frame);
  EXPECT_EQ(frame->saved_addresses[i386_ebx_regnum], 0u);
}

TEST_F(i386_frames_fixture, CallerFrameBaseAndReturnAddressOfOrdinaryFrames)
{
  store_word(0x8000, 0x8040);
  store_word(0x8004, 0x1234);
  frame_record *frame = made_frame(0x2000, 0x8000);
  EXPECT_EQ(wyrarch_frame_chain(current_wyrarch, frame), 0x8040u);
  EXPECT_EQ(wyrarch_deprecated_frame_saved_pc(current_wyrarch, frame), 0x1234u);
  EXPECT_EQ(wyrarch_frameless_function_invocation(current_wyrarch, frame),
            frameless_by_prologue(frame));

  // The chain ends in the entry file.
  discard_frame_chain();
  frame_record *outermost = made_frame(0, 0x8000);
  EXPECT_EQ(wyrarch_frame_chain(current_wyrarch, outermost), 0u);

  // Right after a call the return address is on top of the stack.
  fresh_registers();
  write_register_value(i386_esp_regnum, 0x8004);
  discard_frame_chain();
  EXPECT_EQ(wyrarch_saved_pc_after_call(current_wyrarch, made_frame(0x2000, 0x8000)),
            0x1234u);

  // A frame whose base cannot be read is the command's memory error.
  discard_frame_chain();
  frame_record *lost = made_frame(0x2000, 0x100);
  EXPECT_EQ(catch_kind([&] { wyrarch_frame_chain(current_wyrarch, lost); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "Cannot access memory at address 0x100");
}

TEST_F(i386_frames_fixture, Svr4SignalTrampolinesReadTheirSignalContext)
{
  select_vector(kaz_mach_i386, osabi_svr4);
  fresh_registers();
  const core_addr sp = 0x7800;
  write_register_value(i386_esp_regnum, sp);
  load_function({0x90, 0x90, 0x90, 0x90}, "_sigreturn");
  // The context of "_sigreturn" is 132 bytes above the stack; the saved pc
  // is at 56 in it and the saved stack pointer at 28.
  const core_addr context = sp + 132;
  store_word(context + 56, 0x4321);
  store_word(context + 28, 0x7A00);
  store_word(0x7A00, 0x5555);

  frame_record *trampoline =
      made_frame(function_start + 1, 0x7900, SIGNAL_TRAMPOLINE_FRAME);
  EXPECT_EQ(i386_svr4_sigcontext_addr(trampoline), context);
  EXPECT_EQ(wyrarch_deprecated_frame_saved_pc(current_wyrarch, trampoline), 0x4321u);
  EXPECT_EQ(wyrarch_saved_pc_after_call(current_wyrarch, trampoline), 0x4321u);
  EXPECT_EQ(wyrarch_frame_chain(current_wyrarch, trampoline), 0x7900u);
  EXPECT_EQ(wyrarch_frameless_function_invocation(current_wyrarch, trampoline), 0);

  // A frameless function the signal interrupted at its first instruction
  // returns where the stack saved in the context points.
  functions.add(0x3000, 0x3100, "handler_victim");
  test_memory(0x3000, nullptr, 0x100);
  frame_record *victim = made_frame(0x3000, 0x7F00, ORDINARY_FRAME, trampoline);
  EXPECT_EQ(i386_frameless_in_signal(victim), 1);
  EXPECT_EQ(wyrarch_frame_chain(current_wyrarch, victim), 0x7F00u);
  EXPECT_EQ(wyrarch_deprecated_frame_saved_pc(current_wyrarch, victim), 0x5555u);

  // Another name has no known context.
  discard_frame_chain();
  functions.clear();
  load_function({0x90}, "elsewhere");
  frame_record *unknown = made_frame(function_start, 0x7900, SIGNAL_TRAMPOLINE_FRAME);
  clear_captured();
  EXPECT_EQ(catch_kind([&] { i386_svr4_sigcontext_addr(unknown); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("sigcontext_offset != -1"), std::string::npos);
}

// Without a signal context (no OS ABI says where it is) a trampoline
// frame is read as an ordinary one instead of through a null function.
TEST_F(i386_frames_fixture, TrampolinesWithoutAKnownContextReadTheFrame)
{
  fresh_registers();
  write_register_value(i386_esp_regnum, 0x8004);
  store_word(0x8004, 0x2468);
  frame_record *trampoline = made_frame(0x2000, 0x8000, SIGNAL_TRAMPOLINE_FRAME);
  EXPECT_EQ(wyrarch_deprecated_frame_saved_pc(current_wyrarch, trampoline), 0x2468u);
  EXPECT_EQ(wyrarch_saved_pc_after_call(current_wyrarch, trampoline), 0x2468u);
}

struct sigtramp_case {
  int osabi;
  const char *name;
  int answer;
};

TEST_F(i386_frames_fixture, SignalTrampolineNamesByOsAbi)
{
  const std::vector<sigtramp_case> cases = {
      {osabi_none, "_sigtramp", 1},      {osabi_none, "_sigreturn", 0},
      {osabi_none, nullptr, 0},          {osabi_none, "_sigtramp2", 0},
      {osabi_svr4, "_sigreturn", 1},     {osabi_svr4, "_sigacthandler", 1},
      {osabi_svr4, "sigvechandler", 1},  {osabi_svr4, "_sigtramp", 0},
      {osabi_svr4, nullptr, 0},          {osabi_djgpp, "_sigtramp", 0},
      {osabi_netware, "_sigtramp", 1},
  };
  for (const sigtramp_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.osabi << " " << (c.name ? c.name : "(null)"));
    select_vector(kaz_mach_i386, c.osabi);
    EXPECT_EQ(wyrarch_pc_in_sigtramp(current_wyrarch, 0x1000, c.name), c.answer);
  }
}

struct longjmp_case {
  int osabi;
  int jb_pc_offset;
};

TEST_F(i386_frames_fixture, LongjmpTargetByOsAbi)
{
  const std::vector<longjmp_case> cases = {
      {osabi_none, -1}, {osabi_svr4, 20}, {osabi_djgpp, 36}, {osabi_netware, 24}};
  for (const longjmp_case &c : cases) {
    SCOPED_TRACE(c.osabi);
    select_vector(kaz_mach_i386, c.osabi);
    fresh_registers();
    clear_test_memory();
    test_memory(stack_low, nullptr, stack_size);
    write_register_value(i386_esp_regnum, 0x7100);
    store_word(0x7104, 0x7800);  // the jmp_buf argument
    if (c.jb_pc_offset >= 0)
      store_word(0x7800 + c.jb_pc_offset, 0xCAFE);
    core_addr pc = 0;
    if (c.jb_pc_offset < 0) {
      EXPECT_EQ(wyrarch_get_longjmp_target_p(current_wyrarch) ? i386_longjmp_target(&pc) : 0, 0);
      continue;
    }
    EXPECT_EQ(wyrarch_get_longjmp_target(current_wyrarch, &pc), 1);
    EXPECT_EQ(pc, 0xCAFEu);

    // A jmp_buf outside memory is no target, not an error.
    store_word(0x7104, 0x100);
    pc = 0;
    EXPECT_EQ(wyrarch_get_longjmp_target(current_wyrarch, &pc), 0);
    EXPECT_EQ(pc, 0u);
  }
}

TEST_F(i386_frames_fixture, CallDummyReturnsToTheEntryPoint)
{
  std::uint64_t below = 0;
  store_word(0x7FFC, 0xFFFFFFFF);
  EXPECT_EQ(wyrarch_push_return_address(current_wyrarch, 0x1234, 0x8000), 0x7FFCu);
  below = read_memory_unsigned(0x7FFC, 4);
  EXPECT_EQ(below, entry_point_address());
  EXPECT_EQ(wyrarch_call_dummy_address(current_wyrarch), entry_point_address());
}

TEST_F(i386_frames_fixture, PoppingAFrameRestoresItsSavedRegisters)
{
  load_function({0x55, 0x89, 0xE5, 0x53, 0x56, 0x90});
  const core_addr base = 0x7F00;
  store_word(base, 0x7F80);        // the caller's %ebp
  store_word(base + 4, 0x2222);    // the return address
  store_word(base - 4, 0xB0B0);    // %ebx
  store_word(base - 8, 0x5151);    // %esi
  regcache *cache = fresh_registers();
  write_register_value(i386_ebx_regnum, 1);
  write_register_value(i386_esi_regnum, 2);
  write_register_value(i386_edi_regnum, 3);
  // The program stopped in the function, past its pushes.
  write_register_value(i386_eip_regnum, function_start + 5);
  write_register_value(i386_ebp_regnum, base);
  discard_frame_chain();

  wyrarch_deprecated_pop_frame(current_wyrarch);
  std::uint64_t value = 0;
  struct expected_register {
    int regnum;
    std::uint64_t value;
  };
  const std::vector<expected_register> expected = {
      {i386_ebx_regnum, 0xB0B0}, {i386_esi_regnum, 0x5151}, {i386_edi_regnum, 3},
      {i386_ebp_regnum, 0x7F80}, {i386_eip_regnum, 0x2222}, {i386_esp_regnum, base + 8},
  };
  for (const expected_register &e : expected) {
    regcache_raw_read_unsigned(cache, e.regnum, &value);
    EXPECT_EQ(value, e.value) << e.regnum;
  }
}

TEST_F(i386_frames_fixture, BreakpointIsOneInt3)
{
  core_addr pc = 0x1000;
  int length = 0;
  const unsigned char *bytes = wyrarch_breakpoint_from_pc(current_wyrarch, &pc, &length);
  ASSERT_EQ(length, 1);
  EXPECT_EQ(bytes[0], 0xCC);
  EXPECT_EQ(pc, 0x1000u);
  EXPECT_EQ(wyrarch_decr_pc_after_break(current_wyrarch), 1u);
}

}  // namespace
