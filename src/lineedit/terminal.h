// The terminal as the editor drives it: its modes while a line is read,
// its size, the strings of its description, and the output primitives.
// Private to src/lineedit/.
#pragma once

#include "lineedit/editor.h"

#include <string>

// The capabilities loaded from the terminal's description; null when the
// terminal lacks one.
struct terminal_strings {
  const char *end_key = nullptr;              // @7
  const char *delete_chars = nullptr;         // DC
  const char *insert_chars = nullptr;         // IC
  const char *clear_to_eol = nullptr;         // ce
  const char *clear_screen = nullptr;         // cl
  const char *carriage_return = nullptr;      // cr
  const char *delete_char = nullptr;          // dc
  const char *end_insert = nullptr;           // ei
  const char *insert_char = nullptr;          // ic
  const char *begin_insert = nullptr;         // im
  const char *home_down_key = nullptr;        // kH
  const char *insert_key = nullptr;           // kI
  const char *down_key = nullptr;             // kd
  const char *keypad_off = nullptr;           // ke
  const char *home_key = nullptr;             // kh
  const char *left_key = nullptr;             // kl
  const char *right_key = nullptr;            // kr
  const char *keypad_on = nullptr;            // ks
  const char *up_key = nullptr;               // ku
  const char *cursor_left = nullptr;          // le
  const char *meta_on = nullptr;              // mm
  const char *meta_off = nullptr;             // mo
  const char *pad_char = nullptr;             // pc
  const char *cursor_up = nullptr;            // up
  const char *visible_bell = nullptr;         // vb
  const char *cursor_very_visible = nullptr;  // vs
  const char *cursor_normal = nullptr;        // ve
};
extern terminal_strings tq_term;

// The screen: columns used for text, rows, and their product.
extern int tq_screen_width;
extern int tq_screen_height;
extern int tq_screen_chars;
// Automatic margins that lose no character ("am" and "xn").
extern int tq_terminal_wraps;
extern int tq_terminal_can_insert;
extern int tq_terminal_has_meta;

void tq_prepare_terminal(int meta_flag);
void tq_restore_terminal();
// The same switches for a signal handler: only the settings change, with
// tcsetattr alone, and the terminal still counts as prepared.
int tq_signal_restore_terminal();
int tq_signal_prepare_terminal();
int tq_terminal_default_bindings(keymap_table *map);
int tq_disable_terminal_signals();
int tq_restore_terminal_signals();

int tq_init_terminal(const char *name);
int tq_reload_terminal(const char *name);
void tq_read_screen_size(int descriptor, int ignore_environment);
void tq_force_screen_size(int rows, int columns);
void tq_query_screen_size(int *rows, int *columns);
void tq_screen_resized();
const char *tq_get_capability(const char *name);

// Output, all to the output stream.
int tq_output_char(int ch);
void tq_output_bytes(const char *text, int length);
void tq_output_text(const std::string &text);
// Sends a capability string through the padding machinery.
void tq_send_capability(const char *capability, int affected_lines = 1);
// The string of a capability with one parameter, as tgoto expands it.
void tq_send_parameter_capability(const char *capability, int parameter);
int tq_cursor_left(int count);
int tq_newline_out();
int tq_bell();
void tq_meta_key_on();
void tq_keypad_mode(int on);
int tq_output_resume();
int tq_output_pause();
void tq_flush_output();
