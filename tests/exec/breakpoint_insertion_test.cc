// Breakpoints in the target's memory only while it runs: one instruction
// for records sharing an address, failures collected into one error that
// leaves the program as it was, hardware watchpoints in the target's
// slots, the answers about a pc, and the resets for a new run and a new
// image.

#include "breakpoint_stop_fixture.h"

#include "exec/target_memory.h"
#include "exec/threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using breakpoint_insertion_test = breakpoint_stop_fixture;

// Inserts breakpoints and watchpoints into the test target, removes them again and checks its
// memory, its log of calls and the inserted flags of the records. A test first puts a known byte,
// 0x55, where a breakpoint will go, so that 0xCC shows one planted and 0x55 shows the program
// restored. Failures are provoked through the target, by a failing address, too few watchpoint
// slots or a refused event, and the pass must then undo what it had put in. hex writes addresses
// the way the log and the error messages do.
std::string hex(core_addr address)
{
  // Room for 0x, sixteen digits and the terminating null, 19 characters in all.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
  return text;
}

TEST_F(breakpoint_insertion_test, two_records_at_an_address_plant_one_instruction)
{
  const core_addr a = symbols.at("f2").address;
  target->set_memory(a, {0x55});
  breakpoint_record *first = user_breakpoint(a);
  breakpoint_record *second = user_breakpoint(a);
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0xCC});
  EXPECT_TRUE(first->inserted);
  EXPECT_FALSE(second->inserted);
  // A second pass finds everything in.
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  EXPECT_EQ(remove_breakpoints_from_inferior(), 0);
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0x55});
  // Two records and two insertion passes still give one insert and one remove, since the second
  // record shares the first one's instruction.
  EXPECT_EQ(target->calls, (std::vector<std::string>{"insert " + hex(a), "remove " + hex(a)}));
  EXPECT_FALSE(first->inserted);
}

TEST_F(breakpoint_insertion_test, a_failed_pass_raises_every_message_and_takes_its_breakpoints_out)
{
  const core_addr a = symbols.at("f2").address;
  const core_addr b = symbols.at("f3").address;
  target->set_memory(a, {0x55});
  target->set_memory(b, {0x55});
  target->fail_at(b);
  breakpoint_record *first = user_breakpoint(a);
  user_breakpoint(b);
  // Breakpoint 1 goes in before 2 fails; the error is raised for the pass as a whole, with the
  // collected text.
  EXPECT_EQ(error_of([] { insert_breakpoints_into_inferior(); }),
            "Warning:\nCannot insert breakpoint 2.\nError accessing memory address " + hex(b) +
                ": Input/output error.\n");
  // Breakpoint 1 had no failure of its own and is taken out all the same.
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0x55});
  EXPECT_FALSE(first->inserted);

  // A hardware watchpoint that finds no slot adds its line and the advice.
  target->failing.clear();
  // With the failing address cleared, breakpoints 1 and 2 can go in, so the missing slot for
  // watchpoint 3 is the one failure left.
  target->watchpoint_slots = 0;
  store_counter(1);
  watchpoint("counter");
  const std::string message = error_of([] { insert_breakpoints_into_inferior(); });
  EXPECT_EQ(message, "Warning:\nCould not insert hardware watchpoint 3.\n"
                     "Could not insert hardware breakpoints:\n"
                     "You may have requested too many hardware breakpoints/watchpoints.\n");
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0x55});
  EXPECT_EQ(target->memory_at(b, 1), std::vector<std::uint8_t>{0x55});
}

