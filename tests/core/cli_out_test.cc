// Console structured output: the padding and separators of fields in table
// columns and outside them, the header line, zero-row tables that print
// nothing, the stream swap, and output that goes through the pager.

#include "core/cli_out.h"

#include "capture_fixture.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A console output object writes into a memory stream, and the tests compare the collected text
// with exact strings, spaces included. A table is driven in a fixed order: begin with its column
// and row counts, declare the columns, start the body, emit groups of fields, end. The row count
// matters even before a row is emitted, since zero switches output off until the table ends. The
// screen size is global, so the fixture saves it and puts it back. The last test leaves the memory
// stream aside and goes through the global uiout and the captured standard output.
class cli_out_fixture : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_height = screen_height;
    saved_width = chars_per_line;
    set_screen(-1, 80);
    stream = new_memory_stream();
    out = new_console_uiout(stream);
  }

  void TearDown() override
  {
    // The output object goes before the stream it writes to.
    delete_console_uiout(out);
    delete_stream(stream);
    mark_wrap_point(nullptr);
    set_screen(saved_height, saved_width);
    capture_fixture::TearDown();
  }

  std::string written() { return stream_to_string(stream); }

  // The text one string field prints in a single column of WIDTH and
  // ALIGNMENT (the header line is left out).
  std::string field_in_column(int width, ui_alignment alignment, const char *text)
  {
    table_begin(out, 1, 1, nullptr);
    declare_table_column(out, width, alignment, "c", "");
    table_body(out);
    // table_body has written the header line by now; rewinding discards it, so the result holds
    // the field alone.
    stream_rewind(stream);
    begin_group(out, ui_group_type::tuple, nullptr);
    emit_string_field(out, "c", text);
    end_group(out, ui_group_type::tuple);
    table_end(out);
    std::string result = written();
    // Leaves the stream empty for the next call, as the padding test calls this helper once per
    // case on the same stream.
    stream_rewind(stream);
    return result;
  }

  ui_file *stream = nullptr;
  ui_out *out = nullptr;

private:
  int saved_height = 0;
  int saved_width = 0;
};

TEST_F(cli_out_fixture, FieldsArePaddedToTheirColumnAndSeparated)
{
  struct field_case {
    int width;
    ui_alignment alignment;
    const char *text;
    const char *expected;
  };
  // Expected texts include the separator. "ab" right-aligned in 5 is three spaces, the text and
  // one separator; centred "a" in 6 has five spare spaces, three before and two after, then the
  // separator. A text wider than its column is not cut, and alignment none gives neither padding
  // nor separator.
  const std::vector<field_case> cases = {
      {5, ui_alignment::right, "ab", "   ab "},
      {5, ui_alignment::left, "ab", "ab    "},
      // An odd space goes before the text.
      {6, ui_alignment::centre, "a", "   a   "},
      {5, ui_alignment::centre, "a", "  a   "},
      {3, ui_alignment::right, "abcdef", "abcdef "},
      {2, ui_alignment::left, "ab", "ab "},
      {0, ui_alignment::left, "", " "},
      {4, ui_alignment::none, "ab", "ab"},
      // A missing text has no padding; the separator keeps the columns apart.
      {5, ui_alignment::right, nullptr, " "},
  };
  for (const field_case &c : cases) {
    // A null text is named in words because it cannot be appended to a std::string.
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(static_cast<int>(c.alignment)) +
                 " " + (c.text ? c.text : "null"));
    EXPECT_EQ(field_in_column(c.width, c.alignment, c.text), c.expected);
  }
}

TEST_F(cli_out_fixture, TablePrintsAHeaderLineAndAlignedRows)
{
  table_begin(out, 3, 2, "breakpoints");
  declare_table_column(out, 3, ui_alignment::left, "number", "Num");
  declare_table_column(out, 4, ui_alignment::right, "hits", "Hits");
  declare_table_column(out, 6, ui_alignment::left, "what", "What");
  table_body(out);
  struct row {
    int number;
    int hits;
    const char *what;
  };
  // The second row has no text for its last column. The empty field still fills the width of 6 and
  // adds its separator, so the blanks up to the line end keep the table's shape.
  for (const row &r : {row{1, 7, "main"}, row{12, 0, nullptr}}) {
    begin_group(out, ui_group_type::tuple, "bkpt");
    emit_int_field(out, "number", r.number);
    emit_int_field(out, "hits", r.hits);
    if (r.what)
      emit_string_field(out, "what", r.what);
    else
      emit_empty_field(out, "what");
    // The caller ends the row's line; the header line gets its newline without help.
    emit_text(out, "\n");
    end_group(out, ui_group_type::tuple);
  }
  table_end(out);
  EXPECT_EQ(written(), "Num Hits What   \n"
                       "1      7 main   \n"
                       "12     0        \n");
}

