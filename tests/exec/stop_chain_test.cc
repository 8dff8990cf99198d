// The stop chain on the test target: what a stop at a breakpoint or after
// a watched write decides and prints, with ignore counts, conditions,
// "silent" command lists, watched values that changed or not, a watched
// block the program left, and the decision table's fold.

#include "breakpoint_stop_fixture.h"

#include "core/execution_control.h"
#include "exec/run_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stop_chain_test = breakpoint_stop_fixture;

// The pc a trap at a breakpoint at ADDRESS leaves: past the instruction.
core_addr trap_pc(core_addr address)
{
  // The breakpoint instruction on i386 is one byte (0xcc), so a breakpoint at 0x8048400 reports
  // its trap with the pc at 0x8048401.
  return address + 1;
}

// An ignored hit is still a hit: hit_count runs 1, 2, 3 while only the third stops, and by then
// ignore_count has run down from 2 to 0.
TEST_F(stop_chain_test, an_ignore_count_lets_hits_pass_and_the_third_stops)
{
  const core_addr a = symbols.at("f2").address;
  breakpoint_record *b = user_breakpoint(a);
  b->ignore_count = 2;
  for (int hit = 1; hit <= 2; hit++) {
    stop_at(trap_pc(a));
    // A hit that is let pass still gives a chain, whose element has stop cleared. The test ends
    // here on null because the next line reads through the pointer.
    ASSERT_NE(chain, nullptr);
    EXPECT_FALSE(chain->stop);
    EXPECT_EQ(decision(), single_step_past) << hit;
    EXPECT_EQ(b->hit_count, hit);
  }
  stop_at(trap_pc(a));
  EXPECT_TRUE(chain->stop);
  EXPECT_EQ(decision(), stop_and_print);
  EXPECT_EQ(b->hit_count, 3);
  EXPECT_EQ(b->ignore_count, 0);
  // The program's pc goes back to the breakpoint.
  EXPECT_EQ(last_stop_pc, a);
  // The register table of the target is checked besides last_stop_pc, which shows that the moved
  // pc was written through to the target and not just remembered.
  EXPECT_EQ(target->register_value(i386_eip_regnum), a);
  // A return of 0 goes with the heading printed here. The silent and watchpoint tests below get -1
  // from the same call.
  EXPECT_EQ(output_of([this] { EXPECT_EQ(print_stop_chain(chain), 0); }), "\nBreakpoint 1, ");
  // A stop elsewhere names no breakpoint.
  EXPECT_EQ(stop_at(trap_pc(a) + 1), nullptr);
  // The pc passed was a + 2, the trap of a breakpoint at a + 1. None is there, so the chain is
  // null and its decision is keep_checking.
  EXPECT_EQ(decision(), keep_checking);
}

// One record goes through three cases: a condition that is zero, one that is nonzero and one that
// cannot be evaluated. The last counts as true, so a broken condition never hides a stop.
TEST_F(stop_chain_test, conditions_decide_and_a_failing_one_stops)
{
  const core_addr a = symbols.at("f3").address;
  store_counter(0);
  breakpoint_record *b = user_breakpoint(a);
  // The bare variable serves as the condition and is evaluated again at each stop, so storing 0 or
  // 5 in the target's memory turns it off or on without a new parse.
  b->condition = parse_whole_expression("counter");
  stop_at(trap_pc(a));
  EXPECT_FALSE(chain->stop);
  EXPECT_EQ(b->hit_count, 0) << "a false condition is no hit";
  store_counter(5);
  stop_at(trap_pc(a));
  EXPECT_TRUE(chain->stop);
  EXPECT_EQ(b->hit_count, 1);

  // Here "fail" names a type, so it parses but has no value. The error is caught while the chain
  // is built: stop_at returns normally, the hit is counted, and the message goes to the error
  // stream, leaving the captured output empty.
  b->condition = parse_whole_expression("fail");
  const std::string printed = output_of([this, a] { stop_at(trap_pc(a)); });
  EXPECT_TRUE(chain->stop);
  EXPECT_EQ(b->hit_count, 2);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(captured_err(), "Error in testing breakpoint condition:\nAttempt to use a type name as an expression\n");
}

TEST_F(stop_chain_test, silent_as_the_first_line_quiets_the_stop_and_is_not_run)
{
  const core_addr a = symbols.at("f1").address;
  breakpoint_record *b = user_breakpoint(a);
  // The doubled backslash leaves a backslash and an n in the command line. It is echo that turns
  // them into the newline expected below.
  set_commands(b, {"silent", "echo ran\\n"});
  stop_at(trap_pc(a));
  EXPECT_EQ(decision(), stop_silently);
  EXPECT_EQ(output_of([this] { EXPECT_EQ(print_stop_chain(chain), -1); }), "");
  // The runner takes the address of the chain pointer, since a command may replace the chain while
  // its list runs.
  EXPECT_EQ(output_of([this] { run_stop_command_lists(&chain); }), "ran\n");
  EXPECT_EQ(chain->commands, nullptr) << "run once";
  // The record keeps its own lines.
  EXPECT_EQ(b->commands->line, "silent");
}

