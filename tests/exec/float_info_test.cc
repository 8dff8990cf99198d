// "info float": it needs registers, then asks the vector for its printer
// of the floating-point unit or the registers of its "float" group.

#include "exec/register_layout_standin.h"

#include "arch/reggroups.h"
#include "cli/command_fixture.h"
#include "exec/exec.h"

namespace {

// Runs "info float" through the command table and checks its text as the setup grows: no
// registers, registers without a float group, a float group, and a float printer in the vector.
// The free functions are callbacks the test installs; each prints its arguments, so the expected
// strings show what the command passed on.
class float_info_test : public command_fixture {
protected:
  std::string run_info_float()
  {
    return output_of([] {
      const char *cursor = "float";
      command_list_element *c =
          lookup_command_or_error(&cursor, command_list_roots.info_list, "info ", 0, 0);
      invoke_command_function(c, nullptr, 0);
    });
  }
};

void record_float_info(wyrarch *, ui_file *file, frame_record *frame, const char *args)
{
  print_paged_to(file, "fpu of frame at 0x%x with \"%s\"\n", static_cast<unsigned>(frame_pc_of(frame)),
                 args != nullptr ? args : "(none)");
}

// Registers 17 and 18 are the vector's "float" group.
int float_pair_member(wyrarch *, int regnum, register_group *group)
{
  return group == reggroup_float && (regnum == 17 || regnum == 18);
}

void record_register(wyrarch *, ui_file *file, frame_record *, int regnum, int all)
{
  print_paged_to(file, "register %d all %d\n", regnum, all);
}

TEST_F(float_info_test, info_float_needs_registers_and_asks_the_vector)
{
  init_inferior_commands_module();
  EXPECT_EQ(error_of([&] { run_info_float(); }), "The program has no registers now.");

  // The layout supplies the registers, so the error check has to come before it.
  register_layout_standin layout;
  layout.set(8, 0x4242);
  // No register is in any group, so nothing is left to print.
  set_wyrarch_register_reggroup_p(layout.arch, [](wyrarch *, int, register_group *) { return 0; });
  EXPECT_EQ(run_info_float(), "No floating-point info available for this processor.\n");
  set_wyrarch_register_reggroup_p(layout.arch, float_pair_member);
  set_wyrarch_print_registers_info(layout.arch, record_register);
  EXPECT_EQ(run_info_float(), "register 17 all 1\nregister 18 all 1\n");
  // The float printer takes precedence: the register callbacks are still installed, yet only the
  // fpu line appears.
  set_wyrarch_print_float_info(layout.arch, record_float_info);
  EXPECT_EQ(run_info_float(), "fpu of frame at 0x4242 with \"(none)\"\n");
}

}  // namespace
