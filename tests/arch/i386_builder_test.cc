// What the i386 builder installs: the values of the description, the
// methods that differ from the defaults, and one vector per selection.

#include "i386_vector_fixture.h"

#include "arch/i386/i387_tdep.h"
#include "support/floatformat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks what the i386 builder puts into a vector, and when it makes a new one. The first test
// reads the current vector through its accessors and compares the installed function pointers
// directly. The second selects by machine and OS ABI and compares the vectors by identity.
// Selecting and setting up are left to the base fixture.
class i386_builder_fixture : public i386_vector_fixture {};

TEST_F(i386_builder_fixture, ValuesOfTheDescription)
{
  wyrarch *arch = current_wyrarch;
  struct value_case {
    const char *name;
    long long value;
    long long expected;
  };
  // Values are read while the table is built, so methods can sit beside plain numbers. The two
  // inner_than rows show a stack that grows down: 0x1000 is inner to 0x2000 and not the reverse.
  // The frame_num_args row passes a null frame and expects -1.
  const std::vector<value_case> cases = {
      {"long_double_bit", wyrarch_long_double_bit(arch), 96},
      {"num_regs", wyrarch_num_regs(arch), 32},
      {"num_pseudo_regs", wyrarch_num_pseudo_regs(arch), 8},
      {"sp_regnum", wyrarch_sp_regnum(arch), 4},
      {"fp_regnum", wyrarch_fp_regnum(arch), 5},
      {"pc_regnum", wyrarch_pc_regnum(arch), 8},
      {"ps_regnum", wyrarch_ps_regnum(arch), 9},
      {"fp0_regnum", wyrarch_fp0_regnum(arch), 16},
      {"register_size", wyrarch_register_size(arch), 4},
      {"register_bytes", wyrarch_register_bytes(arch), 176},
      {"max raw size", wyrarch_deprecated_max_register_raw_size(arch), 16},
      {"max virtual size", wyrarch_deprecated_max_register_virtual_size(arch), 16},
      {"call_dummy_start_offset", wyrarch_call_dummy_start_offset(arch), 0},
      {"call_dummy_breakpoint_offset_p", wyrarch_call_dummy_breakpoint_offset_p(arch), 1},
      {"call_dummy_length", wyrarch_call_dummy_length(arch), 0},
      {"call_dummy_p", wyrarch_call_dummy_p(arch), 1},
      {"sizeof_call_dummy_words", wyrarch_sizeof_call_dummy_words(arch), 0},
      {"call_dummy_stack_adjust_p", wyrarch_call_dummy_stack_adjust_p(arch), 0},
      {"parm_boundary", wyrarch_parm_boundary(arch), 32},
      {"decr_pc_after_break", wyrarch_decr_pc_after_break(arch), 1},
      {"function_start_offset", wyrarch_function_start_offset(arch), 0},
      {"frame_args_skip", wyrarch_frame_args_skip(arch), 8},
      {"frame_num_args", wyrarch_frame_num_args(arch, nullptr), -1},
      {"inner_than", wyrarch_inner_than(arch, 0x1000, 0x2000), 1},
      {"inner_than reversed", wyrarch_inner_than(arch, 0x2000, 0x1000), 0},
      {"register_convertible st0", wyrarch_register_convertible(arch, 16), 1},
      {"register_convertible eax", wyrarch_register_convertible(arch, 0), 0},
  };
  // A mismatch does not stop the loop, and the name tells which row failed.
  for (const value_case &c : cases)
    EXPECT_EQ(c.value, c.expected) << c.name;
  EXPECT_EQ(wyrarch_long_double_format(arch), &floatformat_i387_ext);
  EXPECT_EQ(wyrarch_call_dummy_words(arch), nullptr);
  EXPECT_EQ(arch->print_float_info, print_fpu_state);
  EXPECT_EQ(arch->skip_prologue, i386_after_prologue);
  EXPECT_EQ(arch->register_reggroup_p, i386_register_in_group);
  EXPECT_EQ(arch->print_insn, i386_print_insn);
  EXPECT_EQ(arch->pc_in_sigtramp, i386_in_signal_trampoline);
  // 40 is the 32 registers plus the 8 pseudo registers, one past the last valid number, so stab
  // number 11 stands for no register.
  EXPECT_EQ(wyrarch_stab_reg_to_regnum(arch, 11), 40);
}

TEST_F(i386_builder_fixture, OneVectorPerMachineAndOsAbi)
{
  // Two machines under the same OS ABI must share neither the vector nor its private data, or a
  // change made for one would show in the other.
  wyrarch *i386 = select_vector(kaz_mach_i386, 0);
  wyrarch *i8086 = select_vector(kaz_mach_i8086, 0);
  EXPECT_NE(i386, i8086);
  EXPECT_NE(i386_private_of(i386), i386_private_of(i8086));
  // Asking again for the first pair must find the existing vector, even though another was
  // selected in between.
  EXPECT_EQ(select_vector(kaz_mach_i386, 0), i386);
  EXPECT_EQ(wyrarch_kaz_arch_info(i8086)->machine_code, static_cast<unsigned>(kaz_mach_i8086));
}

}  // namespace