// The command "resume" of the next test: the program runs to the stop at
// the pc in resumed_to, which gives a new chain.
core_addr resumed_to = 0;
// Stands in for a command such as "continue". It frees the old chain, builds the one of the next
// stop and sets resumed_since_stop, which tells the runner that the list it was working through
// belongs to a stop that is over. The pc is copied to a local because build_stop_chain takes its
// address.
void resume_command(const char *, int)
{
  clear_stop_chain(&stop_chain);
  core_addr pc = resumed_to;
  stop_chain = build_stop_chain(&pc, 0);
  resumed_since_stop = 1;
}

TEST_F(stop_chain_test, a_command_that_resumes_starts_on_the_new_chain)
{
  register_command("resume", hc_running, resume_command, "Resume.", &command_list_roots.top_list);
  const core_addr a = symbols.at("f1").address;
  const core_addr b = symbols.at("f2").address;
  // "echo never" stands after the resume, so its absence from the output shows that the rest of
  // the first list is dropped once the program has moved on.
  set_commands(user_breakpoint(a), {"echo before\\n", "resume", "echo never\\n"});
  set_commands(user_breakpoint(b), {"echo after\\n"});
  // Must be set before the lists run, because resume_command reads it in the middle of the first
  // one.
  resumed_to = trap_pc(b);
  core_addr pc = trap_pc(a);
  stop_chain = build_stop_chain(&pc, 0);
  EXPECT_EQ(output_of([] { execution_control.run_stop_command_lists(); }), "before\nafter\n");
  EXPECT_EQ(stop_chain->commands, nullptr);
}

// The chain has an element in both cases. With counter still 1 its stop flag is clear and nothing
// is printed; after the store of 2 it prints both values and counts one hit.
TEST_F(stop_chain_test, a_write_watchpoint_stops_only_when_its_value_changed)
{
  store_counter(1);
  watchpoint("counter");
  breakpoint_record *w = watchpoint("counter");
  // The head of the list is the first watchpoint made. Disabling it leaves number 2 alone to
  // report, although both watch the same variable.
  breakpoint_list->enable_state = bp_disabled;
  ASSERT_EQ(insert_breakpoints_into_inferior(), 0);
  const core_addr pc = inside("f4");
  std::string printed = output_of([&] {
    stop_at(pc, 1);
    EXPECT_EQ(print_stop_chain(chain), -1);
  });
  ASSERT_NE(chain, nullptr);
  EXPECT_FALSE(chain->stop);
  EXPECT_EQ(decision(), keep_checking);
  EXPECT_EQ(printed, "");

  store_counter(2);
  printed = output_of([&] {
    stop_at(pc, 1);
    EXPECT_EQ(print_stop_chain(chain), -1);
  });
  EXPECT_EQ(decision(), stop_and_print);
  EXPECT_EQ(printed, "Hardware watchpoint 2: counter\n\nOld value = 1\nNew value = 2\n");
  EXPECT_EQ(w->hit_count, 1);
  // The record takes over the new value, so the next watched write is compared with 2 and no
  // longer with 1.
  EXPECT_EQ(value_to_integer(w->watch_value), 2);
}

TEST_F(stop_chain_test, a_read_watchpoint_stops_at_its_address_unless_the_value_changed)
{
  store_counter(1);
  breakpoint_record *r = watchpoint("counter", bp_read_watchpoint);
  ASSERT_EQ(insert_breakpoints_into_inferior(), 0);
  const core_addr pc = inside("f4");
  stop_at(pc, 1);
  EXPECT_FALSE(chain->stop) << "the target reports no data address";
  // Two bytes into the variable, not at its start: the reported address has to match the watched
  // range, not just its first byte.
  target->data_address = data_symbols.at("counter").address + 2;
  EXPECT_EQ(output_of([&] {
              stop_at(pc, 1);
              print_stop_chain(chain);
            }),
            "Hardware read watchpoint 1: counter\n\nValue = 1\n");
  EXPECT_TRUE(chain->stop);
  store_counter(3);
  stop_at(pc, 1);
  EXPECT_FALSE(chain->stop) << "a changed value was written, not read";
  // Of the three stops only the middle one counted. Neither the missing address nor the changed
  // value raised the hit count.
  EXPECT_EQ(r->hit_count, 1);
}

