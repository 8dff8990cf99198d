// Keys typed at the editor and the lines they give: editing and motion,
// the numeric argument, undo, keyboard macros and history recall, each case
// at a fresh editor on a pseudo-terminal.

#include "key_cases.h"

#include "lineedit/keymaps.h"
#include "lineedit/variables.h"

#include <gtest/gtest.h>

namespace {

TEST(editing_keys, edit_the_line)
{
  // Small first letters and capitals after them, so capitalizing has to change every letter.
  const std::string hello = "hELLO wORLD";
  // Several cases type a letter after the command to show where the cursor was left: in the C-]
  // cases "x" lands before the character found. A NUL needs std::string(1, '\0'), because a
  // literal "\0" would convert to an empty string. The byte 0xe2 is 'b' with the top bit set,
  // hence M-b, while after C-q such a byte goes in as it is. In the last case C-d meets an empty
  // line, so "cd" is never returned.
  check_cases({
      {"C-a then x inserts at the start", "abc" + ctrl('a') + "x" + RET, {"xabc"}},
      {"C-a C-d deletes the first character", "abc" + ctrl('a') + ctrl('d') + RET, {"bc"}},
      {"C-d at the end rings and changes nothing", "abc" + ctrl('d') + RET, {"abc"}},
      {"DEL at the start rings and changes nothing", "ab" + ctrl('a') + DEL + RET, {"ab"}},
      {"DEL deletes before the cursor", "abc" + DEL + RET, {"ab"}},
      {"C-b and C-f move by one", "ac" + ctrl('b') + "b" + ctrl('f') + "d" + RET, {"abcd"}},
      {"C-e goes to the end", "bc" + ctrl('a') + "a" + ctrl('e') + "d" + RET, {"abcd"}},
      {"M-b and M-f move by words", "foo bar" + meta("b") + "x" + meta("f") + "y" + RET,
       {"foo xbary"}},
      {"C-t at the end swaps the last two", "ab" + ctrl('t') + RET, {"ba"}},
      {"C-t in the middle drags a character forward",
       "abcd" + ctrl('a') + ctrl('f') + ctrl('f') + ctrl('t') + RET, {"acbd"}},
      {"M-t swaps words", "one two" + meta("t") + RET, {"two one"}},
      {"M-t with one word rings", "one" + meta("t") + "x" + RET, {"onex"}},
      {"M-2 M-c capitalizes two words", hello + ctrl('a') + meta("2") + meta("c") + RET,
       {"Hello World"}},
      {"M-u and M-l", "foo bar" + meta("b") + meta("u") + ctrl('a') + meta("l") + RET,
       {"foo BAR"}},
      {"M-- M-u changes the word before", "foo bar" + meta("-") + meta("u") + "x" + RET,
       {"foo BARx"}},
      {"M-\\ deletes blanks around", "a  \t b" + ctrl('b') + ctrl('b') + meta("\\") + RET,
       {"ab"}},
      {"C-] searches forward", "abc" + ctrl('a') + ctrl(']') + "c" + "x" + RET, {"abxc"}},
      {"M-C-] searches backward", "abcabc" + meta(ctrl(']')) + "a" + "x" + RET, {"abcxabc"}},
      {"C-] off the line rings", "abc" + ctrl('a') + ctrl(']') + "z" + "x" + RET, {"xabc"}},
      {"C-@ and C-x C-x exchange point and mark",
       "abc" + ctrl('a') + std::string(1, '\0') + ctrl('e') + ctrl('x') + ctrl('x') + "x" + RET,
       {"xabc"}},
      {"C-v inserts a control character", "a" + ctrl('v') + ctrl('a') + RET, {"a\x01"}},
      {"C-q inserts a byte of the upper half", "a" + ctrl('q') + "\xe9" + RET, {"a\xe9"}},
      {"M-TAB inserts a TAB", "a" + meta("\t") + "b" + RET, {"a\tb"}},
      {"M-# comments the line out and accepts it", "abc" + meta("#") + "x" + RET,
       {"#abc", "x"}},
      {"C-g drops a key sequence begun", "ab" + ctrl('x') + ctrl('g') + "c" + RET, {"abc"}},
      {"an unbound sequence is dropped", "ab" + meta("Z") + "c" + RET, {"abc"}},
      {"a byte of the upper half is its meta key", "foo bar" + std::string("\xe2") + "x" + RET,
       {"foo xbar"}},
      {"C-j accepts as RET does", "ab\n", {"ab"}},
      {"the eof key ends the input on an empty line", "ab" + RET + ctrl('d') + "cd" + RET,
       {"ab"}},
  });
}

TEST(editing_keys, commands_without_a_default_key)
{
  // Bound here for the test: C-^ to overwrite-mode, ')' to the
  // close-bracket command, M-C-o to arrow-key-prefix and M-C-b to
  // forward-backward-delete-char.
  auto bind = [] {
    tq_bind_one_key(tq_control('^'), tq_cmd_overwrite_mode);
    tq_bind_one_key(')', tq_cmd_insert_close_bracket);
    tq_bind_sequence_to_command("\\e\\C-o", tq_cmd_arrow_key_prefix, nullptr);
    tq_bind_sequence_to_command("\\e\\C-b", tq_cmd_forward_backward_delete_char, nullptr);
  };
  const std::string overwrite = ctrl('^');
  // In overwrite mode DEL puts a blank over the character instead of closing the gap: "abcd"
  // becomes "ab" and two blanks with the cursor after "ab", and "x" replaces the first blank. The
  // arrow prefix takes "D" as the left arrow, so "x" goes in before the "c".
  check_cases(
      {
          {"overwrite mode replaces", "abcd" + ctrl('a') + overwrite + "xy" + RET, {"xycd"}},
          {"overwrite mode appends at the end", "ab" + overwrite + "cd" + RET, {"abcd"}},
          {"DEL in overwrite mode leaves blanks", "abcd" + overwrite + DEL + DEL + "x" + RET,
           {"abx "}},
          {"overwrite mode toggles back", "abc" + ctrl('a') + overwrite + overwrite + "x" + RET,
           {"xabc"}},
          {"the arrow prefix moves", "abc" + meta(ctrl('o')) + "D" + "x" + RET, {"abxc"}},
          {"the arrow prefix with another key rings", "ab" + meta(ctrl('o')) + "Q" + RET,
           {"ab"}},
          {"forward-backward-delete-char at the end deletes backwards",
           "abc" + meta(ctrl('b')) + RET, {"ab"}},
          {"forward-backward-delete-char inside deletes forwards",
           "abc" + ctrl('a') + meta(ctrl('b')) + RET, {"bc"}},
      },
      pty_options{}, bind);

  // The close-bracket command: the cursor shows the opening bracket until
  // the next key comes (here at once), which then goes where the cursor
  // was.
  pty_session session({}, [bind] {
    bind();
    // The jump to the opening bracket depends on this setting as well as on the key.
    tq_blink_matching_paren = 1;
    read_lines_until_eof();
  });
  session.settle();
  // The bracket between the double quotes is there to be passed over; the one that matches stands
  // right before the "b".
  session.type("(a \"(\" (b");
  session.settle();
  // Sent in one piece, so that "x" is already waiting when the cursor jumps and ends the pause.
  // The settle before it keeps the output of the earlier keys out of the text searched.
  session.type(")x" + RET);
  std::string flash = session.settle();
  EXPECT_EQ(session.finish(), expected({"(a \"(\" (b)x"}));
  // After ")" the cursor is three columns to the right of the bracket of "(b)", so three
  // backspaces take it there.
  EXPECT_NE(flash.find("\b\b\b"), std::string::npos)
      << "the cursor goes back to the bracket: " << testing::PrintToString(flash);
}

TEST(editing_keys, tilde_expand)
{
  pty_options options;
  // The expansion takes the home directory from the session's environment, so the result does not
  // depend on who runs the test.
  options.set("HOME", "/home/d");
  // The whole word around the cursor is expanded, not just the part before it. A tilde counts only
  // as the first character of the word. One undo brings back "~/x", so removing the old word and
  // inserting the new one belong together.
  check_cases({{"a word beginning with a tilde", "ls ~/src" + meta("~") + RET, {"ls /home/d/src"}},
               {"the cursor inside the word", "ls ~/src" + ctrl('b') + meta("&") + RET,
                {"ls /home/d/src"}},
               {"a word without a tilde", "ls a~b" + meta("~") + RET, {"ls a~b"}},
               {"undone as one change", "~/x" + meta("~") + ctrl('_') + RET, {"~/x"}}},
              options);
}

TEST(editing_keys, numeric_argument)
{
  // Has no key of its own, so the cases bind it to C-^.
  auto bind_universal = [] { tq_bind_one_key(tq_control('^'), tq_cmd_universal_argument); };
  const std::string universal = ctrl('^');
  // Digits add up, so M-1 M-2 is 12, and a digit after M-- replaces the implied 1, giving -3. A
  // negative count turns C-d around: "abcd" loses the three characters before the cursor. After
  // universal-argument a digit is text again, hence twelve times "3". The typed 9999999 is above
  // the limit and the whole count is dropped, leaving one "x"; 1000000 is kept, and two DELs leave
  // 999998.
  check_cases(
      {
          {"M-1 M-2 x", meta("1") + meta("2") + "x" + RET, {std::string(12, 'x')}},
          {"M-- gives -1", "abc" + meta("-") + ctrl('d') + RET, {"ab"}},
          {"M-- 3 gives -3", "abcd" + meta("-") + "3" + ctrl('d') + RET, {"a"}},
          {"universal-argument alone gives 4", universal + "x" + RET, {"xxxx"}},
          {"universal-argument twice gives 16", universal + universal + "x" + RET,
           {std::string(16, 'x')}},
          {"universal-argument after digits ends them",
           meta("1") + "2" + universal + "3" + RET, {std::string(12, '3')}},
          {"self-insert with 3000", meta("3") + "000x" + RET, {std::string(3000, 'x')}},
          {"a count above 1000000 is dropped", meta("9") + "999999" + "x" + RET, {"x"}},
          {"1000000 itself is kept", meta("1") + "000000" + "x" + DEL + DEL + RET,
           {std::string(999998, 'x')}},
      },
      pty_options{}, bind_universal);
}

TEST(editing_keys, undo)
{
  // Characters typed in a row share one undo record up to 20 of them, so the 21st is undone alone.
  // A cursor motion also ends a record: "ab", C-a and "x" make two, and a count of 3 takes back
  // both and stops without harm at the empty line. A command with a count, such as M-2 M-c, is
  // undone as a whole.
  check_cases({
      {"C-_ takes back a case change", "hELLO wORLD" + ctrl('a') + meta("2") + meta("c") +
                                           ctrl('_') + RET,
       {"hELLO wORLD"}},
      {"ten characters typed in a row go with one undo", "abcdefghij" + ctrl('_') + RET, {""}},
      {"the 21st character typed in a row starts a new record",
       std::string(21, 'a') + ctrl('_') + RET, {std::string(20, 'a')}},
      {"undo with a count", "ab" + ctrl('a') + "x" + meta("3") + ctrl('_') + RET, {""}},
      {"C-x C-u is undo too", "ab" + ctrl('x') + ctrl('u') + RET, {""}},
      {"M-r reverts the whole line", "ab" + ctrl('a') + "c" + ctrl('e') + DEL + meta("r") + RET,
       {""}},
      {"a deletion is undone", "abc" + ctrl('a') + ctrl('d') + ctrl('_') + RET, {"abc"}},
      {"undo of a transposition", "ab" + ctrl('t') + ctrl('_') + RET, {"ab"}},
  });
}

TEST(editing_keys, keyboard_macros)
{
  const std::string start = ctrl('x') + "(";
  const std::string end = ctrl('x') + ")";
  const std::string call = ctrl('x') + "e";
  // Keys take effect while they are recorded, so a recording of "abc" and one call give "abcabc".
  // A call made during the recording neither plays anything nor enters the macro, which would
  // otherwise contain itself. A second start ends the recording, and the end key that follows is
  // then dropped like one without a recording.
  check_cases({
      {"a macro replays its keys", start + "abc" + end + call + RET, {"abcabc"}},
      {"M-3 replays it three times", start + "abc" + end + call + meta("3") + call + RET,
       {std::string("abc") + "abc" + "abcabcabc"}},
      {"calling it while recording is not recorded",
       start + "ab" + call + "c" + end + RET + call + RET, {"abc", "abc"}},
      {"a macro of editing keys", start + ctrl('a') + "x" + end + RET + "q" + call + RET,
       {"x", "xq"}},
      {"ending without recording is dropped", "a" + end + "b" + RET, {"ab"}},
      {"starting while recording stops the recording", start + start + "a" + end + "b" + RET,
       {"ab"}},
      {"C-x e without a macro is dropped", "a" + call + "b" + RET, {"ab"}},
      {"a macro lasts from line to line", start + "hi" + end + RET + call + RET, {"hi", "hi"}},
  });
}

TEST(editing_keys, a_macro_ended_by_a_key_of_its_own_holds_only_the_keys_before)
{
  // end-kbd-macro on a single key and on a sequence of three.
  auto bind = [] {
    tq_bind_one_key(tq_control('^'), tq_cmd_end_kbd_macro);
    tq_bind_sequence_to_command("\\C-xqq", tq_cmd_end_kbd_macro, nullptr);
  };
  // Keys of the ending sequence left in the macro would run again at the replay, and the line
  // would not be a plain "abab".
  check_cases({{"one key", ctrl('x') + "(ab" + ctrl('^') + ctrl('x') + "e" + RET, {"abab"}},
               {"three keys", ctrl('x') + "(ab" + ctrl('x') + "qq" + ctrl('x') + "e" + RET,
                {"abab"}}},
              pty_options{}, bind);
}

TEST(editing_keys, history_recall)
{
  // Oldest first, so "echo two" is what the first C-p shows.
  auto history = [] {
    history_append_line("echo one");
    history_append_line("echo two");
  };
  // An edit belongs to the line being read: it survives walking to another entry and back, but
  // after RET the next recall shows the entry as it was stored. Undoing such an edit, even after
  // the walk, also has to restore the entry. The line typed before the first C-p is kept aside and
  // comes back after the newest entry. Counts and keys that go past the oldest entry stop at it.
  check_cases(
      {
          {"C-p C-p recalls the older entry", ctrl('p') + ctrl('p') + RET, {"echo one"}},
          {"the arrow keys walk too", "\x1b[A\x1b[A\x1b[B" + RET, {"echo two"}},
          {"C-p at the oldest entry rings and stays",
           ctrl('p') + ctrl('p') + ctrl('p') + "x" + RET, {"echo onex"}},
          {"a count past the oldest shows the oldest", meta("5") + ctrl('p') + RET, {"echo one"}},
          {"C-n past the newest brings back the line typed",
           "abc" + ctrl('p') + ctrl('n') + RET, {"abc"}},
          {"M-< and M->", "abc" + meta("<") + meta(">") + RET, {"abc"}},
          {"M-< goes to the oldest", meta("<") + RET, {"echo one"}},
          {"an edited entry runs as edited and is the same when recalled again",
           ctrl('p') + "X" + RET + ctrl('p') + RET, {"echo twoX", "echo two"}},
          {"an entry edited on the way keeps the edit until recalled again",
           ctrl('p') + "Y" + ctrl('p') + ctrl('n') + RET, {"echo twoY"}},
          {"an undo back past the recall leaves the entry as it was",
           ctrl('p') + "Z" + ctrl('_') + ctrl('_') + RET + ctrl('p') + RET,
           {"echo two", "echo two"}},
          {"an entry whose edit was undone after it was kept is whole again",
           ctrl('p') + "Z" + ctrl('p') + ctrl('n') + ctrl('_') + RET + ctrl('p') + RET,
           {"echo two", "echo two"}},
          {"M-r reverts a recalled entry", ctrl('p') + "Z" + DEL + DEL + meta("r") + RET,
           {"echo two"}},
      },
      pty_options{}, history);
}

TEST(editing_keys, a_sequence_over_a_shorter_binding_falls_back_to_it)
{
  // The key a inserts "<a>", and a, b, c play a macro: a, b, x runs the
  // command of a and then reads b and x again.
  auto bind = [] {
    // The lambda captures nothing, so it converts to the plain function pointer the keymap holds.
    // It reports the key it is given, which shows that the fallback passes "a" and not the "x"
    // that broke the sequence.
    static bindable_command_fn command = [](int, int key) {
      report("command of " + std::string(1, static_cast<char>(key)));
      return tq_put_text("<a>");
    };
    // The single key is bound first, and the longer sequence laid over it must keep this command
    // for the case where the sequence fails.
    tq_bind_one_key('a', command);
    tq_bind_sequence_to_macro("abc", "MACRO", nullptr);
    // The same over a default binding: "q" inserts itself and is now also the start of "qr".
    tq_bind_sequence_to_command("qr", tq_cmd_self_insert, nullptr);
  };
  // Looks at the raw reports instead of using check_cases, because the command's own report has to
  // appear among the lines and in the right place.
  std::vector<std::string> reports = lines_typed("abx" + RET + "abc" + RET + "qx" + RET,
                                                 pty_options{}, bind);
  // For "abx" the command runs once, and "b" and "x" are read again as ordinary keys behind "<a>".
  // The full "abc" gives the macro text with no report of the command, so the short binding does
  // not run when the sequence completes.
  std::vector<std::string> wanted = {"command of a", "line:<a>bx", "line:MACRO",
                                     "line:qx", "eof"};
  EXPECT_EQ(reports, wanted);
}

TEST(editing_keys, an_unbound_key_of_a_keymap_with_a_fallback_slot_is_dropped)
{
  // Outside a key sequence the any-other-key slot shadows nothing: the
  // unbound key rings the bell once and the next keys are read.
  auto fallback = [] {
    // Set directly in the slot, as this is no key that could be typed. If the slot were used
    // outside a sequence, C-^ would insert itself and a control byte would stand between "a" and
    // "b".
    kelvo_standard_keymap.slots[ANY_OTHER_KEY].command = tq_cmd_self_insert;
  };
  check_cases({{"an unbound control key", "a" + ctrl('^') + "b" + RET, {"ab"}}}, pty_options{},
              fallback);
}

TEST(editing_keys, tq_max_line_chars_ends_the_line)
{
  // The line is returned as soon as it holds three characters, without a RET; "d" then begins the
  // next line, which the RET ends.
  auto limit = [] { tq_max_line_chars = 3; };
  check_cases({{"the third character ends the line", "abcd" + RET, {"abc", "d"}}}, pty_options{},
              limit);
}

TEST(editing_keys, utf8_characters_move_and_delete_whole)
{
  pty_options utf8;
  // Set for the session only; the other tests here run without it, and there a byte of the upper
  // half is a meta key.
  utf8.set("LANG", "C.UTF-8");
  const std::string e_acute = "\xc3\xa9";
  // The accented letter is two bytes that must never be parted. In the first case two C-b pass "b"
  // and then both bytes, so DEL removes the "a"; moving by bytes would stop between them and DEL
  // would break the character. The byte 0xff cannot occur in UTF-8 and has to pass through
  // unchanged.
  check_cases(
      {
          {"C-b C-b DEL", "a" + e_acute + "b" + ctrl('b') + ctrl('b') + DEL + RET,
           {e_acute + "b"}},
          {"C-f over it and C-d", "a" + e_acute + "b" + ctrl('a') + ctrl('f') + ctrl('d') + RET,
           {"ab"}},
          {"DEL after it", "a" + e_acute + DEL + RET, {"a"}},
          {"C-t swaps whole characters", "a" + e_acute + ctrl('t') + RET, {e_acute + "a"}},
          {"bytes of no character are kept as they are", std::string("a\xff") + "b" + RET,
           {std::string("a\xff") + "b"}},
      },
      utf8);
  // Checks the setting behind these cases without a terminal. LANG has to be set before the call,
  // which goes by the locale, and doing so in a child keeps it out of the environment of later
  // tests. The 0 means that bytes of the upper half are taken as text and not as meta keys.
  std::vector<std::string> reports = run_in_child([] {
    tq_input_stream = stdin;
    tq_output_stream = stdout;
    setenv("LANG", "C.UTF-8", 1);
    tq_choose_eight_bit();
    report("convert-meta " + std::to_string(tq_convert_meta));
  });
  EXPECT_EQ(reports, std::vector<std::string>{"convert-meta 0"});
}

}  // namespace
