// Breakpoint records through the console's structured output: numbers
// and ranges as typed, duplicates at one address, the announcement, the
// note about other breakpoints, and the breakpoint table with its hit
// counts and internal records.

#include "exec_fixture.h"

#include "cli/cli.h"
#include "core/cli_out.h"
#include "exec/breakpoint.h"
#include "values/builtin_types.h"
#include "values/value_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks breakpoint records made directly, without the break command, through the text the console
// prints for them and through their fields. SetUp puts a console uiout over out_stream so that
// announcements, notes and tables can be captured, and TearDown puts the former one back. The
// record list and the breakpoint count are global, so TearDown empties the one and zeroes the
// other, which lets each test expect its first user record to be number 1.
class breakpoint_records_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    saved_uiout = uiout;
    uiout = new_console_uiout(out_stream);
    select_i386();
  }
  void TearDown() override
  {
    // Deleting the head brings the next record to the front, so the loop ends with an empty list.
    while (breakpoint_list != nullptr)
      delete_breakpoint_record(breakpoint_list);
    set_breakpoint_count(0);
    delete_console_uiout(uiout);
    uiout = saved_uiout;
    exec_fixture::TearDown();
  }

  // The count is raised first and then copied, so numbers start at 1 after a reset. Without a file
  // the record has only its address, which changes how it is announced.
  breakpoint_record *user_breakpoint(core_addr pc, const char *file = nullptr, int line = 0)
  {
    breakpoint_record *b = new_breakpoint_record({file, nullptr, line, pc}, bp_breakpoint);
    set_breakpoint_count(breakpoint_count + 1);
    b->number = breakpoint_count;
    b->disposition = disp_donttouch;
    return b;
  }

  // Collects what the parser yields until the text is used up. An error raised while parsing
  // passes through to the caller, where error_of can catch it.
  static std::vector<int> numbers_of(const char *text)
  {
    std::vector<int> numbers;
    number_list_parser parser(text);
    // The limit of 100 keeps a parser that never finishes from hanging the test.
    while (!parser.finished() && numbers.size() < 100)
      numbers.push_back(parser.next());
    return numbers;
  }

  ui_out *saved_uiout = nullptr;
};

TEST_F(breakpoint_records_test, number_lists_and_ranges)
{
  EXPECT_EQ(numbers_of("3-5 7"), (std::vector<int>{3, 4, 5, 7}));
  EXPECT_EQ(numbers_of("1-1"), (std::vector<int>{1}));
  // Blanks around the dash still make one range, not three separate words.
  EXPECT_EQ(numbers_of("2 - 4"), (std::vector<int>{2, 3, 4}));
  // A word with trailing letters counts as 0 and is passed over whole, so parsing goes on with the
  // 4.
  EXPECT_EQ(numbers_of("12ab 4"), (std::vector<int>{0, 4}));
  EXPECT_EQ(error_of([] { numbers_of("5-3"); }), "inverted range");
  EXPECT_EQ(error_of([] { numbers_of("-3"); }), "negative value");
  // An abandoned range leaves nothing behind: each list has its own.
  number_list_parser abandoned("1-9");
  // The parser is left in the middle of its range, with 2 to 9 still to come. State shared between
  // parsers would make the next list continue there and not reject "-3".
  EXPECT_EQ(abandoned.next(), 1);
  EXPECT_EQ(error_of([] { numbers_of("-3"); }), "negative value");

  // With no text the result is the current breakpoint count, first 0 and then 4.
  EXPECT_EQ(parse_number_or_variable(nullptr, 0), 0);
  set_breakpoint_count(4);
  EXPECT_EQ(parse_number_or_variable(nullptr, 0), 4);
}

