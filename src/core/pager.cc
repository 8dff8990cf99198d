// The pager core: line and column counting on out_stream, wrap points and
// held text, the page-full prompt, the screen size from the terminal
// database, and the pager's settings.

#include "core/pager.h"

#include "core/annotate.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/startup_settings.h"
#include "core/top_level.h"
#include "core/ui_file.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <termcap.h>

int screen_height = 24;
int chars_per_line = 80;
int lines_on_screen = 0;
int column_position = 0;
char *held_text = nullptr;
char *held_text_end = nullptr;
int break_column = 0;
const char *break_indent = "";
int paging_on = 1;
int demangle = 1;
int asm_demangle = 0;
int sevenbit_strings = 0;

namespace {

bool unlimited_width()
{
  return chars_per_line < 0;
}

// At or past the width; an unlimited width is never reached.
bool at_line_width()
{
  return static_cast<unsigned>(column_position) >= static_cast<unsigned>(chars_per_line);
}

bool page_is_full()
{
  return static_cast<unsigned>(lines_on_screen) >= static_cast<unsigned>(screen_height) - 1u;
}

void write_out_held_text()
{
  if (held_text && held_text_end != held_text) {
    stream_write(out_stream, held_text, held_text_end - held_text);
    held_text_end = held_text;
  }
}

// The size of held_text, which the width may have outgrown when it was
// changed without on_width_set.
std::size_t held_text_size = 0;

// One byte of a line: held while a wrap point is active, else written.
void emit_byte(const char *byte, ui_file *stream)
{
  if (break_column && static_cast<std::size_t>(held_text_end - held_text) + 1 >= held_text_size) {
    write_out_held_text();
    break_column = 0;
  }
  if (break_column)
    *held_text_end++ = *byte;
  else
    stream_write(stream, byte, 1);
}

// The line has reached the width: the terminal breaks it by itself, unless
// a wrap point is active, in which case the held text moves to a new line.
void wrap_line(ui_file *stream)
{
  int reached_column = column_position;
  column_position = 0;
  lines_on_screen++;
  if (break_column)
    stream_fputs("\n", stream);
  if (page_is_full())
    pager_prompt();
  if (break_column) {
    stream_fputs(break_indent, stream);
    long held = held_text_end - held_text;
    stream_write(stream, held_text, held);
    column_position = static_cast<int>(std::strlen(break_indent)) + (reached_column - break_column);
    held_text_end = held_text;
    break_column = 0;
  }
}

} // namespace

void write_paged(const char *text, ui_file *stream, int page_check)
{
  if (!text)
    return;
  if (stream != out_stream || !paging_on || (screen_height == -1 && chars_per_line == -1)) {
    stream_fputs(text, stream);
    return;
  }
  const char *p = text;
  while (*p) {
    if (page_check && page_is_full())
      pager_prompt();
    for (; *p && *p != '\n'; p++) {
      emit_byte(p, stream);
      if (*p == '\t')
        column_position = (column_position / 8) * 8 + 8;
      else
        column_position++;
      if (at_line_width())
        wrap_line(stream);
    }
    if (*p == '\n') {
      column_position = 0;
      mark_wrap_point(nullptr);
      lines_on_screen++;
      stream_write(stream, p, 1);
      p++;
    }
  }
}

void fputs_paged(const char *text, ui_file *stream)
{
  write_paged(text, stream, 1);
}

void mark_wrap_point(const char *indent)
{
  // Errors and warnings mark wrap points from the first moment of the
  // session, so the buffer is made on first need rather than refused.
  if (!held_text)
    resize_held_text();
  write_out_held_text();
  break_column = 0;
  if (unlimited_width())
    return;
  if (!at_line_width()) {
    break_column = column_position;
    break_indent = indent ? indent : "";
  } else {
    fputs_paged("\n", out_stream);
    if (indent)
      fputs_paged(indent, out_stream);
  }
}

void drop_wrap_point()
{
  write_out_held_text();
  break_column = 0;
}

void start_fresh_line()
{
  if (column_position != 0)
    fputs_paged("\n", out_stream);
}

