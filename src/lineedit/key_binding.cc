// Binding keys and key sequences to commands, keymaps and macro texts, the
// translation of a sequence written with backslash escapes into its bytes,
// and the lookup of what a sequence is bound to.  Binding a sequence over
// a shorter binding keeps the shorter one in the new sub-keymap's
// any-other-key slot.

#include "lineedit/keymaps.h"
#include "lineedit/variables.h"

// Edits and queries keymap slots. Single-key calls end in tq_bind_one_key, which replaces a slot
// outright. Sequence calls end in tq_bind_sequence, which decodes the text with tq_parse_key_text
// and walks from keymap to keymap, making sub-keymaps on the way. tq_lookup_sequence walks in the
// same manner but creates nothing, and tq_bind_if_free asks it before binding. A successful
// binding leaves the keymap that holds the last key's slot in tq_changed_keymap.
keymap_table *tq_changed_keymap = nullptr;

namespace {

bool slot_is_empty(const keymap_slot &slot)
{
  return slot.kind == SLOT_COMMAND && !slot.command;
}

int octal_value(char ch)
{
  return ch >= '0' && ch <= '7' ? ch - '0' : -1;
}

int hex_value(char ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  return -1;
}

// The byte of a one-letter escape, or -1.
int simple_escape(char ch)
{
  switch (ch) {
  case 'a': return 7;
  case 'b': return 8;
  case 'd': return RUBOUT;
  case 'e': return ESC;
  case 'f': return 12;
  case 'n': return 10;
  case 'r': return 13;
  case 't': return 9;
  case 'v': return 11;
  case '\\': return '\\';
  default: return -1;
  }
}

}  // namespace

// Returns 0 on success, or KEY itself when it cannot be bound. Unlike tq_bind_sequence it
// overwrites a slot that leads to a sub-keymap, so the longer sequences below that slot are no
// longer reached through it.
int tq_bind_one_key(int key, bindable_command_fn command)
{
  if (key < 0)
    return key;
  keymap_table *map = tq_current_keymap;
  // With meta conversion on, a meta key lives in ESC's sub-keymap: 225 becomes slot 97 ('a')
  // there. No sub-keymap is created for it; without one the key is refused.
  if (key >= 128 && key <= 255 && tq_convert_meta) {
    keymap_slot &esc = map->slots[ESC];
    if (esc.kind != SLOT_KEYMAP || !esc.keymap)
      return key;
    map = esc.keymap;
    key -= 128;
  }
  if (key > ANY_OTHER_KEY)
    return key;
  map->slots[key] = keymap_slot{SLOT_COMMAND, command, nullptr, nullptr};
  tq_changed_keymap = map;
  return 0;
}

int tq_bind_one_key_in(int key, bindable_command_fn command, keymap_table *map)
{
  // tq_bind_one_key works on the current keymap only, so MAP stands in for it during the call and
  // the old one is put back whatever the result.
  keymap_table *saved = tq_current_keymap;
  tq_current_keymap = map;
  int result = tq_bind_one_key(key, command);
  tq_current_keymap = saved;
  return result;
}

int tq_clear_key(int key)
{
  return tq_bind_one_key(key, nullptr);
}

int tq_clear_key_in(int key, keymap_table *map)
{
  return tq_bind_one_key_in(key, nullptr, map);
}

// Empties the slots of MAP itself, the any-other-key slot included, without descending into
// sub-keymaps. Returns 1 if at least one slot was cleared.
int tq_clear_command_in(const char *name, keymap_table *map)
{
  bindable_command_fn command = tq_named_command(name);
  // A null command must stop here, since it would compare equal to every empty slot and report a
  // change.
  if (!command || !map)
    return 0;
  int cleared = 0;
  for (keymap_slot &slot : map->slots)
    if (slot.kind == SLOT_COMMAND && slot.command == command) {
      slot.command = nullptr;
      cleared = 1;
    }
  return cleared;
}

std::string tq_parse_key_text(const char *text)
{
  std::string out;
  if (!text)
    return out;
  for (std::size_t i = 0; text[i];) {
    char ch = text[i];
    if (ch != '\\') {
      out.push_back(ch);
      i++;
      continue;
    }
    ch = text[++i];
    // A lone backslash at the end of the text adds nothing.
    if (!ch)
      break;
    // Meta goes out first whichever way round the two prefixes are written: "\C-\M-a" and
    // "\M-\C-a" both give ESC followed by control-a. This test must precede the plain "C-" one,
    // which would take the backslash as its key.
    if (std::string_view(text + i).starts_with("C-\\M-")) {
      i += 5;
      out.push_back(static_cast<char>(ESC));
      if (!text[i])
        break;
      out.push_back(static_cast<char>(tq_control(text[i++])));
    } else if (ch == 'M' && text[i + 1] == '-') {
      // Only the prefix is consumed; the next round of the loop decodes what follows, so another
      // escape may come after "\M-".
      out.push_back(static_cast<char>(ESC));
      i += 2;
    } else if (ch == 'C' && text[i + 1] == '-') {
      i += 2;
      if (!text[i])
        break;
      out.push_back(static_cast<char>(text[i] == '?' ? RUBOUT : tq_control(text[i])));
      i++;
    } else if (simple_escape(ch) >= 0) {
      out.push_back(static_cast<char>(simple_escape(ch)));
      i++;
    } else if (octal_value(ch) >= 0) {
      int value = 0;
      // The digit already in CH is counted again here, as i still points at it: "\101" gives 1, 8,
      // then 65. Three digits can exceed a byte, and the cast keeps the low eight bits.
      for (int digits = 0; digits < 3 && octal_value(text[i]) >= 0; digits++)
        value = value * 8 + octal_value(text[i++]);
      out.push_back(static_cast<char>(value));
    } else if (ch == 'x') {
      i++;
      int value = 0;
      int digits = 0;
      for (; digits < 2 && hex_value(text[i]) >= 0; digits++)
        value = value * 16 + hex_value(text[i++]);
      // "\x41" gives 65, while "\x" with no hex digit after it stands for a plain 'x'.
      out.push_back(digits ? static_cast<char>(value) : 'x');
    } else {
      out.push_back(ch);
      i++;
    }
  }
  return out;
}

