// The redraw.  The wanted picture of the prompt and the line is built as
// screen rows of cells (the bytes one character is drawn with and the
// columns it takes; a run of invisible prompt bytes is one cell of no
// width) and compared with the rows on the screen; only the stretch
// between the first and the last difference of a row is written, with the
// terminal's insert and delete when they are cheaper.  Long lines wrap
// over several rows, or scroll sideways in one row when horizontal
// scrolling is on or the terminal cannot move the cursor up.

#include "lineedit/display.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

struct cell {
  std::string bytes;
  int width;
};
using screen_row = std::vector<cell>;

// What the terminal shows, row 0 being the prompt's last line.
std::vector<screen_row> on_screen;
bool screen_known = false;
// Where the terminal's cursor is, as rows below row 0 and a column; a
// column equal to the width means the terminal waits to wrap.
int cursor_row_now = 0;
int cursor_column_now = 0;
int bottom_row = 0;
bool display_fixed = false;
bool forced_display = false;
int left_margin = 0;

bool same_cell(const cell &a, const cell &b)
{
  return a.width == b.width && a.bytes == b.bytes;
}

int columns_of(const screen_row &row, std::size_t from, std::size_t to)
{
  int columns = 0;
  for (std::size_t i = from; i < to && i < row.size(); i++)
    columns += row[i].width;
  return columns;
}

int columns_of(const screen_row &row)
{
  return columns_of(row, 0, row.size());
}

int width()
{
  return std::max(tq_screen_width, 1);
}

bool scrolls_sideways()
{
  return tq_horizontal_scroll_mode || !tq_term.cursor_up;
}

void write_cells(const screen_row &row, std::size_t from, std::size_t to)
{
  for (std::size_t i = from; i < to && i < row.size(); i++) {
    tq_output_text(row[i].bytes);
    cursor_column_now += row[i].width;
  }
}

void write_spaces(int count)
{
  for (int i = 0; i < count; i++)
    tq_output_char(' ');
  cursor_column_now += std::max(count, 0);
}

// Moves right within ROW by drawing its cells again, from the cursor's
// column to COLUMN, invisible cells at COLUMN included; columns past the
// row's end are spaces.
void move_right_through(const screen_row &row, int column)
{
  int at = 0;
  std::size_t i = 0;
  while (i < row.size() &&
         (row[i].width == 0 ? at < cursor_column_now : at + row[i].width <= cursor_column_now)) {
    at += row[i].width;
    i++;
  }
  while (i < row.size() && (at < column || (row[i].width == 0 && at == column))) {
    tq_output_text(row[i].bytes);
    at += row[i].width;
    i++;
  }
  cursor_column_now = std::max(at, cursor_column_now);
  if (cursor_column_now < column)
    write_spaces(column - cursor_column_now);
}

// Whether ROW has an invisible cell (a terminal escape of the prompt) after
// column FROM, up to column TO: text drawn again across it is drawn from
// the start of the row, so that each character takes the attributes the
// escapes before it set.
bool invisible_between(const screen_row &row, int from, int to)
{
  int at = 0;
  for (const cell &c : row) {
    if (at > to)
      break;
    if (c.width == 0 && at > from)
      return true;
    at += c.width;
  }
  return false;
}

void move_to_column(int column, const screen_row &row)
{
  if (cursor_column_now == column)
    return;
  if (column == 0 || column + 1 < cursor_column_now - column ||
      (cursor_column_now >= width() && tq_terminal_wraps) ||
      (column > cursor_column_now && invisible_between(row, cursor_column_now, column)))
    tq_carriage_return();
  if (column > cursor_column_now)
    move_right_through(row, column);
  else if (column < cursor_column_now)
    tq_cursor_left(cursor_column_now - column);
  cursor_column_now = column;
}

// ---- Building the picture ------------------------------------------------

struct picture_builder {
  bool wraps;
  int row_width;
  std::size_t row_limit;
  std::vector<screen_row> rows{1};
  std::size_t rows_made = 1;
  int column = 0;
  int total_column = 0;
  bool cursor_noted = false;
  std::size_t cursor_row = 0;
  int cursor_column = 0;
  int cursor_total_column = 0;

  picture_builder(bool wraps, int row_width, std::size_t row_limit)
      : wraps(wraps), row_width(row_width), row_limit(std::max<std::size_t>(row_limit, 1))
  {
  }

