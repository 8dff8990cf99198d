// The "cisco" target's console relay and the fields of its "N" stop
// reply: what the router prints and what is shown of it, the typed line
// as the router gets it, the relay over a socket pair with a router played
// by a thread, and the section addresses the reply carries.

#include "remote_fixture.h"

#include "remote/cisco.h"

#include "core/errors.h"
#include "core/pager.h"

#include <cstdarg>
#include <cstring>
#include <thread>

namespace {

// Checks the console relay at two levels. The first tests hand typed text and router output
// straight to a cisco_relay, one character or line at a time and with no link. The fixture's tests
// run minitelnet whole, between a pipe that stands for the keyboard and a socket whose far end is
// mostly played by a thread. Between them, the parser of relocation replies is tested by itself.
// The threaded tests join the router before they look at what it received.
struct shown_case {
  const char *title;
  const char *typed;  // null: nothing typed, no echo expected
  std::string router;
  std::string shown;
  relay_result last;
};

TEST(cisco_relay_chars, what_the_router_prints_and_what_is_shown)
{
  // A '|' is held back until the next character settles it: "||x" shows both bars with the x,
  // while a fourth bar switches modes and shows none. Echo is matched against the line as sent,
  // where the newline became a carriage return, so the router's line feed after it is still shown.
  // On a mismatch the swallowed part comes out: "abc" typed and "abd" received shows "abd".
  const shown_case cases[] = {
      {"carriage returns are dropped", nullptr, "Router>\r\n", "Router>\n",
       relay_result::read_more},
      {"two '|' and a character", nullptr, "||x", "||x", relay_result::read_more},
      {"three '|' and a character", nullptr, "|||y", "|||y", relay_result::read_more},
      {"four '|' switch to debug mode unseen", nullptr, "ab||||", "ab",
       relay_result::enter_debug},
      {"NUL bytes pass", nullptr, std::string("a\0b", 3), std::string("a\0b", 3),
       relay_result::read_more},
      {"the echo of a line is not shown", "show ver\n", "show ver\r\nIOS\r\nRouter>",
       "\nIOS\nRouter>", relay_result::read_more},
      {"a wrong echo shows what was taken for it", "abc\n", "abd", "abd",
       relay_result::read_more},
      {"an echo with '|' in it", "show | inc x\n", "show | inc x\r\nok", "\nok",
       relay_result::read_more},
      {"an echo longer than the line", "ab", "abab", "ab", relay_result::read_more},
      {"a continued line", "x\\\n", "xy", "y", relay_result::read_more},
      {"no echo: all is shown", "show ver\n", "Router>", "Router>", relay_result::read_more},
  };
  for (const shown_case &c : cases) {
    cisco_relay relay;
    // Without a typed line the relay has no echo to wait for, so all output counts as the router's
    // own.
    if (c.typed != nullptr)
      relay_typed_line(relay, c.typed, static_cast<int>(std::strlen(c.typed)));
    ui_file *stream = new_memory_stream();
    relay_result last = relay_result::read_more;
    for (char ch : c.router) {
      last = relay_router_char(relay, static_cast<unsigned char>(ch), stream);
      // Any other result ends the relay, and characters after it are no longer the relay's to
      // show.
      if (last != relay_result::read_more)
        break;
    }
    EXPECT_EQ(stream_to_string(stream), c.shown) << c.title;
    EXPECT_EQ(last, c.last) << c.title;
    delete_stream(stream);
  }
}

struct typed_case {
  std::string typed;
  std::string sent;
  relay_result result;
};

TEST(cisco_relay_chars, a_typed_line_as_the_router_gets_it)
{
  // A backslash before a newline removes both, so the line goes on without a carriage return. A
  // tilde disconnects when a newline or a dot follows it, but not when a second tilde does. Input
  // beyond relay_line_limit is dropped, not refused.
  const typed_case cases[] = {
      {"show ver\n", "show ver\r", relay_result::read_more},
      {"a\\\n", "a", relay_result::read_more},
      {"a\n\\\n", "a\r", relay_result::read_more},
      {"~\n", "~\r", relay_result::disconnect_telnet},
      {"~.", "~.", relay_result::disconnect_telnet},
      {"~~\n", "~~\r", relay_result::read_more},
      {"\n", "\r", relay_result::read_more},
      {std::string(500, 'a'), std::string(relay_line_limit, 'a'), relay_result::read_more},
  };
  for (const typed_case &c : cases) {
    cisco_relay relay;
    EXPECT_EQ(relay_typed_line(relay, c.typed.data(), static_cast<int>(c.typed.size())),
              c.result)
        << c.typed;
    EXPECT_EQ(std::string(relay.tty_input, static_cast<std::size_t>(relay.tty_length)), c.sent)
        << c.typed;
  }
}

struct fields_case {
  const char *text;
  bool ok;
  core_addr text_address, data_address, bss_address;
};

TEST(cisco_relocation, the_three_addresses_of_a_relocation_reply)
{
  // The fields are hexadecimal in either case and separated by semicolons. One more semicolon
  // after the third field is accepted, but an empty field is not, so "1000;2000;" fails.
  const fields_case cases[] = {
      {"10000;20000;30000", true, 0x10000, 0x20000, 0x30000},
      {"a;B;c;", true, 0xa, 0xb, 0xc},
      {"1000;2000", false, 0, 0, 0},
      {"1000;2000;", false, 0, 0, 0},
      {"1000,2000;3000", false, 0, 0, 0},
      {"zz;1;2", false, 0, 0, 0},
      {";1;2", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const fields_case &c : cases) {
    core_addr got[3] = {0, 0, 0};
    EXPECT_EQ(parse_relocation_fields(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got[0], c.text_address) << c.text;
      EXPECT_EQ(got[1], c.data_address) << c.text;
      EXPECT_EQ(got[2], c.bss_address) << c.text;
    }
  }
}

// ---- The relay over a link -----------------------------------------------

int answer_yes_no = 1;
// Takes the place of the yes-or-no question so that no test waits for a person; the answer is
// whatever answer_yes_no holds when the relay asks.
int recorded_answer(const char *, va_list)
{
  return answer_yes_no;
}

// Gives each test a link with the router's end in peer, a pipe for the keyboard and a replaced
// question hook. minitelnet reads from input, and the test writes to typing.
class cisco_relay_test : public remote_fixture {
protected:
  void SetUp() override
  {
    remote_fixture::SetUp();
    socket_pair_link();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    input = ends[0];
    typing = ends[1];
    saved_query = query_override_fn;
    query_override_fn = recorded_answer;
  }

  void TearDown() override
  {
    // A std::thread destroyed while still joinable ends the whole program, so a test that stopped
    // early must have its router joined here.
    if (router.joinable())
      router.join();
    close(input);
    if (typing >= 0)
      close(typing);
    query_override_fn = saved_query;
    remote_fixture::TearDown();
  }

  // Short text fits in the pipe's own buffer, so a test can type before minitelnet runs and
  // nothing blocks.
  void type(const std::string &text)
  {
    ASSERT_EQ(write(typing, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The router: waits until it has received WAIT_FOR, then sends REPLY.
  void play_router(std::string wait_for, std::string reply)
  {
    // The strings are captured by value because play_router returns while the thread is still
    // using them. The thread alone writes router_received, so a test may read it only after the
    // join.
    router = std::thread([this, wait_for, reply] {
      std::string got;
      // Reading one byte at a time stops exactly at the end of the awaited text. If the link
      // closes first, the thread leaves with router_received still empty, and a test that compares
      // it fails.
      while (got.find(wait_for) == std::string::npos) {
        char c;
        if (read(peer, &c, 1) != 1)
          return;
        got += c;
      }
      router_received = got;
      [[maybe_unused]] ssize_t n = write(peer, reply.data(), reply.size());
    });
  }

  int input = -1;
  int typing = -1;
  std::thread router;
  std::string router_received;

private:
  int (*saved_query)(const char *, va_list) = nullptr;
};

TEST_F(cisco_relay_test, a_typed_line_reaches_the_router_and_its_echo_is_not_shown)
{
  feed("Router>");
  type("show ver\n");
  // The echo up to the carriage return is swallowed, so the newline shown after "Router>" is the
  // one that ends the echo. The four bars then end the relay without being shown.
  play_router("show ver\r", "show ver\r\nVersion 12\r\n||||");
  relay_result result = relay_result::read_more;
  std::string shown = output_of([&] { result = minitelnet(input); });
  router.join();
  EXPECT_EQ(result, relay_result::enter_debug);
  EXPECT_EQ(router_received, "show ver\r");
  EXPECT_EQ(shown, "Router>\nVersion 12\n");
}

TEST_F(cisco_relay_test, a_tilde_line_or_the_end_of_input_leaves_the_relay)
{
  type("~\n");
  EXPECT_EQ(minitelnet(input), relay_result::disconnect_telnet);
  close(typing);
  // Marks the descriptor as closed, so that TearDown does not close it a second time.
  typing = -1;
  EXPECT_EQ(minitelnet(input), relay_result::disconnect_telnet);
  EXPECT_EQ(peer_received(), "") << "nothing typed reaches the router";
}

TEST_F(cisco_relay_test, a_router_that_hangs_up_is_a_communications_failure)
{
  // The keyboard pipe stays open and silent, so the failure can only come from the link.
  close(peer);
  peer = -1;
  EXPECT_EQ(minitelnet(input), relay_result::fatal_error);
}

TEST_F(cisco_relay_test, an_interrupt_interrupts_the_router_and_a_second_offers_to_stop)
{
  // One interrupt: the router gets 0x03 and switches to debug mode.
  quit_requested = 1;
  play_router("\003", "||||");
  EXPECT_EQ(minitelnet(input), relay_result::enter_debug);
  router.join();
  // The relay has to clear the flag when it passes the interrupt on, or the same interrupt would
  // count twice.
  EXPECT_EQ(quit_requested, 0);

  // Two in a row, the question answered yes: a quit.
  quit_requested = 1;
  router = std::thread([this] {
    char c;
    if (read(peer, &c, 1) == 1 && c == '\003') {
      // The flag is set before the byte is sent, because setting it makes no descriptor readable;
      // the "x" gives the relay something to wake up for.
      quit_requested = 1;
      [[maybe_unused]] ssize_t n = write(peer, "x", 1);
    }
  });
  answer_yes_no = 1;
  stream_rewind(out_stream);
  int kind = catch_kind([&] { minitelnet(input); });
  router.join();
  EXPECT_EQ(kind, RETURN_QUIT);
  // The router's "x" may arrive before or after the second interrupt.
  EXPECT_TRUE(captured_out().ends_with("Interrupted by user.\n")) << captured_out();

  // Answered no: the router is interrupted again and the relay goes on.
  quit_requested = 1;
  router = std::thread([this] {
    char c;
    if (read(peer, &c, 1) == 1 && c == '\003') {
      quit_requested = 1;
      [[maybe_unused]] ssize_t n = write(peer, "x", 1);
    }
    // The bars are sent only after a second 0x03, so reaching debug mode proves that the relay
    // interrupted the router again.
    if (read(peer, &c, 1) == 1 && c == '\003') {
      [[maybe_unused]] ssize_t n = write(peer, "||||", 4);
    }
  });
  answer_yes_no = 0;
  EXPECT_EQ(minitelnet(input), relay_result::enter_debug);
  router.join();
}

}  // namespace