TEST_F(breakpoint_insertion_test, a_pass_ended_by_an_error_takes_its_breakpoints_out)
{
  const core_addr a = symbols.at("f2").address;
  target->set_memory(a, {0x55});
  breakpoint_record *first = user_breakpoint(a);
  // The test target, like every target here, refuses fork catchpoints.
  user_breakpoint(0, bp_catch_fork);
  // The fork catchpoint raises its error in the middle of the pass instead of adding a line to the
  // message. The check is just that something was raised, as "(no error)" is what error_of gives
  // otherwise.
  EXPECT_NE(error_of([] { insert_breakpoints_into_inferior(); }), "(no error)");
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0x55});
  EXPECT_FALSE(first->inserted);

  // An exception catchpoint whose event the target cannot enable is
  // disabled, so that the next pass does not fail on it again.
  breakpoint_list->next->enable_state = bp_disabled;
  const core_addr b = symbols.at("f3").address;
  target->set_memory(b, {0x55});
  breakpoint_record *catching = user_breakpoint(b, bp_catch_catch);
  // The pointer value -1, as distinct from null, tells the insertion that the event could not be
  // enabled.
  target->vector.get_exception_callback_sal = [](int, int) { return reinterpret_cast<symtab_and_line *>(-1); };
  push_target_vector(&target->vector);
  EXPECT_EQ(error_of([] { insert_breakpoints_into_inferior(); }),
            "Warning:\nCannot insert catchpoint 3; disabling it.\n");
  EXPECT_EQ(catching->enable_state, bp_disabled);
  EXPECT_EQ(target->memory_at(b, 1), std::vector<std::uint8_t>{0x55});
  // Both catchpoints are disabled by now, so the pass reaches its end and the first breakpoint
  // stays in.
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  EXPECT_TRUE(first->inserted);
}

TEST_F(breakpoint_insertion_test, a_watchpoint_watches_the_memory_of_its_value)
{
  const core_addr counter = data_symbols.at("counter").address;
  store_counter(1);
  breakpoint_record *w = watchpoint("counter");
  breakpoint_record *r = watchpoint("counter", bp_read_watchpoint);
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  // The value is read during insertion, so it must be there before value_to_integer uses it.
  ASSERT_NE(w->watch_value, nullptr);
  EXPECT_EQ(value_to_integer(w->watch_value), 1);
  EXPECT_TRUE(w->inserted);
  EXPECT_TRUE(r->inserted);
  // Unlike breakpoints at one address, two watchpoints on the same memory take a slot each.
  EXPECT_EQ(target->watchpoints_in_use, 2);
  EXPECT_EQ(remove_breakpoints_from_inferior(), 0);
  EXPECT_EQ(target->watchpoints_in_use, 0);
  EXPECT_EQ(w->watch_value_chain, nullptr);
  // The 4 is the length watched, and the digit added after it is the kind: 0 for the ordinary
  // watchpoint, 1 for the read watchpoint.
  const std::string at = hex(counter) + " 4 ";
  EXPECT_EQ(target->calls, (std::vector<std::string>{"watch " + at + "0", "watch " + at + "1", "unwatch " + at + "0",
                                                     "unwatch " + at + "1"}));
}

TEST_F(breakpoint_insertion_test, a_refused_watchpoint_takes_out_only_what_went_in)
{
  const core_addr counter = data_symbols.at("counter").address;
  store_counter(1);
  // One slot for two watchpoints: the first gets it and the second is refused.
  target->watchpoint_slots = 1;
  breakpoint_record *first = watchpoint("counter");
  breakpoint_record *second = watchpoint("counter", bp_read_watchpoint);
  const std::string error = error_of([] { insert_breakpoints_into_inferior(); });
  // Searched for and not compared whole, because the message also carries the general advice about
  // too many watchpoints.
  EXPECT_NE(error.find("Could not insert hardware watchpoint 2."), std::string::npos) << error;
  EXPECT_FALSE(first->inserted);
  EXPECT_FALSE(second->inserted);
  // The refused value was never watched, so it is never unwatched; the
  // pass takes out the one that went in.
  const std::string at = hex(counter) + " 4 ";
  EXPECT_EQ(target->calls, (std::vector<std::string>{"watch " + at + "0", "watch " + at + "1", "unwatch " + at + "0"}));
  EXPECT_EQ(target->watchpoints_in_use, 0);
}

