// The editor's global state: the line buffer with its cursor, end and
// mark, the state bits and the hooks; and the record that saves and puts
// back all of it.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

#include <cstring>

namespace {

// The line buffer's storage; tq_edit_buffer points into it.
std::unique_ptr<char[]> buffer_storage;

}  // namespace

// Gives the line editor one set of plain globals to work on, and a way to copy many of them into a
// record and back. The text lives in one heap array that grows in steps of 256 bytes. Growing
// replaces the array, so a pointer taken from tq_edit_buffer earlier is no longer valid
// afterwards. tq_snapshot_state reads the line through tq_text_between, and tq_apply_state makes
// room before it writes the saved text back.
char *tq_edit_buffer = nullptr;
int tq_edit_buffer_size = 0;
int tq_cursor = 0;
int tq_line_end = 0;
int tq_region_mark = 0;
int tq_line_finished = 0;
std::uint32_t tq_state = 0;
int tq_edit_mode = KELVO_MODE;
int tq_typing_mode = INSERT_MODE;
int tq_count_value = 1;
int tq_count_sign = 1;
int tq_count_given = 0;
bindable_command_fn tq_previous_command = nullptr;
int tq_keys_in_command = 0;
int tq_pushed_key = 0;
int tq_eof_key = 4;
const char *tq_prompt_text = nullptr;
FILE *tq_input_stream = nullptr;
FILE *tq_output_stream = nullptr;
int tq_kill_in_progress = 0;
int tq_wipe_empty_line = 0;
int tq_max_line_chars = 0;
int tq_draws_line = 0;
int tq_prompt_shown = 0;
const char *tq_terminal_type = nullptr;
const char *tq_app_name = "other";
keymap_table *tq_command_keymap = nullptr;
int tq_in_command = 0;
int tq_handle_signals = 1;
int tq_handle_resize = 1;

void (*tq_line_start_hook)() = nullptr;
int (*tq_after_prompt_hook)() = nullptr;
// Redisplay, byte reading and terminal setup start out bound to functions of the editor; the hooks
// set to null here have no default.
void (*tq_redisplay_hook)() = tq_refresh_display;
int (*tq_getc_hook)(FILE *stream) = tq_read_byte;
int (*tq_idle_hook)() = nullptr;
void (*tq_prep_term_hook)(int meta_flag) = tq_prepare_terminal;
void (*tq_deprep_term_hook)() = tq_restore_terminal;
void (*tq_interrupted_read_hook)() = nullptr;

void tq_grow_edit_buffer(int length)
{
  // A length equal to the size also grows, which keeps a byte free for the terminator: with 256
  // bytes, length 255 fits and 256 leads to 512.
  if (length < tq_edit_buffer_size)
    return;
  int size = tq_edit_buffer_size ? tq_edit_buffer_size : 256;
  while (length >= size)
    size += 256;
  auto grown = std::make_unique<char[]>(static_cast<std::size_t>(size));
  // Has to run before the move below, which frees the old array.
  if (tq_edit_buffer)
    std::memcpy(grown.get(), tq_edit_buffer, static_cast<std::size_t>(tq_edit_buffer_size));
  buffer_storage = std::move(grown);
  tq_edit_buffer = buffer_storage.get();
  tq_edit_buffer_size = size;
}

void tq_clear_line()
{
  // With no buffer yet the size is 0, so asking for length 0 still allocates 256 bytes and the
  // terminator has a place to go.
  if (!tq_edit_buffer)
    tq_grow_edit_buffer(0);
  tq_cursor = tq_line_end = tq_region_mark = 0;
  tq_edit_buffer[0] = '\0';
}

std::string tq_text_between(int from, int to)
{
  if (from > to)
    std::swap(from, to);
  // In a line of 5 characters, the range 8 to 2 is first swapped to 2 to 8, then cut to 2 to 5, so
  // three characters come back.
  from = std::max(from, 0);
  to = std::min(to, tq_line_end);
  if (!tq_edit_buffer || from >= to)
    return std::string();
  return std::string(tq_edit_buffer + from, static_cast<std::size_t>(to - from));
}

int tq_snapshot_state(editor_state_record *record)
{
  if (!record)
    return -1;
  record->point = tq_cursor;
  record->end = tq_line_end;
  record->mark = tq_region_mark;
  record->line = tq_text_between(0, tq_line_end);
  record->line_size = tq_edit_buffer_size;
  record->undo_list = tq_undo_head;
  // Keeps a null prompt distinct from an empty one, and copies the text so that the record does
  // not depend on the prompt's storage.
  record->prompt = tq_prompt_text ? std::optional<std::string>(tq_prompt_text) : std::nullopt;
  record->state_flags = tq_state;
  record->done = tq_line_finished;
  record->keymap = tq_current_keymap;
  record->last_command = tq_previous_command;
  record->insert_mode = tq_typing_mode;
  record->editing_mode = tq_edit_mode;
  record->key_sequence_length = tq_keys_in_command;
  record->input = tq_input_stream;
  record->output = tq_output_stream;
  record->pending_input = tq_pushed_key;
  record->macro_text = tq_macro_input_text();
  record->catch_signals = tq_handle_signals;
  record->catch_window_size = tq_handle_resize;
  return 0;
}

int tq_apply_state(const editor_state_record *record)
{
  if (!record)
    return -1;
  // The buffer ends up larger than the saved text, so the terminator written below fits. A buffer
  // that is already bigger is not shrunk.
  tq_grow_edit_buffer(std::max(record->line_size, static_cast<int>(record->line.size())));
  std::memcpy(tq_edit_buffer, record->line.data(), record->line.size());
  tq_line_end = static_cast<int>(record->line.size());
  tq_edit_buffer[tq_line_end] = '\0';
  // A saved offset past the text is pulled back: point 9 with a line of 5 characters becomes 5.
  tq_cursor = std::min(record->point, tq_line_end);
  tq_region_mark = std::min(record->mark, tq_line_end);
  tq_undo_head = record->undo_list;
  tq_install_prompt(record->prompt ? record->prompt->c_str() : nullptr);
  tq_state = record->state_flags;
  tq_line_finished = record->done;
  // A record without a keymap leaves the current one in place.
  tq_current_keymap = record->keymap ? record->keymap : tq_current_keymap;
  tq_previous_command = record->last_command;
  tq_typing_mode = record->insert_mode;
  tq_edit_mode = record->editing_mode;
  tq_keys_in_command = record->key_sequence_length;
  tq_input_stream = record->input;
  tq_output_stream = record->output;
  tq_pushed_key = record->pending_input;
  tq_handle_signals = record->catch_signals;
  tq_handle_resize = record->catch_window_size;
  return 0;
}
