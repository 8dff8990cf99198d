// Key sequences written with backslash escapes, bound over and under
// shorter bindings and looked up again.

#include "lineedit/keymaps.h"

#include <gtest/gtest.h>

namespace {

// Checks the path from key text to bound slot: escapes become bytes, the bytes lead through nested
// keymaps, and the slot of the last key takes the command or macro. A key that was bound before it
// became a prefix keeps its old binding in the ANY_OTHER_KEY slot of the new sub-keymap. The tests
// fill keymaps of their own; where a function works on tq_current_keymap, they set that shared
// pointer and put it back afterwards.
TEST(key_binding, sequences_written_with_escapes)
{
  struct text_case {
    const char *text;
    std::string bytes;
  };
  // Meta becomes a leading ESC whichever prefix comes first, so both orders of \C- and \M- before
  // a give 1b 01. Octal takes at most three digits: \1019 is 'A' (octal 101 is 65) and then a
  // plain 9. The "\x1b" "f" literal is split because C++ would read the f as another hex digit.
  const std::vector<text_case> cases = {
      {"abc", "abc"},
      {"\\C-x\\C-r", "\x18\x12"},
      {"\\C-?", "\x7f"},
      {"\\M-f", "\x1b" "f"},
      {"\\M-\\C-a", "\x1b\x01"},
      {"\\C-\\M-a", "\x1b\x01"},
      {"\\e[A", "\x1b[A"},
      {"\\a\\b\\d\\f\\n\\r\\t\\v\\\\", "\a\b\x7f\f\n\r\t\v\\"},
      {"\\x41", "A"},
      {"\\x4", "\x04"},
      {"\\x", "x"},
      {"\\xg", "xg"},
      {"\\101", "A"},
      {"\\1019", "A9"},
      {"\\0", std::string(1, '\0')},
      {"\\\"", "\""},
      {"\\q", "q"},
      {"ab\\", "ab"},
      {"\\C-", ""},
      {"\\C-\\M-", "\x1b"},
      {"", ""},
  };
  for (const text_case &c : cases)
    EXPECT_EQ(tq_parse_key_text(c.text), c.bytes) << c.text;
  EXPECT_EQ(tq_parse_key_text(nullptr), "");
}

TEST(key_binding, a_sequence_over_a_shorter_binding_keeps_it)
{
  std::unique_ptr<keymap_table> map = keymap_new_empty();
  map->slots['a'] = keymap_slot{SLOT_COMMAND, tq_cmd_self_insert, nullptr, nullptr};
  ASSERT_EQ(tq_bind_sequence_to_macro("abc", "text", map.get()), 0);

  // A reference into the table, so the checks after the second binding below see the slot as it is
  // then, not a copy.
  const keymap_slot &a = map->slots['a'];
  ASSERT_EQ(a.kind, SLOT_KEYMAP);
  EXPECT_EQ(a.keymap->slots[ANY_OTHER_KEY].command, tq_cmd_self_insert);
  const keymap_slot &b = a.keymap->slots['b'];
  ASSERT_EQ(b.kind, SLOT_KEYMAP);
  // A prefix that had no binding still gets a command slot here, with a null command, which
  // lookups can tell from a real binding.
  EXPECT_EQ(b.keymap->slots[ANY_OTHER_KEY].kind, SLOT_COMMAND);
  EXPECT_EQ(b.keymap->slots[ANY_OTHER_KEY].command, nullptr) << "b was unbound";
  ASSERT_EQ(b.keymap->slots['c'].kind, SLOT_MACRO);
  EXPECT_EQ(*b.keymap->slots['c'].macro, "text");

  // Binding the prefix itself afterwards goes to the shadowed slot.
  ASSERT_EQ(tq_bind_sequence_to_command("a", tq_cmd_forward_char, map.get()), 0);
  EXPECT_EQ(map->slots['a'].kind, SLOT_KEYMAP);
  EXPECT_EQ(a.keymap->slots[ANY_OTHER_KEY].command, tq_cmd_forward_char);

  const keymap_slot *found = tq_lookup_sequence("abc", map.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, SLOT_MACRO);
  found = tq_lookup_sequence("ab", map.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, SLOT_KEYMAP) << "the keymap slot of the last key";
  // The lookup stops at x, which is unbound, so y and z are not needed; the result is a slot with
  // a null command, not a null pointer.
  found = tq_lookup_sequence("xyz", map.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->command, nullptr) << "the first slot that is no keymap";
  EXPECT_EQ(tq_lookup_sequence("", map.get()), nullptr);
  EXPECT_EQ(tq_bind_sequence_to_command("", tq_cmd_abort, map.get()), -1);
  EXPECT_EQ(tq_bind_sequence_to_command(nullptr, tq_cmd_abort, map.get()), -1);
}

TEST(key_binding, meta_keys_go_through_the_escape_keymap)
{
  std::unique_ptr<keymap_table> map = keymap_new_empty();
  std::unique_ptr<keymap_table> meta = keymap_new_empty();
  map->slots[ESC] = keymap_slot{SLOT_KEYMAP, nullptr, meta.get(), nullptr};
  // Octal 346 is 0xe6; without the high bit 0x80 that is 0x66, 'f', so the command lands in the
  // keymap under ESC.
  ASSERT_EQ(tq_bind_sequence_to_command("\\346", tq_cmd_forward_word, map.get()), 0);
  EXPECT_EQ(meta->slots['f'].command, tq_cmd_forward_word);
  const keymap_slot *found = tq_lookup_sequence("\\346", map.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->command, tq_cmd_forward_word);

  // tq_bind_one_key takes no keymap and uses the current one. The checks before the restore are
  // EXPECT, which does not leave the test, so a failure cannot leave the pointer on a destroyed
  // map.
  keymap_table *saved = tq_current_keymap;
  tq_current_keymap = map.get();
  EXPECT_EQ(tq_bind_one_key(0xe2, tq_cmd_backward_word), 0);
  EXPECT_EQ(meta->slots['b'].command, tq_cmd_backward_word);
  EXPECT_EQ(tq_bind_one_key(-1, tq_cmd_backward_word), -1);
  tq_current_keymap = saved;

  std::unique_ptr<keymap_table> no_escape = keymap_new_empty();
  EXPECT_EQ(tq_bind_one_key_in(0xe2, tq_cmd_backward_word, no_escape.get()), 0xe2)
      << "without an escape keymap the key stays unbound";
}

TEST(key_binding, binding_only_where_free)
{
  std::unique_ptr<keymap_table> map = keymap_new_empty();
  map->slots['x'] = keymap_slot{SLOT_COMMAND, tq_cmd_abort, nullptr, nullptr};
  map->slots['v'] = keymap_slot{SLOT_COMMAND, tq_cmd_vi_movement_mode, nullptr, nullptr};
  keymap_table *saved = tq_current_keymap;
  tq_current_keymap = map.get();
  tq_bind_if_free("x", tq_cmd_forward_char);
  tq_bind_if_free("y", tq_cmd_forward_char);
  tq_bind_if_free("Q", tq_cmd_forward_char);
  // The walk ends at v, whose vi-movement-mode counts as free. Binding then makes v a prefix and
  // moves its command to ANY_OTHER_KEY.
  tq_bind_if_free("vA", tq_cmd_forward_char);
  tq_bind_if_free(nullptr, tq_cmd_forward_char);
  tq_current_keymap = saved;
  EXPECT_EQ(map->slots['x'].command, tq_cmd_abort) << "a bound key stays";
  EXPECT_EQ(map->slots['y'].command, tq_cmd_forward_char) << "an unbound key";
  EXPECT_EQ(map->slots['Q'].command, tq_cmd_forward_char) << "over do-lowercase-version";
  ASSERT_EQ(map->slots['v'].kind, SLOT_KEYMAP) << "over vi-movement-mode";
  EXPECT_EQ(map->slots['v'].keymap->slots[ANY_OTHER_KEY].command, tq_cmd_vi_movement_mode);
}

TEST(key_binding, clearing_a_command)
{
  std::unique_ptr<keymap_table> map = keymap_new_standard();
  // The result tells whether something was cleared, not how many keys: two slots lose the command
  // here and it is still 1.
  EXPECT_EQ(tq_clear_command_in("backward-delete-char", map.get()), 1);
  EXPECT_EQ(map->slots[RUBOUT].command, nullptr);
  EXPECT_EQ(map->slots['\b'].command, nullptr);
  EXPECT_EQ(tq_clear_command_in("backward-delete-char", map.get()), 0);
  EXPECT_EQ(tq_clear_command_in("no-such-command", map.get()), 0);
}

}  // namespace
