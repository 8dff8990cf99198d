// The breakpoint table over a program with symbols: the function that
// holds a breakpoint, its command lines, the address it leaves for x and
// "$_"; run control's own longjmp, overlay and call-time records; and the
// built-in registers of the i386 vector on the test target.

#include "breakpoint_stop_fixture.h"

#include "exec/builtin_registers.h"
#include "exec/examine.h"
#include "symtab/overlays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the breakpoint commands and run control's record functions over the call_chain program and
// checks both the printed text and the records themselves. The stop fixture supplies the program,
// the target and the captured console, and this class registers the maintenance and table commands
// on top. The tests share the global breakpoint_list, which keeps records in order of creation, so
// a new record is reached through the next pointer of the one made before it.
class breakpoint_listing_test : public breakpoint_stop_fixture {
protected:
  void SetUp() override
  {
    breakpoint_stop_fixture::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested for again
    // here.
    if (IsSkipped())
      return;
    init_maintenance_commands();
    register_breakpoint_table_commands();
  }
  void TearDown() override
  {
    // Convenience variables are global, and "$_" set by one test would otherwise be visible in the
    // next.
    clear_convenience_vars();
    breakpoint_stop_fixture::TearDown();
  }
};

TEST_F(breakpoint_listing_test, a_row_names_the_function_and_lists_the_commands)
{
  // The address comes from llvm-nm, so the expected row does not depend on the debugger's own
  // symbol lookup.
  const core_addr main_address = symbols.at("main").address;
  breakpoint_record *b = new_breakpoint_record({"t.c", nullptr, 5, main_address}, bp_breakpoint);
  set_breakpoint_count(1);
  b->number = 1;
  b->disposition = disp_donttouch;
  // The doubled backslash makes the command text end in a backslash and an n, which the listing
  // must print as typed and not as a line break.
  set_commands(b, {"silent", "echo hit\\n"});
  char row[128];
  std::snprintf(row, sizeof row, "1   breakpoint     keep y   0x%08llx in main at t.c:5\n",
                static_cast<unsigned long long>(main_address));
  EXPECT_EQ(output_of_line("info breakpoints"),
            std::string("Num Type           Disp Enb Address    What\n") + row + "    silent\n    echo hit\\n\n");

  // The last address listed is where x goes next, and "$_".
  value_object *underscore = convenience_var_value(find_or_create_convenience_var("_"));
  EXPECT_EQ(value_to_address(underscore), main_address);
  // The word is fetched in little-endian order, so these bytes read as 0x90e58955.
  target->set_memory(main_address, {0x55, 0x89, 0xe5, 0x90});
  // This has to run before the x with an address, which would itself move the place where a bare x
  // continues.
  const std::string continued = output_of_line("x/xw");
  // The address is passed in decimal because the fixture's grammar reads numbers with a decimal
  // stoll, which would stop at the x of "0x" and give 0.
  EXPECT_EQ(continued, output_of_line("x/xw " + std::to_string(main_address)));
}

