// The line editor's own state and the operations its files share: the
// line, the cursor and the mark, the state bits, the hooks, the key input
// layer, dispatch, the text primitives, undo, keyboard macros, the numeric
// argument and the small utilities.  Private to src/lineedit/.
#pragma once

#include "lineedit/lineedit.h"

#include <csignal>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

struct keymap_table;
struct undo_entry;

// ---- State ---------------------------------------------------------------

enum : std::uint32_t {
  STATE_SETUP_RUNNING = 0x1,
  STATE_SETUP_DONE = 0x2,
  STATE_TERMINAL_PREPARED = 0x4,
  STATE_READING_COMMAND = 0x8,
  STATE_AFTER_ESC = 0x10,
  STATE_RUNNING_COMMAND = 0x20,
  STATE_READING_MORE = 0x40,
  STATE_INCREMENTAL_SEARCH = 0x80,
  STATE_PROMPTED_SEARCH = 0x100,
  STATE_HISTORY_SEARCH = 0x200,
  STATE_READING_COUNT = 0x400,
  STATE_PLAYING_MACRO = 0x800,
  STATE_MACRO_RECORDING = 0x1000,
  STATE_IN_COMPLETION = 0x4000,
  STATE_IN_SIGNAL_HANDLER = 0x8000,
  STATE_APPLYING_UNDO = 0x10000,
  STATE_KEY_PUSHED = 0x20000,
  STATE_LINE_FINISHED = 0x80000,
};

enum : int { VI_MODE = 0, KELVO_MODE = 1 };
enum : int { OVERWRITE_MODE = 0, INSERT_MODE = 1 };

constexpr int ESC = 27;
constexpr int RUBOUT = 127;
constexpr int tq_control(int ch)
{
  return ch & 0x1f;
}

extern int tq_edit_buffer_size;
extern int tq_region_mark;
extern int tq_line_finished;
extern std::uint32_t tq_state;
extern keymap_table *tq_current_keymap;
extern int tq_edit_mode;
extern int tq_typing_mode;
extern int tq_count_value;
extern int tq_count_sign;
extern int tq_count_given;
extern bindable_command_fn tq_previous_command;
extern int tq_keys_in_command;
extern int tq_pushed_key;
extern int tq_eof_key;
// The installed prompt; null for none.
extern const char *tq_prompt_text;
extern undo_entry *tq_undo_head;
extern int tq_kill_in_progress;
extern int tq_wipe_empty_line;
extern int tq_max_line_chars;
extern int tq_draws_line;
extern int tq_prompt_shown;
extern keymap_table *tq_command_keymap;
extern int tq_in_command;
extern int tq_handle_signals;
extern int tq_handle_resize;

inline bool tq_in_state(std::uint32_t bits)
{
  return (tq_state & bits) != 0;
}
inline void tq_set_state(std::uint32_t bits)
{
  tq_state |= bits;
}
inline void tq_clear_state(std::uint32_t bits)
{
  tq_state &= ~bits;
}

// Hooks the application may replace.
extern void (*tq_line_start_hook)();
extern void (*tq_redisplay_hook)();
extern int (*tq_getc_hook)(FILE *stream);
extern int (*tq_idle_hook)();
extern void (*tq_prep_term_hook)(int meta_flag);
extern void (*tq_deprep_term_hook)();

// ---- The read loop -------------------------------------------------------

// Per-line initialisation, with the one-time set-up on the first call; 0.
int tq_init_editor();
// Keeps a copy of PROMPT (null for none) and prepares its display form; 0.
int tq_install_prompt(const char *prompt);
// Empties the line: cursor, end and mark 0.
void tq_clear_line();
// The start of each line: hooks, the prompt, the first redraw.
void tq_line_setup();
// One key read and dispatched; 1 when it ended the line by end of file.
int tq_read_step();
// After the line is finished: the line handed out (none at end of file).
std::optional<std::string> tq_tear_down(int at_eof);
// Frees the line's undo list (detaching it from a recalled history entry),
// the keyboard macro and its input, the message and the numeric argument:
// what an abandoned line leaves behind.
void tq_drop_line_state();

