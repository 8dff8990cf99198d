// The callback interface: keys handed over one at a time, each finished
// line given to the handler, keys the editor holds itself (pushed back,
// typed ahead, from a macro) taken in the same call, and the typeahead
// buffer's bound.

#include "keys.h"
#include "pty_session.h"

#include "lineedit/keymaps.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

namespace {

bool input_ended = false;

void report_line(char *line)
{
  report(line ? std::string("line:") + line : std::string("eof"));
  input_ended = !line;
  std::free(line);
}

// Feeds BYTES through a pipe to the callback interface, one call per
// byte and one more for the end; reports what the handler got.
void feed_through_pipe(const std::string &bytes)
{
  int fds[2];
  if (pipe(fds) != 0)
    _exit(5);
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    _exit(5);
  close(fds[1]);
  tq_input_stream = fdopen(fds[0], "r");
  tq_output_stream = std::fopen("/dev/null", "w");
  tessel_callback_install("(p) ", report_line);
  // A line without its newline needs one more call to end.
  for (std::size_t calls = 0; calls < bytes.size() + 2 && !input_ended; calls++)
    tessel_callback_read_char();
}

TEST(callback, lines_handed_over)
{
  struct pipe_case {
    const char *name;
    std::string bytes;
    std::vector<std::string> reports;
  };
  const std::vector<pipe_case> cases = {
      {"plain lines", "ab\ncd\n", {"line:ab", "line:cd", "eof"}},
      {"carriage return and newline each end a line", "ab\r\n", {"line:ab", "line:", "eof"}},
      {"a last line without newline", "ab\ncd", {"line:ab", "line:cd", "eof"}},
      {"no input", "", {"eof"}},
      {"editing keys edit", "abc" + ctrl('a') + "x\n", {"line:xabc", "eof"}},
  };
  for (const pipe_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports = run_in_child([&] {
      feed_through_pipe(c.bytes);
    });
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(callback, keys_the_editor_holds_are_taken_at_once)
{
  // A macro of two keys played by C-x e, and keys pushed back when a bound
  // sequence breaks off: all are taken in the one call that reads the last
  // key typed.
  struct held_case {
    const char *name;
    std::string bytes;
    std::string line;
  };
  const std::vector<held_case> cases = {
      {"a keyboard macro", ctrl('x') + "(ab" + ctrl('x') + ")" + ctrl('x') + "e", "abab"},
      {"a sequence broken off", "q" + ctrl('a') + "z", "zq"},
  };
  for (const held_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports = run_in_child([&] {
      tq_bind_sequence_to_command("qr", tq_cmd_self_insert, nullptr);
      int fds[2];
      if (pipe(fds) != 0 ||
          write(fds[1], c.bytes.data(), c.bytes.size()) != static_cast<ssize_t>(c.bytes.size()))
        _exit(5);
      tq_input_stream = fdopen(fds[0], "r");
      tq_output_stream = std::fopen("/dev/null", "w");
      tessel_callback_install("", report_line);
      // One call for each key the event loop would see waiting.
      for (int waiting = 1; ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting > 0;)
        tessel_callback_read_char();
      report(std::string(tq_edit_buffer, static_cast<std::size_t>(tq_line_end)));
    });
    EXPECT_EQ(reports, std::vector<std::string>{c.line});
  }
}

TEST(callback, a_new_install_drops_the_line_begun)
{
  std::vector<std::string> reports = run_in_child([] {
    int fds[2];
    if (pipe(fds) != 0 || write(fds[1], "xy\n", 3) != 3)
      _exit(5);
    close(fds[1]);
    tq_input_stream = fdopen(fds[0], "r");
    tq_output_stream = std::fopen("/dev/null", "w");
    tessel_callback_install("", report_line);
    tessel_callback_read_char();
    tessel_callback_install("", report_line);
    tessel_callback_read_char();
    tessel_callback_read_char();
    tessel_callback_remove();
  });
  EXPECT_EQ(reports, std::vector<std::string>{"line:y"});
}

TEST(callback, the_prompt_of_each_line_is_drawn_at_a_terminal)
{
  pty_session session({}, [] {
    static bool done = false;
    tessel_callback_install("(cb) ", [](char *line) {
      report_line(line);
      done = !line;
    });
    while (!done)
      tessel_callback_read_char();
  });
  std::string first = session.settle();
  EXPECT_NE(first.find("(cb) "), std::string::npos) << first;
  session.type("ab" + RET);
  std::string second = session.settle();
  EXPECT_NE(second.find("(cb) "), std::string::npos) << "the next line's prompt: " << second;
  session.type(ctrl('d'));
  EXPECT_EQ(session.finish(), (std::vector<std::string>{"line:ab", "eof"}));
}

TEST(callback, reading_without_a_handler_ends_the_process)
{
  EXPECT_DEATH(tessel_callback_read_char(), "called with no handler");
}

TEST(typeahead, holds_510_keys)
{
  std::vector<std::string> reports = run_in_child([] {
    int stored = 0;
    for (int i = 0; i < 510; i++)
      stored += tq_stuff_key('x');
    report(std::to_string(stored) + " stored, the next " +
           (tq_stuff_key('y') ? "taken" : "refused") + ", unget " +
           (tq_unget_key('z') ? "taken" : "refused"));
    tq_drop_typeahead();
    tq_stuff_key('a');
    tq_unget_key('b');
    std::string order;
    for (int i = 0; i < 2; i++)
      order.push_back(static_cast<char>(tq_next_key()));
    report(order);
  });
  EXPECT_EQ(reports, (std::vector<std::string>{"510 stored, the next refused, unget refused",
                                               "ba"}));
}

}  // namespace
