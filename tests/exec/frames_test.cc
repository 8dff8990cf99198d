// Frames over stack images on the test target: the i386 vector's own frame
// methods walk main -> f1 -> f2 -> f3 -> f4 of a real program, whose
// addresses come from llvm-nm; the walk's stop rules and their reasons,
// registers as callers see them, frame identities, damaged stacks, the
// identity scheme's corrupt-stack check, and the dummy-frame stack.

#include "call_chain_fixture.h"

#include "arch/i386/i386_tdep.h"
#include "cli/cli.h"
#include "common/external_tools.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "exec/target_memory.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames_test = call_chain_fixture;

TEST_F(frames_test, the_walk_gives_each_level_and_ends_at_main)
{
  const auto chain = call_chain();
  lay_out(chain);
  EXPECT_EQ(walk(), rows_of(chain));
  frame_debug = 1;
  frame_record *main_frame = find_frame_with_id({0x7080, 0});
  ASSERT_NE(main_frame, nullptr);
  EXPECT_EQ(logged_during([&] { EXPECT_EQ(get_prev_frame(main_frame), nullptr); }),
            "Outermost frame - inside main func.\n");
  // Silent without the debug setting.
  frame_debug = 0;
  EXPECT_EQ(logged_during([&] { get_prev_frame(main_frame); }), "");
}

TEST_F(frames_test, below_main_the_walk_goes_on_to_the_start_code_and_ends_at_a_zero_chain)
{
  backtrace_below_main = 1;
  frame_debug = 1;
  auto chain = call_chain();
  lay_out(chain, 0x70a0);
  // The start code's own frame links to a chain of 0.
  store_word(0x70a0, 0);
  store_word(0x70a4, 0);
  std::vector<walked> rows;
  const std::string log = logged_during([&] { rows = walk(); });
  auto expected = rows_of(chain);
  expected.push_back({5, inside("_start"), 0x70a0});
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(log, "Outermost frame - legacy_get_prev_frame NULL.\n");
}

TEST_F(frames_test, a_caller_is_made_once)
{
  lay_out(call_chain());
  frame_record *inner = get_prev_frame(nullptr);
  frame_record *caller = get_prev_frame(inner);
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(get_prev_frame(inner), caller);
  EXPECT_EQ(next_inner_frame(caller), inner);
  EXPECT_EQ(next_inner_frame(inner), nullptr);
  EXPECT_EQ(frame_level_of(nullptr), -1);
  EXPECT_EQ(get_selected_frame(), inner);
}

TEST_F(frames_test, callers_see_registers_where_their_callees_saved_them)
{
  lay_out(call_chain());
  frame_record *f4 = get_prev_frame(nullptr);
  frame_record *f3 = get_prev_frame(f4);
  ASSERT_NE(f3, nullptr);
  std::uint8_t bytes[4] = {};
  // %ebp of f3 is the word f4 saved at its base, read once.
  const int reads_before = target->reads;
  ASSERT_EQ(read_frame_register_bytes(f3, i386_ebp_regnum, bytes), 1);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x7020u);
  const int reads_once = target->reads;
  EXPECT_GT(reads_once, reads_before);
  ASSERT_EQ(read_frame_register_bytes(f3, i386_ebp_regnum, bytes), 1);
  EXPECT_EQ(target->reads, reads_once);
  // %eip is the return address at f4's base + 4, in memory there.
  int optimized = 1, lval = 0, realnum = 0;
  core_addr addr = 0;
  frame_register(f3, i386_eip_regnum, &optimized, &lval, &addr, &realnum, bytes);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), inside("f3"));
  EXPECT_EQ(lval, 1);
  EXPECT_EQ(addr, 0x7004u);
  EXPECT_EQ(optimized, 0);
  // The innermost frame sees the live registers.
  frame_register(f4, i386_ebp_regnum, &optimized, &lval, &addr, &realnum, bytes);
  EXPECT_EQ(lval, 2);
  EXPECT_EQ(realnum, i386_ebp_regnum);
  EXPECT_EQ(extract_target_unsigned(bytes, 4), 0x7000u);
  EXPECT_EQ(frame_unwound_register_unsigned(f4, i386_eip_regnum), inside("f3"));
  // A caller is looked up one byte before its return address.
  EXPECT_EQ(frame_lookup_address(f3), inside("f3") - 1);
  EXPECT_EQ(frame_lookup_address(f4), inside("f4"));
  EXPECT_NE(internal_error_of([&] { frame_register_unwind(f4, 0, nullptr, &lval, &addr, &realnum, bytes); }),
            "");
}