  screen_row *current() { return rows_made <= row_limit ? &rows.back() : nullptr; }

  void new_row()
  {
    rows_made++;
    if (rows_made <= row_limit)
      rows.emplace_back();
    column = 0;
  }

  void note_cursor()
  {
    if (cursor_noted)
      return;
    if (wraps && column >= row_width)
      new_row();
    cursor_noted = true;
    cursor_row = rows_made - 1;
    cursor_column = column;
    cursor_total_column = total_column;
  }

  // A cell of no width with JOINS set is a combining mark: it joins the
  // character before it.
  void add(std::string bytes, int cell_width, bool at_cursor = false, bool joins = false)
  {
    if (wraps && column >= row_width)
      new_row();
    if (wraps && cell_width > 1 && column + cell_width > row_width) {
      // A wide character that does not fit goes to the next row.
      while (column < row_width)
        add(" ", 1);
      new_row();
    }
    if (at_cursor)
      note_cursor();
    if (screen_row *row = current()) {
      if (joins && !row->empty() && row->back().width > 0)
        row->back().bytes += bytes;
      else
        row->push_back({std::move(bytes), cell_width});
    }
    column += cell_width;
    total_column += cell_width;
  }

  void end_row() { new_row(); }

  void finish()
  {
    note_cursor();
    if (wraps && column >= row_width)
      new_row();
  }
};

void add_octal(picture_builder &picture, unsigned char byte, bool at_cursor)
{
  const char digits[] = {static_cast<char>('0' + (byte >> 6)),
                         static_cast<char>('0' + ((byte >> 3) & 7)),
                         static_cast<char>('0' + (byte & 7))};
  picture.add("\\", 1, at_cursor);
  for (char digit : digits)
    picture.add(std::string(1, digit), 1);
}

// Visible prompt text: drawn as it is, a column per character.
void add_prompt_text(picture_builder &picture, const char *text, std::size_t length,
                     const std::vector<bool> *invisible)
{
  std::mbstate_t state{};
  bool multibyte = tq_multibyte();
  std::string hidden;
  for (std::size_t i = 0; i < length;) {
    if (invisible && (*invisible)[i]) {
      hidden.push_back(text[i++]);
      continue;
    }
    if (!hidden.empty()) {
      picture.add(std::move(hidden), 0);
      hidden.clear();
    }
    std::size_t size = 1;
    int cell_width = 1;
    if (multibyte) {
      wchar_t wc;
      std::size_t got = std::mbrtowc(&wc, text + i, length - i, &state);
      if (got == static_cast<std::size_t>(-1) || got == static_cast<std::size_t>(-2) || got == 0) {
        state = std::mbstate_t{};
      } else {
        size = got;
        cell_width = std::max(tq_char_width(static_cast<unsigned>(wc)), 0);
      }
    }
    picture.add(std::string(text + i, size), cell_width);
    i += size;
  }
  if (!hidden.empty())
    picture.add(std::move(hidden), 0);
}

bool line_is_changed_history_line()
{
  return tq_undo_head && history_entry_at_position();
}

// The earlier lines of a prompt of several lines, printed once.
void print_prompt_prefix(const std::string &prefix)
{
  tq_output_text(prefix);
}

void add_prompt(picture_builder &picture)
{
  if (tq_mark_modified_lines && line_is_changed_history_line())
    picture.add("*", 1);
  const prepared_prompt &prepared = tq_prepared_prompt();
  if (tq_shown_prompt == tq_prompt_text || prepared.present) {
    if (!prepared.present)
      return;
    if (forced_display && !prepared.prefix.empty())
      print_prompt_prefix(prepared.prefix);
    add_prompt_text(picture, prepared.text.data(), prepared.text.size(), &prepared.invisible);
    return;
  }
  const char *shown = tq_shown_prompt ? tq_shown_prompt : "";
  const char *last_line = std::strrchr(shown, '\n');
  if (last_line) {
    std::string earlier(shown, static_cast<std::size_t>(last_line - shown) + 1);
    if (forced_display) {
      print_prompt_prefix(earlier);
      if (earlier.size() < 2 || earlier.compare(earlier.size() - 2, 2, "\r\n") != 0)
        tq_carriage_return();
    }
    shown = last_line + 1;
  }
  add_prompt_text(picture, shown, std::strlen(shown), nullptr);
}

