// Complaint sets: counting against the limit, matching by text address,
// the three ways a complaint is printed, and the series modes with the
// newline a reset writes.

#include "core/complaints.h"

#include "cli/cli.h"
#include "core/capture_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Complaints are reported into one set per test, and a replacement warning function stores the
// formatted text of those that get through the limit. Comparing that list with the number of
// reports shows what was printed and what was merely counted. The set starts as a null pointer, is
// made on first use through its address and is discarded in teardown. The limit, the verbosity and
// the override are globals, saved and restored around each test. Tests of the other ways to print
// look at the captured error stream instead.
class complaints_test : public capture_fixture {
protected:
  static inline std::vector<std::string> warnings;

  // The override is a plain function pointer, so this must be static and cannot reach the fixture
  // object; that is why the list it fills is static too. Text beyond 255 characters would be cut
  // off.
  static void capture_warning(const char *fmt, va_list args)
  {
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    warnings.emplace_back(buffer);
  }

  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_limit = complaint_limit;
    saved_verbose = info_verbose;
    saved_override = warning_override_fn;
    warning_override_fn = capture_warning;
    warnings.clear();
  }

  void TearDown() override
  {
    discard_complaint_set(&set);
    complaint_limit = saved_limit;
    info_verbose = saved_verbose;
    warning_override_fn = saved_override;
    capture_fixture::TearDown();
  }

  complaints *set = nullptr;

private:
  unsigned saved_limit = 0;
  int saved_verbose = 0;
  void (*saved_override)(const char *, va_list) = nullptr;
};

// Complaints are matched by the address of their format. Sharing one array makes reports from
// different places count as the same complaint.
const char bad_type_format[] = "bad type %d";

TEST_F(complaints_test, the_limit_decides_how_often_a_complaint_prints)
{
  struct limit_case {
    unsigned limit;
    int reports;
    int printed;
  };
  const std::vector<limit_case> cases = {
      {0, 5, 0},
      {1, 5, 1},
      {2, 5, 2},
      {2, 1, 1},
      // The limit is unsigned: the largest value prints everything.
      {0xFFFFFFFFu, 7, 7},
  };
  for (const limit_case &c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", reports " << c.reports);
    // Each case needs counters that start at zero. On the first pass the set is still null, which
    // discarding has to accept.
    discard_complaint_set(&set);
    warnings.clear();
    complaint_limit = c.limit;
    for (int i = 0; i < c.reports; i++)
      report_complaint(&set, bad_type_format, i);
    EXPECT_EQ(static_cast<int>(warnings.size()), c.printed);
    // The count goes on growing while nothing is printed.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(lookup_complaint_entry(set, nullptr, 0, bad_type_format)->counter,
              static_cast<unsigned>(c.reports));
  }
}

TEST_F(complaints_test, a_reset_lets_a_suppressed_complaint_print_again)
{
  complaint_limit = 2;
  for (int i = 0; i < 4; i++)
    report_complaint(&set, bad_type_format, i);
  EXPECT_EQ(warnings, (std::vector<std::string>{"bad type 0", "bad type 1"}));

  // The counter stands at 4 here. Back at zero, it lets reports 4 and 5 through and stops 6 and 7
  // at the limit of 2.
  reset_complaints(&set, 0, 0);
  for (int i = 4; i < 8; i++)
    report_complaint(&set, bad_type_format, i);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"bad type 0", "bad type 1", "bad type 4", "bad type 5"}));
}

TEST_F(complaints_test, equal_texts_at_different_addresses_count_apart)
{
  // Two named arrays are distinct objects with distinct addresses, whereas equal string literals
  // might be merged into one.
  static const char first[] = "odd stab %s";
  static const char second[] = "odd stab %s";
  ASSERT_NE(static_cast<const void *>(first), static_cast<const void *>(second));
  complaint_limit = 1;
  report_complaint(&set, first, "a");
  report_complaint(&set, second, "b");
  // The entry for the first text has reached the limit of 1 with "a", so "c" is counted and not
  // printed.
  report_complaint(&set, first, "c");
  EXPECT_EQ(warnings, (std::vector<std::string>{"odd stab a", "odd stab b"}));

  // The same format at another file position is another complaint too.
  static const char file_a[] = "reader.cc";
  EXPECT_NE(lookup_complaint_entry(set, file_a, 10, first),
            lookup_complaint_entry(set, file_a, 11, first));
  EXPECT_EQ(lookup_complaint_entry(set, file_a, 10, first),
            lookup_complaint_entry(set, file_a, 10, first));
}

