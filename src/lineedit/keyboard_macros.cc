// Keyboard macros: the keys typed between start-kbd-macro and
// end-kbd-macro are recorded and played back on call-last-kbd-macro.  The
// same input plays the text of a key bound to a macro; macro input nests,
// a macro's keys starting another macro.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

#include <vector>

namespace {

struct macro_input {
  std::string text;
  std::size_t next = 0;
  // Further plays of the same text after this one.
  int repeats = 0;
};

std::string recorded;
bool macro_recorded = false;
// The length of the recording before the keys of the running command.
std::size_t recorded_before_command = 0;

macro_input current;
bool playing = false;
std::vector<macro_input> interrupted;

bool exhausted(const macro_input &input)
{
  return input.next >= input.text.size() && input.repeats == 0;
}

// Moves on to the next input that still has keys.
void drop_exhausted()
{
  while (playing) {
    if (current.next >= current.text.size() && current.repeats > 0) {
      current.repeats--;
      current.next = 0;
    }
    if (!exhausted(current))
      return;
    tq_end_macro_input();
  }
}

void feed(std::string text, int plays)
{
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    text.resize(nul);
  if (text.empty() || plays <= 0)
    return;
  if (playing)
    interrupted.push_back(std::move(current));
  current = macro_input{std::move(text), 0, plays - 1};
  playing = true;
  tq_set_state(STATE_PLAYING_MACRO);
}

// Takes the keys of the command now running off the end of the recording.
void unrecord_this_command()
{
  if (recorded.size() > recorded_before_command)
    recorded.resize(recorded_before_command);
}

}  // namespace

int tq_feed_macro(std::string text)
{
  feed(std::move(text), 1);
  return 0;
}

int tq_macro_key()
{
  drop_exhausted();
  if (!playing)
    return 0;
  int key = static_cast<unsigned char>(current.text[current.next++]);
  // The input ends as soon as its last key is taken.
  drop_exhausted();
  return key;
}

void tq_end_macro_input()
{
  if (!interrupted.empty()) {
    current = std::move(interrupted.back());
    interrupted.pop_back();
    return;
  }
  current = macro_input{};
  playing = false;
  tq_clear_state(STATE_PLAYING_MACRO);
}

const std::string &tq_macro_input_text()
{
  return current.text;
}

void tq_record_macro_key(int key)
{
  recorded.push_back(static_cast<char>(key));
}

void tq_note_command_start()
{
  recorded_before_command = recorded.size();
}

void tq_forget_macro()
{
  recorded.clear();
  macro_recorded = false;
  interrupted.clear();
  current = macro_input{};
  playing = false;
  tq_clear_state(STATE_PLAYING_MACRO | STATE_MACRO_RECORDING);
}

int tq_cmd_start_kbd_macro(int /*count*/, int /*key*/)
{
  if (tq_in_state(STATE_MACRO_RECORDING)) {
    tq_abandon_keys();
    return -1;
  }
  if (tq_count_given) {
    if (macro_recorded)
      tq_feed_macro(recorded);
  } else {
    recorded.clear();
  }
  macro_recorded = true;
  tq_set_state(STATE_MACRO_RECORDING);
  return 0;
}

int tq_cmd_end_kbd_macro(int count, int /*key*/)
{
  if (!tq_in_state(STATE_MACRO_RECORDING)) {
    tq_abandon_keys();
    return -1;
  }
  unrecord_this_command();
  tq_clear_state(STATE_MACRO_RECORDING);
  return tq_cmd_call_last_kbd_macro(count - 1, 0);
}

int tq_cmd_call_last_kbd_macro(int count, int /*key*/)
{
  if (!macro_recorded) {
    tq_abandon_keys();
    return -1;
  }
  if (tq_in_state(STATE_MACRO_RECORDING)) {
    tq_bell();
    unrecord_this_command();
    return 0;
  }
  feed(recorded, count);
  return 0;
}
