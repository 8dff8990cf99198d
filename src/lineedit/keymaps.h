// Keymaps: a slot per byte value naming a command, a further keymap (for
// key sequences) or a macro text, plus the any-other-key slot; the five
// built-in keymaps, their names, the table of command names and the
// binding of keys and key sequences.  Private to src/lineedit/.
#pragma once

#include "lineedit/editor.h"

#include <memory>
#include <string>
#include <vector>

enum : unsigned char { SLOT_COMMAND = 0, SLOT_KEYMAP = 1, SLOT_MACRO = 2 };
// The slot that holds a binding shadowed by a longer sequence.
constexpr int ANY_OTHER_KEY = 256;

struct keymap_table;

// An empty slot is a command slot without a command.  Macro texts are
// shared by the copies of a keymap.
struct keymap_slot {
  unsigned char kind = SLOT_COMMAND;
  bindable_command_fn command = nullptr;
  keymap_table *keymap = nullptr;
  std::shared_ptr<const std::string> macro;
};

struct keymap_table {
  keymap_slot slots[257];
};

// The built-in keymaps.
extern keymap_table kelvo_standard_keymap;
extern keymap_table kelvo_meta_keymap;
extern keymap_table kelvo_ctlx_keymap;
extern keymap_table vi_move_keymap;
extern keymap_table vi_insert_keymap;

// Every slot empty except 'A'..'Z', which do the lower-case version.
std::unique_ptr<keymap_table> keymap_new_empty();
// keymap_new_empty with printable keys, TAB and 128..255 self-inserting and
// DEL and backspace deleting backwards.
std::unique_ptr<keymap_table> keymap_new_standard();
// A copy of MAP's slots; sub-keymaps and macro texts are shared.
std::unique_ptr<keymap_table> keymap_copy(const keymap_table *map);
// Empties every slot of MAP and, the same way, of its sub-keymaps.
void keymap_discard(keymap_table *map);
// A keymap the binding of a sequence creates; it lives as long as the
// program.
keymap_table *keymap_new_sub_keymap();

keymap_table *tq_keymap_now();
keymap_table *tq_use_keymap(keymap_table *map);
keymap_table *keymap_by_name(const char *name);
const char *keymap_name_of(const keymap_table *map);
void tq_keymap_from_editing_mode();
const char *tq_editing_mode_keymap_name();

// ---- Command names -------------------------------------------------------

#define TQ_COMMAND(name, function) int function(int count, int key);
#include "lineedit/commands.def"
#undef TQ_COMMAND
// The vi mode's undo, which has no name of its own.
int tq_cmd_vi_undo(int count, int key);

struct command_name_entry {
  const char *name;
  bindable_command_fn command;
};

// The built-in rows, in table order.
extern const command_name_entry tq_command_name_table[];
extern const int tq_command_name_count;

void command_table_init();
// Appends a row (NAME is kept, not copied); the new number of rows.
int command_table_add(const char *name, bindable_command_fn command);
bindable_command_fn tq_named_command(const char *name);
// Every name, sorted by the locale's collation.
std::vector<const char *> command_table_sorted_names();
void tq_list_command_names();

// ---- Binding -------------------------------------------------------------

// The keymap the last binding changed.
extern keymap_table *tq_changed_keymap;

int tq_bind_one_key(int key, bindable_command_fn command);
int tq_bind_one_key_in(int key, bindable_command_fn command, keymap_table *map);
int tq_clear_key(int key);
int tq_clear_key_in(int key, keymap_table *map);
int tq_clear_command_in(const char *name, keymap_table *map);

// A key sequence's target: KIND is SLOT_COMMAND, SLOT_KEYMAP or SLOT_MACRO.
struct binding_target {
  bindable_command_fn command = nullptr;
  keymap_table *keymap = nullptr;
  std::shared_ptr<const std::string> macro;
};
// Each key of a sequence but the last takes a sub-keymap: a sequence longer
// than this is refused, so that a runaway line cannot take all memory.
constexpr std::size_t longest_key_sequence = 64;
// -1 for an empty sequence or one longer than longest_key_sequence.
int tq_bind_sequence(int kind, const char *sequence, binding_target target, keymap_table *map);
int tq_bind_sequence_to_command(const char *sequence, bindable_command_fn command,
                                keymap_table *map);
int tq_bind_sequence_to_macro(const char *sequence, const char *macro, keymap_table *map);
// The bytes of a key sequence written with backslash escapes.
std::string tq_parse_key_text(const char *text);
// The slot a sequence leads to from MAP (the current keymap when null),
// or null for an empty sequence.
const keymap_slot *tq_lookup_sequence(const char *sequence, keymap_table *map);
int tq_bind_if_free(const char *sequence, bindable_command_fn command);

// ---- Keys as text --------------------------------------------------------

// One key in the init file's escaped form, as the dumps show it.
std::string tq_key_name(int key);
// One key with a meta key as "\M-" and a control key as "\C-".
std::string tq_key_text(int key);
// A macro text in the escaped form it was bound with.
std::string tq_macro_text(const std::string &text);
// The key sequences that reach COMMAND in MAP and its sub-keymaps.
std::vector<std::string> tq_sequences_for_command_in(bindable_command_fn command,
                                                     const keymap_table *map);
std::vector<std::string> tq_sequences_for_command(bindable_command_fn command);

// ---- The init file -------------------------------------------------------

// Reads the init file (no name: the one read last, else INPUTRC, else
// "~/.inputrc"); 0 or an errno value.
int tq_load_init_file(const char *name);
// Applies one line of the init file: a binding, a variable or a
// directive.
int tq_apply_init_line(const char *line);
// Set while the lines are skipped of an $if that does not hold; every
// edited line starts with it clear.
extern int tq_init_file_skipping;
