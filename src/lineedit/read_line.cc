// Reading one line: the one-time set-up, the set-up of each line, the read
// step that takes one key through the keymaps, and the tear-down that
// hands the line out.  tq_read_line runs them in a loop with the terminal
// prepared; the callback interface runs one step per key.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <csignal>
#include <cstring>

namespace {

int setup_calls = 0;

void bind_arrow_keys()
{
  struct arrow_key {
    const char *sequence;
    bindable_command_fn command;
  };
  const arrow_key arrows[] = {
      {"\\033[A", tq_cmd_previous_history}, {"\\033OA", tq_cmd_previous_history},
      {"\\033[B", tq_cmd_next_history},     {"\\033OB", tq_cmd_next_history},
      {"\\033[C", tq_cmd_forward_char},     {"\\033OC", tq_cmd_forward_char},
      {"\\033[D", tq_cmd_backward_char},    {"\\033OD", tq_cmd_backward_char},
      {"\\033[H", tq_cmd_beginning_of_line}, {"\\033OH", tq_cmd_beginning_of_line},
      {"\\033[F", tq_cmd_end_of_line},      {"\\033OF", tq_cmd_end_of_line},
  };
  keymap_table *saved = tq_current_keymap;
  for (keymap_table *map : {&kelvo_standard_keymap, &vi_move_keymap, &vi_insert_keymap}) {
    tq_current_keymap = map;
    for (const arrow_key &arrow : arrows)
      tq_bind_if_free(arrow.sequence, arrow.command);
  }
  tq_current_keymap = saved;
}

void release_undo_list(void *data)
{
  tq_free_undo_list(static_cast<undo_entry *>(data));
}

void one_time_setup()
{
  tq_set_state(STATE_SETUP_RUNNING);
  if (!tq_input_stream)
    tq_input_stream = stdin;
  if (!tq_output_stream)
    tq_output_stream = stdout;
  history_release_data_hook = release_undo_list;
  if (!tq_edit_buffer)
    tq_grow_edit_buffer(0);
  if (!tq_terminal_type)
    tq_terminal_type = std::getenv("TERM");
  tq_init_terminal(tq_terminal_type);
  tq_terminal_default_bindings(tq_current_keymap);
  command_table_init();
  tq_choose_eight_bit();
  tq_load_init_file(nullptr);
  if (tq_horizontal_scroll_mode && tq_terminal_wraps) {
    tq_screen_width--;
    tq_screen_chars -= tq_screen_height;
  }
  tq_keymap_from_editing_mode();
  bind_arrow_keys();
  if (tq_enable_meta)
    tq_meta_key_on();
  if (!tq_word_break_chars)
    tq_word_break_chars = tq_default_word_break_chars;
  setup_calls++;
  tq_clear_state(STATE_SETUP_RUNNING);
  tq_set_state(STATE_SETUP_DONE);
}

// Puts the terminal and the signal handlers back however the line ends;
// a line left by an exception also drops what it had begun.
struct line_guard {
  bool finished = false;
  ~line_guard()
  {
    if (!finished)
      tq_drop_line_state();
    tq_deprep_term_hook();
    tq_release_signals();
  }
};

}  // namespace

int tq_install_prompt(const char *prompt)
{
  static std::string prompt_copy;
  if (prompt) {
    prompt_copy = prompt;
    tq_prompt_text = prompt_copy.c_str();
  } else {
    prompt_copy.clear();
    tq_prompt_text = nullptr;
  }
  tq_prompt_columns = tq_prepare_prompt(tq_prompt_text);
  return 0;
}

int tq_init_editor()
{
  if (!tq_in_state(STATE_SETUP_DONE))
    one_time_setup();
  tq_clear_line();
  tq_clear_state(STATE_LINE_FINISHED);
  tq_line_finished = 0;
  // A line held aside by an earlier walk through the history belongs to
  // that line, not to this one.
  tq_history_to_end();
  tq_reset_display_state();
  tq_init_file_skipping = 0;
  tq_previous_command = nullptr;
  if (tq_edit_mode == VI_MODE)
    tq_vi_start_line();
  tq_set_typing_mode(INSERT_MODE);
  return 0;
}