void add_line(picture_builder &picture)
{
  bool multibyte = tq_multibyte();
  bool newline_breaks = !scrolls_sideways();
  std::mbstate_t state{};
  const char *line = tq_edit_buffer ? tq_edit_buffer : "";
  int end = tq_edit_buffer ? tq_line_end : 0;
  for (int i = 0; i < end;) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte == 0)
      break;
    int size = 1;
    if (multibyte && byte >= 128 && tq_output_meta) {
      int got = tq_char_length(line + i, &state);
      if (got > 0)
        size = std::min(got, end - i);
    }
    bool at_cursor = i <= tq_cursor && tq_cursor < i + size;
    if (byte >= 128 && !tq_output_meta) {
      add_octal(picture, byte, at_cursor);
    } else if (byte == '\t') {
      int spaces = ((picture.total_column | 7) + 1) - picture.total_column;
      for (int k = 0; k < spaces; k++)
        picture.add(" ", 1, at_cursor && k == 0);
    } else if (byte == '\n' && newline_breaks) {
      if (at_cursor)
        picture.note_cursor();
      picture.end_row();
    } else if (byte < 32 || byte == RUBOUT) {
      picture.add("^", 1, at_cursor);
      picture.add(std::string(1, byte == RUBOUT ? '?' : static_cast<char>(byte + 64)), 1);
    } else if (size > 1) {
      wchar_t wc = 0;
      std::mbstate_t fresh{};
      std::mbrtowc(&wc, line + i, static_cast<std::size_t>(size), &fresh);
      int cell_width = tq_char_width(static_cast<unsigned>(wc));
      if (cell_width < 0) {
        // A control character of the wider set is shown as its bytes.
        for (int k = 0; k < size; k++)
          add_octal(picture, static_cast<unsigned char>(line[i + k]), at_cursor && k == 0);
      } else {
        picture.add(std::string(line + i, static_cast<std::size_t>(size)), cell_width, at_cursor,
                    cell_width == 0);
      }
    } else {
      picture.add(std::string(1, static_cast<char>(byte)), 1, at_cursor);
    }
    i += size;
  }
  picture.finish();
}

// ---- Updating the screen -------------------------------------------------

// Inserts the cells FROM..TO of ROW (COLUMNS wide) at the cursor.
void insert_cells(const screen_row &row, std::size_t from, std::size_t to, int columns)
{
  if (tq_term.insert_chars) {
    tq_send_parameter_capability(tq_term.insert_chars, columns);
    write_cells(row, from, to);
    return;
  }
  tq_send_capability(tq_term.begin_insert);
  if (tq_term.insert_char)
    for (int i = 0; i < columns; i++)
      tq_send_capability(tq_term.insert_char);
  write_cells(row, from, to);
  tq_send_capability(tq_term.end_insert);
}

void delete_columns(int count)
{
  if (count > tq_screen_width)
    return;
  if (tq_term.delete_chars) {
    tq_send_parameter_capability(tq_term.delete_chars, count);
    return;
  }
  for (int i = 0; i < count; i++)
    tq_send_capability(tq_term.delete_char);
}

// Clears COUNT columns after the cursor on a row that had more.
void clear_rest(int count, bool last_row)
{
  if (count <= 0)
    return;
  if (tq_terminal_wraps && !last_row)
    write_spaces(count);
  else
    tq_erase_to_line_end(count);
}

bool all_blank(const screen_row &row, std::size_t from, std::size_t to)
{
  for (std::size_t i = from; i < to; i++)
    if (row[i].bytes != " ")
      return false;
  return true;
}