TEST_F(breakpoint_records_test, numbers_come_from_convenience_variables)
{
  set_breakpoint_count(6);
  const char *bpnum = "$bpnum 2";
  EXPECT_EQ(parse_number(&bpnum), 6) << "$bpnum follows the count";
  // The cursor is left on the next word, past the blank, so that repeated calls can walk a list.
  EXPECT_STREQ(bpnum, "2");
  set_convenience_var(find_or_create_convenience_var("nine"), value_from_integer(builtin_type_int, 9));
  // A variable may open a range: $nine is 9, so the range gives 9 and 10, and $bpnum then adds 6.
  EXPECT_EQ(numbers_of("$nine-10 $bpnum"), (std::vector<int>{9, 10, 6}));
  // One variable was never set and the other holds 0.5. Neither is an integer, and both give a
  // message and the result 0, not an error.
  for (const char *text : {"$unset", "$half"}) {
    set_convenience_var(find_or_create_convenience_var("half"), value_from_double(builtin_type_double, 0.5));
    const char *cursor = text;
    EXPECT_EQ(output_of([&] { EXPECT_EQ(parse_number(&cursor), 0); }),
              "Convenience variable must have integer value.\n")
        << text;
  }
  // The variables go before the values on the chain are freed.
  clear_convenience_vars();
  free_all_chained_values();
}

TEST_F(breakpoint_records_test, the_older_record_at_an_address_is_the_inserted_one)
{
  breakpoint_record *older = user_breakpoint(0x8048400);
  breakpoint_record *newer = user_breakpoint(0x8048400);
  breakpoint_record *elsewhere = user_breakpoint(0x8048500);
  EXPECT_FALSE(older->duplicate);
  EXPECT_TRUE(newer->duplicate);
  EXPECT_FALSE(elsewhere->duplicate);
  older->enable_state = bp_disabled;
  // Writing enable_state directly does not update the marks, so they are worked out again here.
  // The disabled record no longer counts, and the newer one takes its place.
  mark_duplicate_breakpoints(older);
  EXPECT_FALSE(newer->duplicate);
  // Watchpoints take no part.
  breakpoint_record *watch = new_breakpoint_record({nullptr, nullptr, 0, 0x8048400}, bp_watchpoint);
  EXPECT_FALSE(watch->duplicate);
  EXPECT_FALSE(newer->duplicate);
  // Moving a record brings it among the others there.
  set_breakpoint_address(elsewhere, 0x8048400);
  // The older record is still disabled, so newer is the inserted one at this address and the
  // record moved there becomes its duplicate.
  EXPECT_TRUE(elsewhere->duplicate);
}

TEST_F(breakpoint_records_test, the_note_names_the_others_at_the_pc)
{
  EXPECT_EQ(output_of([] { describe_other_breakpoints(0x8048400, nullptr); }), "");
  user_breakpoint(0x8048400);
  EXPECT_EQ(output_of([] { describe_other_breakpoints(0x8048400, nullptr); }),
            "Note: breakpoint 1 also set at pc 0x8048400.\n");
  user_breakpoint(0x8048400)->enable_state = bp_disabled;
  EXPECT_EQ(output_of([] { describe_other_breakpoints(0x8048400, nullptr); }),
            "Note: breakpoints 1 and 2 (disabled) also set at pc 0x8048400.\n");
  // The list is in order of creation, so the record after the head is breakpoint 2, the disabled
  // one.
  breakpoint_list->next->enable_state = bp_enabled;
  // With three records the numbers are joined by a comma, with "and" before the last.
  user_breakpoint(0x8048400);
  EXPECT_EQ(output_of([] { describe_other_breakpoints(0x8048400, nullptr); }),
            "Note: breakpoints 1, 2 and 3 also set at pc 0x8048400.\n");
}

