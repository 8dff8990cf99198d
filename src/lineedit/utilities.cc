// The editor's shared small services: the abort path that abandons a key
// sequence, character classes, the environment, the choice of eight-bit
// mode from the locale, and the abort, tty-status, tilde-expand and
// close-bracket commands.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

// Services that other parts of the editor call, with four commands on top of them. An abort rings
// the bell and resets the prompt, count, pending input and macros, then throws only while
// tq_restart_points is above zero; otherwise control returns to the caller. The character tests
// build on one another and know only ASCII. Tilde expansion and bracket matching both work on the
// shared edit buffer through tq_cursor, and the bracket blink lasts as long as tq_set_blink_time
// last allowed.
int tq_restart_points = 0;

namespace {

// In microseconds, so the default is half a second.
long blink_time = 500000;

bool is_blank(char ch)
{
  return ch == ' ' || ch == '\t';
}

}  // namespace

void tq_abandon_keys()
{
  tq_bell();
  tq_unstash_every_prompt();
  tq_shown_prompt = tq_prompt_text ? tq_prompt_text : "";
  tq_reset_count();
  tq_drop_pending_input();
  tq_clear_state(STATE_MACRO_RECORDING | STATE_READING_COUNT);
  // Ending one macro's input may leave another playing, so this repeats until the state clears.
  while (tq_in_state(STATE_PLAYING_MACRO))
    tq_end_macro_input();
  tq_previous_command = nullptr;
  // Comes last, because a throw skips whatever would follow it and the reset must be complete by
  // then.
  if (tq_restart_points > 0)
    throw key_sequence_abandoned{};
}

int tq_cmd_abort(int /*count*/, int /*key*/)
{
  tq_abandon_keys();
  return -1;
}

int tq_cmd_tty_status(int /*count*/, int /*key*/)
{
  tq_bell();
  return 0;
}

int tq_is_word_char(int ch)
{
  return tq_is_letter(ch) || tq_is_digit(ch);
}

const char *tq_find_substring(const char *text, const char *part)
{
  if (!text || !part)
    return nullptr;
  std::size_t length = std::strlen(part);
  for (const char *p = text; *p; p++)
    if (strncasecmp(p, part, length) == 0)
      return p;
  // An empty PART already matches at the first byte of a non-empty TEXT, so this matters only when
  // both are empty.
  return length == 0 ? text : nullptr;
}

std::string tq_dup_string(const char *text)
{
  return text ? text : "";
}

int tq_compare_for_sort(const char *a, const char *b)
{
  return std::strcoll(a, b);
}

int tq_is_digit(int ch)
{
  return ch >= '0' && ch <= '9';
}

// CH must already be known to be a digit: '7' gives 7, but other characters give meaningless
// numbers.
int tq_digit_value(int ch)
{
  return ch - '0';
}

int tq_is_lower(int ch)
{
  return ch >= 'a' && ch <= 'z';
}

int tq_is_upper(int ch)
{
  return ch >= 'A' && ch <= 'Z';
}

int tq_is_letter(int ch)
{
  return tq_is_lower(ch) || tq_is_upper(ch);
}

int tq_to_lower(int ch)
{
  return tq_is_upper(ch) ? ch + ('a' - 'A') : ch;
}

int tq_to_upper(int ch)
{
  return tq_is_lower(ch) ? ch - ('a' - 'A') : ch;
}

// Zero or a negative time changes nothing, so passing 0 just reads the present value.
long tq_set_blink_time(long usec)
{
  long old = blink_time;
  if (usec > 0)
    blink_time = usec;
  return old;
}

int tq_choose_eight_bit()
{
  const char *name = std::setlocale(LC_CTYPE, "");
  // In the C and POSIX locales the three meta settings keep whatever values they had.
  if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return 0;
  tq_output_meta = 1;
  tq_eight_bit_input = 1;
  tq_convert_meta = 0;
  return 1;
}

std::string tq_quote_for_shell(const char *text)
{
  std::string quoted = "'";
  for (const char *p = text ? text : ""; *p; p++) {
    // A quote cannot stand inside single quotes, so the string is closed, an escaped quote added
    // and a new string opened: it's becomes 'it'\''s'.
    if (*p == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(*p);
  }
  quoted.push_back('\'');
  return quoted;
}

void tq_export_screen_size(int lines, int columns)
{
  setenv("LINES", std::to_string(lines).c_str(), 1);
  setenv("COLUMNS", std::to_string(columns).c_str(), 1);
}

const char *tq_getenv(const char *name)
{
  return std::getenv(name);
}

// Comes from the password database for the real user id, not from HOME. The result lies in storage
// that a later getpw call may overwrite.
const char *tq_user_home()
{
  passwd *entry = getpwuid(getuid());
  return entry ? entry->pw_dir : nullptr;
}

int tq_clear_nonblocking(int descriptor)
{
  int flags = fcntl(descriptor, F_GETFL, 0);
  if (flags < 0)
    return -1;
  if (!(flags & O_NONBLOCK))
    return 0;
  return fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

int tq_cmd_tilde_expand(int /*count*/, int /*key*/)
{
  int start = tq_cursor;
  while (start > 0 && !is_blank(tq_edit_buffer[start - 1]))
    start--;
  int end = tq_cursor;
  while (end < tq_line_end && !is_blank(tq_edit_buffer[end]))
    end++;
  if (start >= end || tq_edit_buffer[start] != '~')
    return 0;
  std::string expanded = tilde_expand_text(tq_text_between(start, end).c_str());
  // One group, so a single undo brings the unexpanded word back.
  tq_open_undo_group();
  tq_remove_text(start, end);
  tq_cursor = start;
  tq_put_text(expanded.c_str(), static_cast<int>(expanded.size()));
  tq_close_undo_group();
  return 0;
}

namespace {

// The opening bracket matching the closing one at CLOSE, scanning left
// from FROM; -1 when none.  Brackets inside quotes do not count.
int matching_open_bracket(int from, char open, char close)
{
  int depth = 1;
  char quote = 0;
  for (int i = from; i >= 0; i--) {
    char ch = tq_edit_buffer[i];
    if (quote) {
      if (ch == quote)
        quote = 0;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
      continue;
    }
    if (ch == close)
      depth++;
    else if (ch == open && --depth == 0)
      return i;
  }
  return -1;
}

}  // namespace

int tq_cmd_insert_close_bracket(int count, int key)
{
  if (tq_count_given || !tq_blink_matching_paren)
    return tq_put_key(count, key);
  tq_put_key(1, key);
  tq_redisplay_hook();
  char open = key == ')' ? '(' : key == ']' ? '[' : '{';
  // The typed bracket is at tq_cursor - 1, so the search begins one to its left, with depth 1
  // standing for that bracket.
  int match = matching_open_bracket(tq_cursor - 2, open, static_cast<char>(key));
  if (match < 0)
    return -1;
  int saved = tq_cursor;
  tq_cursor = match;
  tq_redisplay_hook();
  // Until a key comes or the blink time is over.
  tq_input_ready_within(blink_time);
  tq_cursor = saved;
  return 0;
}
