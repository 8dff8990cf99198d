// The MI structured output and console streams: the record syntax of
// fields, groups and tables, escaping, and the one record per line of the
// console streams.

#include "mi/mi_out.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text the MI output produces, first for structured results and then for console
// streams. The emit and group calls only buffer; results() moves the buffer into a string, so each
// comparison sees just what was emitted since the last one. The console tests write pieces to a
// stream laid over a memory stream and read the records from there. Escaping depends on the global
// sevenbit_strings, which each test therefore sets and puts back.
class mi_output : public testing::Test {
protected:
  void SetUp() override
  {
    out = new_mi_output(3);
    saved_sevenbit = sevenbit_strings;
    sevenbit_strings = 1;
  }
  void TearDown() override
  {
    delete_mi_output(out);
    sevenbit_strings = saved_sevenbit;
  }

  // What the command has buffered, emptying it.
  std::string results()
  {
    // The text is copied out before the memory stream that holds it is deleted.
    ui_file *memory = new_memory_stream();
    put_mi_output(out, memory);
    std::string text = stream_to_string(memory);
    delete_stream(memory);
    return text;
  }

  ui_out *out = nullptr;
  int saved_sevenbit = 0;
};

TEST_F(mi_output, fields_follow_each_other_with_commas_and_escaped_text)
{
  emit_int_field(out, "x", 5);
  emit_string_field(out, "y", "a\"b");
  // Even the first field starts with a comma, as results are written straight after a record's
  // class, as in ^done,x="5".
  EXPECT_EQ(results(), ",x=\"5\",y=\"a\\\"b\"");
  // Reading the results has emptied the buffer.
  EXPECT_EQ(results(), "");

  emit_string_field(out, "nl", "one\ntwo\\");
  emit_empty_field(out, "e");
  // Unlike emit_string_field, the formatted field is not escaped: its quote comes out bare, as
  // f="a"=7".
  emit_formatted_field(out, "f", "%s=%d", "a\"", 7);
  emit_string_field(out, nullptr, "bare");
  EXPECT_EQ(results(), ",nl=\"one\\ntwo\\\\\",e=\"\",f=\"a\"=7\",\"bare\"");
}

TEST_F(mi_output, high_bytes_are_octal_while_seven_bit_strings_are_on)
{
  // The byte 0310 and the control byte 001 become three octal digits, while 033 has the short form
  // \e.
  emit_string_field(out, "s", "\310\001\033");
  EXPECT_EQ(results(), ",s=\"\\310\\001\\e\"");
  sevenbit_strings = 0;
  emit_string_field(out, "s", "\310");
  EXPECT_EQ(results(), ",s=\"\310\"");
}

TEST_F(mi_output, groups_suppress_the_comma_of_their_first_member)
{
  begin_group(out, ui_group_type::list, "l");
  // A group without a name gets its braces alone, with no name and equals sign before them.
  begin_group(out, ui_group_type::tuple, nullptr);
  emit_int_field(out, "a", 1);
  emit_int_field(out, "b", 2);
  end_group(out, ui_group_type::tuple);
  begin_group(out, ui_group_type::tuple, nullptr);
  emit_int_field(out, "c", 3);
  end_group(out, ui_group_type::tuple);
  end_group(out, ui_group_type::list);
  // An empty group still writes its brackets, and the member after it gets its comma again.
  begin_group(out, ui_group_type::list, "empty");
  end_group(out, ui_group_type::list);
  begin_group(out, ui_group_type::tuple, "none");
  end_group(out, ui_group_type::tuple);
  emit_int_field(out, "after", 4);
  EXPECT_EQ(results(), ",l=[{a=\"1\",b=\"2\"},{c=\"3\"}],empty=[],none={},after=\"4\"");
}

