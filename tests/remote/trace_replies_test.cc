// The replies of the trace packets read on their own: frame replies with
// their fields in any order, malformed and oversized ones, and the error
// replies each with its message.

#include "cli/command_fixture.h"
#include "remote/trace_runs.h"

#include <string>

namespace {

using trace_replies_test = command_fixture;

// Passes trace reply strings straight to the two functions that read them. Frame replies go
// through parse_trace_frame_reply, whose two numbers or raised error are compared with a table
// row; error replies go through report_trace_error_reply, which must raise the row's message.
// error_of runs each call and hands back the message, or "(no error)" when nothing was raised.
TEST_F(trace_replies_test, frame_replies_give_their_numbers_or_an_error)
{
  struct row {
    std::string reply;
    long frame, tracepoint;
    // Null means the two numbers are compared; otherwise the message alone is, and the row's zeros
    // are not looked at.
    const char *error;
  };
  // A number takes at most eight hex digits: F123456789 leaves the 9 over, and the error quotes
  // just that rest.
  const row rows[] = {
      {"F05T02OK", 5, 2, nullptr},
      {"F-1", -1, -1, nullptr},
      {"F-1Tzz", -1, -1, nullptr},
      {"OK", -1, -1, nullptr},
      {"T05", -1, 5, nullptr},
      {"Fffffffff", 0xffffffffL, -1, nullptr},
      {"F", 0, 0, "Bogus reply from target: F"},
      {"Fzz", 0, 0, "Bogus reply from target: Fzz"},
      {"F05T", 0, 0, "Bogus reply from target: T"},
      {"F05T-1", 0, 0, "Target failed to find requested trace frame."},
      {"F05OKx", 0, 0, "Bogus reply from target: OKx"},
      {"F123456789", 0, 0, "Bogus reply from target: 9"},
      {std::string(3000, '7'), 0, 0, nullptr},
  };
  for (const row &r : rows) {
    trace_frame_reply found;
    std::string error = error_of([&] { found = parse_trace_frame_reply(r.reply.c_str()); });
    // The 30 characters compared are the 25 of the fixed text and the first five sevens.
    if (r.reply == std::string(3000, '7')) {
      EXPECT_EQ(error.substr(0, 30), "Bogus reply from target: 77777") << "a long reply is refused";
      continue;
    }
    if (r.error != nullptr) {
      EXPECT_EQ(error, r.error) << r.reply;
      continue;
    }
    EXPECT_EQ(error, "(no error)") << r.reply;
    EXPECT_EQ(found.frame, r.frame) << r.reply;
    EXPECT_EQ(found.tracepoint, r.tracepoint) << r.reply;
  }
}

TEST_F(trace_replies_test, error_replies_name_what_went_wrong)
{
  struct row {
    const char *reply;
    const char *error;
  };
  // The field number is a hex digit printed in decimal, so E1a names field #10.
  const row rows[] = {
      {"E10", "tracepoint: error in outgoing packet."},
      {"E15", "tracepoint: error in outgoing packet at field #5."},
      {"E1a", "tracepoint: error in outgoing packet at field #10."},
      {"E2xyz", "trace API error 0xxyz."},
      {"E77", "Target returns error code '77'."},
      {"E", "Target returns error code ''."},
  };
  for (const row &r : rows)
    EXPECT_EQ(error_of([&] { report_trace_error_reply(r.reply); }), r.error) << r.reply;
}

}  // namespace
