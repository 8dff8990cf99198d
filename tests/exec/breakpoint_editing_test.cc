// Deleting, clearing and enabling breakpoints over the call_chain program:
// a deleted breakpoint's twin at the address goes into the target at once,
// number ranges, the order clear deletes in, a watchpoint taking its scope
// breakpoint with it, and the dispositions enable gives.

#include "breakpoint_stop_fixture.h"

#include "exec/breakpoint_commands.h"
#include "exec/run_control_breakpoints.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the breakpoint commands as typed lines and checks the records left in breakpoint_list,
// their state and the target's memory. SetUp registers the commands on top of the stop fixture,
// and user_breakpoint adds records numbered from 1 in the order they are made, which is how the
// typed numbers find them. The last two tests call the deletion after a stop and the guarded
// creation directly.
class breakpoint_editing_test : public breakpoint_stop_fixture {
protected:
  void SetUp() override
  {
    breakpoint_stop_fixture::SetUp();
    if (!IsSkipped())
      register_breakpoint_editing_commands();
  }
};

// Keeps list order, so a comparison fails on a wrong order as well as on a wrong set.
std::vector<int> numbers_listed()
{
  std::vector<int> numbers;
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    numbers.push_back(b->number);
  return numbers;
}

TEST_F(breakpoint_editing_test, deleting_the_inserted_one_of_two_puts_the_other_in)
{
  const core_addr a = symbols.at("f2").address;
  target->set_memory(a, {0x55});
  breakpoint_record *first = user_breakpoint(a);
  breakpoint_record *second = user_breakpoint(a);
  ASSERT_EQ(insert_breakpoints_into_inferior(), 0);
  ASSERT_TRUE(first->inserted);
  ASSERT_FALSE(second->inserted);
  output_of_line("delete 1");
  EXPECT_TRUE(second->inserted);
  EXPECT_FALSE(second->duplicate);
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0xCC});
  EXPECT_EQ(remove_breakpoints_from_inferior(), 0);
  // The twin must have saved the program's own byte. Planted over the first one's 0xCC, it would
  // have saved 0xCC and put that back here.
  EXPECT_EQ(target->memory_at(a, 1), std::vector<std::uint8_t>{0x55});
}

TEST_F(breakpoint_editing_test, number_lists_take_ranges_and_report_what_names_nothing)
{
  for (int i = 0; i < 5; i++)
    user_breakpoint(symbols.at("f2").address);
  EXPECT_EQ(output_of_line("delete 2-4 7"), "No breakpoint number 7.\n");
  EXPECT_EQ(numbers_listed(), (std::vector<int>{1, 5}));
  // Without numbers, disable takes the whole list, while enable once below demands an argument.
  EXPECT_EQ(output_of_line("disable"), "");
  for (breakpoint_record *b = breakpoint_list; b != nullptr; b = b->next)
    EXPECT_EQ(b->enable_state, bp_disabled);
  output_of_line("enable once 1");
  output_of_line("enable delete 5");
  EXPECT_EQ(breakpoint_list->enable_state, bp_enabled);
  // Once leaves the breakpoint to be disabled after its stop, and delete leaves it to be deleted.
  EXPECT_EQ(breakpoint_list->disposition, disp_disable);
  EXPECT_EQ(breakpoint_list->next->disposition, disp_del);
  EXPECT_EQ(error_of([this] { output_of_line("enable once"); }),
            "Argument required (one or more breakpoint numbers).");
}

TEST_F(breakpoint_editing_test, clear_deletes_the_newest_first)
{
  const core_addr a = symbols.at("f3").address;
  breakpoint_record *one = user_breakpoint(a);
  breakpoint_record *two = user_breakpoint(a);
  one->source_file = copy_breakpoint_text("call_chain.c");
  two->source_file = copy_breakpoint_text("call_chain.c");
  one->line_number = two->line_number = 9;
  remember_default_breakpoint_location(true, a, "call_chain.c", 9);
  EXPECT_EQ(output_of_line("clear"), "Deleted breakpoints 2 1 \n");
  EXPECT_EQ(breakpoint_list, nullptr);
  EXPECT_EQ(error_of([this] { output_of_line("clear"); }), "No breakpoint at this line.");
}

TEST_F(breakpoint_editing_test, a_watchpoint_goes_with_its_scope_breakpoint)
{
  breakpoint_record *w = watchpoint("1");
  breakpoint_record *scope = new_internal_breakpoint(symbols.at("f1").address, bp_watchpoint_scope);
  w->scope_breakpoint = scope;
  output_of_line("delete " + std::to_string(w->number));
  // The command named just the watchpoint, so an empty list shows that the scope breakpoint went
  // too.
  EXPECT_EQ(breakpoint_list, nullptr);
}

TEST_F(breakpoint_editing_test, deletion_after_a_stop_follows_the_dispositions)
{
  breakpoint_record *temporary = user_breakpoint(symbols.at("f1").address);
  temporary->disposition = disp_del;
  breakpoint_record *kept = user_breakpoint(symbols.at("f2").address);
  breakpoint_record *going = user_breakpoint(symbols.at("f3").address);
  // This record is not in the chain and still goes; temporary goes because its element says it
  // stopped, and kept has neither reason.
  going->disposition = disp_del_at_next_stop;
  bpstat *element = new bpstat{};
  element->breakpoint = temporary;
  element->stop = true;
  chain = element;
  delete_breakpoints_after_stop(chain);
  EXPECT_EQ(numbers_listed(), (std::vector<int>{kept->number}));
  // The element outlives the record, so a pointer left in it would dangle.
  EXPECT_EQ(chain->breakpoint, nullptr) << "the chain forgets what was deleted";
}

TEST_F(breakpoint_editing_test, machine_interface_creation_reports_by_result)
{
  // The fourth argument, 1, makes the breakpoint temporary and the last is its ignore count; the
  // result is 2 when one was made and 0 on failure.
  EXPECT_EQ(create_breakpoint_guarded("f2", nullptr, 0, 1, -1, 3), 2);
  ASSERT_NE(breakpoint_list, nullptr);
  EXPECT_EQ(breakpoint_list->disposition, disp_del);
  EXPECT_EQ(breakpoint_list->ignore_count, 3);
  EXPECT_STREQ(breakpoint_list->location_text.get(), "f2");
  // An error is caught and reported, and nothing is made.
  EXPECT_EQ(create_breakpoint_guarded("no_such_function", nullptr, 0, 0, -1, 0), 0);
  // f3 exists, so it is the third argument, 1 instead of 0, that makes this call fail.
  EXPECT_EQ(create_breakpoint_guarded("f3", nullptr, 1, 0, -1, 0), 0);
  EXPECT_EQ(numbers_listed(), (std::vector<int>{1}));
}

}  // namespace