TEST_F(frames_test, identities_compare_by_stack_address)
{
  lay_out(call_chain());
  frame_record *f4 = get_prev_frame(nullptr);
  frame_record *f2 = find_frame_with_id({0x7040, inside("f2")});
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(frame_level_of(f2), 2);
  EXPECT_EQ(find_frame_with_id({0x7040, 1234}), f2);
  discard_frame_chain();
  f4 = get_prev_frame(nullptr);
  // A key inner to the innermost frame is found in no frame, at once.
  EXPECT_EQ(find_frame_with_id({0x6000, 0}), nullptr);
  EXPECT_FALSE(f4->prev_computed);
  EXPECT_EQ(find_frame_with_id({0, 0}), nullptr);
}

TEST_F(frames_test, damaged_stacks_end_the_walk)
{
  struct damaged {
    const char *what;
    std::vector<image_frame> frames;
    core_addr outer_link;
    int frames_walked;
    bool error;
  };
  const damaged cases[] = {
      // f3's base lies inside f4's: the chain points inward.
      {"inward chain", {{inside("f4"), 0x7000}, {inside("f3"), 0x6f00}}, 0x7100, 1, false},
      // f3 saved its own base: the walk would loop.
      {"self loop", {{inside("f4"), 0x7000}, {inside("f3"), 0x7020}}, 0x7020, 2, false},
      {"unreadable caller", {{inside("f4"), 0x7000}, {inside("f3"), 0x7020}}, 0x9000, 3, true},
      // A return address of 0 lies in the entry file: its frame is not made.
      {"pc of zero", {{inside("f4"), 0x7000}, {0, 0x7020}}, 0x7040, 1, false},
  };
  for (const damaged &c : cases) {
    SCOPED_TRACE(c.what);
    target->memory.clear();
    lay_out(c.frames, c.outer_link);
    if (std::string(c.what) == "self loop")
      store_word(0x7024, inside("f3"));
    int walked = 0;
    const int kind = catch_kind([&] {
      for (frame_record *f = get_prev_frame(nullptr); f != nullptr && walked < 64; f = get_prev_frame(f))
        walked++;
    });
    EXPECT_EQ(kind != 0, c.error);
    EXPECT_EQ(walked, c.frames_walked);
  }
}

// An unwinder whose callers lie inside their callees, for an architecture
// that walks by identities.
void inward_id(frame_record *frame, void **, frame_key *caller)
{
  *caller = frame_key{frame_base_of(frame) - 0x10, frame_pc_of(frame) + 1};
}
void live_register(frame_record *, void **, int regnum, int *optimized, int *lval, core_addr *addr,
                   int *realnum, void *buffer)
{
  *optimized = 0;
  *lval = 2;
  *addr = 0;
  *realnum = regnum;
  if (buffer != nullptr)
    regcache_cooked_read(current_regcache, regnum, buffer);
}
const frame_unwinder inward_unwinder = {inward_id, live_register};
// The vector keeps its sniffers: this one answers only during its test.
bool inward_active = false;

