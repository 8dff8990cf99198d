// The numeric argument: digits after digit-argument (M-0 to M-9 and M--)
// or after universal-argument build the count the next command gets, shown
// as "(arg: N) " in the prompt's place while they are typed.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

namespace {

// A count above this is dropped with the bell.
constexpr int largest_count = 1000000;

struct count_reading {
  count_reading()
  {
    tq_stash_prompt();
    tq_set_state(STATE_READING_COUNT);
  }
  // The prompt back, the message gone.
  void finish()
  {
    if (finished)
      return;
    finished = true;
    tq_unstash_prompt();
    tq_clear_state(STATE_READING_COUNT);
    tq_hide_message();
  }
  bool finished = false;
};

bool bound_to_universal_argument(int key)
{
  const keymap_slot &slot = tq_current_keymap->slots[key];
  return slot.kind == SLOT_COMMAND && slot.command == tq_cmd_universal_argument;
}

}  // namespace

int tq_read_count_argument()
{
  count_reading reading;
  bool saw_digits = false;
  bool saw_minus = false;
  for (;;) {
    if (tq_count_value > largest_count) {
      tq_count_value = 0;
      tq_count_given = 0;
      tq_bell();
      reading.finish();
      return 1;
    }
    tq_show_message("(arg: %d) ", tq_count_sign * tq_count_value);
    tq_set_state(STATE_READING_MORE);
    int key = tq_next_key();
    tq_clear_state(STATE_READING_MORE);
    if (key < 0) {
      tq_abandon_keys();
      return -1;
    }
    if (bound_to_universal_argument(key)) {
      if (!saw_digits) {
        tq_count_value *= 4;
        continue;
      }
      tq_set_state(STATE_READING_MORE);
      key = tq_next_key();
      tq_clear_state(STATE_READING_MORE);
      reading.finish();
      if (key < 0) {
        tq_abandon_keys();
        return -1;
      }
      return tq_dispatch_key(key, tq_current_keymap);
    }
    int plain = key & 0x7f;
    if (tq_is_digit(plain)) {
      tq_count_value = tq_count_given ? tq_count_value * 10 + tq_digit_value(plain)
                                      : tq_digit_value(plain);
      tq_count_given = 1;
      saw_digits = true;
    } else if (plain == '-' && !tq_count_given) {
      tq_count_value = 1;
      tq_count_sign = -1;
      saw_minus = true;
    } else {
      if (saw_minus && tq_count_value == 1 && !tq_count_given)
        tq_count_given = 1;
      reading.finish();
      return tq_dispatch_key(key, tq_current_keymap);
    }
  }
}

int tq_cmd_digit_argument(int /*count*/, int key)
{
  tq_mark_pending_input(key);
  return tq_read_count_argument();
}

int tq_cmd_universal_argument(int /*count*/, int /*key*/)
{
  tq_count_value *= 4;
  return tq_read_count_argument();
}