void tq_line_setup()
{
  if (tq_line_start_hook)
    tq_line_start_hook();
  if (!tq_draws_line && tq_redisplay_hook == tq_refresh_display) {
    if (tq_prompt_text && *tq_prompt_text && !tq_prompt_shown) {
      tq_output_text(tq_prompt_without_markers(tq_prompt_text));
      tq_flush_output();
    }
  } else {
    if (tq_prompt_text && tq_prompt_shown)
      tq_forget_screen_keep_prompt();
    else
      tq_forget_screen();
    tq_redisplay_hook();
  }
  if (tq_edit_mode == VI_MODE)
    tq_vi_enter_insertion();
  if (tq_after_prompt_hook)
    tq_after_prompt_hook();
}

namespace {

int read_step_body()
{
  int kill_before = tq_kill_in_progress;
  if (!tq_in_state(STATE_KEY_PUSHED)) {
    tq_reset_count();
    tq_keys_in_command = 0;
    tq_note_command_start();
  }
  tq_set_state(STATE_READING_COMMAND);
  int key = tq_next_key();
  tq_clear_state(STATE_READING_COMMAND);
  if (key < 0 && tq_line_end > 0)
    key = '\n';
  if ((key == tq_eof_key || key < 0) && tq_line_end == 0) {
    tq_set_state(STATE_LINE_FINISHED);
    tq_line_finished = 1;
    return 1;
  }
  tq_dispatch_key(key & 0xff, tq_current_keymap);
  if (!tq_in_state(STATE_KEY_PUSHED) && tq_kill_in_progress == kill_before)
    tq_kill_in_progress = 0;
  if (tq_edit_mode == VI_MODE && tq_current_keymap == &vi_move_keymap)
    tq_vi_check_cursor();
  if (tq_max_line_chars && tq_line_end >= tq_max_line_chars) {
    tq_redisplay_hook();
    tq_cmd_accept_line(1, '\n');
  }
  // While a macro is being played the screen is brought up to date once
  // its last key has been taken.
  if (!tq_line_finished && !tq_in_state(STATE_PLAYING_MACRO))
    tq_redisplay_hook();
  if (tq_wipe_empty_line && tq_line_finished && tq_previous_command == tq_cmd_accept_line &&
      tq_cursor == 0 && tq_line_end == 0)
    tq_wipe_screen_line();
  return 0;
}

}  // namespace

int tq_read_step()
{
  // The restart point: an abandoned key sequence comes back here with the
  // signal mask it had, and the step ends with the line redrawn.
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  try {
    restart_point point;
    return read_step_body();
  } catch (const key_sequence_abandoned &) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    tq_redisplay_hook();
    return 0;
  }
}

std::optional<std::string> tq_tear_down(int at_eof)
{
  history_line *entry = history_entry_at_position();
  if (entry && (tq_undo_head || entry->data)) {
    // The entry keeps the text it had before this line edited it.
    std::string edited = tq_text_between(0, tq_line_end);
    tq_undo_all();
    std::string reverted = tq_text_between(0, tq_line_end);
    tq_free_history_entry(history_replace_line(history_position(), reverted.c_str(), nullptr));
    tq_set_line_text(edited.c_str(), 0);
  }
  tq_drop_undo_list();
  tq_set_typing_mode(INSERT_MODE);
  if (at_eof)
    return std::nullopt;
  return tq_text_between(0, tq_line_end);
}

void tq_drop_line_state()
{
  if (history_line *entry = history_entry_at_position())
    entry->data = nullptr;
  tq_drop_undo_list();
  tq_forget_macro();
  tq_unstash_every_prompt();
  tq_shown_prompt = tq_prompt_text ? tq_prompt_text : "";
  tq_reset_count();
  tq_drop_pending_input();
  tq_clear_state(STATE_READING_COMMAND | STATE_AFTER_ESC | STATE_RUNNING_COMMAND |
                 STATE_READING_MORE | STATE_READING_COUNT);
  tq_in_command = 0;
}

std::optional<std::string> tq_read_line(const char *prompt)
{
  if (tq_in_state(STATE_KEY_PUSHED) && tq_pushed_key == -1) {
    tq_drop_pending_input();
    return std::nullopt;
  }
  tq_install_prompt(prompt);
  tq_init_editor();
  tq_prep_term_hook(tq_eight_bit_input);
  tq_install_signal_handlers();
  line_guard guard;
  tq_line_setup();
  int at_eof = 0;
  while (!tq_line_finished)
    at_eof = tq_read_step();
  std::optional<std::string> line = tq_tear_down(at_eof);
  guard.finished = true;
  return line;
}