TEST_F(frames_test, the_identity_scheme_refuses_a_caller_inner_to_its_callee)
{
  lay_out(call_chain());
  wyrarch *arch = current_wyrarch;
  const auto saved_chain = arch->frame_chain;
  const auto saved_init_pc = arch->deprecated_init_frame_pc;
  const auto saved_extra = arch->deprecated_init_extra_frame_info;
  const auto saved_dummy_id = arch->unwind_dummy_id;
  const auto saved_tos = arch->save_dummy_frame_tos;
  const auto saved_unwind_pc = arch->unwind_pc;
  set_wyrarch_frame_chain(arch, nullptr);
  set_wyrarch_deprecated_init_frame_pc(arch, nullptr);
  set_wyrarch_deprecated_init_extra_frame_info(arch, nullptr);
  set_wyrarch_unwind_dummy_id(arch, [](wyrarch *, frame_record *) { return frame_key{0, 0}; });
  set_wyrarch_save_dummy_frame_tos(arch, [](core_addr) {});
  set_wyrarch_unwind_pc(arch, [](wyrarch *, frame_record *frame) { return frame_pc_of(frame) + 1; });
  static bool appended = false;
  if (!appended)
    append_frame_sniffer(arch, [](core_addr) { return inward_active ? &inward_unwinder : nullptr; });
  appended = true;
  inward_active = true;
  discard_frame_chain();
  frame_record *first = get_prev_frame(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(frame_level_of(first), 0);
  EXPECT_EQ(error_of([&] { get_prev_frame(first); }), "Unwound frame inner-to selected frame (corrupt stack?)");
  inward_active = false;
  arch->frame_chain = saved_chain;
  arch->deprecated_init_frame_pc = saved_init_pc;
  arch->deprecated_init_extra_frame_info = saved_extra;
  arch->unwind_dummy_id = saved_dummy_id;
  arch->save_dummy_frame_tos = saved_tos;
  arch->unwind_pc = saved_unwind_pc;
}

TEST_F(frames_test, dummy_frames_nest_and_abandoned_ones_are_dropped)
{
  lay_out(call_chain());
  push_call_dummy_record();
  set_dummy_call_bounds(0x9000, 0x9010);
  dummy_frame_record *outer = newest_dummy_frame();
  push_call_dummy_record();
  set_dummy_call_bounds(0x9100, 0x9110);
  EXPECT_NE(newest_dummy_frame(), outer);
  EXPECT_EQ(pc_inside_dummy_frame(0x9008), 1);
  // The pc just past the dummy's end counts as inside, but matches no
  // record by its bounds.
  EXPECT_EQ(pc_inside_dummy_frame(0x9010), 1);
  EXPECT_EQ(find_dummy_frame(0x9010, 0x7000), nullptr);
  EXPECT_EQ(find_dummy_frame(0x900f, 0x7000), outer);
  EXPECT_EQ(find_dummy_frame(0x900f, 0x7000 - 16), outer);
  EXPECT_EQ(pc_inside_dummy_frame(0x9011), 0);

  // Popping the inner call's frame leaves the outer record.
  target->set_register(i386_eip_regnum, 0x9104);
  invalidate_all_registers();
  discard_frame_chain();
  pop_current_frame_or_dummy([](frame_record *) { FAIL() << "not a dummy frame"; });
  EXPECT_EQ(newest_dummy_frame(), outer);

  // After the program unwound past the outer call, a new call drops it.
  lay_out({{inside("main"), 0x7080}});
  push_call_dummy_record();
  ASSERT_NE(newest_dummy_frame(), nullptr);
  EXPECT_EQ(newest_dummy_frame()->next, nullptr);
  EXPECT_EQ(newest_dummy_frame()->frame_base, 0x7080u);
  // And the last one goes too.
  target->set_register(i386_eip_regnum, 0x9004);
  set_dummy_call_bounds(0x9000, 0x9010);
  invalidate_all_registers();
  discard_frame_chain();
  pop_current_frame_or_dummy([](frame_record *) { FAIL() << "not a dummy frame"; });
  EXPECT_EQ(newest_dummy_frame(), nullptr);
}

TEST_F(frames_test, main_is_found_by_its_name)
{
  EXPECT_EQ(pc_in_main_function(inside("main")), 1);
  EXPECT_EQ(pc_in_main_function(inside("f1")), 0);
  EXPECT_EQ(pc_in_main_function(0), 1);
  EXPECT_EQ(frame_kind_for_pc(inside("f1")), ORDINARY_FRAME);
}

TEST_F(frames_test, settings_show_their_values)
{
  register_builtin_commands();
  init_frame_module();
  EXPECT_EQ(output_of_line("show backtrace-below-main"),
            "Whether backtraces should continue past \"main\" is off.\n");
  EXPECT_EQ(output_of_line("show debug frame"), "Frame debugging is 0.\n");
}

TEST_F(frames_test, without_registers_there_is_no_frame)
{
  target.reset();
  discard_frame_chain();
  EXPECT_EQ(error_of([] { innermost_frame(); }), "No registers.");
}

}  // namespace