TEST_F(cli_out_fixture, FieldsOutsideATableHaveNoPaddingOrSeparator)
{
  emit_string_field(out, "name", "x");
  emit_int_field(out, "count", -42);
  emit_formatted_field(out, "f", "<%s:%d>", "v", 3);
  emit_empty_field(out, "none");
  emit_spaces(out, 2);
  emit_text(out, "end");
  // The caller's width and alignment pad even outside a table.
  emit_int_field_aligned(out, 4, ui_alignment::right, "n", 5);
  // The empty field adds nothing here. The final 5 is padded to width 4 and, unlike the plain
  // fields, is followed by a separator.
  EXPECT_EQ(written(), "x-42<v:3>  end   5 ");
}

TEST_F(cli_out_fixture, FormattedFieldInAColumnGetsTheSeparatorButNoPadding)
{
  table_begin(out, 1, 1, nullptr);
  declare_table_column(out, 8, ui_alignment::right, "f", "F");
  table_body(out);
  stream_rewind(stream);
  begin_group(out, ui_group_type::tuple, nullptr);
  emit_formatted_field(out, "f", "%d%%", 50);
  end_group(out, ui_group_type::tuple);
  table_end(out);
  // Padding to 8 would have put five spaces before "50%"; a formatted field ignores the width and
  // keeps just the separator.
  EXPECT_EQ(written(), "50% ");
}

TEST_F(cli_out_fixture, ZeroRowTablePrintsNothingUntilItEnds)
{
  emit_text(out, "before|");
  // The row count of 0 starts the suppression. It covers text, spaces and messages as well as
  // fields, until table_end lifts it.
  table_begin(out, 2, 0, "empty");
  declare_table_column(out, 5, ui_alignment::left, "a", "Alpha");
  declare_table_column(out, 5, ui_alignment::left, "b", "Beta");
  table_body(out);
  begin_group(out, ui_group_type::tuple, nullptr);
  emit_string_field(out, "a", "x");
  emit_int_field(out, "b", 1);
  emit_formatted_field(out, "c", "%s", "y");
  emit_empty_field(out, "d");
  emit_text(out, "text");
  emit_spaces(out, 3);
  emit_message(out, 0, "message");
  end_group(out, ui_group_type::tuple);
  table_end(out);
  emit_text(out, "|after|");
  // The next table with rows prints as usual.
  table_begin(out, 1, 1, nullptr);
  declare_table_column(out, 2, ui_alignment::left, "a", "A");
  table_body(out);
  table_end(out);
  // The two texts around the empty table meet directly. The next table declares one row but emits
  // none, so its header is all that follows: "A" padded to 2, a separator and the newline.
  EXPECT_EQ(written(), "before||after|A  \n");
}

TEST_F(cli_out_fixture, TableWithRowsWhileOutputIsSuppressedIsAnInternalError)
{
  // Calls the console's own function table directly, so its assertion is what the nested begin
  // meets.
  console_uiout_table.table_begin(out, 1, 0, nullptr);
  EXPECT_EQ(catch_kind([&] { console_uiout_table.table_begin(out, 1, 1, nullptr); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("Assertion `data->suppress_output == 0' failed."), std::string::npos)
      << captured_err();
  // Ends the table that turned output off, so the object is not torn down in the middle of it.
  console_uiout_table.table_end(out);
}

TEST_F(cli_out_fixture, MessagesAboveTheVerbosityAreDropped)
{
  emit_message(out, 0, "shown %d;", 1);
  emit_message(out, 1, "hidden %d;", 2);
  EXPECT_EQ(written(), "shown 1;");
}

TEST_F(cli_out_fixture, SwappedStreamReceivesTheOutput)
{
  EXPECT_NE(test_uiout_flags(out, uiout_source_lines), 0);
  EXPECT_EQ(uiout_is_machine_like(out), 0);
  ui_file *other = new_memory_stream();
  EXPECT_EQ(swap_console_stream(out, other), stream);
  emit_string_field(out, "a", "to other");
  // A swap returns the stream it replaced. The old stream must be back in place before the other
  // one is deleted, or the output object would keep a dangling pointer.
  EXPECT_EQ(swap_console_stream(out, stream), other);
  emit_string_field(out, "a", "back");
  EXPECT_EQ(stream_to_string(other), "to other");
  EXPECT_EQ(written(), "back");
  delete_stream(other);
}

TEST_F(cli_out_fixture, StartupConsoleWritesThroughThePagerOfOutStream)
{
  // With a width of 10, the six and four characters emitted below reach the edge. The line is
  // broken at the wrap hint, whose two spaces indent the second line.
  set_screen(-1, 10);
  ui_out *saved = uiout;
  init_console_uiout();
  ASSERT_NE(uiout, saved);
  emit_text(uiout, "abcdef");
  emit_wrap_hint(uiout, "  ");
  emit_string_field(uiout, "rest", "ghij");
  flush_uiout(uiout);
  EXPECT_EQ(captured_out(), "abcdef\n  ghij");
  delete_console_uiout(uiout);
  // Deleting the console output leaves uiout pointing at an object with the default function
  // table, so it can still be read before the saved one returns.
  EXPECT_EQ(uiout->impl, &default_uiout_table);
  uiout = saved;
}

} // namespace
