// Running a remote program: the resume packets, every form of stop reply
// with what it reports and prints, bad replies the wait survives, a signal
// the stub refuses, the interrupt byte sent on a SIGINT, and kill.

#include "remote/remote_target_fixture.h"

#include "exec/regcache.h"
#include "exec/run_control.h"

#include <chrono>
#include <thread>

namespace {

// The tests share one shape: a scripted stub, a connect, usually one resume and wait, then a check
// of the status, the captured streams and the stub's byte log. The log is compared whole, so an
// extra or missing packet or acknowledgement fails the test.
class remote_execution_test : public remote_target_fixture {
protected:
  void SetUp() override
  {
    remote_target_fixture::SetUp();
    // Zeroed so that a watchpoint fact read after a stop comes from this test's own stop reply.
    stopped_by_watchpoint = 0;
    watch_data_address = 0;
  }

  // A stub past the first exchange whose answers to "c" are REPLIES.
  static std::string script(const std::vector<std::string> &replies)
  {
    // Connecting reads the registers, so "g" needs an answer before any resume. The "packet c" row
    // comes last because the replies are appended beneath it.
    std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                       "\npacket c\n";
    for (const std::string &reply : replies)
      text += "  reply " + reply + "\n";
    return text;
  }

  // Resumes all threads without stepping and waits for the next stop. The thread that stopped is
  // left in `waited`, and an error raised by either call passes through to the caller.
  inferior_wait_status resume_and_wait(int signal = 0)
  {
    // No expected kind or value is -1, so a wait that fills in nothing cannot pass for an exit
    // with code 0.
    inferior_wait_status status{-1, -1};
    active_target.target_resume(minus_one_ptid, 0, static_cast<target_signal_number>(signal));
    waited = active_target.target_wait(minus_one_ptid, &status);
    return status;
  }

  ptid waited = null_ptid;
};

// One row of the stop reply table. The rows use kind 0 for an exit, 1 for a stop by a signal and 2
// for a death by a signal; the value is the exit code or the signal number.
struct stop_case {
  const char *name;
  std::vector<std::string> replies;
  int kind;
  int value;
  // Printed on the output stream, and a piece of the warnings.
  const char *out;
  // Needs only to occur somewhere in the captured errors, while `out` must match the whole output.
  const char *warning;
};

TEST_F(remote_execution_test, stop_replies_give_their_status_output_and_warnings)
{
  // Numbers in the replies are hexadecimal: "S0b" is signal 11, and "O48690a" is the bytes 48 69
  // 0a, "Hi" and a newline. Output, failure and malformed replies do not end the wait, so those
  // rows need a second reply. A bad field inside a T reply only warns, and the stop with signal 5
  // still counts.
  const stop_case cases[] = {
      {"exit", {"W00"}, 0, 0, "", ""},
      {"killed", {"X09"}, 2, 9, "", ""},
      {"signal", {"S0b"}, 1, 11, "", ""},
      {"console output first", {"O48690a", "S05"}, 1, 5, "Hi\n", ""},
      {"failure reply", {"E01", "S05"}, 1, 5, "", "Remote failure reply: E01"},
      {"garbage", {"Zzz", "S05"}, 1, 5, "", "Invalid remote reply: Zzz"},
      {"truncated", {"S0", "W01"}, 0, 1, "", "Invalid remote reply: S0"},
      {"unknown register", {"T05abc:12;"}, 1, 5, "", "Remote sent bad register number abc: 12;"},
      {"pseudo register", {"T0520:01020304;"}, 1, 5, "",
       "Remote sent bad register number 20: 01020304;"},
      {"short register", {"T0505:4433;"}, 1, 5, "", "Remote reply is too short: T0505:4433;"},
      {"missing colon", {"T05thread;"}, 1, 5, "", "Malformed packet(a) (missing colon): thread;"},
  };
  for (const stop_case &c : cases) {
    SCOPED_TRACE(c.name);
    script_stub stub(script(c.replies));
    ASSERT_EQ(connect(stub), 0) << captured_err();
    // Drops what connecting printed, so the comparisons below see only the resume and the wait.
    clear_captured();
    inferior_wait_status status{};
    ASSERT_EQ(catch_kind([&] { status = resume_and_wait(); }), 0) << captured_err();
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.value, c.value);
    EXPECT_EQ(captured_out(), c.out);
    EXPECT_NE(captured_err().find(c.warning), std::string::npos) << captured_err();
    // One "c" is sent however many replies follow, and each reply is acknowledged, even one whose
    // content is rejected. With two replies the log ends in "$c#63++".
    EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Hc0"}) + "$c#63+" +
                                  std::string(c.replies.size() - 1, '+'));
  }
}

TEST_F(remote_execution_test, a_T_reply_sets_registers_the_thread_and_watchpoint_facts)
{
  // Thread 2a is 42 in decimal. The register bytes 44 33 22 11 are in target order, lowest first,
  // so register 5 becomes 0x11223344.
  script_stub stub(script({"T05thread:2a;05:44332211;watch:1000;"}));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  clear_captured();
  inferior_wait_status status = resume_and_wait();
  EXPECT_EQ(status.kind, 1);
  EXPECT_EQ(status.value, 5);
  EXPECT_EQ(waited.pid, 0x2a);
  EXPECT_EQ(captured_out(), "[New Thread 42]\n");
  EXPECT_EQ(register_validity(5), 1);
  // The "g" block gave register 5 the value 6, so this value can only come from the stop reply.
  EXPECT_EQ(read_register_unsigned(5), 0x11223344u);
  EXPECT_EQ(active_target.STOPPED_BY_WATCHPOINT(), 1);
  EXPECT_EQ(active_target.target_stopped_data_address(), 0x1000u);
}

