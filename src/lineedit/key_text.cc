// Keys and macro texts written back in the init file's escaped form, for
// the dumps, and the key sequences that reach a command.

#include "lineedit/keymaps.h"

#include <unordered_set>

namespace {

// Spells key bytes and macro texts with backslash escapes, and finds the sequences that run a
// command by walking a keymap and its sub-keymaps. The walk appends tq_key_name of each slot to
// the prefix so far, so 'a' below control-x is listed as "\C-xa".
std::string control_text(int key)
{
  return std::string("\\C-") + static_cast<char>(tq_to_lower(key + 64));
}

void collect_sequences(bindable_command_fn command, const keymap_table *map,
                       const std::string &prefix, std::vector<std::string> &found,
                       std::unordered_set<const keymap_table *> &visited)
{
  // Keymaps can refer to each other in a circle, so each is entered once; one reachable by two
  // prefixes is listed under the first only.
  if (!map || !visited.insert(map).second)
    return;
  // The any-other-key slot is no key of its own; the parent's pass checks it under the shorter
  // sequence.
  for (int key = 0; key < ANY_OTHER_KEY; key++) {
    const keymap_slot &slot = map->slots[key];
    std::string sequence = prefix + tq_key_name(key);
    if (slot.kind == SLOT_COMMAND && slot.command && slot.command == command)
      found.push_back(sequence);
    else if (slot.kind == SLOT_KEYMAP && slot.keymap) {
      // A binding a longer sequence shadows is still reached by its keys.
      const keymap_slot &shadowed = slot.keymap->slots[ANY_OTHER_KEY];
      if (shadowed.kind == SLOT_COMMAND && shadowed.command && shadowed.command == command)
        found.push_back(sequence);
      collect_sequences(command, slot.keymap, sequence, found, visited);
    }
  }
}

}  // namespace

std::string tq_key_name(int key)
{
  key &= 0xff;
  if (key == ESC)
    return "\\e";
  if (key == RUBOUT)
    return "\\C-?";
  if (key < 32)
    return control_text(key);
  if (key >= 128 && key < 160) {
    // Three octal digits, the first always 2: 155 is 128 + 27, and 27 is 3 * 8 + 3, giving "\233".
    char octal[] = {'\\', '2', static_cast<char>('0' + ((key - 128) >> 3)),
                    static_cast<char>('0' + ((key - 128) & 7)), '\0'};
    return octal;
  }
  if (key == '\\' || key == '"')
    return std::string("\\") + static_cast<char>(key);
  return std::string(1, static_cast<char>(key));
}

// Unlike tq_key_name this marks meta keys: 225 gives "\M-a" and 155 gives "\M-\e".
std::string tq_key_text(int key)
{
  key &= 0xff;
  std::string text;
  if (key >= 128) {
    text = "\\M-";
    key -= 128;
  } else if (key < 32 && key != ESC) {
    text = "\\C-";
    key = tq_to_lower(key + 64);
  } else if (key == RUBOUT) {
    return "\\C-?";
  }
  if (key == ESC)
    return text + "\\e";
  if (key == '\\' || key == '"')
    text.push_back('\\');
  text.push_back(static_cast<char>(key));
  return text;
}

// Bytes from 128 up pass through unchanged, which keeps multibyte characters whole.
std::string tq_macro_text(const std::string &text)
{
  std::string out;
  for (unsigned char ch : text) {
    if (ch == ESC)
      out += "\\e";
    else if (ch < 32)
      out += control_text(ch);
    else if (ch == RUBOUT)
      out += "\\C-?";
    else if (ch == '\\' || ch == '"')
      out += std::string("\\") + static_cast<char>(ch);
    else
      out.push_back(static_cast<char>(ch));
  }
  return out;
}

std::vector<std::string> tq_sequences_for_command_in(bindable_command_fn command,
                                                     const keymap_table *map)
{
  std::vector<std::string> found;
  std::unordered_set<const keymap_table *> visited;
  collect_sequences(command, map, std::string(), found, visited);
  return found;
}

std::vector<std::string> tq_sequences_for_command(bindable_command_fn command)
{
  return tq_sequences_for_command_in(command, tq_current_keymap);
}
