// Tracepoints on the trace fixture, loaded as the file command loads it:
// the items their action lines encode into (registers, merged and split
// memory ranges, agent programs of computed locations, the stepping set),
// and the checks of action lines as they are typed.  Addresses come from
// llvm-nm.

#include "common/external_tools.h"
#include "remote/tracepoint.h"
#include "remote/tracepoint_actions.h"
#include "symtab/program_fixture.h"

#include "core/pager.h"
#include "core/top/top.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Sets tracepoints on functions of the loaded trace program, gives them action lines and compares
// what encode_tracepoint_actions and check_action_line make of them. The fixture turns paging off,
// loads the program and reads its symbol addresses, so that expected memory ranges can be built
// from real addresses. Each test makes its tracepoint with at(), then either encodes the stored
// lines into hit and stepping items or checks single lines as if typed. Encoding also fills
// hit_collection, which some tests read right after the call. Tracepoints outlive a command, so
// they are cleared both before and after each test.
class tracepoint_encoding_test : public program_fixture {
protected:
  void SetUp() override
  {
    program_fixture::SetUp();
    // Messages are compared whole: the pager neither wraps nor prompts.
    saved_width = chars_per_line;
    // Both sizes must be saved before set_screen overwrites them, since TearDown puts them back
    // for whatever runs next.
    saved_height = screen_height;
    set_screen(-1, -1);
    load("trace");
    clear_tracepoints();
    // The addresses come from the same program file that was just loaded, so they match what the
    // encoder sees.
    symbols = nm_values(fixture_program("trace"));
  }
  void TearDown() override
  {
    clear_tracepoints();
    set_screen(saved_height, saved_width);
    program_fixture::TearDown();
  }

  // A new tracepoint at LOCATION with ACTIONS as its lines.
  tracepoint_record *at(const char *location, const strings &actions = {})
  {
    // The tracepoint is made by the real trace command, so LOCATION is resolved as a user's would
    // be; a failure shows the command's own error.
    EXPECT_EQ(catch_kind([&] { dispatch_command_line((std::string("trace ") + location).c_str(), 0); }), 0)
        << last_error();
    // The command returns no record, so the new tracepoint is looked up by the number handed out
    // last. The result can be null, which callers assert against.
    tracepoint_record *t = find_tracepoint(last_tracepoint_number);
    if (t != nullptr)
      t->actions = actions;
    // Drops what the trace command printed, so later checks of captured output see just what
    // follows.
    clear_captured();
    return t;
  }

  // Gives the item for LENGTH bytes at the fixed address of global NAME: eight lower-case hex
  // digits for the address, then the length in upper-case hex without padding. A name missing from
  // the symbol table throws from at().
  std::string absolute(const char *name, int length)
  {
    char text[64];
    std::snprintf(text, sizeof text, "MFFFFFFFF,%08x,%X", symbols.at(name), length);
    return text;
  }

  std::map<std::string, std::uint32_t> symbols;
  int saved_width = 0;
  int saved_height = 0;
};

TEST_F(tracepoint_encoding_test, actions_encode_into_registers_ranges_and_programs)
{
  struct row {
    const char *what;
    const char *location;
    strings actions;
    strings hit;
    strings stepping;
  };
  // The R item is a hex mask with one bit per register: bit 5 gives R20 for the frame base and bit
  // 4 gives R10 for $esp. Argument a lies 8 bytes above register 5 and takes 4 bytes, so b follows
  // at 12 and the two merge into M5,00000008,8. Using a base register also adds its bit to the
  // mask, which is why these rows expect R20 first.
  const row rows[] = {
      {"every raw register", "sum", {"collect $regs", "end"}, {"RFFFFFFFF"}, {}},
      {"an argument from its base register", "sum", {"collect a", "end"}, {"R20", "M5,00000008,4"}, {}},
      {"two arguments side by side merge", "sum", {"collect a, b", "end"}, {"R20", "M5,00000008,8"}, {}},
      {"two adjacent globals merge", "sum", {"collect counter", "  collect neighbour", "end"},
       {absolute("counter", 8)}, {}},
      {"a comment is kept and skipped", "sum", {"# the running total", "collect counter", "end"},
       {absolute("counter", 4)}, {}},
      {"a stepping block goes to the stepping set", "sum",
       {"collect counter", "while-stepping 3", "collect neighbour", "end", "end"},
       {absolute("counter", 4)}, {absolute("neighbour", 4)}},
      {"lines after the last end are not encoded", "sum", {"end", "collect counter"}, {}, {}},
      {"a register by name", "sum", {"collect $esp", "end"}, {"R10"}, {}},
  };
  for (const row &r : rows) {
    tracepoint_record *t = at(r.location, r.actions);
    ASSERT_NE(t, nullptr) << r.what;
    encoded_actions items = encode_tracepoint_actions(t);
    EXPECT_EQ(items.hit_items, r.hit) << r.what;
    EXPECT_EQ(items.stepping_items, r.stepping) << r.what;
  }
  EXPECT_EQ(captured_err(), "");
}