int tq_bind_sequence(int kind, const char *sequence, binding_target target, keymap_table *map)
{
  std::string keys = sequence ? tq_parse_key_text(sequence) : std::string();
  if (keys.empty() || keys.size() > longest_key_sequence)
    return -1;
  if (!map)
    map = tq_current_keymap;
  for (std::size_t i = 0; i < keys.size(); i++) {
    // Bytes from 128 up would be negative indices where char is signed.
    int key = static_cast<unsigned char>(keys[i]);
    if (tq_convert_meta && key >= 128) {
      key -= 128;
      keymap_slot &esc = map->slots[ESC];
      if (esc.kind == SLOT_KEYMAP && esc.keymap)
        map = esc.keymap;
    }
    keymap_slot &slot = map->slots[key];
    if (i + 1 < keys.size()) {
      // The prefix key does not lead anywhere yet. If control-x runs a command and "\C-xa" is
      // being bound, that command moves to the new sub-keymap's any-other-key slot and control-x
      // becomes a keymap slot. The copy is taken before the slot is overwritten.
      if (slot.kind != SLOT_KEYMAP || !slot.keymap) {
        keymap_slot shorter = slot;
        keymap_table *sub = keymap_new_sub_keymap();
        if (!slot_is_empty(shorter))
          sub->slots[ANY_OTHER_KEY] = shorter;
        slot = keymap_slot{SLOT_KEYMAP, nullptr, sub, nullptr};
      }
      map = slot.keymap;
      continue;
    }
    keymap_slot bound{static_cast<unsigned char>(kind), nullptr, nullptr, nullptr};
    if (kind == SLOT_COMMAND)
      bound.command = target.command;
    else if (kind == SLOT_KEYMAP)
      bound.keymap = target.keymap;
    else
      bound.macro = target.macro;
    // The sequence is itself the prefix of longer ones. Storing the binding beside them in the
    // any-other-key slot keeps them reachable.
    if (slot.kind == SLOT_KEYMAP && slot.keymap)
      slot.keymap->slots[ANY_OTHER_KEY] = bound;
    else
      slot = bound;
  }
  tq_changed_keymap = map;
  return 0;
}

int tq_bind_sequence_to_command(const char *sequence, bindable_command_fn command,
                                keymap_table *map)
{
  binding_target target;
  target.command = command;
  return tq_bind_sequence(SLOT_COMMAND, sequence, target, map);
}

int tq_bind_sequence_to_macro(const char *sequence, const char *macro, keymap_table *map)
{
  // An empty macro text is accepted, unlike a null one; playing it feeds no keys.
  if (!macro)
    return -1;
  binding_target target;
  target.macro = std::make_shared<const std::string>(tq_parse_key_text(macro));
  return tq_bind_sequence(SLOT_MACRO, sequence, target, map);
}

// The walk stops early at a slot that is not a keymap, so the result may be the binding of a
// shorter sequence. A sequence that is a prefix of others gives its keymap slot, not the binding
// shadowed beneath it. The pointer refers to the live slot, which later bindings can change.
const keymap_slot *tq_lookup_sequence(const char *sequence, keymap_table *map)
{
  std::string keys = sequence ? tq_parse_key_text(sequence) : std::string();
  if (keys.empty())
    return nullptr;
  if (!map)
    map = tq_current_keymap;
  for (std::size_t i = 0; i < keys.size(); i++) {
    int key = static_cast<unsigned char>(keys[i]);
    if (tq_convert_meta && key >= 128) {
      const keymap_slot &esc = map->slots[ESC];
      if (esc.kind != SLOT_KEYMAP || !esc.keymap)
        return &esc;
      map = esc.keymap;
      key -= 128;
    }
    const keymap_slot &slot = map->slots[key];
    if (slot.kind != SLOT_KEYMAP || !slot.keymap || i + 1 == keys.size())
      return &slot;
    map = slot.keymap;
  }
  return nullptr;
}

int tq_bind_if_free(const char *sequence, bindable_command_fn command)
{
  if (!sequence)
    return 0;
  const keymap_slot *slot = tq_lookup_sequence(sequence, tq_current_keymap);
  // vi-movement-mode counts as free so that sequences starting with ESC can be added where ESC
  // alone runs it; tq_bind_sequence then keeps that command as the shadowed binding. A sequence
  // that extends any other bound key is left alone.
  bool is_free = !slot || slot_is_empty(*slot) ||
                 (slot->kind == SLOT_COMMAND && (slot->command == tq_cmd_do_lowercase_version ||
                                                 slot->command == tq_cmd_vi_movement_mode));
  if (is_free)
    tq_bind_sequence_to_command(sequence, command, tq_current_keymap);
  return 0;
}

int tq_define_command(const char *name, bindable_command_fn command, int key)
{
  // A key of -1 registers the name without binding anything.
  if (key != -1)
    tq_bind_one_key(key, command);
  command_table_add(name, command);
  return 0;
}