void update_row(std::size_t index, screen_row old, const screen_row &wanted, bool last_row)
{
  int row = static_cast<int>(index);
  int old_columns = columns_of(old);
  if (row > 0 && cursor_row_now == row - 1 && cursor_column_now >= width() &&
      tq_terminal_wraps && !scrolls_sideways()) {
    // The terminal waits to wrap: the first character drawn goes to this row.
    cell first = wanted.empty() ? cell{" ", 1} : wanted[0];
    tq_output_text(first.bytes);
    cursor_row_now = row;
    cursor_column_now = first.width;
    if (!old.empty() && old[0].width == first.width) {
      old[0] = first;
    } else {
      old.assign(1, first);
      old_columns = std::max(old_columns, first.width);
    }
  }
  bool old_cells_exact = columns_of(old) == old_columns;

  std::size_t same_start = 0;
  while (same_start < old.size() && same_start < wanted.size() &&
         same_cell(old[same_start], wanted[same_start]))
    same_start++;
  int wanted_columns = columns_of(wanted);
  if (same_start == old.size() && same_start == wanted.size() && old_columns == wanted_columns)
    return;

  // A change between two escapes of the prompt is drawn from the escape
  // before it, so that the text takes the attributes that escape sets;
  // after the last escape the terminal is already in the state it leaves.
  bool escape_follows = false;
  for (std::size_t i = same_start; i < wanted.size(); i++)
    escape_follows = escape_follows || wanted[i].width == 0;
  for (std::size_t i = same_start; escape_follows && i > 0; i--)
    if (wanted[i - 1].width == 0) {
      same_start = i - 1;
      break;
    }

  std::size_t same_end = 0;
  if (old_cells_exact)
    while (same_end < old.size() - same_start && same_end < wanted.size() - same_start &&
           same_cell(old[old.size() - 1 - same_end], wanted[wanted.size() - 1 - same_end]))
      same_end++;
  if (same_end && all_blank(wanted, wanted.size() - same_end, wanted.size()))
    same_end = 0;

  tq_cursor_to_row(row);
  move_to_column(columns_of(wanted, 0, same_start), wanted);

  std::size_t old_changed_end = old.size() - same_end;
  std::size_t wanted_changed_end = wanted.size() - same_end;
  int rest_columns = columns_of(wanted, same_start, wanted.size());
  if (same_end == 0) {
    write_cells(wanted, same_start, wanted.size());
    clear_rest(old_columns - wanted_columns, last_row);
    return;
  }
  int growth = columns_of(wanted, same_start, wanted_changed_end) -
               columns_of(old, same_start, old_changed_end);
  if (growth > 0) {
    // The cells that make up the growth, when they end on a cell boundary.
    std::size_t inserted = same_start;
    int inserted_columns = 0;
    while (inserted < wanted_changed_end && inserted_columns < growth)
      inserted_columns += wanted[inserted++].width;
    bool can_insert = tq_terminal_can_insert && inserted_columns == growth &&
                      (2 * rest_columns >= growth || tq_term.insert_chars) &&
                      wanted_columns < width();
    if (can_insert) {
      insert_cells(wanted, same_start, inserted, growth);
      write_cells(wanted, inserted, wanted_changed_end);
    } else {
      write_cells(wanted, same_start, wanted.size());
    }
  } else if (growth < 0) {
    if ((tq_term.delete_chars || tq_term.delete_char) && 2 * rest_columns >= -growth) {
      delete_columns(-growth);
      write_cells(wanted, same_start, wanted_changed_end);
    } else {
      write_cells(wanted, same_start, wanted.size());
      clear_rest(old_columns - wanted_columns, last_row);
    }
  } else {
    write_cells(wanted, same_start, wanted_changed_end);
  }
}

// A row the line no longer reaches.
void clear_row(std::size_t index, const screen_row &old, bool last_row)
{
  tq_cursor_to_row(static_cast<int>(index));
  move_to_column(0, old);
  int columns = last_row ? columns_of(old) : width();
  if (tq_term.clear_to_eol)
    tq_send_capability(tq_term.clear_to_eol);
  else
    write_spaces(columns);
}

void draw_wrapped(picture_builder &picture)
{
  std::vector<screen_row> &rows = picture.rows;
  if (!(display_fixed && !forced_display)) {
    for (std::size_t r = 0; r < rows.size(); r++)
      update_row(r, r < on_screen.size() ? on_screen[r] : screen_row{}, rows[r],
                 r + 1 == rows.size());
    for (std::size_t r = rows.size(); r < on_screen.size(); r++)
      clear_row(r, on_screen[r], r + 1 == on_screen.size());
    bottom_row = static_cast<int>(rows.size()) - 1;
    std::size_t row = std::min(picture.cursor_row, rows.size() - 1);
    int column = picture.cursor_row < rows.size() ? picture.cursor_column : columns_of(rows[row]);
    tq_cursor_to_row(static_cast<int>(row));
    move_to_column(column, rows[row]);
  }
  on_screen = std::move(rows);
}