TEST_F(tracepoint_encoding_test, computed_locals_collect_as_programs_with_their_registers)
{
  tracepoint_record *t = at("use", {"collect t", "end"});
  ASSERT_NE(t, nullptr);
  encoded_actions items = encode_tracepoint_actions(t);
  ASSERT_EQ(items.hit_items.size(), 2u);
  // The program reads ebp, so its register is collected too, ahead of the program.
  EXPECT_EQ(items.hit_items[0], "R20");
  EXPECT_EQ(items.hit_items[1].rfind("X000000", 0), 0u) << items.hit_items[1];
  // The program reads ebp, adds the frame offset and records the 4 bytes.
  EXPECT_NE(items.hit_items[1].find("260005"), std::string::npos) << items.hit_items[1];
  EXPECT_NE(items.hit_items[1].find("22040c27"), std::string::npos) << items.hit_items[1];
  EXPECT_EQ(hit_collection.programs.size(), 1u);

  // A program too long to share its string starts one; no item is empty.
  t->actions = {"collect t + t + t + t + t + t", "end"};
  // The same record is encoded again; the counts and programs[0] checked below belong to the
  // latest call, not to a sum over earlier ones.
  items = encode_tracepoint_actions(t);
  ASSERT_EQ(items.hit_items.size(), 2u);
  EXPECT_EQ(items.hit_items[0], "R20");
  EXPECT_GT(hit_collection.programs[0]->length, 87);
  EXPECT_EQ(items.hit_items[1].rfind("X000000", 0), 0u);

  t->actions = {"collect $locals", "collect $args", "end"};
  items = encode_tracepoint_actions(t);
  EXPECT_EQ(hit_collection.programs.size(), 2u) << "t and p";
  EXPECT_EQ(hit_collection.ranges.size(), 1u) << "n";
  EXPECT_EQ(captured_out(), "") << "no symbol is refused";
  EXPECT_EQ(captured_err(), "") << "no local draws a warning";
}

TEST_F(tracepoint_encoding_test, many_ranges_split_into_items_of_whole_ranges)
{
  std::string line = "collect ";
  strings expected_ranges;
  // The addresses run from 0x10000 to 0x11d00 in steps of 0x100, while each range covers 4 bytes,
  // so no two touch and none can merge.
  for (int i = 0; i < 30; i++) {
    char item[64];
    std::snprintf(item, sizeof item, "%s{int} 0x%x", i == 0 ? "" : ", ", 0x10000 + i * 0x100);
    line += item;
    std::snprintf(item, sizeof item, "MFFFFFFFF,%08x,4", 0x10000 + i * 0x100);
    expected_ranges.push_back(item);
  }
  tracepoint_record *t = at("sum", {line, "end"});
  ASSERT_NE(t, nullptr);
  encoded_actions items = encode_tracepoint_actions(t);
  ASSERT_GT(items.hit_items.size(), 1u);
  std::string joined;
  for (const std::string &item : items.hit_items) {
    // One range takes 20 characters here, so nine fit in 180 and a tenth would pass 184; the 600
    // characters need at least four items.
    EXPECT_LE(item.size(), 184u);
    // Joining the items hides where they were cut. A range split over two items would leave the
    // second one starting without its M, which this catches.
    EXPECT_EQ(item.rfind("M", 0), 0u) << item;
    joined += item;
  }
  std::string expected;
  for (const std::string &r : expected_ranges)
    expected += r;
  EXPECT_EQ(joined, expected) << "every range, in order, none cut";
  // The search starts at 1 to pass over the item's leading M, which also keeps at - 1 inside the
  // string.
  for (const std::string &item : items.hit_items)
    for (std::size_t at = item.find('M', 1); at != std::string::npos; at = item.find('M', at + 1))
      EXPECT_EQ(item.compare(at - 1, 1, "4"), 0) << "a range ends where the next begins: " << item;
}