// The editor's state as one record, for an application that reads a line
// inside another.
struct editor_state_record {
  int point = 0;
  int end = 0;
  int mark = 0;
  std::string line;
  int line_size = 0;
  undo_entry *undo_list = nullptr;
  std::optional<std::string> prompt;
  std::uint32_t state_flags = 0;
  int done = 0;
  keymap_table *keymap = nullptr;
  bindable_command_fn last_command = nullptr;
  int insert_mode = 0;
  int editing_mode = 0;
  int key_sequence_length = 0;
  FILE *input = nullptr;
  FILE *output = nullptr;
  int pending_input = 0;
  std::string macro_text;
  int catch_signals = 0;
  int catch_window_size = 0;
};
int tq_snapshot_state(editor_state_record *record);
int tq_apply_state(const editor_state_record *record);

// ---- Key input -----------------------------------------------------------

// The next key, 0..255, or -1 at end of input: a pushed key, then macro
// input, then typeahead, then the terminal.
int tq_next_key();
int tq_mark_pending_input(int key);
int tq_drop_pending_input();
// Appends KEY to the typeahead buffer; 1, or 0 when it is full.
int tq_stuff_key(int key);
// Puts KEY in front of the typeahead buffer; 1, or 0 when it is full.
int tq_unget_key(int key);
// The number of keys waiting in the typeahead buffer.
int tq_typeahead_count();
// Empties the typeahead buffer.
void tq_drop_typeahead();
int tq_input_ready();
int tq_input_ready_within(long usec);
long tq_set_keyboard_timeout(long usec);
int tq_gather_typeahead();
// The default byte reader of the terminal: 0..255, or -1 at end of input
// or on an error.
int tq_read_byte(FILE *stream);
int tq_read_multibyte_char(char *buffer, int size);
int tq_read_multibyte_rest(int first, char *buffer, int size);
// KEY and, in a multibyte locale, the keys that complete the character
// it begins: the character's bytes, cut short where the input ends or the
// bytes stop forming a character.
std::string tq_read_whole_character(int key);
// Inserts KEY and every following buffered key bound to self-insert.
void tq_insert_typeahead(int key);
// Whether the key tq_next_key last returned came from a keyboard macro.
bool tq_last_key_from_macro();

// ---- Dispatch ------------------------------------------------------------

int tq_dispatch_key(int key, keymap_table *map);
// 0 done, -1 no binding (the key pushed back inside a sequence), -2 the
// caller runs its shadowed binding.
int tq_route_key(int key, keymap_table *map, int in_subsequence);

// ---- The abort path ------------------------------------------------------

// What leaves a read step when a key sequence is abandoned; the step
// catches it and goes on reading.
struct key_sequence_abandoned {};
// The read steps running: while there is one, an abandoned key sequence
// has a restart point to go back to.
extern int tq_restart_points;
struct restart_point {
  restart_point() { tq_restart_points++; }
  ~restart_point() { tq_restart_points--; }
  restart_point(const restart_point &) = delete;
  restart_point &operator=(const restart_point &) = delete;
};
// Rings the bell, drops the numeric argument, pending and macro input and
// the recording, and abandons the key sequence: it returns only when no
// read step runs.
void tq_abandon_keys();

// ---- Undo ----------------------------------------------------------------

enum : int { UNDO_DELETE = 0, UNDO_INSERT = 1, UNDO_BEGIN = 2, UNDO_END = 3 };

struct undo_entry {
  undo_entry *next;  // the older entry
  int start;
  int end;
  std::string text;  // delete entries only
  int kind;
};

void tq_push_undo(int kind, int start, int end, std::string text);
void tq_drop_undo_list();
// Frees the undo list that starts at HEAD.
void tq_free_undo_list(undo_entry *head);
int tq_open_undo_group();
int tq_close_undo_group();
void tq_record_change(int start, int end);
int tq_adjust_last_undo(int kind, int start, int end);
int tq_undo_step();
// Undoes every step of the list, ringing no bell.
void tq_undo_all();
// Set while an undo is applied: the primitives record nothing.
extern int tq_doing_undo;

// ---- Keyboard macros -----------------------------------------------------

int tq_feed_macro(std::string text);
int tq_macro_key();
void tq_end_macro_input();
void tq_record_macro_key(int key);
// A command's keys begin: end-kbd-macro takes the keys recorded from here.
void tq_note_command_start();
void tq_forget_macro();
// The text of the running macro input (empty when none).
const std::string &tq_macro_input_text();

// ---- Text primitives -----------------------------------------------------

int tq_put_text(const char *text);
int tq_put_text(const char *text, int length);
int tq_remove_text(int from, int to);
void tq_clamp_cursor(int with_mark);
void tq_swap_in_text(const char *text, int start, int end);
void tq_set_line_text(const char *text, int clear_undo);
int tq_put_key(int count, int key);
int tq_set_mark_at(int position);
void tq_reset_count();
void tq_drop_count();
void tq_set_typing_mode(int mode);
int tq_overwrite_key(int count, int key);
int tq_rubout_chars(int count, int key);
int tq_search_char_in_line(int count, int direction, const char *bytes, int length);

