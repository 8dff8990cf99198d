// The annotation printers: every marker's exact text at level 2 and
// silence below it, the two forms of the source position with control
// bytes of the name escaped, error-begin on the error stream, the
// breakpoint change announced after a stop, and the breakpoint hooks.

#include "core/annotate.h"

#include "core/capture_fixture.h"
#include "core/pager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs each annotation printer at chosen values of the global annotation_level and compares the
// exact bytes that reach the captured streams. The fixture lifts the page limits, out_of isolates
// the output of one body, and each test sets the level itself before it prints. The code under
// test also keeps state between calls: a remembered breakpoint change stays pending until an
// announcement uses it up, and installed breakpoint hooks stay in place until cleared. The
// teardown therefore drains the change and nulls the hooks while the memory streams still exist.
class annotations : public capture_fixture {
protected:
  int saved_level = 0;
  int saved_width = 0;
  int saved_height = 0;

  // The base setup goes first because it creates the memory streams. Height and width of -1 keep
  // paging and wrapping out of the compared text, and the counters are reset afterwards so that
  // they start under the new size.
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_level = annotation_level;
    saved_width = chars_per_line;
    saved_height = screen_height;
    chars_per_line = -1;
    screen_height = -1;
    reset_line_counters();
  }

  void TearDown() override
  {
    // A change remembered by a test must not reach the next one.
    annotation_level = 2;
    // Announcing the change is what forgets it, and the announcement only takes effect from level
    // 2 up, hence the level set just before. The marker is written to the captured stream, so this
    // has to run before the base teardown deletes that stream.
    annot_breakpoints_invalid();
    annotation_level = saved_level;
    deleted_breakpoint_hook = nullptr;
    modified_breakpoint_hook = nullptr;
    chars_per_line = saved_width;
    screen_height = saved_height;
    reset_line_counters();
    capture_fixture::TearDown();
  }

  // Returns only what BODY itself prints on out_stream. Both streams are emptied first, so a
  // captured_err() that follows covers just this one call.
  std::string out_of(const std::function<void()> &body)
  {
    clear_captured();
    body();
    return captured_out();
  }
};

// The function object accepts plain printers and lambdas alike, so printers that need arguments
// fit in the same table. The printer text only names the row in a failure message.
struct marker_case {
  const char *printer;
  std::function<void()> print;
  const char *marker;  // what level 2 prints, between "\n\032\032" and "\n"
};