void reset_line_counters()
{
  lines_on_screen = 0;
  column_position = 0;
}

void print_raw_annotation(const char *name)
{
  print_raw_to(out_stream, "\n\032\032%s\n", name);
}

void pager_prompt()
{
  if (annotation_level > 1)
    print_raw_annotation("pre-prompt-for-continue");
  std::string prompt = "---Type <return> to continue, or q <return> to quit---";
  if (annotation_level > 1)
    prompt += "\n\032\032prompt-for-continue\n";

  reset_line_counters();
  quit_at_once_depth++;
  std::optional<std::string> line = top_level.read_edited_line(prompt.c_str());
  // The SIGINT handler cannot throw; an interrupt during the wait is
  // raised here.
  check_quit();

  if (annotation_level > 1)
    print_raw_annotation("post-prompt-for-continue");

  if (line) {
    const char *p = line->c_str();
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == 'q') {
      if (event_loop_enabled) {
        quit_requested = 1;
        raise_quit();
      } else {
        on_interrupt_signal(SIGINT);
        check_quit();
      }
    }
  }

  quit_at_once_depth--;
  reset_line_counters();
  top_level.suppress_command_repeat();
}

void detect_screen_size()
{
  screen_height = 24;
  chars_per_line = 80;
  const char *term = std::getenv("TERM");
  char entry[2048];
  if (term && tgetent(entry, term) > 0) {
    int lines = tgetnum("li");
    screen_height = lines < 0 || std::getenv("KELVO") ? -1 : lines;
    // A width of 0 would have resize_held_text size the screen again, for
    // ever; such an entry counts as not knowing the width.
    int columns = tgetnum("co");
    if (columns > 0)
      chars_per_line = columns;
  }
  if (!out_stream || !stream_isatty(out_stream))
    screen_height = -1;
  resize_held_text();
}

void resize_held_text()
{
  if (chars_per_line == 0) {
    detect_screen_size();
    return;
  }
  // Text held for a wrap point would be lost with the old buffer.
  if (out_stream)
    write_out_held_text();
  break_column = 0;
  std::free(held_text);
  // An unlimited width holds nothing, since it never has a wrap point.
  held_text_size = unlimited_width() ? 1 : static_cast<std::size_t>(chars_per_line) + 2;
  held_text = static_cast<char *>(alloc_or_die(held_text_size));
  held_text_end = held_text;
}

void on_width_set()
{
  resize_held_text();
}

void xdb_paging_on(const char *, int)
{
  paging_on = 1;
}

void xdb_paging_off(const char *, int)
{
  paging_on = 0;
}

const setting_registration pager_settings[pager_setting_count] = {
    {"set", "width", var_unsigned_or_unlimited, &chars_per_line,
     "Set number of characters wyr thinks are in a line.", on_width_set, "support"},
    {"set", "height", var_unsigned_or_unlimited, &screen_height,
     "Set number of lines wyr thinks are in a page.", nullptr, "support"},
    {"set print", "demangle", var_on_off, &demangle,
     "Set demangling of encoded C++/ObjC names when displaying symbols.", nullptr, "support"},
    {"set", "pagination", var_on_off, &paging_on, "Set state of pagination.", nullptr, "support"},
    {"set print", "sevenbit-strings", var_on_off, &sevenbit_strings,
     "Set printing of 8-bit characters in strings as \\nnn.", nullptr, "support"},
    {"set print", "asm-demangle", var_on_off, &asm_demangle,
     "Set demangling of C++/ObjC names in disassembly listings.", nullptr, "support"},
};

void init_pager_settings()
{
  // The screen is sized between "height" and the print settings.
  constexpr int before_sizing = 2;
  for (int i = 0; i < before_sizing; i++)
    pending_setting_registrations.push_back(pager_settings[i]);
  detect_screen_size();
  if (!out_stream || !stream_isatty(out_stream))
    screen_height = -1;
  on_width_set();
  for (int i = before_sizing; i < pager_setting_count; i++)
    pending_setting_registrations.push_back(pager_settings[i]);
}
