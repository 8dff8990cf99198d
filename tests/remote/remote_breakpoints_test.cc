// Breakpoints, watchpoints and queries of a remote target: Z0 and its
// fall-back into memory, the hardware packets and their limits, the
// generic query, the monitor pass-through, "maintenance packet", "info
// remote-process" and the section CRC.

#include "remote/remote_target_fixture.h"

#include "cli/command_tables.h"

namespace {

// Drives the remote target's breakpoint, watchpoint and query calls, mostly against a scripted
// stub. A test writes rules that pair a packet or a prefix with a reply, connects, makes its calls
// and compares results, printed text or the packets that the stub received. The verdicts in
// optional_packets link the calls within a test: an empty reply disables a packet, and later calls
// then do without it. The tests of the hardware limits and the CRC need no connection.
class remote_breakpoints_test : public remote_target_fixture {
protected:
  static std::string script(const std::string &rest)
  {
    // Connecting ends with a register read, so the rules start with a "g" reply of 352 hex digits,
    // the full 176-byte block. The newline after it lets rest begin a new rule.
    return first_exchange() + "packet g\n  reply " + register_block(352) + "\n" + rest;
  }
};

TEST_F(remote_breakpoints_test, Z0_inserts_and_z0_removes)
{
  script_stub stub(script("prefix Z0\n  reply OK\nprefix z0\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  char shadow[16] = {};
  EXPECT_EQ(active_target.target_insert_breakpoint(0x8048400, shadow), 0);
  // The stub holds it: its hit is reported at its own address.
  EXPECT_EQ(active_target.target_planted_breakpoint_at(0x8048400), 1);
  EXPECT_EQ(active_target.target_remove_breakpoint(0x8048400, shadow), 0);
  EXPECT_EQ(active_target.target_planted_breakpoint_at(0x8048400), 0);
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Z0,8048400,1", "z0,8048400,1"}));
}

TEST_F(remote_breakpoints_test, a_stub_without_Z0_gets_the_breakpoint_byte_in_memory)
{
  // The empty Z0 reply disables that packet, and the old byte is read before cc, the i386 int3, is
  // written over it. X is first tried with zero length; its empty reply moves the write to M. The
  // second breakpoint goes straight to m and M, as both verdicts are known by then. Removal writes
  // back 55, the byte that was read at the start.
  script_stub stub(script("prefix Z0\n  reply\nprefix m8048400,\n  reply 55\n"
                          "prefix m8048500,\n  reply 90\nprefix X\n  reply\nprefix M\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  char shadow[16] = {};
  char second[16] = {};
  EXPECT_EQ(active_target.target_insert_breakpoint(0x8048400, shadow), 0);
  EXPECT_EQ(optional_packets[packet_Z0].support, packet_support_disabled);
  EXPECT_EQ(active_target.target_planted_breakpoint_at(0x8048400), 0);
  EXPECT_EQ(active_target.target_insert_breakpoint(0x8048500, second), 0);
  EXPECT_EQ(active_target.target_remove_breakpoint(0x8048400, shadow), 0);
  EXPECT_EQ(received(stub),
            first_exchange_log() + sent({"g", "Z0,8048400,1", "m8048400,1", "X8048400,0:",
                                         "M8048400,1:cc", "m8048500,1", "M8048500,1:cc",
                                         "M8048400,1:55"}));
}

TEST_F(remote_breakpoints_test, failed_or_unanswered_insertions_fail)
{
  script_stub stub(script("prefix Z0,1000\n  reply E01\nprefix Z0,2000\n  silence\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  char shadow[16] = {};
  EXPECT_EQ(active_target.target_insert_breakpoint(0x1000, shadow), -1);
  EXPECT_EQ(active_target.target_insert_breakpoint(0x2000, shadow), -1);
  // Neither taught anything about Z0 nor wrote memory.
  EXPECT_EQ(optional_packets[packet_Z0].support, packet_support_enabled);
  // An error shows that the stub knows Z0, so there is no fall-back to memory as after an empty
  // reply. The silent case is spelled out because its log differs: two - bytes asking for a
  // resend, then a closing +.
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Z0,1000,1"}) + "$Z0,2000,1#d5--+");
}

TEST_F(remote_breakpoints_test, hardware_breakpoints_and_watchpoints_use_Z1_to_Z4)
{
  script_stub stub(script("prefix Z\n  reply OK\nprefix z\n  reply OK\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  char shadow[16] = {};
  EXPECT_EQ(active_target.target_insert_hw_breakpoint(0x1000, shadow), 0);
  // The last argument picks the packet: 0 gives Z2, 1 gives Z3 and 2 gives Z4. Lengths go out in
  // hex, so the 10 below becomes a.
  EXPECT_EQ(active_target.target_insert_watchpoint(0x2000, 4, 0), 0);
  EXPECT_EQ(active_target.target_insert_watchpoint(0x2000, 2, 1), 0);
  EXPECT_EQ(active_target.target_remove_watchpoint(0x2000, 10, 2), 0);
  optional_packets[packet_Z3].support = packet_support_disabled;
  // The call fails before sending, so the log below has no second Z3.
  EXPECT_EQ(error_of([] { active_target.target_insert_watchpoint(0x2000, 4, 1); }),
            "Can't set hardware watchpoints without the 'Z3' (read-watchpoint) packet\n");
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Z1,1000,1", "Z2,2000,4",
                                                         "Z3,2000,2", "z4,2000,a"}));
}

TEST_F(remote_breakpoints_test, hardware_limits_decide_what_can_be_used)
{
  // Kind 0 is held to the watch limit and kind 2 to the breakpoint limit. A limit of -1 allows
  // even 99, and a limit of 0 gives 0. Otherwise 1 means that the request fits and -1 that it
  // doesn't: 3 against 2 fails, and so does 1 against 2 when other is set.
  struct limit_case {
    int watch_limit, breakpoint_limit, kind, count, other, expected;
  } cases[] = {
      {2, -1, 0, 3, 0, -1}, {2, -1, 0, 2, 0, 1}, {2, -1, 0, 1, 1, -1}, {-1, -1, 1, 99, 1, 1},
      {0, -1, 0, 1, 0, 0},  {-1, 0, 2, 1, 0, 0}, {-1, 1, 2, 2, 0, -1}, {-1, 1, 2, 1, 0, 1},
  };
  int saved_watch = hw_watchpoint_limit;
  int saved_breakpoint = hw_breakpoint_limit;
  for (const limit_case &c : cases) {
    hw_watchpoint_limit = c.watch_limit;
    hw_breakpoint_limit = c.breakpoint_limit;
    EXPECT_EQ(remote_check_watch_resources(c.kind, c.count, c.other), c.expected)
        << c.watch_limit << " " << c.breakpoint_limit << " " << c.kind << " " << c.count;
  }
  hw_watchpoint_limit = saved_watch;
  hw_breakpoint_limit = saved_breakpoint;
}

TEST_F(remote_breakpoints_test, the_section_crc_is_the_mpeg2_crc)
{
  const unsigned char digits[] = "123456789";
  // The length 9 leaves out the array's closing NUL, which would change the result.
  EXPECT_EQ(remote_crc32(digits, 9, 0xffffffffu), 0x0376e6e7u);
}

TEST_F(remote_breakpoints_test, monitor_commands_print_console_output_and_text)
{
  // Commands and output travel as hex: 7265736574 is "reset", 48690a is "Hi" and a newline. An O
  // packet carries output on the way, and the wait goes on until OK; the same hex without the O is
  // the final reply and is printed too.
  script_stub stub(script("packet qRcmd,7265736574\n  reply O48690a\n  reply OK\n"
                          "packet qRcmd,6865780a\n  reply 48690a\n"
                          "packet qRcmd,6e6f6e65\n  reply\n"
                          "packet qRcmd,626164\n  reply E01\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  clear_captured();
  active_target.target_rcmd("reset", out_stream);
  active_target.target_rcmd("hex\n", out_stream);
  EXPECT_EQ(captured_out(), "Hi\nHi\n");
  EXPECT_EQ(error_of([] { active_target.target_rcmd("none", out_stream); }),
            "Target does not support this command\n");
  EXPECT_EQ(error_of([] { active_target.target_rcmd("bad", out_stream); }),
            "Protocol error with Rcmd");
}

TEST_F(remote_breakpoints_test, maintenance_packet_shows_what_went_and_came)
{
  script_stub stub(script("packet qfoo\n  reply\n"));
  register_packet_command();
  ASSERT_EQ(connect(stub), 0) << captured_err();
  clear_captured();
  const char *line = "packet qfoo";
  // The look-up moves line past the command's name, which leaves "qfoo" as the argument for the
  // call below.
  command_list_element *c =
      lookup_command_or_error(&line, command_list_roots.maintenance_list, "", 0, 0);
  invoke_command_function(c, line, 0);
  EXPECT_EQ(captured_out(), "sending: \"qfoo\"\nreceived: \"\"\n");
}

TEST_F(remote_breakpoints_test, queries_check_their_arguments_and_fill_the_buffer)
{
  script_stub stub(script("packet qKfoo\n  reply bar\n"));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  char buffer[400];
  // The size is both input and output: 10 is too small for a full reply, so the call returns -1
  // and stores the needed 399 here.
  int small = 10;
  EXPECT_EQ(remote_target_query('K', const_cast<char *>("foo"), buffer, &small), -1);
  EXPECT_EQ(small, 399);
  int size = sizeof buffer;
  EXPECT_EQ(error_of([&] { remote_target_query('k', const_cast<char *>("foo"), buffer, &size); }),
            "invalid remote query type");
  // A # ends the data of a packet on the wire, so a query can't contain one.
  EXPECT_EQ(error_of([&] { remote_target_query('K', const_cast<char *>("a#b"), buffer, &size); }),
            "illegal characters in query string");
  EXPECT_EQ(remote_target_query('K', const_cast<char *>("foo"), buffer, &size), 0);
  EXPECT_STREQ(buffer, "bar");
}

TEST_F(remote_breakpoints_test, compare_sections_needs_an_exec_file)
{
  script_stub stub(script(""));
  register_compare_sections_command();
  ASSERT_EQ(connect(stub), 0) << captured_err();
  const char *line = "compare-sections";
  command_list_element *c = lookup_command_or_error(&line, command_list_roots.top_list, "", 0, 0);
  EXPECT_EQ(error_of([&] { invoke_command_function(c, nullptr, 0); }),
            "command cannot be used without an exec file");
}

}  // namespace