// Printers with parameters are wrapped in lambdas that fix the arguments, and some values probe
// the number format: 4000000000 is above INT_MAX and would come out as -294967296 if printed as
// signed, -1 must keep its sign, and the frame address is expected in lower-case hexadecimal with
// 0x.
std::vector<marker_case> every_marker()
{
  return {
      {"starting", annot_starting, "starting"},
      {"signalled", annot_signalled, "signalled"},
      {"signal_name", annot_signal_name, "signal-name"},
      {"signal_name_end", annot_signal_name_end, "signal-name-end"},
      {"signal_string", annot_signal_string, "signal-string"},
      {"signal_string_end", annot_signal_string_end, "signal-string-end"},
      {"signal", annot_signal, "signal"},
      {"breakpoints_headers", annot_breakpoints_headers, "breakpoints-headers"},
      {"breakpoints_table", annot_breakpoints_table, "breakpoints-table"},
      {"record", annot_record, "record"},
      {"breakpoints_table_end", annot_breakpoints_table_end, "breakpoints-table-end"},
      {"field_name_end", annot_field_name_end, "field-name-end"},
      {"field_value", annot_field_value, "field-value"},
      {"field_end", annot_field_end, "field-end"},
      {"quit", annot_quit, "quit"},
      {"error", annot_error, "error"},
      {"value_history_value", annot_value_history_value, "value-history-value"},
      {"value_history_end", annot_value_history_end, "value-history-end"},
      {"value_end", annot_value_end, "value-end"},
      {"display_begin", annot_display_begin, "display-begin"},
      {"display_number_end", annot_display_number_end, "display-number-end"},
      {"display_format", annot_display_format, "display-format"},
      {"display_expression", annot_display_expression, "display-expression"},
      {"display_expression_end", annot_display_expression_end, "display-expression-end"},
      {"display_value", annot_display_value, "display-value"},
      {"display_end", annot_display_end, "display-end"},
      {"arg_begin", annot_arg_begin, "arg-begin"},
      {"arg_name_end", annot_arg_name_end, "arg-name-end"},
      {"arg_end", annot_arg_end, "arg-end"},
      {"function_call", annot_function_call, "function-call"},
      {"signal_handler_caller", annot_signal_handler_caller, "signal-handler-caller"},
      {"frame_address", annot_frame_address, "frame-address"},
      {"frame_address_end", annot_frame_address_end, "frame-address-end"},
      {"frame_function_name", annot_frame_function_name, "frame-function-name"},
      {"frame_args", annot_frame_args, "frame-args"},
      {"frame_source_begin", annot_frame_source_begin, "frame-source-begin"},
      {"frame_source_file", annot_frame_source_file, "frame-source-file"},
      {"frame_source_file_end", annot_frame_source_file_end, "frame-source-file-end"},
      {"frame_source_line", annot_frame_source_line, "frame-source-line"},
      {"frame_source_end", annot_frame_source_end, "frame-source-end"},
      {"frame_end", annot_frame_end, "frame-end"},
      {"elt_rep_end", annot_elt_rep_end, "elt-rep-end"},
      {"elt", annot_elt, "elt"},
      {"array_section_end", annot_array_section_end, "array-section-end"},
      {"breakpoint", [] { annot_breakpoint(3); }, "breakpoint 3"},
      {"catchpoint", [] { annot_catchpoint(4); }, "catchpoint 4"},
      {"watchpoint", [] { annot_watchpoint(5); }, "watchpoint 5"},
      {"exited", [] { annot_exited(-1); }, "exited -1"},
      {"field", [] { annot_field(0); }, "field 0"},
      // No type can be a pointer yet: the flag character is "-".
      {"field_begin", [] { annot_field_begin(nullptr); }, "field-begin -"},
      {"value_begin", [] { annot_value_begin(nullptr); }, "value-begin -"},
      {"arg_value", [] { annot_arg_value(nullptr); }, "arg-value -"},
      {"value_history_begin", [] { annot_value_history_begin(7, nullptr); },
       "value-history-begin 7 -"},
      {"array_section_begin", [] { annot_array_section_begin(2, nullptr); },
       "array-section-begin 2 -"},
      {"elt_rep", [] { annot_elt_rep(4000000000u); }, "elt-rep 4000000000"},
      {"frame_begin", [] { annot_frame_begin(1, 0x8048abcu); }, "frame-begin 1 0x8048abc"},
      {"stopped", annot_stopped, "stopped"},
      {"breakpoints_invalid", annot_breakpoints_invalid, "breakpoints-invalid"},
      {"frames_invalid", annot_frames_invalid, "frames-invalid"},
  };
}

// Levels 2 and 3 must give identical text, so 2 is a threshold and not an exact match. The
// "stopped" row expects a single marker because no breakpoint change is pending here; with one
// pending, a second marker would follow.
TEST_F(annotations, every_marker_prints_only_from_level_two)
{
  for (const marker_case &c : every_marker()) {
    for (int level : {0, 1}) {
      annotation_level = level;
      EXPECT_EQ(out_of(c.print), "") << c.printer << " at level " << level;
    }
    annotation_level = 2;
    EXPECT_EQ(out_of(c.print), std::string("\n\032\032") + c.marker + "\n") << c.printer;
    annotation_level = 3;
    EXPECT_EQ(out_of(c.print), std::string("\n\032\032") + c.marker + "\n") << c.printer;
    EXPECT_EQ(captured_err(), "") << c.printer;
  }
}

TEST_F(annotations, error_begin_goes_to_the_error_stream)
{
  annotation_level = 1;
  annot_error_begin();
  annotate_error_begin();
  // Both functions have run by now, so one check covers the silence of the two. The stream is not
  // cleared afterwards, which is fine because it must still be empty when level 2 begins.
  EXPECT_EQ(captured_err(), "");
  annotation_level = 2;
  annotate_error_begin();
  EXPECT_EQ(captured_err(), "\n\032\032error-begin\n");
  EXPECT_EQ(captured_out(), "");
}