TEST_F(breakpoint_listing_test, run_controls_own_breakpoints)
{
  // A known name makes the longjmp record, an unknown one makes nothing, and null makes the resume
  // record, which has no address yet.
  create_longjmp_breakpoint("f2");
  create_longjmp_breakpoint("no_such_function");
  create_longjmp_breakpoint(nullptr);
  ASSERT_NE(breakpoint_list, nullptr);
  breakpoint_record *jump = breakpoint_list;
  breakpoint_record *resume = jump->next;
  ASSERT_NE(resume, nullptr);
  EXPECT_EQ(resume->next, nullptr) << "a name without a symbol makes nothing";
  EXPECT_EQ(jump->kind, bp_longjmp);
  EXPECT_EQ(jump->address, symbols.at("f2").address);
  EXPECT_STREQ(jump->location_text.get(), "f2");
  EXPECT_EQ(resume->kind, bp_longjmp_resume);
  EXPECT_EQ(resume->address, 0u);
  EXPECT_TRUE(jump->silent && resume->silent);
  EXPECT_EQ(jump->enable_state, bp_disabled);
  EXPECT_LT(jump->number, 0);
  // Only the longjmp record is switched on here. The resume record stays off until it is given a
  // place to stop.
  enable_longjmp_breakpoints();
  EXPECT_EQ(jump->enable_state, bp_enabled);
  EXPECT_EQ(resume->enable_state, bp_disabled);
  // 0x7060 is the base of f1's frame in call_chain(), so address and frame describe the same stop.
  set_longjmp_resume_breakpoint(inside("f1"), {0x7060, 0});
  EXPECT_EQ(resume->enable_state, bp_enabled);
  EXPECT_EQ(resume->address, inside("f1"));
  EXPECT_EQ(resume->frame.stack_addr, 0x7060u);
  disable_longjmp_breakpoints();
  EXPECT_EQ(jump->enable_state, bp_disabled);
  EXPECT_EQ(resume->enable_state, bp_disabled);

  // The overlay event breakpoint is on only in the automatic mode.
  create_overlay_event_breakpoint("f3");
  breakpoint_record *overlay = resume->next;
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->kind, bp_overlay_event);
  EXPECT_EQ(overlay->enable_state, bp_disabled);
  activate_overlay_event_breakpoints();
  EXPECT_EQ(overlay->enable_state, bp_enabled);
  EXPECT_EQ(overlay_events_enabled, 1);
  deactivate_overlay_event_breakpoints();
  EXPECT_EQ(overlay_events_enabled, 0);

  // Watchpoints sit out an inferior call, and only those enabled before.
  breakpoint_record *on = watchpoint("counter");
  breakpoint_record *off = watchpoint("counter", bp_read_watchpoint);
  // A disabled watchpoint does not count as one of another kind, so other stays 0 here and becomes
  // 1 once the record is enabled.
  off->enable_state = bp_disabled;
  int other = 0;
  EXPECT_EQ(count_watchpoints_of_kind(bp_hardware_watchpoint, &other), 1);
  EXPECT_EQ(other, 0);
  off->enable_state = bp_enabled;
  EXPECT_EQ(count_watchpoints_of_kind(bp_hardware_watchpoint, &other), 1);
  EXPECT_EQ(other, 1);
  off->enable_state = bp_disabled;
  disable_watchpoints_before_call();
  // The separate state bp_call_disabled tells the records switched off for the call from those the
  // user disabled, so that only the former come back.
  EXPECT_EQ(on->enable_state, bp_call_disabled);
  EXPECT_EQ(off->enable_state, bp_disabled);
  enable_watchpoints_after_call();
  EXPECT_EQ(on->enable_state, bp_enabled);
  EXPECT_EQ(off->enable_state, bp_disabled);

  // The maintenance listing shows them all, the user's table none of these.
  EXPECT_NE(output_of_line("maintenance info breakpoints").find("longjmp resume"), std::string::npos);
  // The result is 1 for a number that no record has and 2 when a record was described.
  EXPECT_EQ(describe_breakpoint_guarded(uiout, 99), 1);
  const std::string described = output_of([&] { EXPECT_EQ(describe_breakpoint_guarded(uiout, on->number), 2); });
  EXPECT_NE(described.find("counter\n"), std::string::npos) << described;
}

TEST_F(breakpoint_listing_test, built_in_registers_follow_the_vectors_registers)
{
  init_standard_registers_module();
  EXPECT_EQ(builtin_register_number("fp", 2), 40);
  EXPECT_EQ(builtin_register_number("pc", 2), 41);
  // The length is passed in and the whole name must match: neither a longer word nor an
  // abbreviation is accepted.
  EXPECT_EQ(builtin_register_number("pcx", 3), -1);
  EXPECT_EQ(builtin_register_number("p", 1), -1);
  EXPECT_EQ(frame_map_name_to_regnum("pc", 2), 41);
  EXPECT_STREQ(builtin_register_name(43), "ps");
  lay_out(call_chain());
  target->set_register(i386_eflags_regnum, 0x246);
  // lay_out already dropped the cached registers, but eflags was set after that, so they are
  // dropped once more.
  invalidate_all_registers();
  struct pair {
    const char *builtin;
    int regnum;
  };
  // The second frame makes the lookup use saved values: its pc is the return address stored at
  // 0x7004, inside f3.
  for (frame_record *frame : {innermost_frame(), get_prev_frame(innermost_frame())})
    for (const pair &p : {pair{"pc", i386_eip_regnum}, pair{"fp", i386_ebp_regnum}, pair{"sp", i386_esp_regnum},
                          pair{"ps", i386_eflags_regnum}}) {
      value_object *built_in = value_of_builtin_reg(builtin_register_number(p.builtin, 2), frame);
      value_object *plain = register_value_in_frame(p.regnum, frame);
      EXPECT_EQ(value_to_integer(built_in), value_to_integer(plain)) << p.builtin << " " << frame_level_of(frame);
    }
  // The loop only compares two readings with each other, so this one is held against a known
  // address.
  EXPECT_EQ(value_to_integer(value_of_builtin_reg(41, innermost_frame())), inside("f4"));
  free_all_chained_values();
}

}  // namespace