// The part of the single row that the screen shows from MARGIN on, with
// '<' and '>' where it goes on beyond the screen.
screen_row sideways_window(const screen_row &all, int margin, int total)
{
  screen_row window;
  int column = 0;
  for (const cell &c : all) {
    int start = column;
    column += c.width;
    if (c.width == 0) {
      if (start <= margin + width())
        window.push_back(c);
      continue;
    }
    if (column <= margin)
      continue;
    if (start < margin) {
      for (int k = margin; k < column; k++)
        window.push_back({" ", 1});
      continue;
    }
    if (column > margin + width()) {
      for (int k = start; k < margin + width(); k++)
        window.push_back({" ", 1});
      break;
    }
    window.push_back(c);
  }
  if (margin > 0)
    for (cell &c : window)
      if (c.width > 0) {
        c.bytes = std::string("<") + std::string(static_cast<std::size_t>(c.width - 1), ' ');
        break;
      }
  if (total > margin + width()) {
    while (!window.empty() && columns_of(window) > width() - 1)
      window.pop_back();
    while (columns_of(window) < width() - 1)
      window.push_back({" ", 1});
    window.push_back({">", 1});
  }
  return window;
}

void draw_sideways(picture_builder &picture)
{
  const prepared_prompt &prepared = tq_prepared_prompt();
  int cursor = picture.cursor_total_column;
  int third = std::max(width() / 3, 1);
  int margin = left_margin;
  bool hidden_prompt_bytes = prepared.present && prepared.wrap_offset() > 0;
  auto past_prompt = [&](int candidate) {
    if (hidden_prompt_bytes && candidate > 0 && candidate < prepared.visible_length)
      return prepared.visible_length;
    return candidate;
  };
  if (cursor - left_margin > width() - 2)
    margin = past_prompt(std::max(cursor - 2 * third, 0));
  else if (cursor < width() - 2)
    margin = 0;
  else if (cursor - left_margin < 1)
    margin = past_prompt(((cursor - 1) / third) * third);

  int total = picture.total_column;
  screen_row window = sideways_window(picture.rows[0], margin, total);
  if (!(display_fixed && !forced_display && margin == left_margin)) {
    update_row(0, on_screen.empty() ? screen_row{} : on_screen[0], window, true);
    tq_cursor_to_row(0);
    move_to_column(cursor - margin, window);
  }
  left_margin = margin;
  bottom_row = 0;
  on_screen.assign(1, std::move(window));
}

}  // namespace

void tq_refresh_display()
{
  if (!tq_draws_line)
    return;
  if (!screen_known) {
    screen_known = true;
    tq_forget_screen();
  }
  bool sideways = scrolls_sideways();
  picture_builder picture(!sideways, width(),
                          sideways ? 1 : static_cast<std::size_t>(std::max(tq_screen_height, 1)));
  add_prompt(picture);
  add_line(picture);
  if (!on_screen.empty() && !on_screen[0].empty() && !picture.rows[0].empty() &&
      !same_cell(on_screen[0][0], picture.rows[0][0]))
    display_fixed = false;
  if (sideways)
    draw_sideways(picture);
  else
    draw_wrapped(picture);
  tq_flush_output();
  display_fixed = false;
  forced_display = false;
}

void tq_forget_screen()
{
  on_screen.clear();
  cursor_row_now = 0;
  cursor_column_now = 0;
  bottom_row = 0;
  left_margin = 0;
}

void tq_forget_screen_keep_prompt()
{
  tq_forget_screen();
  screen_known = true;
  int physical = tq_terminal_wraps ? width() : width() + 1;
  picture_builder picture(true, physical, static_cast<std::size_t>(-1));
  add_prompt(picture);
  picture.finish();
  on_screen = std::move(picture.rows);
  int length = picture.total_column;
  cursor_row_now = length / physical;
  cursor_column_now = length % physical;
  if (length > 0 && length % physical == 0)
    tq_newline_out();
  bottom_row = static_cast<int>(on_screen.size()) - 1;
}

void tq_redraw_all()
{
  on_screen.clear();
  tq_forget_screen();
  screen_known = true;
  forced_display = true;
  tq_redisplay_hook();
}

void tq_reset_display_state()
{
  tq_forget_screen();
  screen_known = true;
  tq_shown_prompt = tq_prompt_text ? tq_prompt_text : "";
  forced_display = true;
}

