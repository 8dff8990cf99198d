// Keymap records: new, copied and discarded keymaps, the current keymap,
// and the names by which keymaps are chosen.

#include "lineedit/keymaps.h"

#include <strings.h>

keymap_table *tq_current_keymap = &kelvo_standard_keymap;

namespace {

// Sub-keymaps made by binding sequences; slots refer to them for as long
// as the program runs.
std::vector<std::unique_ptr<keymap_table>> &sub_keymaps()
{
  static std::vector<std::unique_ptr<keymap_table>> keymaps;
  return keymaps;
}

struct keymap_name {
  const char *name;
  keymap_table *map;
};

// Looked up in this order; a keymap's first name is the one reported.
const keymap_name keymap_names[] = {
    {"kelvo", &kelvo_standard_keymap},  {"kelvo-standard", &kelvo_standard_keymap},
    {"kelvo-meta", &kelvo_meta_keymap}, {"kelvo-ctlx", &kelvo_ctlx_keymap},
    {"vi", &vi_move_keymap},            {"vi-move", &vi_move_keymap},
    {"vi-command", &vi_move_keymap},    {"vi-insert", &vi_insert_keymap},
};

void set_command(keymap_table &map, int first, int last, bindable_command_fn command)
{
  for (int key = first; key <= last; key++)
    map.slots[key] = keymap_slot{SLOT_COMMAND, command, nullptr, nullptr};
}

}  // namespace

std::unique_ptr<keymap_table> keymap_new_empty()
{
  auto map = std::make_unique<keymap_table>();
  set_command(*map, 'A', 'Z', tq_cmd_do_lowercase_version);
  return map;
}

std::unique_ptr<keymap_table> keymap_new_standard()
{
  std::unique_ptr<keymap_table> map = keymap_new_empty();
  set_command(*map, ' ', '~', tq_cmd_self_insert);
  set_command(*map, '\t', '\t', tq_cmd_self_insert);
  set_command(*map, 128, 255, tq_cmd_self_insert);
  set_command(*map, RUBOUT, RUBOUT, tq_cmd_backward_delete_char);
  set_command(*map, '\b', '\b', tq_cmd_backward_delete_char);
  return map;
}

std::unique_ptr<keymap_table> keymap_copy(const keymap_table *map)
{
  return std::make_unique<keymap_table>(*map);
}

void keymap_discard(keymap_table *map)
{
  // Bindings can make keymaps reach each other in a circle: each is
  // emptied once.
  std::vector<keymap_table *> pending;
  if (map)
    pending.push_back(map);
  while (!pending.empty()) {
    keymap_table *next = pending.back();
    pending.pop_back();
    for (keymap_slot &slot : next->slots) {
      if (slot.kind == SLOT_KEYMAP && slot.keymap)
        pending.push_back(slot.keymap);
      slot = keymap_slot{};
    }
  }
}

keymap_table *keymap_new_sub_keymap()
{
  sub_keymaps().push_back(keymap_new_empty());
  return sub_keymaps().back().get();
}

keymap_table *tq_keymap_now()
{
  return tq_current_keymap;
}

keymap_table *tq_use_keymap(keymap_table *map)
{
  if (map)
    tq_current_keymap = map;
  return tq_current_keymap;
}

keymap_table *keymap_by_name(const char *name)
{
  for (const keymap_name &entry : keymap_names)
    if (name && strcasecmp(name, entry.name) == 0)
      return entry.map;
  return nullptr;
}

const char *keymap_name_of(const keymap_table *map)
{
  for (const keymap_name &entry : keymap_names)
    if (entry.map == map)
      return entry.name;
  return nullptr;
}

void tq_keymap_from_editing_mode()
{
  if (tq_edit_mode == KELVO_MODE)
    tq_current_keymap = &kelvo_standard_keymap;
  else if (tq_edit_mode == VI_MODE)
    tq_current_keymap = &vi_insert_keymap;
}

const char *tq_editing_mode_keymap_name()
{
  if (tq_edit_mode == KELVO_MODE)
    return "kelvo";
  if (tq_edit_mode == VI_MODE)
    return "vi";
  return "none";
}
