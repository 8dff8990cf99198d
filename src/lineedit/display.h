// Redisplay: keeping the terminal showing the prompt and the line with the
// cursor at tq_cursor, rewriting only what changed; the prompt's prepared
// form, messages shown in its place, cursor motion and character widths.
// Private to src/lineedit/.
#pragma once

#include "lineedit/editor.h"

#include <string>
#include <vector>

// Bytes of a prompt between these two take no columns (terminal escapes).
constexpr char PROMPT_START_INVISIBLE = 1;
constexpr char PROMPT_END_INVISIBLE = 2;

// The prompt as prepared for drawing.
struct prepared_prompt {
  bool present = false;
  // The last line of the prompt without the markers, and which of its
  // bytes are invisible.
  std::string text;
  std::vector<bool> invisible;
  // The text up to and including the last newline, printed once.
  std::string prefix;
  int visible_length = 0;
  int last_invisible = -1;
  int first_line_invisible = 0;
  int wrap_offset() const { return static_cast<int>(text.size()) - visible_length; }
};
const prepared_prompt &tq_prepared_prompt();

// The text shown before the line: the prompt, or a message.
extern const char *tq_shown_prompt;
// The visible length of the installed prompt.
extern int tq_prompt_columns;

int tq_prepare_prompt(const char *prompt);
std::string tq_prompt_without_markers(const char *text);
void tq_stash_prompt();
void tq_unstash_prompt();
// Puts back the outermost prompt set aside, dropping any others.
void tq_unstash_every_prompt();
std::string tq_search_prompt(int ch);

void tq_forget_screen();
void tq_forget_screen_keep_prompt();
void tq_redraw_all();
void tq_reset_display_state();
// The screen is as the caller drew it: the next redraw may be skipped.
void tq_set_display_fixed();
int tq_show_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
int tq_hide_message();

void tq_cursor_to_column(int column, const char *text);
void tq_cursor_to_row(int line);
void tq_erase_to_line_end(int count);
// The last COUNT one-column characters of the line are gone: erases them
// from the screen at once (the cursor stands after them).
void tq_erase_at_end_of_line(int count);
void tq_carriage_return();
void tq_finish_display();
void tq_redisplay_after_resize();
void tq_wipe_screen_line();
int tq_cursor_row();
// Where the editor believes the terminal's cursor is (row below the
// first, column), and the last row of the line drawn.
int tq_cursor_column();
int tq_bottom_row();

int tq_write_visible_char(int ch);
int tq_char_columns(int ch, int column);
int tq_column_width(const char *text, int start, int end);
int tq_char_width(unsigned code);
int tq_string_width(const unsigned *codes, int count);
