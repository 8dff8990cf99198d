// Structured output seen from its implementation table: the field numbers,
// widths and alignments a recording table receives for rows of a table and
// for fields outside it, the internal errors of every misuse, the nesting
// bound, the clean-ups that close tables and groups when a command fails,
// and field streams.

#include "core/ui_out.h"

#include "capture_fixture.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using calls = std::vector<std::string>;

// The private data is the address of the fixture's log, given to create_uiout, so all slots append
// to the one vector in call order.
calls &recorded(ui_out *out)
{
  return *static_cast<calls *>(uiout_private_data(out));
}

// Table ids, group ids and column names may be null, and passing null to %s is undefined. A dash
// keeps the absence visible in the log.
const char *text_or_dash(const char *text)
{
  return text ? text : "-";
}

const char *group_name(ui_group_type type)
{
  return type == ui_group_type::tuple ? "tuple" : "list";
}

// The expected lines hold the numeric values: right is 1, left is -1 and centre is 0. Fields that
// belong to no column arrive with 2.
int align(ui_alignment alignment)
{
  return static_cast<int>(alignment);
}

// Logs every call as one line: the slot and its arguments.
const uiout_impl_table recording_table = {
    .table_begin =
        [](ui_out *out, int columns, int rows, const char *id) {
          recorded(out).push_back(format_string("table_begin %d %d %s", columns, rows, text_or_dash(id)));
        },
    .table_body = [](ui_out *out) { recorded(out).push_back("table_body"); },
    .table_end = [](ui_out *out) { recorded(out).push_back("table_end"); },
    .column_header =
        [](ui_out *out, int width, ui_alignment alignment, const char *name, const char *header) {
          recorded(out).push_back(format_string("column_header %d %d %s %s", width, align(alignment),
                                                text_or_dash(name), text_or_dash(header)));
        },
    .group_begin =
        [](ui_out *out, ui_group_type type, int level, const char *id) {
          recorded(out).push_back(
              format_string("group_begin %s %d %s", group_name(type), level, text_or_dash(id)));
        },
    .group_end =
        [](ui_out *out, ui_group_type type, int level) {
          recorded(out).push_back(format_string("group_end %s %d", group_name(type), level));
        },
    .int_field =
        [](ui_out *out, int number, int width, ui_alignment alignment, const char *name, int value) {
          // The logged order is field number, width, alignment, name and value, so "int 1 3 1 num
          // 2" is field 1, three wide, right-aligned. The name goes to %s as it is, so fields in
          // these tests need one.
          recorded(out).push_back(
              format_string("int %d %d %d %s %d", number, width, align(alignment), name, value));
        },
    .empty_field =
        [](ui_out *out, int number, int width, ui_alignment alignment, const char *name) {
          recorded(out).push_back(format_string("empty %d %d %d %s", number, width, align(alignment), name));
        },
    .string_field =
        [](ui_out *out, int number, int width, ui_alignment alignment, const char *name,
           const char *text) {
          recorded(out).push_back(
              format_string("string %d %d %d %s %s", number, width, align(alignment), name, text));
        },
    .formatted_field =
        [](ui_out *out, int number, int width, ui_alignment alignment, const char *name,
           const char *format, va_list args) {
          // The slot gets a va_list, so its text is formatted separately and appended to the part
          // made from the fixed arguments.
          recorded(out).push_back(format_string("formatted %d %d %d %s ", number, width,
                                                align(alignment), name) +
                                  format_string_va(format, args));
        },
    .pad_spaces = nullptr,
    .plain_text = nullptr,
    .verbose_message =
        [](ui_out *out, int verbosity, const char *format, va_list args) {
          // The verbosity comes first, then the expanded text, as in "message 0 m3". A message
          // carries no field number.
          recorded(out).push_back(format_string("message %d ", verbosity) + format_string_va(format, args));
        },
    .break_hint = nullptr,
    .flush_output = nullptr,
    .machine_like = 1,
};