TEST_F(complaints_test, the_set_is_made_on_first_use_and_kept)
{
  complaints *made = complaint_set_of(&set);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->series, series_isolated);
  EXPECT_EQ(made->prefix_formats, nullptr);
  // A second set would lose the counts, so repeated calls must give the same pointer.
  EXPECT_EQ(complaint_set_of(&set), made);
}

TEST_F(complaints_test, without_an_override_a_complaint_is_a_warning)
{
  warning_override_fn = nullptr;
  warning_prefix = "warning: ";
  complaint_limit = 5;
  report_complaint(&set, "line %d out of range", 7);
  EXPECT_EQ(captured_err(), "warning: line 7 out of range\n");
  EXPECT_EQ(captured_out(), "");
}

TEST_F(complaints_test, a_complaint_with_a_file_is_an_internal_warning)
{
  complaint_limit = 5;
  answers = {0, 0};  // neither quit nor dump core
  report_internal_complaint(&set, "symbol_reader.cc", 42, "unexpected tag %d", 3);
  // The override is still installed; the empty list shows that a complaint with a file position
  // does not take the warning path.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(captured_err(), "symbol_reader.cc:42: internal-error: unexpected tag 3\n"
                            "A problem internal to WYR has been detected.  Further\n"
                            "debugging may prove unreliable.\n");
  EXPECT_EQ(questions,
            (std::vector<std::string>{"Quit this debugging session? ",
                                      "Create a core file of WYR? "}));
}

TEST_F(complaints_test, a_reset_ends_a_printed_series_with_a_newline)
{
  struct series_case {
    const char *title;
    int less_verbose;
    int noisy;
    int verbose;
    int reports;  // complaints printed between the two resets
    complaint_series series_after_first_reset;
    const char *newline_on_second_reset;
  };
  // Without less_verbose the set stays isolated; with it, noisy picks the short series. The
  // newline then depends on whether something was printed, so the third case, with no reports,
  // expects none. Verbose output gets the newline though the set is isolated.
  const std::vector<series_case> cases = {
      {"a series with a printed complaint", 1, 0, 0, 1, series_first, "\n"},
      {"a short series with a printed complaint", 1, 1, 0, 1, series_short_first, "\n"},
      {"a series where nothing printed", 1, 0, 0, 0, series_first, ""},
      {"isolated messages never start a series", 0, 0, 0, 1, series_isolated, ""},
      {"verbose output always counts as a series", 0, 0, 1, 1, series_isolated, "\n"},
  };
  complaint_limit = 10;
  for (const series_case &c : cases) {
    SCOPED_TRACE(c.title);
    discard_complaint_set(&set);
    info_verbose = c.verbose;
    reset_complaints(&set, c.less_verbose, c.noisy);
    // No report has come since the discard, so the reset itself must have made the set that is
    // read here.
    EXPECT_EQ(set->series, c.series_after_first_reset);
    for (int i = 0; i < c.reports; i++)
      report_complaint(&set, bad_type_format, i);
    // Drops what was written so far, so that the comparison sees the output of the second reset
    // alone.
    clear_captured();
    reset_complaints(&set, 0, 0);
    EXPECT_EQ(captured_err(), c.newline_on_second_reset);
    EXPECT_EQ(set->series, series_isolated);
  }
}

TEST_F(complaints_test, reset_returns_every_count_to_zero)
{
  complaint_limit = 100;
  static const char other[] = "other %d";
  for (int i = 0; i < 3; i++) {
    report_complaint(&set, bad_type_format, i);
    report_complaint(&set, other, i);
  }
  reset_complaints(&set, 0, 0);
  for (const complaint_entry &entry : set->root)
    EXPECT_EQ(entry.counter, 0u);
  // A reset zeroes the counters but keeps the entries: both formats are still in the set.
  EXPECT_EQ(std::distance(set->root.begin(), set->root.end()), 2);
}

}  // namespace
