// The packet framing: what goes out for a packet, how acknowledgements,
// stray frames and junk are handled, how replies are received, decoded and
// acknowledged (bad frames, run-length encoding, long frames, give-ups),
// and how a closed connection, the watchdog and an interrupt end a wait.
// Received frames are fed through a socket pair; the scripted stub plays a
// target where the exchange goes both ways.

#include "remote/packet_frame.h"
#include "remote_fixture.h"
#include "script_stub.h"

#include <pthread.h>

#include <atomic>
#include <thread>

namespace {

// A frame as a target sends it.
std::string frame(const std::string &data)
{
  return packet_frame(data);
}

// Neighbouring characters differ and none has a meaning in a frame, so a lost, doubled or
// misplaced piece shows in the comparison and no repeat is decoded.
std::string hex_text(std::size_t length)
{
  std::string text;
  for (std::size_t i = 0; i < length; i++)
    text.push_back("0123456789abcdef"[i % 16]);
  return text;
}

using framing_test = remote_fixture;

// ---- Receiving -------------------------------------------------------------

struct receive_case {
  // Names the row in failure messages, as the input may be long or unprintable.
  const char *title;
  std::string input;
  int result;
  std::string data;
  std::string acks;
  // Rows about the limit can pass a small one, such as 6, and reach it with a short frame.
  std::size_t limit = received_packet_limit;
};

// In the expected acknowledgements '-' asks for the frame again and '+' takes it. A frame is
// judged whole: one that fails leaves nothing behind in the buffer for the next.
TEST_F(framing_test, replies_are_checked_decoded_and_acknowledged)
{
  const std::string long_frame_data = hex_text(received_packet_limit + 1);
  // A repeat is '*' and a character whose code less 29 is the number of further copies. '"' is 34,
  // so "0*\"" is one zero and five more; ' ' is 32 and gives three more. The code 0x1d is 29 and
  // would add none, which makes the frame bad, as does a repeat with nothing before it. The
  // checksum covers the encoded text: 0x30 + 0x2a + 0x22 = 0x7c. 0xa4 is '$' with its top bit set,
  // so it starts a frame, or spoils one it stands in.
  const receive_case cases[] = {
      {"plain", "$OK#9a", 0, "OK", "+"},
      {"run-length", "$0*\"#7c", 0, "000000", "+"},
      {"repeat count of ' '", frame("a* "), 0, "aaaa", "+"},
      {"top bit masked", "\xa4OK#9a", 0, "OK", "+"},
      {"junk before the start", "x+-\x03$OK#9a", 0, "OK", "+"},
      {"empty reply", "$#00", 0, "", "+"},
      {"upper-case checksum digits", "$OK#9A", 0, "OK", "+"},
      {"bad checksum, then resent", "$OK#00" + frame("OK"), 0, "OK", "-+"},
      {"new start inside a frame", "$O$OK#9a" + frame("OK"), 0, "OK", "-+"},
      {"three bad frames", "$OK#00$OK#00$OK#00$OK#9a", 1, "timeout", "--+"},
      {"688 characters", frame(hex_text(688)), 0, hex_text(688), "+"},
      {"4000 characters", frame(hex_text(4000)), 0, hex_text(4000), "+"},
      {"at the limit", frame(hex_text(received_packet_limit)), 0,
       hex_text(received_packet_limit), "+"},
      {"past the limit", frame(long_frame_data) + frame("OK"), 0, "OK", "-+"},
      {"repeat first", "$*\"#4c" + frame("OK"), 0, "OK", "-+"},
      {"repeat to the limit", frame("0*\""), 0, "000000", "+", 6},
      {"repeat past the limit", frame("00*\"") + frame("OK"), 0, "OK", "-+", 6},
      {"repeat count too small", frame("0*\x1d") + frame("OK"), 0, "OK", "-+"},
      // The link reads 1024 bytes at a time: here the '*' ends the first
      // read and its count begins the second.
      {"a repeat split across reads", frame(std::string(1021, 'a') + "0*\""), 0,
       std::string(1021, 'a') + "000000", "+"},
      {"top bits masked in long data", "$" + std::string(2000, '\xc1') + "#d0", 0,
       std::string(2000, 'A'), "+"},
      {"a frame start behind a top bit", "$ab\xa4" "cd#00" + frame("OK"), 0, "OK", "-+"},
  };
  for (const receive_case &c : cases) {
    SCOPED_TRACE(c.title);
    // A new pair for each row, since a row may leave input unread: after three bad frames the good
    // fourth one is not taken.
    socket_pair_link();
    clear_captured();
    feed(c.input);
    std::string buffer;
    EXPECT_EQ(receive_packet(buffer, 0, c.limit), c.result);
    EXPECT_EQ(buffer, c.data);
    EXPECT_EQ(peer_received(), c.acks);
    // A frame taken at the first try says nothing.
    if (c.acks == "+") {
      EXPECT_EQ(captured_out(), "");
    }
  }
}

TEST_F(framing_test, oversized_frames_and_repeats_say_why_they_fail)
{
  socket_pair_link();
  // Two zeros and five more make seven characters, one above the limit of 6. The message gives the
  // count and what had been decoded before it.
  feed(frame("00*\"") + frame("OK"));
  std::string buffer;
  EXPECT_EQ(receive_packet(buffer, 0, 6), 0);
  EXPECT_EQ(captured_out(), "Repeat count 5 too large for buffer: 00\n");

  clear_captured();
  // Seven plain characters against a limit of 6; the message shows the six that fitted.
  feed(frame("abcdefg") + frame("OK"));
  EXPECT_EQ(receive_packet(buffer, 0, 6), 0);
  EXPECT_EQ(captured_out(), "Remote packet too long: abcdef\n");
}

TEST_F(framing_test, giving_up_says_so_and_stops_the_target_resending)
{
  socket_pair_link();
  // Three bad frames use up the tries. The third is answered with '+' although it was bad, so that
  // the target stops sending it, and the buffer holds "timeout" in place of a reply.
  feed("$OK#00$OK#01$OK#02");
  std::string buffer;
  EXPECT_EQ(receive_packet(buffer, 0), 1);
  EXPECT_EQ(buffer, "timeout");
  EXPECT_EQ(peer_received(), "--+");
  EXPECT_EQ(captured_out(), "Ignoring packet error, continuing...\n");
}

TEST_F(framing_test, cisco_repeat_counts_are_two_hex_digits)
{
  socket_pair_link();
  // In this mode the two characters after '*' are a hex number of further copies: "0*05" is again
  // one zero and five more. "zz" raises an error at once instead of asking for the frame again, so
  // the good frame behind it is not used.
  remote_cisco_mode = 1;
  feed(frame("0*05") + frame("1*zz") + frame("OK"));
  std::string buffer;
  EXPECT_EQ(receive_packet(buffer, 0), 0);
  EXPECT_EQ(buffer, "000000");
  EXPECT_EQ(error_of([&] { receive_packet(buffer, 0); }), "Reply contains invalid hex digit 122");
}

TEST_F(framing_test, a_checksum_that_is_not_hex_is_an_error)
{
  socket_pair_link();
  // Unlike a checksum that is merely wrong, one that is not hex raises an error and is not
  // retried.
  feed("$OK#zz");
  std::string buffer;
  EXPECT_EQ(error_of([&] { receive_packet(buffer, 0); }), "Reply contains invalid hex digit 122");
}

TEST_F(framing_test, nul_bytes_in_a_frame_are_data)
{
  socket_pair_link();
  // There is no '$' because read_packet_frame starts after it. The checksum 0xc3 is 0x61 + 0x62,
  // the NUL adding nothing, and the result is the length of the data.
  feed(std::string("a\0b#c3", 6));
  std::string buffer;
  EXPECT_EQ(read_packet_frame(buffer), 3);
  EXPECT_EQ(buffer, std::string("a\0b", 3));
}

TEST_F(framing_test, a_failure_reply_is_an_error_of_send_and_check)
{
  socket_pair_link();
  // The '+' answers the request that is about to go out, and the frame after it is the reply.
  feed("+" + frame("E01"));
  std::string buffer = "D";
  EXPECT_EQ(error_of([&] { remote_send_and_check(buffer); }), "Remote failure reply: E01");
  // The failure reply arrived intact, so it is acknowledged before the error is raised.
  EXPECT_EQ(peer_received(), "$D#44+");

  feed("+" + frame("OK"));
  // The buffer carries the request in and the reply out, so it has to be filled again before each
  // call.
  buffer = "D";
  EXPECT_EQ(remote_send_and_check(buffer), 0);
  EXPECT_EQ(buffer, "OK");
}

// ---- Sending ---------------------------------------------------------------

struct send_case {
  const char *title;
  std::string data;
  std::string answer;  // what the target sends back before reading
  int result;
  std::string sent;
};

TEST_F(framing_test, packets_go_out_as_given_until_acknowledged)
{
  std::string long_data;
  // The low byte of this mix runs through the values without a short period, so a block sent twice
  // or out of place would show.
  for (int i = 0; i < 5003; i++)
    long_data.push_back(static_cast<char>((i * 37) ^ (i >> 3)));
  // The target answers a frame with '+' or '-', and each '-' sends the same frame again, up to
  // four in all; the fourth '-' makes the result 0. A stray frame met while waiting is dropped
  // without an acknowledgement: no '+' follows "$g#67" in what was sent. The data goes out
  // unescaped between '$' and '#'.
  const send_case cases[] = {
      {"five thousand bytes of every value", long_data, "+", 1, frame(long_data)},
      {"one character", "g", "+", 1, "$g#67"},
      {"NUL bytes", std::string("a\0b", 3), "+", 1, std::string("$a\0b#c3", 7)},
      {"a stray frame before the ack", "g", frame("T05") + "+", 1, "$g#67"},
      {"junk before the ack", "g", "xyz+", 1, "$g#67"},
      {"one nak", "m0,4", "-+", 1, "$m0,4#fd$m0,4#fd"},
      {"four naks", "g", "----", 0, "$g#67$g#67$g#67$g#67"},
  };
  for (const send_case &c : cases) {
    SCOPED_TRACE(c.title);
    socket_pair_link();
    // The answer is put in first, as putpkt does not return until it has read one or given up.
    feed(c.answer);
    EXPECT_EQ(putpkt(c.data.data(), c.data.size()), c.result);
    EXPECT_EQ(peer_received(), c.sent);
  }
}

TEST_F(framing_test, a_write_to_a_closed_connection_fails_the_send)
{
  socket_pair_link();
  close(peer);
  peer = -1;
  // A failed write raises an error, where refusals by the target merely give the result 0.
  EXPECT_EQ(error_of([] { send_packet_text("g"); }), "putpkt: write failed: Broken pipe.");
}

TEST_F(framing_test, traces_show_each_packet_and_acknowledgement)
{
  socket_pair_link();
  remote_debug = 1;
  // "zq-+" is used up by the send: junk, a nak that repeats the packet, then the ack. The first
  // receive takes the good frame, the second meets the bad one and then its replacement.
  feed("zq-+" + frame("OK") + "$OK#00" + frame("OK"));
  send_packet_text("g");
  std::string buffer;
  receive_packet(buffer, 0);
  receive_packet(buffer, 0);
  EXPECT_EQ(captured_log(),
            "Sending packet: $g#67...putpkt: Junk: zq\nNak\n"
            "Sending packet: $g#67...Ack\n"
            "Packet received: OK\n"
            "Bad checksum, sentsum=0x0, csum=0x9a, buf=OK\n"
            "Packet received: OK\n");
}

TEST_F(framing_test, quoted_packets_escape_what_needs_it)
{
  print_packet_quoted("a\"b\\c\n");
  EXPECT_EQ(captured_out(), "\"a\\\"b\\\\c\\n\"");
}

// ---- Against the scripted target ------------------------------------------

class stub_framing_test : public remote_fixture {
protected:
  void connect(script_stub &stub)
  {
    remote_serial_link = open_link(stub.device());
    // A fatal assertion leaves this helper alone; the calling test still goes on with a null link.
    ASSERT_NE(remote_serial_link, nullptr);
  }