void tq_set_display_fixed()
{
  display_fixed = true;
}

void tq_cursor_to_column(int column, const char *text)
{
  picture_builder picture(false, width(), 1);
  add_prompt_text(picture, text ? text : "", text ? std::strlen(text) : 0, nullptr);
  int target = tq_multibyte() ? tq_column_width(text, 0, column) : column;
  move_to_column(target, picture.rows[0]);
}

void tq_cursor_to_row(int line)
{
  if (line == cursor_row_now || line >= std::max(tq_screen_height, 1))
    return;
  if (line > cursor_row_now) {
    for (int i = cursor_row_now; i < line; i++)
      tq_output_char('\n');
    tq_carriage_return();
  } else {
    for (int i = line; i < cursor_row_now; i++)
      tq_send_capability(tq_term.cursor_up);
  }
  cursor_row_now = line;
}

void tq_erase_to_line_end(int count)
{
  if (tq_term.clear_to_eol)
    tq_send_capability(tq_term.clear_to_eol);
  else
    write_spaces(count);
}

void tq_erase_at_end_of_line(int count)
{
  tq_cursor_left(count);
  write_spaces(count);
  tq_cursor_left(count);
  cursor_column_now -= 2 * count;
  if (!on_screen.empty()) {
    screen_row &last = on_screen.back();
    for (int i = 0; i < count && !last.empty(); i++)
      last.pop_back();
  }
}

void tq_carriage_return()
{
  if (tq_term.carriage_return)
    tq_send_capability(tq_term.carriage_return);
  else
    tq_output_char('\r');
  cursor_column_now = 0;
}

void tq_finish_display()
{
  if (!tq_draws_line)
    return;
  bool dropped = false;
  if (bottom_row > 0 && cursor_column_now == 0 && bottom_row < static_cast<int>(on_screen.size()) &&
      columns_of(on_screen[bottom_row]) == 0) {
    bottom_row--;
    dropped = true;
  }
  tq_cursor_to_row(bottom_row);
  if (dropped && tq_terminal_wraps && bottom_row < static_cast<int>(on_screen.size())) {
    const screen_row &row = on_screen[bottom_row];
    if (!row.empty() && columns_of(row) == width()) {
      // Drawing the last character again leaves the terminal waiting to
      // wrap, so the newline below takes it to the next row.
      move_to_column(width() - row.back().width, row);
      write_cells(row, row.size() - 1, row.size());
    }
  }
  tq_newline_out();
  cursor_row_now = bottom_row + 1;
  cursor_column_now = 0;
  tq_flush_output();
  display_fixed = true;
}

void tq_redisplay_after_resize()
{
  if (tq_term.carriage_return) {
    tq_carriage_return();
    if (tq_term.clear_to_eol) {
      tq_send_capability(tq_term.clear_to_eol);
    } else {
      write_spaces(width());
      tq_carriage_return();
    }
    if (cursor_row_now > 0)
      tq_cursor_to_row(0);
  } else {
    tq_newline_out();
  }
  // Only the last line of a prompt of several lines is drawn again.
  bool several_lines = !tq_prepared_prompt().prefix.empty();
  if (several_lines) {
    std::string text = tq_prompt_text;
    tq_prepare_prompt(text.substr(text.rfind('\n') + 1).c_str());
  }
  tq_forget_screen();
  forced_display = true;
  tq_refresh_display();
  if (several_lines)
    tq_prepare_prompt(tq_prompt_text);
}

void tq_leave_display()
{
  if (!tq_draws_line)
    return;
  tq_cursor_to_row(bottom_row);
  bottom_row = 0;
  tq_flush_output();
  tq_output_resume();
}

void tq_redraw_after_output()
{
  if (!tq_draws_line)
    return;
  tq_forget_screen();
  screen_known = true;
  forced_display = true;
  tq_redisplay_hook();
}

void tq_wipe_screen_line()
{
  tq_carriage_return();
  tq_send_capability(tq_term.clear_to_eol);
  tq_carriage_return();
  tq_flush_output();
}

int tq_cursor_row()
{
  return cursor_row_now;
}

int tq_cursor_column()
{
  return cursor_column_now;
}

int tq_bottom_row()
{
  return bottom_row;
}
