// The execution-control stand-ins: frames reading registers where an inner
// frame saved them, and "info float".

#include "exec/register_layout_standin.h"

#include "arch/reggroups.h"
#include "cli/command_fixture.h"
#include "exec/exec.h"
#include "exec/target_memory.h"

#include <cstring>

namespace {

// Builds a chain of three frames by hand over a register layout and checks where each frame finds
// its registers, then runs "info float" against callbacks placed in the vector. A frame's saved
// addresses describe the registers of its callers, so a lookup starts at the next inner frame and
// moves inward until one saved the register, ending at the live registers.
class frame_standins_test : public command_fixture {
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

TEST_F(frame_standins_test, frames_read_registers_where_inner_frames_saved_them)
{
  register_layout_standin layout;
  layout.set(8, 0x8000);  // eip
  layout.set(5, 0x7000);  // ebp
  layout.set(3, 0x1234);  // ebx
  frame_record *inner = innermost_frame();
  EXPECT_EQ(frame_pc_of(inner), 0x8000u);
  EXPECT_EQ(frame_base_of(inner), 0x7000u);
  EXPECT_EQ(get_selected_frame(), inner);
  EXPECT_EQ(next_inner_frame(inner), nullptr);

  // Each new frame is linked to the one it is given as its inner frame, so the order of creation
  // matters: inner, then middle, then outer.
  frame_record *middle = create_standin_frame(0x9000, 0x7100, ORDINARY_FRAME, inner);
  frame_record *outer = create_standin_frame(0xa000, 0x7200, ORDINARY_FRAME, middle);
  EXPECT_EQ(get_prev_frame(inner), middle);
  EXPECT_EQ(next_inner_frame(outer), middle);
  EXPECT_EQ(get_frame_type(outer), ORDINARY_FRAME);
  EXPECT_EQ(find_frame_with_id(frame_id_of_frame(middle)), middle);

  // The inner frame saved ebx at 0x6ff8; the middle one saved ebp at an
  // address nobody can read.
  const unsigned char saved_ebx[] = {0x78, 0x56, 0x34, 0x12};
  // The bytes are little-endian: 78 56 34 12 reads back as 0x12345678.
  test_memory(0x6ff8, saved_ebx, 4);
  alloc_frame_saved_addresses(inner);
  // The table is indexed by register number, 3 being ebx, and has to be allocated before a slot is
  // filled.
  frame_saved_addresses(inner)[3] = 0x6ff8;
  alloc_frame_saved_addresses(middle);
  frame_saved_addresses(middle)[5] = 0x5000;

  unsigned char bytes[4] = {0};
  // The inner frame's own save slot does not apply to itself, so it still sees the live 0x1234.
  EXPECT_EQ(read_frame_register_bytes(inner, 3, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x1234u);
  // The middle frame did not save ebx, so the search goes on to the inner frame and reads 0x6ff8.
  EXPECT_EQ(read_frame_register_bytes(outer, 3, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x12345678u);
  EXPECT_EQ(read_frame_register_bytes(middle, 5, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x7000u);
  // The middle frame's slot for ebp decides, though 0x5000 is unreadable: the read returns 0 and
  // does not fall back to the live 0x7000.
  EXPECT_EQ(read_frame_register_bytes(outer, 5, bytes), 0);

  int optimized = 0, lval = 0, realnum = 0;
  core_addr addr = 0;
  // An lval of 1 means the value lies in memory at addr; 2, as below, means it is in register
  // realnum.
  frame_register(middle, 3, &optimized, &lval, &addr, &realnum, bytes);
  EXPECT_EQ(lval, 1);
  EXPECT_EQ(addr, 0x6ff8u);
  frame_register(inner, 3, &optimized, &lval, &addr, &realnum, bytes);
  EXPECT_EQ(lval, 2);
  EXPECT_EQ(realnum, 3);
  EXPECT_NE(catch_kind([&] { frame_register(inner, 3, nullptr, &lval, &addr, &realnum, bytes); }), 0);

  std::uint64_t unwound = 0;
  // Unwinding from the inner frame gives the caller's value, hence the saved word and not 0x1234.
  EXPECT_EQ(frame_unwound_register_unsigned(inner, 3, &unwound), 0x12345678u);

  discard_frame_chain();
  // Dropping the chain also clears the selection; the next innermost_frame() call makes a frame
  // from the registers again.
  EXPECT_EQ(deprecated_selected_frame, nullptr);
  EXPECT_EQ(frame_pc_of(innermost_frame()), 0x8000u);

  // Without a target that has registers there is no frame at all.
  layout.target.reset();
  // Dropped again so that the frame made just above cannot be the answer.
  discard_frame_chain();
  EXPECT_EQ(error_of([] { innermost_frame(); }), "No registers.");
}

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

TEST_F(frame_standins_test, info_float_needs_registers_and_asks_the_vector)
{
  // The first check runs while no layout exists, so the command stops before it asks the vector
  // for anything.
  init_inferior_commands_module();
  EXPECT_EQ(error_of([&] { run_info_float(); }), "The program has no registers now.");

  register_layout_standin layout;
  layout.set(8, 0x4242);
  set_wyrarch_register_reggroup_p(layout.arch, [](wyrarch *, int, register_group *) { return 0; });
  EXPECT_EQ(run_info_float(), "No floating-point info available for this processor.\n");
  set_wyrarch_register_reggroup_p(layout.arch, float_pair_member);
  set_wyrarch_print_registers_info(layout.arch, record_register);
  EXPECT_EQ(run_info_float(), "register 17 all 1\nregister 18 all 1\n");
  // Once set, this printer replaces the register listing; 0x4242 is the value given to register 8.
  set_wyrarch_print_float_info(layout.arch, record_float_info);
  EXPECT_EQ(run_info_float(), "fpu of frame at 0x4242 with \"(none)\"\n");
}

}  // namespace
