// Dispatching a key through the keymaps.  A command slot runs its command,
// a keymap slot reads the next key of the sequence in its sub-keymap, a
// macro slot plays its text.  When a sequence has no binding after all,
// its keys are pushed back and the shorter binding it shadows (the
// any-other-key slot) runs with the key it was bound to.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

namespace {

bool slot_is_set(const keymap_slot &slot)
{
  return slot.kind != SLOT_COMMAND || slot.command;
}

// Clears the running-command state however the command ends.
struct running_command {
  running_command(keymap_table *map)
  {
    tq_set_state(STATE_RUNNING_COMMAND);
    tq_command_keymap = map;
    tq_in_command = 1;
  }
  ~running_command()
  {
    tq_clear_state(STATE_RUNNING_COMMAND);
    tq_in_command = 0;
  }
};

int route_slot(const keymap_slot &slot, int key, keymap_table *map, int in_subsequence,
               bool prefixed);

// KEY's binding in MAP, recorded into a keyboard macro being defined when
// RECORD is set.  PREFIXED says MAP was reached through a prefix key whose
// sequence falls back on MAP's any-other-key slot; in any other map that
// slot shadows nothing, and a key pushed back for it would come straight
// back to the same map for ever.
int route(int key, keymap_table *map, int in_subsequence, bool record, bool prefixed)
{
  if (key >= 128 && key <= 255 && tq_convert_meta) {
    const keymap_slot &esc = map->slots[ESC];
    if (esc.kind != SLOT_KEYMAP || !esc.keymap) {
      tq_bell();
      return 0;
    }
    if (record)
      tq_record_macro_key(ESC);
    tq_keys_in_command += 2;
    return route(key - 128, esc.keymap, 0, record, false);
  }
  if (record)
    tq_record_macro_key(key);
  return route_slot(map->slots[key], key, map, in_subsequence, prefixed);
}

int run_command(bindable_command_fn command, int key, keymap_table *map)
{
  int result;
  {
    running_command running(map);
    result = command(tq_count_value * tq_count_sign, key);
  }
  if (!tq_in_state(STATE_KEY_PUSHED) && command != tq_cmd_digit_argument)
    tq_previous_command = command;
  return result;
}

int route_sequence(const keymap_slot &slot, int key, keymap_table *map, int in_subsequence,
                   bool prefixed)
{
  keymap_table *submap = slot.keymap;
  if (tq_edit_mode == VI_MODE && key == ESC && map == &vi_insert_keymap &&
      !tq_input_ready_within(0))
    // A lone ESC: the binding the ESC sequences shadow.
    return route_slot(submap->slots[ANY_OTHER_KEY], key, map, in_subsequence, prefixed);
  tq_keys_in_command++;
  if (key == ESC)
    tq_set_state(STATE_AFTER_ESC);
  tq_set_state(STATE_READING_MORE);
  int next = tq_next_key();
  tq_clear_state(STATE_AFTER_ESC | STATE_READING_MORE);
  if (next < 0) {
    tq_abandon_keys();
    return -1;
  }
  bool shadows = prefixed && slot_is_set(map->slots[ANY_OTHER_KEY]);
  int result = route(next, submap, in_subsequence || shadows,
                     !tq_last_key_from_macro() && tq_in_state(STATE_MACRO_RECORDING), true);
  if (result == -2)
    return route_slot(submap->slots[ANY_OTHER_KEY], key, map, in_subsequence, prefixed);
  if (result != 0 && shadows) {
    tq_unget_key(key);
    return -2;
  }
  if (result != 0 && in_subsequence) {
    tq_unget_key(key);
    return -1;
  }
  return result;
}

int route_slot(const keymap_slot &slot, int key, keymap_table *map, int in_subsequence,
               bool prefixed)
{
  int result = 0;
  switch (slot.kind) {
  case SLOT_COMMAND:
    if (slot.command == tq_cmd_do_lowercase_version) {
      // A key without a lower-case form would come back here for ever.
      if (tq_to_lower(key) == key) {
        tq_abandon_keys();
        return -1;
      }
      // The key was recorded as typed; its lower-case form is not.
      return route(tq_to_lower(key), map, in_subsequence, false, prefixed);
    }
    if (!slot.command) {
      if (prefixed && slot_is_set(map->slots[ANY_OTHER_KEY])) {
        tq_unget_key(key);
        return -2;
      }
      if (in_subsequence) {
        tq_unget_key(key);
        return -1;
      }
      tq_abandon_keys();
      return -1;
    }
    result = run_command(slot.command, key, map);
    break;
  case SLOT_KEYMAP:
    if (!slot.keymap) {
      tq_abandon_keys();
      return -1;
    }
    result = route_sequence(slot, key, map, in_subsequence, prefixed);
    break;
  case SLOT_MACRO:
    if (slot.macro)
      tq_feed_macro(*slot.macro);
    return 0;
  }
  // A change made by a key of the movement keymap is what '.' repeats,
  // whatever keymap the command leaves behind.
  if (tq_edit_mode == VI_MODE && map == &vi_move_keymap)
    tq_vi_note_for_redo(key, tq_count_value * tq_count_sign);
  return result;
}

}  // namespace

int tq_route_key(int key, keymap_table *map, int in_subsequence)
{
  return route(key, map, in_subsequence,
               !tq_last_key_from_macro() && tq_in_state(STATE_MACRO_RECORDING), false);
}

int tq_dispatch_key(int key, keymap_table *map)
{
  return tq_route_key(key, map, 0);
}