TEST_F(breakpoint_records_test, a_new_breakpoint_is_announced_with_its_position)
{
  breakpoint_record *b = user_breakpoint(0x8048400, "t.c", 5);
  EXPECT_EQ(output_of([&] { mention_breakpoint(b); }), "Breakpoint 1 at 0x8048400: file t.c, line 5.\n");
  breakpoint_record *bare = user_breakpoint(0x8048410);
  // Without a file there is no position to add, and the line ends without a full stop.
  EXPECT_EQ(output_of([&] { mention_breakpoint(bare); }), "Breakpoint 2 at 0x8048410\n");
  breakpoint_record *hw = new_breakpoint_record({nullptr, nullptr, 0, 0x10}, bp_hardware_breakpoint);
  // The number is set by hand because the fixture's helper makes only plain breakpoints. The
  // breakpoint count stays at 2.
  hw->number = 3;
  EXPECT_EQ(output_of([&] { mention_breakpoint(hw); }), "Hardware assisted breakpoint 3 at 0x10\n");
  breakpoint_record *catching = new_breakpoint_record({nullptr, nullptr, 0, 0}, bp_catch_throw);
  catching->number = 4;
  // A catchpoint is announced by the event it catches, not by an address.
  EXPECT_EQ(output_of([&] { mention_breakpoint(catching); }), "Catchpoint 4 (throw)\n");
}

TEST_F(breakpoint_records_test, the_table_lists_user_records_and_their_hits)
{
  register_builtin_commands();
  init_maintenance_commands();
  register_breakpoint_table_commands();
  EXPECT_EQ(output_of_line("info breakpoints"), "No breakpoints or watchpoints.\n");
  // Internal records stay out of the user's table.
  // Their numbers count down from -1 over the whole session.
  breakpoint_record *internal = new_internal_breakpoint(0x8048300, bp_longjmp);
  // The exact number depends on the tests run before, so only its sign and the step to the next
  // one are checked.
  EXPECT_LT(internal->number, 0);
  const int next = new_internal_breakpoint(0x8048310, bp_step_resume)->number;
  EXPECT_EQ(next, internal->number - 1);
  EXPECT_EQ(output_of_line("info breakpoints"), "No breakpoints or watchpoints.\n");
  const std::string maintenance = output_of_line("maintenance info breakpoints");
  // Pads a number to three characters and adds the separating blank: -1 becomes "-1" and two
  // blanks, -10 gets one. The size test keeps the unsigned subtraction from wrapping for numbers
  // such as -100.
  const auto number_column = [](int number) {
    std::string text = std::to_string(number);
    return text + std::string(text.size() < 3 ? 3 - text.size() : 0, ' ') + " ";
  };
  // The leading line break ties the match to the start of a row.
  EXPECT_NE(maintenance.find("\n" + number_column(internal->number) + "longjmp        keep y   0x08048300 "),
            std::string::npos)
      << maintenance;
  EXPECT_NE(maintenance.find("\n" + number_column(next) + "step resume    keep y   0x08048310 "), std::string::npos)
      << maintenance;

  breakpoint_record *b = user_breakpoint(0x8048400, "t.c", 5);
  b->hit_count = 1;
  std::string table = output_of_line("info breakpoints");
  EXPECT_EQ(table, "Num Type           Disp Enb Address    What\n"
                   "1   breakpoint     keep y   0x08048400 t.c:5\n"
                   "\tbreakpoint already hit 1 time\n");
  b->hit_count = 2;
  b->ignore_count = 3;
  const char condition[] = "x > 1";
  // sizeof counts the closing null, so six bytes are allocated and copied for the five characters.
  b->condition_text = std::make_unique<char[]>(sizeof condition);
  std::memcpy(b->condition_text.get(), condition, sizeof condition);
  table = output_of_line("info breakpoints 1");
  // The order is fixed: condition, hits so far, then hits still to ignore. Two hits also bring the
  // plural "times".
  EXPECT_NE(table.find("\tstop only if x > 1\n\tbreakpoint already hit 2 times\n\tignore next 3 hits\n"),
            std::string::npos)
      << table;
  EXPECT_EQ(output_of_line("info breakpoints 7"), "No breakpoint or watchpoint number 7.\n");
}

}  // namespace