TEST_F(remote_execution_test, an_awatch_field_is_a_watchpoint_not_a_register)
{
  // The leading "a" is also a hexadecimal digit, so the field name has to be recognised before it
  // is tried as a register number.
  script_stub stub(script({"T05awatch:2000;"}));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  resume_and_wait();
  EXPECT_EQ(active_target.STOPPED_BY_WATCHPOINT(), 1);
  EXPECT_EQ(active_target.target_stopped_data_address(), 0x2000u);
  EXPECT_EQ(captured_err(), "");
}

TEST_F(remote_execution_test, a_refused_signal_is_reported_and_the_resume_sent_without_it)
{
  // Signal 11 travels as "C0b". The empty reply is the protocol's way to say that a packet is not
  // supported.
  std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\npacket C0b\n  reply\npacket c\n  reply S05\n";
  script_stub stub(text);
  ASSERT_EQ(connect(stub), 0) << captured_err();
  clear_captured();
  inferior_wait_status status = resume_and_wait(11);
  EXPECT_EQ(status.value, 5);
  EXPECT_EQ(captured_out(), "Can't send signals to this remote system.  SIGSEGV not sent.\n");
  // Only the resume packet is repeated; the thread selection "Hc0" is not sent again.
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Hc0", "C0b", "c"}));
}

TEST_F(remote_execution_test, an_interrupt_while_waiting_sends_the_stub_one_byte)
{
  // The stub keeps silent after "c" and stops only when the interrupt byte arrives, so the wait
  // cannot end without it.
  std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\npacket c\n  silence\ninterrupt\n  reply S02\n";
  script_stub stub(text);
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // The request has to come while the main thread is inside the wait, so another thread raises it
  // after a delay that gives the resume time to go out.
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quit_requested = 1;
  });
  inferior_wait_status status = resume_and_wait();
  interrupter.join();
  EXPECT_EQ(status.kind, 1);
  EXPECT_EQ(status.value, 2);
  // The wait uses up the request, so it does not interrupt a later operation as well.
  EXPECT_EQ(quit_requested, 0);
  // The interrupt is the bare byte 03, without frame or checksum; the plus sign acknowledges the
  // S02 reply.
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Hc0"}) + "$c#63\x03+");
}

TEST_F(remote_execution_test, a_killed_program_is_only_mourned_by_kill)
{
  script_stub stub(script({"X09"}));
  ASSERT_EQ(connect(stub), 0) << captured_err();
  resume_and_wait();
  EXPECT_EQ(kill_pending, 1);
  // The program is already dead, so this only clears the pending kill and drops the target. The
  // log below shows no "k" packet.
  active_target.target_kill();
  EXPECT_EQ(kill_pending, 0);
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  // Read without the fixture's disconnect: the stub ends only when the connection closes, so this
  // also shows that the kill closed it.
  EXPECT_EQ(stub.received(), first_exchange_log() + sent({"g", "Hc0"}) + "$c#63+");
}

TEST_F(remote_execution_test, kill_sends_k_and_mourns_even_when_the_stub_closes)
{
  std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\npacket k\n  close\n";
  script_stub stub(text);
  ASSERT_EQ(connect(stub), 0) << captured_err();
  EXPECT_EQ(catch_kind([] { active_target.target_kill(); }), 0);
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(remote_serial_link, nullptr);
  // No acknowledgement follows the packet, since the stub closed without sending a reply.
  EXPECT_EQ(stub.received(), first_exchange_log() + sent({"g"}) + "$k#6b");
}

TEST_F(remote_execution_test, a_close_while_waiting_ends_the_wait_and_the_target)
{
  std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\npacket c\n  close\n";
  script_stub stub(text);
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // The lost connection leaves the wait as an error, not as a status, and the target is already
  // off the stack when the error is caught.
  EXPECT_EQ(error_of([this] { resume_and_wait(); }), "Remote connection closed");
  EXPECT_FALSE(target_is_stacked(&remote_target_ops));
  EXPECT_EQ(remote_serial_link, nullptr);
}

TEST_F(remote_execution_test, stepping_and_signals_choose_the_packet)
{
  // The "any" row gives each form of resume the same stop, so the passes of the loop differ only
  // in what is sent.
  std::string text = first_exchange() + "packet g\n  reply " + register_block(352) +
                     "\nany\n  reply S05\n";
  script_stub stub(text);
  ASSERT_EQ(connect(stub), 0) << captured_err();
  // The pairs give "s" for a plain step, "S02" for a step with signal 2 and "C02" for a continue
  // with it. "Hc3" shows up once in the log because the later resumes name the thread already
  // selected.
  for (auto [step, signal] : {std::pair{1, 0}, std::pair{1, 2}, std::pair{0, 2}}) {
    inferior_wait_status status{};
    active_target.target_resume(process_ptid(3), step, static_cast<target_signal_number>(signal));
    active_target.target_wait(minus_one_ptid, &status);
  }
  EXPECT_EQ(received(stub), first_exchange_log() + sent({"g", "Hc3", "s", "S02", "C02"}));
}

}  // namespace
