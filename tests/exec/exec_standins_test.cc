// The execution-control stand-ins: registered memory and its errors, the
// register cache over a vector's layout, frames reading registers where an
// inner frame saved them, the pc-to-function table, and "info float".

#include "exec/register_layout_standin.h"

#include "arch/reggroups.h"
#include "cli/command_fixture.h"
#include "exec/exec.h"

#include <cstring>

namespace {

class exec_standins_test : public command_fixture {
protected:
  // Looks the command up as the user's "info float" would be and runs it with no argument. The
  // lookup takes the address of the cursor, hence the local variable. An error raised by the
  // command passes through to the caller, which the first check of the info float test relies on.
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

TEST_F(exec_standins_test, memory_reads_only_registered_ranges)
{
  register_layout_standin layout;
  const unsigned char bytes[] = {0x11, 0x22, 0x33, 0xf4};
  register_target_memory(0x1000, bytes, sizeof bytes);
  // These are the last two 32-bit addresses, 0xfffffffe and 0xffffffff.
  register_target_memory(0xfffffffe, bytes, 2);

  unsigned char buffer[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  EXPECT_EQ(read_target_bytes(0x1000, buffer, 4), 0);
  EXPECT_EQ(std::memcmp(buffer, bytes, 4), 0);

  // A range running past the registered bytes fails as a whole and leaves
  // the buffer alone; so does one that wraps past the top address.
  unsigned char untouched[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  EXPECT_EQ(read_target_bytes(0x1002, untouched, 4), 5);
  EXPECT_EQ(read_target_bytes(0xfffffffe, untouched, 4), 5);
  EXPECT_EQ(untouched[0], 0xaa);
  // A read that ends exactly at the top address must succeed, although its end, 0xfffffffe + 2,
  // wraps to 0 in 32 bits. A plain comparison of end addresses would get this case wrong.
  EXPECT_EQ(target_read_memory(0xfffffffe, untouched, 2), 0);

  EXPECT_EQ(error_of([&] { read_memory_checked(0x1002, buffer, 4); }),
            "Cannot access memory at address 0x1002");
  EXPECT_EQ(error_of([&] { read_memory_unsigned_integer(0x2000, 4); }),
            "Cannot access memory at address 0x2000");
  // The bytes 11 22 33 f4 are read with the lowest address least significant.
  EXPECT_EQ(read_memory_unsigned_integer(0x1000, 4), 0xf4332211u);
  // The single byte 0xf4 is 244, and sign extension makes it 244 - 256 = -12.
  EXPECT_EQ(read_memory_integer(0x1003, 1), -12);
  EXPECT_EQ(read_memory_integer(0x1000, 2), 0x2211);
  // Nine bytes are more than a 64-bit result can hold and also more than is registered here, so
  // the check asks for some error without fixing its text.
  EXPECT_NE(error_of([&] { read_memory_unsigned_integer(0x1000, 9); }), "(no error)");

  const unsigned char patch[] = {0x99};
  write_memory_checked(0x1001, patch, 1);
  // The patch replaced 0x22 at 0x1001, so the two bytes are now 11 99.
  EXPECT_EQ(read_memory_unsigned_integer(0x1000, 2), 0x9911u);
  EXPECT_EQ(error_of([&] { write_memory_checked(0x1004, patch, 1); }),
            "Cannot access memory at address 0x1004");
}

// The 176 bytes fit sixteen 4-byte registers, eight of 10 bytes and eight more of 4: 64 + 80 + 32.
// That gives 32 registers, numbered 0 to 31.
TEST_F(exec_standins_test, register_cache_follows_the_vector_layout)
{
  register_layout_standin layout;
  regcache *cache = layout.cache;
  EXPECT_EQ(cache->registers.size(), 176u);
  EXPECT_EQ(register_validity(0), 0);

  regcache_raw_write_unsigned(cache, 0, 0x11223344);
  const unsigned char high[] = {0xaa, 0xbb};
  // Register 0 is stored as 44 33 22 11. Writing two bytes at offset 2 changes it to 44 33 aa bb,
  // which reads back as 0xbbaa3344.
  regcache_raw_write_part(cache, 0, 2, 2, high);
  EXPECT_EQ(layout.get(0), 0xbbaa3344u);
  EXPECT_EQ(register_validity(0), 1);
  std::int64_t signed_value = 0;
  regcache_raw_read_signed(cache, 0, &signed_value);
  // The top bit is now set, so the signed read must extend it through the upper half of the 64-bit
  // result.
  EXPECT_EQ(signed_value, static_cast<std::int32_t>(0xbbaa3344));

  // st0 is 10 bytes at byte 64, between the words and the control words.
  unsigned char st0[10];
  for (int i = 0; i < 10; i++)
    st0[i] = static_cast<unsigned char>(i + 1);
  fill_register_from_target(16, st0);
  EXPECT_EQ(std::memcmp(register_cache_bytes(cache) + 64, st0, 10), 0);
  // Supplying no bytes still marks the register as valid, so validity means that the target has
  // answered and not that it gave a value.
  fill_register_from_target(24, nullptr);
  EXPECT_EQ(register_validity(24), 1);
  EXPECT_EQ(largest_raw_register_size(), 10);

  const unsigned char two[] = {1, 2};
  // Offset 3 plus 2 bytes ends at 5, past the register's 4 bytes. The next two checks use the
  // numbers just outside the valid range on either side.
  EXPECT_NE(catch_kind([&] { regcache_raw_write_part(cache, 0, 3, 2, two); }), 0);
  EXPECT_NE(catch_kind([&] { regcache_raw_write_unsigned(cache, 32, 0); }), 0);
  EXPECT_NE(catch_kind([&] { regcache_raw_write_unsigned(cache, -1, 0); }), 0);

  clear_current_regcache();
  EXPECT_EQ(error_of([] { read_register_unsigned(0); }), "The program has no registers now.");
  EXPECT_EQ(error_of([] { innermost_frame(); }), "No registers.");
}

// A frame's own save slots describe its caller's registers. To read a register in some frame, the
// lookup therefore goes through the frames inside it and falls back to the live register cache
// when none of them saved it.
TEST_F(exec_standins_test, frames_read_registers_where_inner_frames_saved_them)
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

  frame_record *middle = create_standin_frame(0x9000, 0x7100, ORDINARY_FRAME, inner);
  frame_record *outer = create_standin_frame(0xa000, 0x7200, ORDINARY_FRAME, middle);
  EXPECT_EQ(get_prev_frame(inner), middle);
  EXPECT_EQ(next_inner_frame(outer), middle);
  EXPECT_EQ(get_frame_type(outer), ORDINARY_FRAME);
  EXPECT_EQ(find_frame_with_id(frame_id_of_frame(middle)), middle);

  // The inner frame saved ebx at 0x6ff8; the middle one saved ebp at an
  // address nobody can read.
  const unsigned char saved_ebx[] = {0x78, 0x56, 0x34, 0x12};
  register_target_memory(0x6ff8, saved_ebx, 4);
  // The array of save slots must be allocated before a slot can be filled.
  alloc_frame_saved_addresses(inner);
  frame_saved_addresses(inner)[3] = 0x6ff8;
  alloc_frame_saved_addresses(middle);
  frame_saved_addresses(middle)[5] = 0x5000;

  unsigned char bytes[4] = {0};
  EXPECT_EQ(read_frame_register_bytes(inner, 3, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x1234u);
  // The middle frame did not save ebx but the inner one did, so the outer frame gets the bytes at
  // 0x6ff8 and not the live 0x1234.
  EXPECT_EQ(read_frame_register_bytes(outer, 3, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x12345678u);
  EXPECT_EQ(read_frame_register_bytes(middle, 5, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x7000u);
  // The middle frame's slot for ebp names unregistered memory, so the read reports failure. It
  // does not fall back to the live ebp, which would be the wrong value for this frame.
  EXPECT_EQ(read_frame_register_bytes(outer, 5, bytes), 0);

  int optimized = 0, lval = 0, realnum = 0;
  core_addr addr = 0;
  frame_register(middle, 3, &optimized, &lval, &addr, &realnum, bytes);
  // An lval of 1 says that the value lives in memory at addr, and 2 below says that it lives in
  // the register realnum.
  EXPECT_EQ(lval, 1);
  EXPECT_EQ(addr, 0x6ff8u);
  frame_register(inner, 3, &optimized, &lval, &addr, &realnum, bytes);
  EXPECT_EQ(lval, 2);
  EXPECT_EQ(realnum, 3);
  EXPECT_NE(catch_kind([&] { frame_register(inner, 3, nullptr, &lval, &addr, &realnum, bytes); }), 0);

  std::uint64_t unwound = 0;
  // Unwinding from the inner frame gives ebx as its caller sees it, so the saved value is expected
  // here and not 0x1234.
  EXPECT_EQ(frame_unwound_register_unsigned(inner, 3, &unwound), 0x12345678u);

  // Dropping the chain also clears the selected frame. The next request builds the innermost frame
  // again from the registers.
  discard_frame_chain();
  EXPECT_EQ(deprecated_selected_frame, nullptr);
  EXPECT_EQ(frame_pc_of(innermost_frame()), 0x8000u);
}

// The bounds of inner lie within those of main, and at 0x1040, where both match, inner must win.
// Ends are exclusive: 0x10ff still belongs to main, while 0x1100 belongs to nothing.
TEST_F(exec_standins_test, function_table_answers_starts_and_names)
{
  register_layout_standin layout;
  add_function_bounds(0x1000, 0x1100, "main");
  add_function_bounds(0x1040, 0x1080, "inner");
  struct probe {
    core_addr pc;
    core_addr start;
    const char *name;
  };
  const probe probes[] = {{0x1000, 0x1000, "main"}, {0x10ff, 0x1000, "main"}, {0x1040, 0x1040, "inner"},
                          {0x1100, 0, nullptr},     {0xfff, 0, nullptr}};
  for (const probe &p : probes) {
    SCOPED_TRACE(p.pc);
    EXPECT_EQ(function_start_for_pc(p.pc), p.start);
    const char *name = nullptr;
    core_addr start = 0, end = 0;
    EXPECT_EQ(function_bounds_for_pc(p.pc, &name, &start, &end), p.name != nullptr);
    if (p.name != nullptr) {
      EXPECT_STREQ(name, p.name);
    }
  }
}

// Prints the frame's pc and the argument, so the expected text shows which frame the command
// passed on and that its argument was null.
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

// The checks climb through the command's choices: an error without registers, a message when no
// register is in the float group, the group's registers one by one, and finally the vector's own
// float printer, which takes precedence over the register list.
TEST_F(exec_standins_test, info_float_needs_registers_and_asks_the_vector)
{
  init_inferior_commands_module();
  EXPECT_EQ(error_of([&] { run_info_float(); }), "The program has no registers now.");

  register_layout_standin layout;
  layout.set(8, 0x4242);
  set_wyrarch_register_reggroup_p(layout.arch, [](wyrarch *, int, register_group *) { return 0; });
  EXPECT_EQ(run_info_float(), "No floating-point info available for this processor.\n");
  set_wyrarch_register_reggroup_p(layout.arch, float_pair_member);
  set_wyrarch_print_registers_info(layout.arch, record_register);
  EXPECT_EQ(run_info_float(), "register 17 all 1\nregister 18 all 1\n");
  set_wyrarch_print_float_info(layout.arch, record_float_info);
  EXPECT_EQ(run_info_float(), "fpu of frame at 0x4242 with \"(none)\"\n");
}

}  // namespace