TEST_F(stop_chain_test, leaving_the_block_of_a_local_watchpoint_deletes_it_and_its_scope_breakpoint)
{
  store_counter(1);
  lay_out(call_chain());
  breakpoint_record *w = watchpoint("counter");
  // Block, frame and scope breakpoint are filled in by hand, which makes a watchpoint on a global
  // behave like one on a local of f4. The stop in f3 then lies outside that block.
  w->watch_scope_block = innermost_block_at_pc(inside("f4"));
  w->watch_frame = {0x6f00, inside("f4")};
  w->scope_breakpoint = new_internal_breakpoint(inside("f3"), bp_watchpoint_scope);
  const std::string printed = output_of([&] {
    core_addr pc = inside("f3");
    bpstat *found = build_stop_chain(&pc, 1);
    stop_chain = found;
    EXPECT_EQ(print_stop_chain(stop_chain), 0);
  });
  EXPECT_EQ(printed, "\nWatchpoint 1 deleted because the program has left the block in\n"
                     "which its expression is valid.\n");
  // The decision is taken before the deletion, which clears the breakpoint pointer of the chain's
  // element.
  EXPECT_EQ(stop_chain_decision(stop_chain).main_action, stop_and_print);
  delete_breakpoints_after_stop(stop_chain);
  // An empty list proves that both records went, the watchpoint and its internal scope breakpoint.
  EXPECT_EQ(breakpoint_list, nullptr);
  EXPECT_EQ(stop_chain->breakpoint, nullptr);
}

TEST_F(stop_chain_test, a_watch_expression_that_fails_deletes_the_watchpoint)
{
  breakpoint_record *w = watchpoint("fail", bp_watchpoint);
  const std::string printed = output_of([&] { stop_at(inside("f4"), 1); });
  EXPECT_EQ(captured_err(), "Error evaluating expression for watchpoint 1\nAttempt to use a type name as an expression\n");
  EXPECT_EQ(printed, "Watchpoint 1 deleted.\n");
  // Despite the printed "deleted", the record is only marked for deletion at the next stop, so w
  // can still be read here.
  EXPECT_EQ(w->disposition, disp_del_at_next_stop);
  EXPECT_TRUE(chain->stop);
  EXPECT_EQ(decision(), stop_and_print);
}

TEST_F(stop_chain_test, the_fold_of_the_decision_table)
{
  const core_addr a = symbols.at("f2").address;
  // A temporary breakpoint and a step-resume breakpoint at one pc: the
  // step-resume row outranks the stop.
  user_breakpoint(a)->disposition = disp_del;
  new_internal_breakpoint(a, bp_step_resume);
  stop_at(trap_pc(a));
  EXPECT_EQ(decision(), step_resume_reached);
  // The search goes by kind through the whole chain, so the user breakpoint at the same pc does
  // not get in the way.
  EXPECT_EQ(bpstat_find_step_resume_breakpoint(chain)->kind, bp_step_resume);

  struct fold {
    std::vector<int> classes;
    int action;
  };
  const fold folds[] = {
      {{}, 0},         {{5}, 2},        {{3}, 3},    {{3, 7}, 6}, {{7, 3}, 6}, {{6, 5}, 2},
      {{4, 2}, 2},     {{9, 8}, 8},     {{9, 10}, 8}, {{11, 9}, 10}, {{0, 0}, 0}, {{1, 3}, 1},
  };
  // Each class is looked up against the action reached so far, starting from 0. For {3, 7}, class
  // 3 turns 0 into 3 and class 7 turns 3 into 6; {7, 3} ends at 6 too.
  for (const fold &f : folds) {
    int action = 0;
    for (int element_class : f.classes)
      action = stop_chain_table_cell(element_class, action);
    EXPECT_EQ(action, f.action) << ::testing::PrintToString(f.classes);
  }
}

TEST_F(stop_chain_test, copies_are_deep_and_the_chain_can_be_walked_by_number)
{
  const core_addr a = symbols.at("f2").address;
  breakpoint_record *b = user_breakpoint(a);
  set_commands(b, {"echo one\\n"});
  // A second breakpoint at the same pc gives the chain a second element, which the walk by number
  // below needs.
  user_breakpoint(a);
  stop_at(trap_pc(a));
  bpstat *copy = copy_stop_chain(chain);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->commands, chain->commands);
  EXPECT_EQ(copy->commands->line, "echo one\\n");
  EXPECT_EQ(find_stop_chain_element(copy, b), copy);
  clear_stop_chain_actions(copy);
  EXPECT_EQ(copy->commands, nullptr);
  // If copy and original shared one command list, clearing the copy's actions would have taken the
  // original's commands as well.
  EXPECT_NE(chain->commands, nullptr);
  clear_stop_chain(&copy);
  EXPECT_EQ(copy, nullptr);

  // The walk moves the pointer it is given, so it gets a cursor and chain stays at the first
  // element. After breakpoints 1 and 2 it returns 0 for the end.
  bpstat *cursor = chain;
  EXPECT_EQ(next_stop_chain_number(&cursor), 1);
  EXPECT_EQ(next_stop_chain_number(&cursor), 2);
  EXPECT_EQ(next_stop_chain_number(&cursor), 0);
  EXPECT_EQ(error_of([] { bpstat_find_step_resume_breakpoint(nullptr); }),
            "Internal error (bpstat_find_step_resume_breakpoint)");
  EXPECT_EQ(error_of([this] { bpstat_find_step_resume_breakpoint(chain); }),
            "Internal error (no step_resume breakpoint found)");
}

}  // namespace
