// Connecting to a stub: the first exchange packet by packet, the errors of
// a missing device, a refused connection and a malformed offsets reply,
// the extended targets' greeting, detaching, the symbol look-up service
// and the thread queries.

#include "remote/remote_target_fixture.h"

#include "exec/inferior.h"
#include "exec/run_control.h"

#include "remote/loopback_port.h"

namespace {

// Follows a connection to a stub from its start to its end, with the thread and symbol queries
// that run over it. The stub plays a script of packets and replies, and its log shows which
// packets went out and in what order. A successful start is the common first exchange and then a
// "g" read of the registers, so tests add their own rules after those two. A start that fails must
// not leave the target stacked.
class remote_connect_test : public remote_target_fixture {};

TEST_F(remote_connect_test, the_first_exchange_sends_its_packets_in_order_and_reads_the_registers)
{
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) + "\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_TRUE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(captured_out(), "Remote debugging using " + stub.device() + "\n[New Thread 1]\n");
  EXPECT_EQ(inferior_ptid.pid, 1);
  // The values come from the "g" reply, where register 0 holds 1 and register 8 holds 9, so a
  // wrong offset or byte order would show.
  EXPECT_EQ(read_register_unsigned(0), 1u);
  EXPECT_EQ(read_register_unsigned(8), 9u);
  // The current thread is the general one already: no "Hg".
  EXPECT_EQ(received(stub), first_exchange_log() + "$g#67+");
}

TEST_F(remote_connect_test, an_extended_target_greets_the_stub_after_the_first_stop)
{
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket !\n  reply OK\n");
  ASSERT_EQ(connect(stub, &extended_remote_ops), 0) << captured_err();
  EXPECT_EQ(received(stub), first_exchange_log() + "$g#67+$!#21+");
}

TEST_F(remote_connect_test, failures_to_open_leave_no_remote_target)
{
  EXPECT_EQ(error_of([] { remote_target_ops.target_open(nullptr, 1); }),
            "To open a remote debug connection, you need to specify what\n"
            "serial device is attached to the remote system\n"
            "(e.g. /dev/ttyS0, /dev/ttya, COM1, etc.).");
  // A port without a listener refuses the connection, so this failure needs no stub.
  std::string device = "localhost:" + std::to_string(unused_loopback_port());
  EXPECT_EQ(error_of([&] { remote_target_ops.target_open(device.c_str(), 1); }),
            device + ": Connection refused.");
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(remote_serial_link, nullptr);
}

TEST_F(remote_connect_test, a_malformed_offsets_reply_fails_the_connection)
{
  // The reply gives a Text offset but no Data or Bss offset, so it can't be parsed and the start
  // stops there.
  script_stub stub("packet Hc-1\n  reply OK\npacket qC\n  reply QC1\n"
                   "packet qOffsets\n  reply Text=1000\n");
  // Unlike the direct target_open calls above, connect() catches the error: it returns the kind,
  // and the text is found in the captured error output.
  EXPECT_EQ(connect(stub), RETURN_ERROR);
  EXPECT_NE(captured_err().find("Couldn't establish connection to remote target\n"
                                "Malformed response to offset query, Text=1000"),
            std::string::npos)
      << captured_err();
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(remote_serial_link, nullptr);
  // The two digits after # are the low byte of the sum of the characters: Hc-1 adds up to 0x109,
  // hence 09. No "g" follows, as the start ended at the offsets.
  EXPECT_EQ(stub.received(), "+$Hc-1#09+$qC#b4+$qOffsets#4b+");
}

TEST_F(remote_connect_test, a_stub_silent_to_the_current_thread_query_fails_the_connection)
{
  // With no answer to qC the wait runs out, and the word "timeout" then takes the place of a reply
  // and is rejected as invalid.
  script_stub stub("packet Hc-1\n  reply OK\npacket qC\n  silence\n");
  EXPECT_EQ(connect(stub), RETURN_ERROR);
  EXPECT_NE(captured_out().find("Ignoring packet error, continuing...\n"), std::string::npos);
  EXPECT_NE(captured_err().find("Couldn't establish connection to remote target\n"
                                "Invalid remote reply: timeout"),
            std::string::npos);
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
}

TEST_F(remote_connect_test, detach_sends_D_and_ends_the_connection)
{
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket D\n  reply OK\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // An argument is refused before anything is sent: the log below has a single D, and the target
  // stays open for the real detach.
  EXPECT_EQ(error_of([] { active_target.target_detach("x", 1); }),
            "Argument given to \"detach\" when remotely debugging.");
  clear_captured();
  EXPECT_EQ(catch_kind([] { active_target.target_detach(nullptr, 1); }), 0) << captured_err();
  EXPECT_EQ(captured_out(), "Ending remote debugging.\n");
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_TRUE(same_ptid(inferior_ptid, null_ptid));
  EXPECT_EQ(stub.received(), first_exchange_log() + "$g#67+$D#44+");
}