// Level 1 omits both the leading newline and the word "source" that level 2 prints. The numbers 12
// and 345 are the same in each case, so the rows vary only the level, the name, the statement flag
// and the address.
TEST_F(annotations, source_positions_have_a_level_one_form)
{
  struct source_case {
    int level;
    const char *file;
    int mid_statement;
    unsigned pc;
    const char *expected;
  };
  // Control bytes of the name become a backslash and three octal digits: newline (10) gives \012,
  // tab (9) gives \011 and DEL (127) gives \177. Bytes above 127, such as the UTF-8 pair c3 a9,
  // pass through unchanged.
  const std::vector<source_case> cases = {
      {1, "/s/m.c", 0, 0x8048000, "\032\032/s/m.c:12:345:beg:0x8048000\n"},
      {2, "/s/m.c", 0, 0x8048000, "\n\032\032source /s/m.c:12:345:beg:0x8048000\n"},
      {2, "/s/m.c", 1, 0x10, "\n\032\032source /s/m.c:12:345:middle:0x10\n"},
      {1, "/s/m.c", 1, 0, "\032\032/s/m.c:12:345:middle:0x0\n"},
      // A name cannot end the marker or start another one.
      {1, "/s/a\n\032\032b.c", 0, 0x1,
       "\032\032/s/a\\012\\032\\032b.c:12:345:beg:0x1\n"},
      {2, "/s/del\177\t\xc3\xa9.c", 0, 0x1,
       "\n\032\032source /s/del\\177\\011\xc3\xa9.c:12:345:beg:0x1\n"},
  };
  for (const source_case &c : cases) {
    annotation_level = c.level;
    EXPECT_EQ(out_of([&] { annot_source(c.file, 12, 345, c.mid_statement, c.pc); }),
              c.expected);
  }
}

TEST_F(annotations, a_breakpoint_change_is_announced_after_the_stop)
{
  const std::string stopped = "\n\032\032stopped\n";
  const std::string invalid = "\n\032\032breakpoints-invalid\n";
  annotation_level = 2;
  // The first stop prints its own marker and then the pending change, which it uses up; the second
  // stop therefore prints "stopped" alone.
  EXPECT_EQ(out_of([] {
              remember_breakpoint_change();
              annot_stopped();
              annot_stopped();
            }),
            stopped + invalid + stopped);

  // Announcing the breakpoints otherwise also forgets the change.
  EXPECT_EQ(out_of([] {
              remember_breakpoint_change();
              annot_breakpoints_invalid();
              annot_stopped();
            }),
            invalid + stopped);

  // Below level 2 nothing is remembered.
  annotation_level = 1;
  // The change is dropped when it is reported, not when the stop prints: raising the level
  // afterwards does not bring it back.
  remember_breakpoint_change();
  annotation_level = 2;
  EXPECT_EQ(out_of(annot_stopped), stopped);
}

// Depends on both hooks being null at the start, which the fixture's teardown ensures after each
// test.
TEST_F(annotations, breakpoint_hooks_are_installed_from_level_two)
{
  annotation_level = 1;
  install_annotation_hooks();
  EXPECT_EQ(deleted_breakpoint_hook, nullptr);
  EXPECT_EQ(modified_breakpoint_hook, nullptr);

  annotation_level = 2;
  install_annotation_hooks();
  // ASSERT and not EXPECT, because the hooks are called below and a null one would crash the run.
  ASSERT_NE(deleted_breakpoint_hook, nullptr);
  ASSERT_NE(modified_breakpoint_hook, nullptr);
  const std::string invalid = "\n\032\032breakpoints-invalid\n";
  // The breakpoint numbers 1 and 2 do not show in the output; both hooks print the same marker.
  EXPECT_EQ(out_of([] { deleted_breakpoint_hook(1); }), invalid);
  EXPECT_EQ(out_of([] { modified_breakpoint_hook(2); }), invalid);
}

}  // namespace
