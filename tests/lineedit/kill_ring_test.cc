// The kill ring: kills joined when in succession, ten texts kept, yank and
// yank-pop cycling through them; the arguments of earlier history lines
// yanked by number and from the last word back; and paste-from-clipboard
// with the built-in source and one of a test's own.

#include "key_cases.h"

#include "lineedit/keymaps.h"

namespace {

// The tables hold a name, the keys to type and the lines wanted back, so the ring is judged by its
// effect on the accepted line: a killed text shows up again when a later yank puts it there. Keys
// are built by joining the strings defined first. Where a test needs bindings or history, it hands
// check_cases a function that sets them up. The paste test types nothing; it calls the command
// itself in a forked child and compares what the child reports.
const std::string kill_line = ctrl('k');
const std::string yank = ctrl('y');
const std::string yank_pop = meta("y");
const std::string home = ctrl('a');
const std::string end = ctrl('e');

TEST(kill_ring, kills_and_yanks)
{
  // A forward kill adds its text after the one being built and a backward kill puts it in front,
  // so the text reads as it stood in the line. In the first case M-d takes "aa", then " bb"; " cc"
  // is left and C-y at its end gives " ccaa bb". In C-k then C-u, "c" is killed first and "ab"
  // goes before it. Typing between two kills ends the run.
  check_cases({
      {"two M-d in a row are one text", "aa bb cc" + home + meta("d") + meta("d") + end + yank +
                                            RET,
       {" ccaa bb"}},
      {"M-DEL twice prepends the second word", "aa bb cc" + meta(DEL) + meta(DEL) + home + yank +
                                                   RET,
       {"bb ccaa "}},
      {"kills apart are texts apart", "x1" + home + kill_line + "x2" + home + kill_line + yank +
                                          RET,
       {"x2"}},
      {"yank then yank-pop twice cycles back", "x1" + home + kill_line + "x2" + home +
                                                   kill_line + yank + yank_pop + yank_pop + RET,
       {"x2"}},
      {"yank-pop once gives the older text", "x1" + home + kill_line + "x2" + home + kill_line +
                                                 yank + yank_pop + RET,
       {"x1"}},
      {"yank-pop after a motion rings and changes nothing",
       "x1" + home + kill_line + "x2" + home + kill_line + yank + ctrl('b') + yank_pop + RET,
       {"x2"}},
      {"yank on an empty ring changes nothing", "ab" + yank + RET, {"ab"}},
      {"C-k kills to the end and C-y puts it back", "abc" + home + ctrl('f') + kill_line + yank +
                                                       yank + RET,
       {"abcbc"}},
      {"C-u kills to the start", "abc def" + ctrl('u') + "x" + yank + RET, {"xabc def"}},
      {"C-u at the start rings", "ab" + home + ctrl('u') + RET, {"ab"}},
      {"C-w kills the blank-separated word before", "ls a/b.c  " + ctrl('w') + "|" + yank + RET,
       {"ls |a/b.c  "}},
      {"M-2 C-w kills two", "a b c" + meta("2") + ctrl('w') + RET, {"a "}},
      {"C-x DEL kills back to the start", "abc" + ctrl('b') + ctrl('x') + DEL + yank + yank + RET,
       {"ababc"}},
      {"M-- C-k kills backwards", "abc" + ctrl('b') + meta("-") + kill_line + RET, {"c"}},
      {"M-- M-d kills the word before", "foo bar" + meta("-") + meta("d") + RET, {"foo "}},
      {"C-k then C-u in a row are one text", "abc" + ctrl('b') + kill_line + ctrl('u') + yank +
                                                  RET,
       {"abc"}},
      {"DEL with a count is a kill", "abcd" + meta("2") + DEL + yank + yank + RET, {"abcdcd"}},
  });
}

TEST(kill_ring, ten_texts_are_kept)
{
  // Eleven texts killed apart: the first is gone, and yank-pop wraps from
  // the oldest kept (k1) to the newest (k10).
  std::string keys;
  // Each round leaves the line empty: the dot is taken back by a DEL without a count, which puts
  // nothing on the ring, so k10 is still the newest text at the end.
  for (int i = 0; i <= 10; i++)
    keys += "k" + std::to_string(i) + home + kill_line + "." + DEL;
  // A yank-pop is two bytes, ESC and y, so the first 18 bytes of this string are nine presses.
  std::string pops;
  for (int i = 0; i < 10; i++)
    pops += yank_pop;
  check_cases({
      {"the newest", keys + yank + RET, {"k10"}},
      {"nine back is the oldest kept", keys + yank + pops.substr(0, 18) + RET, {"k1"}},
      {"ten back wraps to the newest", keys + yank + pops + RET, {"k10"}},
  });
}

TEST(kill_ring, commands_without_a_default_key)
{
  // Bound for the test: M-C-k kill-whole-line, M-C-w kill-region, M-C-e
  // copy-region-as-kill, M-C-f copy-forward-word, M-C-b copy-backward-word.
  auto bind = [] {
    // The doubled backslash passes \e and \C- on as text for the binder to read, while the cases
    // send the real bytes: meta(ctrl('k')) is ESC and byte 11.
    tq_bind_sequence_to_command("\\e\\C-k", tq_cmd_kill_whole_line, nullptr);
    tq_bind_sequence_to_command("\\e\\C-w", tq_cmd_kill_region, nullptr);
    tq_bind_sequence_to_command("\\e\\C-e", tq_cmd_copy_region_as_kill, nullptr);
    tq_bind_sequence_to_command("\\e\\C-f", tq_cmd_copy_forward_word, nullptr);
    tq_bind_sequence_to_command("\\e\\C-b", tq_cmd_copy_backward_word, nullptr);
  };
  // The key that sets the mark is byte 0. It is built by count because a string made from a C
  // literal would stop at that byte and be empty.
  const std::string mark = std::string(1, '\0');
  // With the mark at 1 and the point at 3, "bc" is killed and "adef" is left; the bar and the yank
  // go in at 1 and give "a|bcdef". The copy commands leave the point where it is, so copying
  // backward twice from the end takes "two" both times and joins them as "twotwo".
  check_cases(
      {
          {"kill-whole-line", "abc def" + ctrl('b') + meta(ctrl('k')) + "x" + yank + RET,
           {"xabc def"}},
          {"kill-region from the mark forward", "abcdef" + home + ctrl('f') + mark + ctrl('f') +
                                                    ctrl('f') + meta(ctrl('w')) + "|" + yank +
                                                    RET,
           {"a|bcdef"}},
          {"kill-region backward puts the point at the smaller end",
           "abcdef" + mark + home + ctrl('f') + meta(ctrl('w')) + "|" + RET, {"a|"}},
          {"copy-region-as-kill keeps the text", "abc" + mark + home + meta(ctrl('e')) + end +
                                                     yank + RET,
           {"abcabc"}},
          {"copy-forward-word", "one two" + home + meta(ctrl('f')) + end + yank + RET,
           {"one twoone"}},
          {"copy-backward-word", "one two" + meta(ctrl('b')) + home + yank + RET,
           {"twoone two"}},
          {"M-- copy-backward-word copies forward", "one two" + home + meta("-") +
                                                        meta(ctrl('b')) + end + yank + RET,
           {"one twoone"}},
          {"copies in a row join", "one two" + meta(ctrl('b')) + meta(ctrl('b')) + home + yank +
                                       RET,
           {"twotwoone two"}},
      },
      pty_options{}, bind);
}

TEST(kill_ring, arguments_of_earlier_lines)
{
  // The newest line is a single word, so it has a last word but no word 1: M-1 M-. inserts nothing
  // for it and finds "c" one line further back.
  auto history = [] {
    history_append_line("echo a b");
    history_append_line("echo c d");
    history_append_line("one");
  };
  const std::string last = meta(".");
  // Presses in a row replace the insertion: "one", "d", "b". A motion ends that run, so after C-b
  // the second press inserts a new "one" at offset 2 of the first, giving "ononee".
  check_cases(
      {
          {"M-. inserts the last word of the line before", last + RET, {"one"}},
          {"M-. again replaces it with the line before's", last + last + RET, {"d"}},
          {"three presses", last + last + last + RET, {"b"}},
          {"past the oldest line rings, the last insertion undone",
           last + last + last + last + RET, {""}},
          {"a negative count turns back", last + last + last + meta("-") + last + RET, {"d"}},
          {"M-1 M-. takes word 1 of each line back", "x " + meta("1") + last + last + RET,
           {"x c"}},
          {"M-. after a motion starts again", last + ctrl('b') + last + RET, {"ononee"}},
          {"M-C-y takes word 1", "x " + meta(ctrl('y')) + RET, {"x "}},
          {"undone in one step", "x" + last + ctrl('_') + RET, {"x"}},
      },
      pty_options{}, history);
  auto two_lines = [] {
    history_append_line("echo a b");
    history_append_line("echo c d");
  };
  check_cases(
      {
          {"M-1 M-C-y on an empty line", meta("1") + meta(ctrl('y')) + RET, {"c"}},
          {"M-0 M-C-y takes the command word", meta("0") + meta(ctrl('y')) + RET, {"echo"}},
          {"M-. then M-.", last + last + RET, {"b"}},
          {"a word past the end rings", meta("7") + meta(ctrl('y')) + "z" + RET, {"z"}},
      },
      pty_options{}, two_lines);
  check_cases({{"without history M-. rings", last + "z" + RET, {"z"}}});
}

// A paste source that serves one text and tells the test what it was
// asked.
std::string served_text;
// Set in the forked child alone; the parent's copies stay false, so every case starts afresh.
bool opened = false;
bool closed = false;
const paste_source test_source = {
    [] { return opened = true; },
    []() -> std::optional<std::string> { return served_text; },
    [] { closed = true; },
};

TEST(kill_ring, paste_from_clipboard)
{
  struct paste_case {
    const char *name;
    std::string text;
    std::string line;
  };
  // The text up to the first carriage return goes in at the cursor, between x and y; when nothing
  // comes before it, the line stays "xy".
  const std::vector<paste_case> cases = {
      {"the first line", "one\r\ntwo", "xoney"},
      {"all of a text without a carriage return", "one", "xoney"},
      {"an empty text", "", "xy"},
      {"a carriage return first", "\rtwo", "xy"},
  };
  for (const paste_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    std::vector<std::string> reports = run_in_child([text] {
      served_text = text;
      tq_paste_source = &test_source;
      tq_set_line_text("xy", 1);
      tq_cursor = 1;
      int result = tq_cmd_paste_from_clipboard(1, 0);
      report(std::to_string(result) + " " + tq_text_between(0, tq_line_end) + " mark " +
             std::to_string(tq_region_mark) + (opened && closed ? " opened and closed" : ""));
    });
    // The mark is wanted at 1, where the paste goes in, even when the text is empty.
    EXPECT_EQ(reports, std::vector<std::string>{"0 " + c.line + " mark 1 opened and closed"});
  }
  // The test's source was set in the children above, not in this process, so this child still has
  // the built-in one. The mark starts at 2 to show that it is not moved here.
  std::vector<std::string> reports = run_in_child([] {
    tq_set_line_text("xy", 1);
    tq_cursor = 1;
    tq_region_mark = 2;
    int result = tq_cmd_paste_from_clipboard(1, 0);
    report(std::to_string(result) + " " + tq_text_between(0, tq_line_end) + " mark " +
           std::to_string(tq_region_mark));
  });
  EXPECT_EQ(reports, std::vector<std::string>{"0 xy mark 2"}) << "the built-in source pastes nothing";
}

}  // namespace