// ---- The kill ring -------------------------------------------------------

// Deletes FROM..TO and keeps the text in the kill ring, after the text of
// a kill just before when FROM < TO, else before it; counts as a kill
// even when FROM == TO.
int tq_kill_range(int from, int to);
// The same for the text between point and mark, deleted only when
// DELETE_TEXT is set.
int tq_region_kill(int delete_text);
// The text the next yank inserts, or null while the ring is empty.
const std::string *tq_current_kill();

// ---- Numeric argument ----------------------------------------------------

// Reads digits, '-' and universal-argument keys after the first; 0, or the
// result of the command it then dispatches.
int tq_read_count_argument();

// ---- History walking -----------------------------------------------------

// The cursor offset kept while walking with history-preserve-point on; -1
// for the end of the line.
extern int tq_history_cursor;
void tq_hold_typed_line();
void tq_restore_typed_line();
void tq_forget_typed_line();
// The text of the line typed while it is held aside, or null.
const std::string *tq_held_typed_line();
void tq_store_edited_history_line();
void tq_free_history_entry(std::unique_ptr<history_line> entry);
void tq_history_to_end();
void tq_load_history_entry(const history_line *entry);

// ---- History searches ----------------------------------------------------

// The unanchored search of the history from entry POSITION ('^' at the
// start of TEXT makes it anchored), the cursor put back after it; the
// index of the entry found, or -1.
int tq_search_history_from(const char *text, int direction, int position);
// A prompted search read with PROMPT_CHAR after the prompt, then run in
// DIRECTION; 0, or -1 when cancelled or nothing was found.
int tq_prompted_history_search(int direction, int prompt_char);
// The last prompted search again in DIRECTION; -1 when there was none.
int tq_prompted_search_again(int direction);

// ---- Utilities -----------------------------------------------------------

std::string tq_text_between(int from, int to);
void tq_grow_edit_buffer(int length);
int tq_is_word_char(int ch);
const char *tq_find_substring(const char *text, const char *part);
int tq_compare_for_sort(const char *a, const char *b);
std::string tq_dup_string(const char *text);
int tq_is_digit(int ch);
int tq_digit_value(int ch);
int tq_is_lower(int ch);
int tq_is_upper(int ch);
int tq_is_letter(int ch);
int tq_to_lower(int ch);
int tq_to_upper(int ch);
long tq_set_blink_time(long usec);
int tq_choose_eight_bit();
std::string tq_quote_for_shell(const char *text);
void tq_export_screen_size(int lines, int columns);
const char *tq_getenv(const char *name);
const char *tq_user_home();
int tq_clear_nonblocking(int descriptor);
// The command bound to ')', ']' and '}' while blink-matching-paren is on.
int tq_cmd_insert_close_bracket(int count, int key);

// ---- Multibyte text ------------------------------------------------------

// True when the line is taken as characters of a multibyte locale.
bool tq_multibyte();
int tq_next_char_boundary(const char *text, int start, int count, int nonzero_width);
int tq_prev_char_boundary(const char *text, int start, int nonzero_width);
int tq_char_length(const char *text, std::mbstate_t *state);
int tq_same_char(const char *text1, int pos1, std::mbstate_t *state1, const char *text2,
                 int pos2, std::mbstate_t *state2);
int tq_bytes_to_boundary(const char *text, int point, std::mbstate_t *state);
int tq_char_matches(const char *text, int pos, int end, const char *bytes, int length);
// The next or previous character position of the line from POSITION: by
// bytes, or by characters in a multibyte locale.
int tq_char_forward(int position, int count = 1);
int tq_char_backward(int position, int count = 1);

// ---- The vi mode's steps -------------------------------------------------

// What the read loop asks of vi mode; each does nothing until vi mode
// exists, except that entering insertion selects the vi-insert keymap.
void tq_vi_start_line();
void tq_vi_enter_insertion();
void tq_vi_check_cursor();
void tq_vi_note_for_redo(int key, int count);
void tq_vi_finish_line();

// ---- Signals -------------------------------------------------------------

// The editor's handlers from the start of a line to its end; the
// application's dispositions are saved and put back.
int tq_install_signal_handlers();
int tq_release_signals();
