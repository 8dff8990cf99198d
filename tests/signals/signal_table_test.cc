// The target signal table: names and descriptions by number, the rows made
// by the real-time rule, look-up by exact name and the user's numeric form.

#include "signals/signals.h"

#include "core/capture_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the signal table through its look-up functions: from number to name and description, from
// name back to number, and from a number typed by the user to a signal. Numbers without a name
// give "?", and unmatched names give TARGET_SIGNAL_UNKNOWN, while a typed number out of range
// raises an error. The tests share no state beyond the table itself, so their order does not
// matter.
class signal_table_test : public capture_fixture {};

struct signal_row_case {
  int number;
  const char *name;
  const char *description;
};

TEST_F(signal_table_test, rows_give_names_and_descriptions)
{
  // Real-time numbers come in two runs with different offsets: 45 to 75 are SIG33 to SIG63 (number
  // minus 12), and from 78 to 141 they are SIG64 to SIG127 (number minus 14). SIG32 stands apart
  // at 77. A row may lack a name and still have its own description, as 144 and 151 do.
  const signal_row_case cases[] = {
      {0, "0", "Signal 0"},
      {2, "SIGINT", "Interrupt"},
      {5, "SIGTRAP", "Trace/breakpoint trap"},
      {44, "SIGPRIO", "SIGPRIO"},
      {45, "SIG33", "Real-time event 33"},
      {46, "SIG34", "Real-time event 34"},
      {75, "SIG63", "Real-time event 63"},
      {76, "SIGCANCEL", "LWP internal signal"},
      {77, "SIG32", "Real-time event 32"},
      {78, "SIG64", "Real-time event 64"},
      {141, "SIG127", "Real-time event 127"},
      {142, "SIGINFO", "Information request"},
      {143, "?", "Unknown signal"},
      {144, "?", "Internal error: printing TARGET_SIGNAL_DEFAULT"},
      {150, "EXC_BREAKPOINT", "Breakpoint"},
      {151, "?", "TARGET_SIGNAL_MAGIC"},
      {152, "?", "Unknown signal"},
      {200, "?", "Unknown signal"},
      {-1, "?", "Unknown signal"},
  };
  for (const signal_row_case &c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_STREQ(signal_short_name(c.number), c.name);
    EXPECT_STREQ(signal_description_text(c.number), c.description);
  }
}

TEST_F(signal_table_test, every_named_row_has_its_own_name)
{
  std::set<std::string> names;
  for (int number = 0; number < signal_table_rows; number++) {
    const std::string name = signal_short_name(number);
    // Unnamed rows share "?", which would fail the uniqueness check below.
    if (name == "?")
      continue;
    EXPECT_TRUE(names.insert(name).second) << name;
    // Row 0 has the name "0", but look-up by name does not find it.
    if (number > 0) {
      EXPECT_EQ(signal_from_name(name.c_str()), number) << name;
    }
  }
  // The count includes row 0, whose name went into the set as well.
  EXPECT_EQ(names.size(), 149u);
}

TEST_F(signal_table_test, names_are_exact_and_row_zero_is_never_matched)
{
  EXPECT_EQ(signal_from_name("SIGINT"), 2);
  EXPECT_EQ(signal_from_name("sigint"), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(signal_from_name("SIGIN"), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(signal_from_name("0"), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(signal_from_name(""), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(signal_from_name("SIG32"), 77);
}

TEST_F(signal_table_test, only_the_first_fifteen_numbers_may_be_typed)
{
  EXPECT_EQ(signal_from_number(9), TARGET_SIGNAL_KILL);
  EXPECT_EQ(signal_from_number(1), TARGET_SIGNAL_HUP);
  EXPECT_EQ(signal_from_number(15), TARGET_SIGNAL_TERM);
  // 0 and 16 lie just outside the range, and 143 shows that being a valid table number is not
  // enough.
  for (int number : {0, 16, -3, 143}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(catch_kind([&] { signal_from_number(number); }), RETURN_ERROR);
    EXPECT_EQ(last_error(), "Only signals 1-15 are valid as numeric signals.\n"
                            "Use \"info signals\" for a list of symbolic signals.");
  }
}

TEST_F(signal_table_test, the_table_ends_with_its_marker)
{
  EXPECT_EQ(catch_kind([] { init_signal_table_module(); }), 0);
}

}  // namespace