// Gives each test a ui_out that writes into the log member through the recording table. The output
// holds the log's address, so the log has to stay in place for as long as the output exists.
class ui_out_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    // The base is set up first and torn down last, so its capturing is in force for the output's
    // whole life.
    capture_fixture::SetUp();
    out = create_uiout(&recording_table, &log, 0);
  }

  void TearDown() override
  {
    // May be handed null: the test that deletes the current output clears the pointer so that it
    // is not deleted twice.
    delete_uiout(out);
    capture_fixture::TearDown();
  }

  // A fresh ui_out for each misuse, so one case cannot leak state into the
  // next.
  void renew()
  {
    // The old output goes before the log is cleared, so nothing its deletion might record can
    // reach the next case.
    delete_uiout(out);
    log.clear();
    out = create_uiout(&recording_table, &log, 0);
  }

  calls log;
  ui_out *out = nullptr;
};

TEST_F(ui_out_fixture, RowFieldsTakeTheirColumnsWidthAndAlignment)
{
  // Two columns and two rows. The column count has to match the headers declared below, or
  // table_body raises an error.
  table_begin(out, 2, 2, "things");
  declare_table_column(out, 3, ui_alignment::right, "num", "Num");
  declare_table_column(out, 10, ui_alignment::left, "what", "What");
  table_body(out);
  for (int row = 1; row <= 2; row++) {
    begin_group(out, ui_group_type::tuple, "row");
    emit_int_field(out, "num", row);
    emit_string_field(out, "what", "x");
    // Past the last column, and deeper than the rows: no column applies.
    emit_string_field(out, "extra", "y");
    // A group opened in a row has its own field count. Its first field is number 1 again, yet it
    // does not take column 1's width of 3.
    begin_group(out, ui_group_type::list, "inner");
    emit_string_field(out, "deep", "z");
    end_group(out, ui_group_type::list);
    end_group(out, ui_group_type::tuple);
  }
  table_end(out);

  calls row_calls[2];
  // In each row the first two fields carry their columns' settings, 3 and 1 for "num", 10 and -1
  // for "what". The third field is past the last column and the nested one is too deep, so both
  // show width 0 and alignment 2.
  for (int row = 1; row <= 2; row++)
    row_calls[row - 1] = {
        "group_begin tuple 1 row",
        format_string("int 1 3 1 num %d", row),
        "string 2 10 -1 what x",
        "string 3 0 2 extra y",
        "group_begin list 2 inner",
        "string 1 0 2 deep z",
        "group_end list 2",
        "group_end tuple 1",
    };
  calls expected = {
      "table_begin 2 2 things",
      "column_header 3 1 num Num",
      "column_header 10 -1 what What",
      "table_body",
  };
  // The two rows are identical but for the number in the first field, so the blocks built above
  // are joined behind the header calls.
  for (const calls &row : row_calls)
    expected.insert(expected.end(), row.begin(), row.end());
  expected.push_back("table_end");
  EXPECT_EQ(log, expected);
}