TEST_F(breakpoint_insertion_test, the_answers_about_a_pc)
{
  const core_addr a = symbols.at("f1").address;
  EXPECT_EQ(breakpoint_at_address(a), 0);
  breakpoint_record *b = user_breakpoint(a);
  EXPECT_EQ(breakpoint_at_address(a), 1);
  // A breakpoint with no thread set matches whichever thread asks.
  EXPECT_EQ(breakpoint_matches_thread(a, inferior_ptid), 1);
  b->thread = 7;
  EXPECT_EQ(breakpoint_matches_thread(a, inferior_ptid), 0);
  const ptid known = {42, 0, 0};
  // The breakpoint holds a thread number, not a ptid, so a thread record is needed to tie 42 to
  // that number; 43 has none and does not match.
  b->thread = new_thread_record(known)->number;
  EXPECT_EQ(breakpoint_matches_thread(a, known), 1);
  EXPECT_EQ(breakpoint_matches_thread(a, {43, 0, 0}), 0);
  // The thread list is global and would otherwise carry the record into later tests.
  clear_thread_list();
  b->enable_state = bp_disabled;
  EXPECT_EQ(breakpoint_at_address(a), 0);
  // A permanent record is never planted and answers 2.
  b->enable_state = bp_permanent;
  // The flag is set by hand because a permanent breakpoint counts as already in the program.
  b->inserted = true;
  user_breakpoint(a);
  // The ordinary breakpoint added at the same address does not lower the answer to 1.
  EXPECT_EQ(breakpoint_at_address(a), 2);
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  EXPECT_EQ(remove_one_breakpoint(b, 1), 0);
  // Neither the insertion nor the removal reached the target, although an enabled ordinary
  // breakpoint shares the address.
  EXPECT_TRUE(target->calls.empty());
  // Generic dummy frames are the dummy-frame stack's, not the breakpoints'.
  lay_out(call_chain());
  EXPECT_NE(internal_error_of([] { pc_in_call_dummy(innermost_frame()); }), "");
}

TEST_F(breakpoint_insertion_test, a_new_run_and_a_new_image_reset_the_list)
{
  store_counter(1);
  lay_out(call_chain());
  // The call dummy breakpoint below is planted at f1, so there must be memory to read and write
  // there.
  target->set_memory(symbols.at("f1").address, {0x55});
  breakpoint_record *global = watchpoint("counter");
  breakpoint_record *local = watchpoint("counter");
  // The scope block is what makes this watchpoint local. The global one, on the same expression,
  // has none and survives the new run.
  local->watch_scope_block = innermost_block_at_pc(inside("f4"));
  local->watch_frame = {0x7000, inside("f4")};
  ASSERT_NE(local->watch_scope_block, nullptr);
  new_internal_breakpoint(symbols.at("f1").address, bp_call_dummy);
  EXPECT_EQ(insert_breakpoints_into_inferior(), 0);
  reset_breakpoints_for_new_run(0);
  EXPECT_EQ(global->watch_value, nullptr) << "read again at the next insertion";
  EXPECT_FALSE(global->inserted);
  // Fatal on failure, because the next line reads through global.
  ASSERT_EQ(breakpoint_list, global);
  EXPECT_EQ(global->next, nullptr) << "the local watchpoint and the call dummy are gone";

  breakpoint_record *named = user_breakpoint(symbols.at("f2").address);
  // The text is what lets the breakpoint survive the new image; the one at f3 gets none and is
  // deleted, as is the step-resume breakpoint.
  named->location_text = copy_breakpoint_text("f2");
  user_breakpoint(symbols.at("f3").address);
  new_internal_breakpoint(symbols.at("f3").address, bp_step_resume);
  update_breakpoints_after_exec();
  std::vector<int> left;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    left.push_back(b->number);
  EXPECT_EQ(left, (std::vector<int>{named->number})) << "a watchpoint has no text to find again";
  // The old address belonged to the old image, so it is zeroed while the text stays for a new
  // lookup.
  EXPECT_EQ(named->address, 0u);
}

}  // namespace
