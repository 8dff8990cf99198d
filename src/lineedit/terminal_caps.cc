// The terminal's description through the termcap interface: the strings
// the editor draws with, the screen size, the cursor keys it binds, and
// the output primitives, bell, keypad and meta key built on them.  A
// terminal without a description is driven with carriage return and
// backspace alone.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <array>
#include <cstdlib>
#include <sys/ioctl.h>
#include <termcap.h>
#include <unistd.h>
#include <vector>

// Loads the terminal's strings, flags and size through termcap and sends the editor's output with
// them. tq_init_terminal fills tq_term from a description or falls back to carriage return and
// backspace, and the drawing, bell, keypad and meta functions then use what it left there. tq_term
// holds pointers into capability_text, so a pointer handed out lasts only until the next load. The
// wrap flag must be set before the size is read, because the stored width depends on it. Output
// goes to tq_output_stream, or stdout when that is null, except the audible bell, which goes to
// stderr.
terminal_strings tq_term;
int tq_screen_width = 0;
int tq_screen_height = 0;
int tq_screen_chars = 0;
int tq_terminal_wraps = 0;
int tq_terminal_can_insert = 0;
int tq_terminal_has_meta = 0;

namespace {

struct capability_row {
  const char *name;
  // A pointer to member lets one loop fill tq_term and lets tq_get_capability read the same field
  // back by name.
  const char *terminal_strings::*string;
};

// Loaded in this order.
const capability_row capability_table[] = {
    {"@7", &terminal_strings::end_key},
    {"DC", &terminal_strings::delete_chars},
    {"IC", &terminal_strings::insert_chars},
    {"ce", &terminal_strings::clear_to_eol},
    {"cl", &terminal_strings::clear_screen},
    {"cr", &terminal_strings::carriage_return},
    {"dc", &terminal_strings::delete_char},
    {"ei", &terminal_strings::end_insert},
    {"ic", &terminal_strings::insert_char},
    {"im", &terminal_strings::begin_insert},
    {"kH", &terminal_strings::home_down_key},
    {"kI", &terminal_strings::insert_key},
    {"kd", &terminal_strings::down_key},
    {"ke", &terminal_strings::keypad_off},
    {"kh", &terminal_strings::home_key},
    {"kl", &terminal_strings::left_key},
    {"kr", &terminal_strings::right_key},
    {"ks", &terminal_strings::keypad_on},
    {"ku", &terminal_strings::up_key},
    {"le", &terminal_strings::cursor_left},
    {"mm", &terminal_strings::meta_on},
    {"mo", &terminal_strings::meta_off},
    {"pc", &terminal_strings::pad_char},
    {"up", &terminal_strings::cursor_up},
    {"vb", &terminal_strings::visible_bell},
    {"vs", &terminal_strings::cursor_very_visible},
    {"ve", &terminal_strings::cursor_normal},
};
// Row i of the table owns capability_text[i]. Counting from 0, "cr" is row 5, and the code that
// supplies a default carriage return writes slot 5 directly, so a row added or moved ahead of "cr"
// must change that number too.
constexpr std::size_t capability_count = sizeof capability_table / sizeof capability_table[0];

// The loaded strings live here; tq_term points into them.
std::array<std::string, capability_count> capability_text;
bool capabilities_loaded = false;
// A description was found (the screen size may come from it).
bool description_loaded = false;

char backspace_string[] = "\b";

FILE *output()
{
  return tq_output_stream ? tq_output_stream : stdout;
}

int number_from_environment(const char *name)
{
  const char *text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

void forget_capabilities()
{
  tq_term = terminal_strings{};
  for (std::string &text : capability_text)
    text.clear();
}

void load_capabilities()
{
  forget_capabilities();
  for (std::size_t i = 0; i < capability_count; i++) {
    char *found = tgetstr(const_cast<char *>(capability_table[i].name), nullptr);
    if (!found)
      continue;
    // The text is copied before its address is taken, since the assignment may move the string's
    // storage. A string the terminal lacks keeps the null pointer set by forget_capabilities.
    capability_text[i] = found;
    tq_term.*capability_table[i].string = capability_text[i].c_str();
  }
  capabilities_loaded = true;
}

void drop_capability(const char *terminal_strings::*string)
{
  tq_term.*string = nullptr;
}

// tq_bind_if_free takes no keymap, so each map is made current in turn and the caller's map is put
// back at the end.
void bind_in_keymaps(const char *sequence, bindable_command_fn command)
{
  keymap_table *saved = tq_current_keymap;
  for (keymap_table *map : {&kelvo_standard_keymap, &vi_move_keymap, &vi_insert_keymap}) {
    tq_current_keymap = map;
    tq_bind_if_free(sequence, command);
  }
  tq_current_keymap = saved;
}

// The key strings of a description are raw bytes; binding takes the
// escaped form, so backslashes in them are escaped first.
std::string escaped(const char *keys)
{
  std::string text;
  for (const char *p = keys; *p; p++) {
    if (*p == '\\')
      text.push_back('\\');
    text.push_back(*p);
  }
  return text;
}

void bind_cursor_keys()
{
  struct cursor_key {
    const char *terminal_strings::*string;
    bindable_command_fn command;
  };
  const cursor_key keys[] = {
      {&terminal_strings::up_key, tq_cmd_previous_history},
      {&terminal_strings::down_key, tq_cmd_next_history},
      {&terminal_strings::right_key, tq_cmd_forward_char},
      {&terminal_strings::left_key, tq_cmd_backward_char},
      {&terminal_strings::home_key, tq_cmd_beginning_of_line},
      {&terminal_strings::end_key, tq_cmd_end_of_line},
  };
  for (const cursor_key &key : keys)
    if (const char *sequence = tq_term.*key.string)
      bind_in_keymaps(escaped(sequence).c_str(), key.command);
}

// The terminal as far as carriage return and backspace take it.
void use_dumb_fallback()
{
  forget_capabilities();
  description_loaded = false;
  capabilities_loaded = true;
  // Cleared before the size is read, so the last column is held back: 80 columns are stored as 79.
  tq_terminal_wraps = 0;
  tq_read_screen_size(fileno(tq_input_stream ? tq_input_stream : stdin), 0);
  if (tq_screen_width <= 0 || tq_screen_height <= 0) {
    tq_screen_width = 79;
    tq_screen_height = 24;
  }
  tq_screen_chars = tq_screen_width * tq_screen_height;
  capability_text[5] = "\r";
  tq_term.carriage_return = capability_text[5].c_str();
  // BC, UP and PC are termcap's own globals: tgoto may use the first two for cursor motion, and
  // tputs pads with PC. They are replaced here so that nothing from an earlier description stays
  // in use.
  BC = backspace_string;
  UP = nullptr;
  PC = 0;
  tq_terminal_can_insert = 0;
  tq_terminal_has_meta = 0;
}

}  // namespace

int tq_init_terminal(const char *name)
{
  if (!name)
    name = std::getenv("TERM");
  if (!name)
    name = "dumb";
  tq_term.clear_to_eol = tq_term.carriage_return = tq_term.clear_screen = nullptr;
  tq_screen_width = tq_screen_height = 0;

  std::vector<char> entry(4080);
  // With a redisplay hook other than the editor's own, no description is looked up at all. tgetent
  // gives 0 for an unknown terminal and -1 for a missing database, and both lead to the fallback.
  // The result is 0 either way, so callers cannot tell which path was taken.
  if (tq_redisplay_hook != tq_refresh_display || tgetent(entry.data(), name) <= 0) {
    use_dumb_fallback();
    return 0;
  }
  // Set before tq_read_screen_size runs, which asks the description for "co" and "li" only when
  // this is true.
  description_loaded = true;
  load_capabilities();
  PC = tq_term.pad_char ? tq_term.pad_char[0] : 0;
  BC = const_cast<char *>(tq_term.cursor_left);
  UP = const_cast<char *>(tq_term.cursor_up);
  if (!tq_term.carriage_return) {
    capability_text[5] = "\r";
    tq_term.carriage_return = capability_text[5].c_str();
  }
  // Both flags are required: "am" alone leaves tq_terminal_wraps at 0, and the width then loses a
  // column.
  tq_terminal_wraps = tgetflag(const_cast<char *>("am")) && tgetflag(const_cast<char *>("xn"));
  tq_read_screen_size(fileno(tq_input_stream ? tq_input_stream : stdin), 0);
  tq_terminal_can_insert = tq_term.insert_chars || tq_term.begin_insert || tq_term.insert_char;
  tq_terminal_has_meta = tgetflag(const_cast<char *>("km")) || tgetflag(const_cast<char *>("MT"));
  // Without a meta key the two strings are hidden, so tq_get_capability also reports "mm" and "mo"
  // as null.
  if (!tq_terminal_has_meta) {
    drop_capability(&terminal_strings::meta_on);
    drop_capability(&terminal_strings::meta_off);
  }
  bind_cursor_keys();
  return 0;
}

int tq_reload_terminal(const char *name)
{
  tq_init_terminal(name);
  return 0;
}

// Null means an unknown name, a string the terminal lacks, or that nothing has been loaded yet.
// The result belongs to capability_text and must not be freed.
const char *tq_get_capability(const char *name)
{
  if (!capabilities_loaded || !name)
    return nullptr;
  for (const capability_row &row : capability_table)
    if (std::string_view(row.name) == name)
      return tq_term.*row.string;
  return nullptr;
}

// Width and height are settled separately, each from the first source that gives a positive
// number: the kernel's window size, the environment unless told to ignore it, then the
// description. A window size of 0 counts as unknown, as does the -1 tgetnum returns for a missing
// number.
void tq_read_screen_size(int descriptor, int ignore_environment)
{
  int width = 0;
  int height = 0;
  winsize size;
  if (ioctl(descriptor, TIOCGWINSZ, &size) == 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  if (width <= 0) {
    if (!ignore_environment)
      width = number_from_environment("COLUMNS");
    if (width <= 0 && description_loaded)
      width = tgetnum(const_cast<char *>("co"));
  }
  if (height <= 0) {
    if (!ignore_environment)
      height = number_from_environment("LINES");
    if (height <= 0 && description_loaded)
      height = tgetnum(const_cast<char *>("li"));
  }
  // A width of 1 is refused as well, because holding back a column below would leave 0.
  if (width < 2)
    width = 80;
  if (height <= 0)
    height = 24;
  // Passes on the full width, before the last column is held back. For 24 rows of 80 columns
  // without wrapping margins, 80 goes out here while 79 is stored, and tq_screen_chars becomes
  // 1896.
  tq_export_screen_size(height, width);
  if (!tq_terminal_wraps)
    width--;
  tq_screen_width = width;
  tq_screen_height = height;
  tq_screen_chars = width * height;
}

// A zero in either argument leaves the whole size as it was. The columns are the terminal's full
// width: 100 are stored as 99 unless the margins wrap.
void tq_force_screen_size(int rows, int columns)
{
  if (rows == 0 || columns == 0)
    return;
  tq_screen_height = rows;
  tq_screen_width = tq_terminal_wraps ? columns : columns - 1;
  tq_screen_chars = tq_screen_width * tq_screen_height;
}

// The columns given are those usable for text, so possibly one fewer than the terminal has. Either
// pointer may be null.
void tq_query_screen_size(int *rows, int *columns)
{
  if (rows)
    *rows = tq_screen_height;
  if (columns)
    *columns = tq_screen_width;
}

void tq_screen_resized()
{
  if (!tq_draws_line)
    return;
  // The environment is ignored here, since COLUMNS and LINES may still hold the size from before
  // the change.
  tq_read_screen_size(fileno(tq_input_stream ? tq_input_stream : stdin), 1);
  if (tq_redisplay_hook == tq_refresh_display)
    tq_redisplay_after_resize();
  else
    tq_redraw_all();
}

// Has the signature tputs expects of its output function, which is how capability strings reach
// the same stream as plain text.
int tq_output_char(int ch)
{
  return std::putc(ch, output());
}

void tq_output_bytes(const char *text, int length)
{
  if (length > 0)
    std::fwrite(text, 1, static_cast<std::size_t>(length), output());
}

void tq_output_text(const std::string &text)
{
  tq_output_bytes(text.data(), static_cast<int>(text.size()));
}

// A null capability sends nothing, so callers may pass a field of tq_term unchecked. The line
// count scales any padding that is proportional to the lines affected.
void tq_send_capability(const char *capability, int affected_lines)
{
  if (capability)
    tputs(capability, affected_lines, tq_output_char);
}

void tq_send_parameter_capability(const char *capability, int parameter)
{
  // The number is passed as both column and row, so it does not matter which of the two tgoto
  // hands to a string with one parameter.
  if (capability)
    tputs(tgoto(capability, parameter, parameter), 1, tq_output_char);
}

void tq_flush_output()
{
  std::fflush(output());
}

int tq_cursor_left(int count)
{
  for (int i = 0; i < count; i++) {
    if (tq_term.cursor_left)
      tq_send_capability(tq_term.cursor_left);
    else
      tq_output_char('\b');
  }
  return 0;
}

int tq_newline_out()
{
  tq_output_char('\n');
  return 0;
}

// Returns -1 without a sound when no line is being drawn. A visible bell the terminal lacks falls
// back to the audible one, and BELL_NONE stays silent yet still returns 0.
int tq_bell()
{
  if (!tq_draws_line)
    return -1;
  if (tq_bell_style == BELL_VISIBLE && tq_term.visible_bell) {
    tq_send_capability(tq_term.visible_bell);
    tq_flush_output();
  } else if (tq_bell_style != BELL_NONE) {
    std::fputc(7, stderr);
    std::fflush(stderr);
  }
  return 0;
}

void tq_meta_key_on()
{
  if (tq_terminal_has_meta && tq_term.meta_on) {
    tq_send_capability(tq_term.meta_on);
    tq_flush_output();
  }
}

// Does not flush; tq_prepare_terminal and tq_restore_terminal do so after calling it.
void tq_keypad_mode(int on)
{
  tq_send_capability(on ? tq_term.keypad_on : tq_term.keypad_off);
}