TEST_F(tracepoint_encoding_test, encoding_errors_end_the_encoding)
{
  struct row {
    strings actions;
    const char *error;
  };
  const row rows[] = {
      {{"frob x"}, "Bad action list item: frob x"},
      {{"collect -ratio"}, "gen_fetch: bad type code"},
      {{"collect counter = 1"}, "Unsupported operator in expression."},
  };
  tracepoint_record *t = at("sum");
  ASSERT_NE(t, nullptr);
  for (const row &r : rows) {
    t->actions = r.actions;
    // The message is read only when an error was raised; otherwise "(none)" is compared, so a
    // leftover message from an earlier row cannot make this one pass.
    EXPECT_EQ(catch_kind([&] { encode_tracepoint_actions(t); }) != 0 ? last_error() : "(none)",
              r.error);
  }
}

TEST_F(tracepoint_encoding_test, typed_lines_are_checked_and_kinds_returned)
{
  // The tracepoint at sum gives the scope in which a and b are looked up.
  tracepoint_record *t = at("sum");
  ASSERT_NE(t, nullptr);
  struct row {
    const char *line;
    action_line_kind kind;
    const char *warning;
  };
  // A blank line is rejected without a warning, unlike the other rejected lines. Step counts may
  // be written in hex, and ws is accepted for while-stepping.
  const row rows[] = {
      {"collect a, b, $regs", action_plain, ""},
      {"  collect $args,$LOCALS", action_plain, ""},
      {"# a note", action_plain, ""},
      {"   ", action_rejected, ""},
      {"while-stepping 0x10", action_while_stepping, ""},
      {"ws 2", action_while_stepping, ""},
      {"end", action_end, ""},
      {"while-stepping 0", action_rejected, "warning: 'while-stepping 0': bad step-count; command ignored.\n"},
      {"while-stepping", action_rejected, "warning: 'while-stepping': bad step-count; command ignored.\n"},
      {"frobnicate", action_rejected, "warning: 'frobnicate' is not an action that I know, or is ambiguous.\n"},
      {"info registers", action_rejected, "warning: 'info registers' is not a supported tracepoint action.\n"},
      {"collect red", action_rejected, "warning: constant red (value 0) will not be collected.\n"},
  };
  for (const row &r : rows) {
    clear_captured();
    EXPECT_EQ(check_action_line(r.line, t), r.kind) << r.line;
    // The library's warning prefix starts on a line of its own.
    std::string err = captured_err();
    if (!err.empty() && err[0] == '\n')
      err.erase(0, 1);
    EXPECT_EQ(err, r.warning) << r.line;
  }
  // 0x10 stored 16 and ws 2 then replaced it; the later lines with a zero or absent count were
  // rejected and left the 2 alone.
  EXPECT_EQ(t->step_count, 2) << "the last accepted count";

  // From here on the lines raise an error out of check_action_line instead of returning
  // action_rejected with a warning.
  EXPECT_NE(catch_kind([&] { check_action_line("collect {int} counter", t); }), 0);
  EXPECT_EQ(last_error(), "gen_expr: OP_MEMVAL operand isn't an rvalue???");
  EXPECT_NE(catch_kind([&] { check_action_line("collect -ratio", t); }), 0);
  EXPECT_EQ(last_error(), "gen_fetch: bad type code");

  // The name must come back whole in the message, so neither the line nor the error text may be
  // cut at a fixed size.
  const std::string long_item(10000, 'x');
  EXPECT_NE(catch_kind([&] { check_action_line(("collect " + long_item).c_str(), t); }), 0);
  EXPECT_EQ(last_error(), "No symbol \"" + long_item + "\" in current context.");
  std::string long_sum = "collect a";
  // The sum has 41 operands, each simple by itself; it is their number that makes the expression
  // too complicated.
  for (int i = 0; i < 40; i++)
    long_sum += " + a";
  EXPECT_NE(catch_kind([&] { check_action_line(long_sum.c_str(), t); }), 0);
  EXPECT_EQ(last_error(), "expression too complicated, try simplifying");
}

}  // namespace