TEST_F(ui_out_fixture, TableOpenedInsideAGroupTakesItsRowsOneLevelDown)
{
  // With this tuple at level 1, the table's rows open at level 2, and column matching has to be
  // relative to where the table began.
  begin_group(out, ui_group_type::tuple, "outer");
  table_begin(out, 1, 1, nullptr);
  declare_table_column(out, 4, ui_alignment::centre, nullptr, nullptr);
  table_body(out);
  // At the table's own level, not in a row: no column applies.
  emit_string_field(out, "loose", "a");
  begin_group(out, ui_group_type::tuple, nullptr);
  // The first field of the row takes the only column, hence "string 1 4 0 cell b": number 1, width
  // 4, centred.
  emit_string_field(out, "cell", "b");
  end_group(out, ui_group_type::tuple);
  table_end(out);
  // The table's fields and its row counted at the outer level.
  emit_int_field(out, "after", 9);
  end_group(out, ui_group_type::tuple);

  // At the outer level "loose" is field 1 and the row's tuple counts as field 2, so "after"
  // becomes number 3 once the table has ended.
  calls expected = {
      "group_begin tuple 1 outer", "table_begin 1 1 -", "column_header 4 0 - -",
      "table_body",                "string 1 0 2 loose a", "group_begin tuple 2 -",
      "string 1 4 0 cell b",       "group_end tuple 2",   "table_end",
      "int 3 0 2 after 9",         "group_end tuple 1",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(ui_out_fixture, ZeroRowTableAndEmptyTableAreValid)
{
  // With no columns declared, zero headers match the count and table_body goes through.
  table_begin(out, 0, 0, "none");
  table_body(out);
  table_end(out);
  // A second table after the first one closed.
  table_begin(out, 1, 0, nullptr);
  declare_table_column(out, 2, ui_alignment::left, "c", "C");
  table_body(out);
  table_end(out);
  EXPECT_EQ(log, (calls{"table_begin 0 0 none", "table_body", "table_end", "table_begin 1 0 -",
                        "column_header 2 -1 c C", "table_body", "table_end"}));
  // Internal errors are reported on the captured error stream, so an empty one shows that none was
  // raised on the way.
  EXPECT_EQ(captured_err(), "");
}

TEST_F(ui_out_fixture, EachMisuseIsAnInternalError)
{
  // Opens tuples without closing them; a case that uses it leaves the output at that depth.
  auto nest = [](ui_out *o, int depth) {
    for (int i = 0; i < depth; i++)
      begin_group(o, ui_group_type::tuple, nullptr);
  };
  // Begins a table with its one column declared and stops before the body, the state from which
  // the ordering errors start.
  auto open_table = [](ui_out *o) {
    table_begin(o, 1, 1, nullptr);
    declare_table_column(o, 1, ui_alignment::left, "a", "A");
  };
  // The calls are held as std::function because some cases capture the two helpers above by
  // reference; the cases therefore must not outlive them.
  struct misuse {
    const char *what;
    std::function<void(ui_out *)> calls;
    const char *message;
  };
  const std::vector<misuse> cases = {
      {"nested table", [](ui_out *o) { table_begin(o, 1, 1, nullptr); table_begin(o, 1, 1, nullptr); },
       "tables cannot be nested; table_begin found before previous table_end."},
      {"column outside a table",
       [](ui_out *o) { declare_table_column(o, 1, ui_alignment::left, "a", "A"); },
       "table header must be specified after table_begin and before table_body."},
      {"column after the body",
       [&](ui_out *o) {
         open_table(o);
         table_body(o);
         declare_table_column(o, 1, ui_alignment::left, "b", "B");
       },
       "table header must be specified after table_begin and before table_body."},
      {"body outside a table", [](ui_out *o) { table_body(o); },
       "table_body outside a table is not valid; it must be after a table_begin and before a "
       "table_end."},
      {"second body",
       [&](ui_out *o) {
         open_table(o);
         table_body(o);
         table_body(o);
       },
       "extra table_body call not allowed; there must be only one table_body after a table_begin "
       "and before a table_end."},
      {"fewer headers than columns",
       [](ui_out *o) {
         // Three columns are promised and two are declared. The shortfall can be known only when
         // the body begins.
         table_begin(o, 3, 1, nullptr);
         declare_table_column(o, 1, ui_alignment::left, "a", "A");
         declare_table_column(o, 1, ui_alignment::left, "b", "B");
         table_body(o);
       },
       "number of headers differ from number of table columns."},
      {"more headers than columns",
       [](ui_out *o) {
         // The same count error from the other side: one header for a table of zero columns.
         table_begin(o, 0, 1, nullptr);
         declare_table_column(o, 1, ui_alignment::left, "a", "A");
         table_body(o);
       },
       "number of headers differ from number of table columns."},
      {"field before the body",
       [&](ui_out *o) {
         open_table(o);
         emit_int_field(o, "n", 1);
       },
       "table_body missing; table fields must be specified after table_body and inside a list."},
      {"group before the body",
       [&](ui_out *o) {
         open_table(o);
         begin_group(o, ui_group_type::list, nullptr);
       },
       "table header or table_body expected; lists must be specified after table_body."},
      {"end outside a table", [](ui_out *o) { table_end(o); },
       "misplaced table_end or missing table_begin."},
      {"six nested groups", [&](ui_out *o) { nest(o, 6); },
       "push_level: Assertion `uiout->level >= 0 && uiout->level < MAX_UI_OUT_LEVELS' failed."},
      {"closing a tuple as a list",
       [&](ui_out *o) {
         // The depth is valid here, one open tuple, so the check that fails is the one comparing
         // the group's type.
         nest(o, 1);
         end_group(o, ui_group_type::list);
       },
       "pop_level: Assertion `current_level (uiout)->type == type' failed."},
      {"closing the outermost level", [](ui_out *o) { end_group(o, ui_group_type::tuple); },
       "pop_level: Assertion `uiout->level > 0 && uiout->level < MAX_UI_OUT_LEVELS' failed."},
  };
  for (const misuse &c : cases) {
    SCOPED_TRACE(c.what);
    // A misuse leaves its table or groups open, and the next case would then fail for the wrong
    // reason.
    renew();
    clear_captured();
    EXPECT_EQ(catch_kind([&] { c.calls(out); }), RETURN_ERROR);
    // Only part of the report is matched, because the captured text holds more than the message,
    // such as the questions.
    EXPECT_NE(captured_err().find(std::string("internal-error: ") + c.message), std::string::npos)
        << captured_err();
  }
}

TEST_F(ui_out_fixture, RefusedSixthGroupLeavesTheOutputUsable)
{
  // Five groups are the most that fit. The outermost level takes one place of the level table, so
  // the sixth group is refused.
  for (int i = 0; i < 5; i++)
    begin_group(out, ui_group_type::list, nullptr);
  EXPECT_EQ(catch_kind([&] { begin_group(out, ui_group_type::tuple, "too deep"); }), RETURN_ERROR);
  // Drops the five begin lines, so that the comparison covers just what happens after the refusal.
  log.clear();
  // Still at the fifth level, where the refused group was not counted.
  emit_string_field(out, "deepest", "d");
  for (int i = 0; i < 5; i++)
    end_group(out, ui_group_type::list);
  // Back at the outermost level the first list was field 1, so this one is number 2; the refused
  // group left no mark on the count.
  emit_string_field(out, "top", "t");
  EXPECT_EQ(log, (calls{"string 1 0 2 deepest d", "group_end list 5", "group_end list 4",
                        "group_end list 3", "group_end list 2", "group_end list 1",
                        "string 2 0 2 top t"}));
}

TEST_F(ui_out_fixture, FailingCommandClosesItsTableAndGroupsThroughTheCleanups)
{
  // The table and both groups are opened with clean-ups and left open. The error thrown in the
  // middle of the row runs those clean-ups in reverse order: list, tuple, then table.
  EXPECT_EQ(catch_kind([&] {
              table_begin_with_cleanup(out, 1, 1, "t");
              declare_table_column(out, 2, ui_alignment::right, "n", "N");
              table_body(out);
              begin_tuple_with_cleanup(out, "row");
              begin_list_with_cleanup(out, "items");
              report_error("half-way");
            }),
            RETURN_ERROR);
  // Guards the iterator arithmetic below: stepping back three entries in a shorter log would be
  // undefined.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(calls(log.end() - 3, log.end()),
            (calls{"group_end list 2", "group_end tuple 1", "table_end"}));
  // Being back at the outermost level shows that the groups were really popped and not merely
  // logged as ended.
  EXPECT_EQ(out->level, 0);

  // The output is whole again: a new table and a closed group work.
  log.clear();
  // A result of 0 means that the calls ended without an error.
  EXPECT_EQ(catch_kind([&] {
              table_begin(out, 0, 0, nullptr);
              table_body(out);
              table_end(out);
              // The returned entry marks the clean-up that ends the group. Running back to it
              // closes the list in the normal course, with no error involved.
              cleanup_entry *marker = begin_group_with_cleanup(out, ui_group_type::list, "l");
              run_cleanups(marker);
            }),
            0);
  EXPECT_EQ(log, (calls{"table_begin 0 0 -", "table_body", "table_end", "group_begin list 1 l",
                        "group_end list 1"}));
}

TEST_F(ui_out_fixture, StreamFieldIsEmptyUntilWrittenAndEmptiedAfterwards)
{
  memory_field_stream *field_stream = new_field_stream(out);
  cleanup_entry *marker = push_delete_field_stream_cleanup(field_stream);
  // Nothing has been written yet, so the field goes to the empty slot, not to the string slot with
  // an empty text.
  emit_stream_field(out, "first", field_stream);
  print_raw_to(field_stream->stream, "at %d", 5);
  // Emitting the text also empties the stream, which is why the third field, sent without another
  // write, is empty again. All three still count, as fields 1 to 3.
  emit_stream_field(out, "second", field_stream);
  emit_stream_field(out, "third", field_stream);
  // Runs the clean-up pushed above, which deletes the field stream.
  run_cleanups(marker);
  EXPECT_EQ(log, (calls{"empty 1 0 2 first", "string 2 0 2 second at 5", "empty 3 0 2 third"}));
}

TEST_F(ui_out_fixture, FormattedAddressAndMessageCallsCarryTheirText)
{
  emit_formatted_field(out, "f", "%s-%d", "a", 7);
  // Addresses reach the string slot as text of at least eight hex digits, so 0x1f becomes
  // 0x0000001f while 0xdeadbeef already fills the width.
  emit_address_field(out, "small", 0x1f);
  emit_address_field(out, "large", 0xdeadbeef);
  // Width 6 and right alignment come from the caller here, not from a table column, and are logged
  // as "6 1".
  emit_int_field_aligned(out, 6, ui_alignment::right, "n", -4);
  emit_message(out, 0, "m%d", 3);
  EXPECT_EQ(log, (calls{"formatted 1 0 2 f a-7", "string 2 0 2 small 0x0000001f",
                        "string 3 0 2 large 0xdeadbeef", "int 4 6 1 n -4", "message 0 m3"}));
  EXPECT_EQ(uiout_is_machine_like(out), 1);
}

TEST_F(ui_out_fixture, DeletingTheCurrentOutputFallsBackToTheDroppingDefault)
{
  ui_out *saved = uiout;
  // Makes the fixture's output the current one, so that the deletion below would leave the global
  // pointer dangling unless it is replaced.
  uiout = out;
  delete_uiout(out);
  // Stops TearDown from deleting the same output again.
  out = nullptr;
  ASSERT_NE(uiout, nullptr);
  EXPECT_EQ(uiout->impl, &default_uiout_table);
  // Everything through the default is dropped without harm.
  table_begin(uiout, 1, 1, nullptr);
  declare_table_column(uiout, 3, ui_alignment::left, "a", "A");
  table_body(uiout);
  begin_group(uiout, ui_group_type::tuple, nullptr);
  emit_string_field(uiout, "a", "x");
  emit_text(uiout, "text");
  end_group(uiout, ui_group_type::tuple);
  table_end(uiout);
  EXPECT_EQ(captured_out(), "");
  // The pointer is global to the program, so the later tests need the earlier value back.
  uiout = saved;
}

} // namespace