TEST_F(mi_output, a_table_is_a_tuple_of_its_header_and_body)
{
  // The arguments are columns, then rows, and both are written as passed. The order is fixed:
  // begin, declare the columns, body, rows, end. Alignment is written as a number: left is -1,
  // right 1 and none 2.
  table_begin(out, 2, 1, "tbl");
  declare_table_column(out, 3, ui_alignment::left, "number", "Num");
  declare_table_column(out, 10, ui_alignment::right, "what", "What");
  table_body(out);
  begin_group(out, ui_group_type::tuple, "row");
  emit_int_field(out, "number", 1);
  emit_string_field(out, "what", "main");
  end_group(out, ui_group_type::tuple);
  table_end(out);
  EXPECT_EQ(results(),
            ",tbl={nr_rows=\"1\",nr_cols=\"2\","
            "hdr=[{width=\"3\",alignment=\"-1\",col_name=\"number\",colhdr=\"Num\"},"
            "{width=\"10\",alignment=\"1\",col_name=\"what\",colhdr=\"What\"}],"
            "body=[row={number=\"1\",what=\"main\"}]}");

  // A table without rows keeps its full header and writes an empty body list.
  table_begin(out, 1, 0, "none");
  declare_table_column(out, 1, ui_alignment::none, "c", "C");
  table_body(out);
  table_end(out);
  EXPECT_EQ(results(),
            ",none={nr_rows=\"0\",nr_cols=\"1\",hdr=[{width=\"1\",alignment=\"2\",col_name=\"c\","
            "colhdr=\"C\"}],body=[]}");
}

TEST_F(mi_output, plain_text_never_reaches_the_results_and_rewind_drops_them)
{
  // Text, spaces and messages are meant for a human reader, so nothing of them enters the buffer.
  emit_text(out, "Continuing.\n");
  emit_spaces(out, 4);
  emit_message(out, 0, "%s", "verbose");
  EXPECT_EQ(results(), "");
  emit_int_field(out, "x", 1);
  rewind_mi_output(out);
  EXPECT_EQ(results(), "");
  EXPECT_EQ(mi_output_version(out), 3);
  ui_out *first_version = new_mi_output(1);
  EXPECT_EQ(mi_output_version(first_version), 1);
  delete_mi_output(first_version);
  EXPECT_EQ(uiout_is_machine_like(out), 1);
}

// One console stream over a memory stream standing for the raw output.
struct console_case {
  const char *prefix;
  // Zero writes the record without surrounding quotes; backslash and newline are escaped all the
  // same.
  int quote;
  // Each piece is one write to the console stream.
  std::vector<std::string> pieces;
  const char *records;
};

TEST(mi_console, each_line_becomes_one_record)
{
  int saved = sevenbit_strings;
  sevenbit_strings = 1;
  // Text is held until a newline comes, so abc and def make one record. A single piece with two
  // newlines also makes one, with both escaped, and text without a newline writes nothing yet.
  const console_case cases[] = {
      {"~", '"', {"abc", "def\n"}, "~\"abcdef\\n\"\n"},
      {"=", 0, {"x\\y\n"}, "=x\\\\y\\n\n"},
      {"&", '"', {"say \"hi\"\n", "two\nlines\n"}, "&\"say \\\"hi\\\"\\n\"\n&\"two\\nlines\\n\"\n"},
      {"@", '"', {"no newline"}, ""},
      {"@", '"', {"\310\n"}, "@\"\\310\\n\"\n"},
  };
  for (const console_case &c : cases) {
    SCOPED_TRACE(c.records);
    ui_file *raw = new_memory_stream();
    ui_file *console = new_mi_console_stream(raw, c.prefix, c.quote);
    for (const std::string &piece : c.pieces)
      stream_fputs(piece.c_str(), console);
    EXPECT_EQ(stream_to_string(raw), c.records);
    // The console stream goes before the raw one it was built on.
    delete_stream(console);
    delete_stream(raw);
  }

  // A flush writes what is held, and nothing when nothing is.
  ui_file *raw = new_memory_stream();
  ui_file *console = new_mi_console_stream(raw, "~", '"');
  stream_flush(console);
  EXPECT_EQ(stream_to_string(raw), "");
  stream_write(console, "held", 4);
  stream_flush(console);
  // The second flush finds nothing held, so the record appears once.
  stream_flush(console);
  EXPECT_EQ(stream_to_string(raw), "~\"held\"\n");
  delete_stream(console);
  delete_stream(raw);
  sevenbit_strings = saved;
}

}  // namespace