TEST_F(remote_connect_test, symbol_lookups_are_answered_from_the_minimal_symbols)
{
  // "main" is asked for; with no symbols loaded it is not found.
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket qSymbol::\n  reply qSymbol:6d61696e\n"
                   "packet qSymbol::6d61696e\n  reply OK\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // The loop offers "qSymbol::", is asked for 6d61696e, which is hex for "main", and answers with
  // the value field left empty because the symbol isn't found. The OK ends the loop.
  remote_symbol_lookup_loop();
  EXPECT_EQ(optional_packets[packet_qSymbol].support, packet_support_enabled);
  EXPECT_EQ(received(stub),
            first_exchange_log() + sent({"g", "qSymbol::", "qSymbol::6d61696e"}));
}

TEST_F(remote_connect_test, the_thread_lists_and_descriptions_come_from_the_newer_queries)
{
  std::string worker = "776f726b6572";
  // The word once uses up the m3 rule after one reply, so the next qsThreadInfo falls to the rule
  // that answers l, the end of the list.
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket qfThreadInfo\n  reply m1,2\n"
                   "packet qsThreadInfo\n  reply m3\n  once\n"
                   "packet qsThreadInfo\n  reply l\n"
                   "prefix qThreadExtraInfo,\n  reply " + worker + "\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  active_target.target_find_new_threads();
  std::vector<int> listed;
  // The newest thread is at the head, hence 3, 2, 1. Thread 1 was added on connecting and isn't
  // added twice, though the stub lists it again.
  for (thread_record *t = thread_list_head(); t != nullptr; t = t->next)
    listed.push_back(t->ptid.pid);
  EXPECT_EQ(listed, (std::vector<int>{3, 2, 1}));
  thread_record *second = thread_by_number(thread_number_of(process_ptid(2)));
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(active_target.thread_id_text(second->ptid), "Thread 2");
  EXPECT_STREQ(active_target.thread_extra_text(second), "worker");
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "qfThreadInfo", "qsThreadInfo",
                                                           "qsThreadInfo", "qThreadExtraInfo,2"}));
}

TEST_F(remote_connect_test, a_stub_without_the_thread_info_query_is_asked_with_qL_from_then_on)
{
  // One "qL" reply: count 2, done, the echoed reference, threads 4 and 5;
  // a second walk starts again without "qfThreadInfo".
  std::string zero(16, '0');
  // The fields have fixed widths and no separators: two digits for the count, one for done, and 16
  // each for the reference and the thread ids. As done is set, each walk takes a single qL.
  std::string list_reply = "qM021" + zero + "0000000000000004" + "0000000000000005";
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket qfThreadInfo\n  reply\n"
                   "prefix qL\n  reply " + list_reply + "\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  active_target.target_find_new_threads();
  active_target.target_find_new_threads();
  EXPECT_TRUE(thread_is_known(process_ptid(4)));
  EXPECT_TRUE(thread_is_known(process_ptid(5)));
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "qfThreadInfo", "qL1160000000000000000",
                                                           "qL1160000000000000000"}));
}

TEST_F(remote_connect_test, an_endless_thread_list_stops_with_a_warning)
{
  // The m2 rule has no once, so the closing l never comes. The walk must give up by itself, with a
  // warning instead of an error, and keep the threads it has found.
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) +
                   "\npacket qfThreadInfo\n  reply m1\npacket qsThreadInfo\n  reply m2\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_EQ(catch_kind([] { active_target.target_find_new_threads(); }), 0);
  EXPECT_NE(captured_err().find("Remote fetch threadlist -infinite loop-"), std::string::npos);
  EXPECT_TRUE(thread_is_known(process_ptid(2)));
}

TEST_F(remote_connect_test, thread_selection_is_sent_only_when_it_changes)
{
  script_stub stub(first_exchange() + "packet g\n  reply " + register_block(352) + "\n");
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // Sends nothing, since the first exchange already chose -1 with Hc. The second argument picks
  // the packet, 0 for Hc and 1 for Hg, and repeating the choice of 2a below is silent too.
  remote_select_thread(-1, 0);
  remote_select_thread(0x2a, 1);
  remote_select_thread(0x2a, 1);
  remote_select_thread(remote_whole_target_pid, 0);
  EXPECT_EQ(active_target.target_thread_alive(process_ptid(7)), 0);
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Hg2a", "Hc0", "T00000007"}));
}

}  // namespace