  std::string close_and_take(script_stub &stub)
  {
    // The link is closed before the record is taken, so that nothing more can be sent after it.
    serial_link_close(remote_serial_link);
    forget(remote_serial_link);
    remote_serial_link = nullptr;
    return stub.received();
  }
};

TEST_F(stub_framing_test, a_one_character_packet_is_exactly_its_frame)
{
  script_stub stub("packet g\n  ack\n");
  connect(stub);
  EXPECT_EQ(send_packet_text("g"), 1);
  EXPECT_EQ(close_and_take(stub), "$g#67");
}

TEST_F(stub_framing_test, a_target_that_naks_everything_gets_four_frames)
{
  script_stub stub("any\n  nak\n");
  connect(stub);
  EXPECT_EQ(send_packet_text("g"), 0);
  // Giving up on a send prints no error; the caller learns of it from the result alone.
  EXPECT_EQ(captured_err(), "");
  EXPECT_EQ(close_and_take(stub), "$g#67$g#67$g#67$g#67");
}

TEST_F(stub_framing_test, a_reply_is_acknowledged)
{
  // The stub sends the text as written, so the repeat travels encoded and is decoded on this side.
  script_stub stub("packet g\n  reply 0*\"\n");
  connect(stub);
  send_packet_text("g");
  std::string buffer;
  EXPECT_EQ(receive_packet(buffer, 0), 0);
  EXPECT_EQ(buffer, "000000");
  EXPECT_EQ(close_and_take(stub), "$g#67+");
}

TEST_F(stub_framing_test, a_bad_or_truncated_reply_is_asked_for_again)
{
  // The three answers are used in turn: the request brings the first, and each '-' the next. The
  // packet g itself is sent once, as the expected "$g#67--+" shows.
  script_stub stub("packet g\n  bad-checksum OK\n  truncated 3 OK\n  reply OK\n");
  connect(stub);
  send_packet_text("g");
  std::string buffer;
  EXPECT_EQ(receive_packet(buffer, 0), 0);
  EXPECT_EQ(buffer, "OK");
  EXPECT_EQ(close_and_take(stub), "$g#67--+");
}

TEST_F(stub_framing_test, a_connection_closed_while_a_reply_is_awaited_ends_at_once)
{
  script_stub stub("packet g\n  close\n");
  connect(stub);
  // A wait that took the end of file for a time-out would give up after
  // three tries instead of raising.
  remote_timeout = 30;
  send_packet_text("g");
  std::string buffer;
  EXPECT_EQ(error_of([&] { receive_packet(buffer, 0); }), "Remote connection closed");
  // No "Ignoring packet error" line may appear, which would mean that the tries had been used up.
  EXPECT_EQ(captured_out(), "");
  // The closed state lasts: a later read of a single character raises the same error.
  EXPECT_EQ(error_of([] { remote_read_char(0); }), "Remote connection closed");
  EXPECT_EQ(close_and_take(stub), "$g#67");
}

// ---- Waits that end otherwise ---------------------------------------------

TEST_F(framing_test, the_watchdog_ends_a_wait_without_limit)
{
  socket_pair_link();
  watchdog_seconds = 1;
  std::string buffer;
  // The second argument 1 asks for a wait without limit. Nothing is fed, so the watchdog's one
  // second is what ends it.
  EXPECT_EQ(error_of([&] { receive_packet(buffer, 1); }),
            "Watchdog has expired.  Target detached.\n");
  watchdog_seconds = 0;
}

TEST_F(framing_test, an_interrupt_ends_a_wait_without_limit_with_a_quit)
{
  socket_pair_link();
  struct sigaction previous = {};
  struct sigaction action = {};
  action.sa_handler = on_interrupt_signal;
  sigaction(SIGINT, &action, &previous);

  // The signal is repeated until the wait has ended, so that it cannot
  // land before the wait began and be lost.
  std::atomic<bool> waiting{true};
  // Taken here, in the thread that will wait, so that the signal is aimed at it and breaks into
  // its blocking read.
  pthread_t waiter = pthread_self();
  std::thread interrupter([&] {
    while (waiting) {
      pthread_kill(waiter, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string buffer;
  // The kind tells a quit from an ordinary error, which a comparison of messages would not.
  int kind = catch_kind([&] { receive_packet(buffer, 1); });
  // The sender is stopped and joined before the old handler returns; a late SIGINT under the
  // default action would end the whole test program.
  waiting = false;
  interrupter.join();
  sigaction(SIGINT, &previous, nullptr);
  // A last signal may have come after the wait had ended and left the request set. It is cleared
  // after the join, when no more can follow, or a later test could quit for no reason.
  quit_requested = 0;
  EXPECT_EQ(kind, RETURN_QUIT);
  EXPECT_EQ(peer_received(), "");
}

}  // namespace
